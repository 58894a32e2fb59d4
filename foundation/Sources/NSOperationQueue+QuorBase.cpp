/*
 * Creates operation stacks and runs closures on a queue as block operations, either returning at
 * once or waiting until the closure has run; the waiting form only forwards to the non-waiting one
 * with the flag set.
 */
#include "NSOperationQueue+QuorBase.h"

// The caller owns the new stack.
std::unique_ptr<FEOperationStack> jx_operationStack() {
    return std::make_unique<FEOperationStack>();
}

bool jx_isOperationStack(const vorla::OperationQueue* self) {
    return FEOperationStack::isOperationStack(self);
}

std::shared_ptr<vorla::BlockOperation>
jx_addOperationWithBlock(vorla::OperationQueue* self, std::function<void()> block, bool waitUntilFinished) {
    // A null queue yields null, and no operation is created, so the block never runs.
    if (!self) return nullptr;
    auto operation = vorla::BlockOperation::create(std::move(block));
    // Added through the queue's own addOperations, which carries out the wait.
    self->addOperations({operation}, waitUntilFinished);
    return operation;
}

void jx_addSyncOperationWithBlock(vorla::OperationQueue* self, std::function<void()> block) {
    jx_addOperationWithBlock(self, std::move(block), true);
}
