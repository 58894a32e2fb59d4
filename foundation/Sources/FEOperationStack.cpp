/*
 * Keeps a process-wide set of the addresses of live FEOperationStack objects: the constructor adds
 * each one and the destructor removes it, both under one mutex. isOperationStack can then answer
 * for any queue pointer without casting it. Every addition is passed to the front-of-queue helpers
 * instead of the base queue's append.
 */
#include "FEOperationStack.h"

#include "NSOperationQueue+FE_LIFO.h"

#include <mutex>
#include <unordered_set>

namespace {
// Live stacks are known by their address, so that a dangling or foreign pointer is never cast.
std::mutex& stacksMutex() {
    static std::mutex m;
    return m;
}
std::unordered_set<const vorla::OperationQueue*>& stacks() {
    // Allocated once and never freed, so the set still exists when a stack is destroyed during
    // process exit.
    static auto* s = new std::unordered_set<const vorla::OperationQueue*>;
    return *s;
}
} // namespace

FEOperationStack::FEOperationStack(const QString& name) : vorla::OperationQueue(name) {
    std::lock_guard lock(stacksMutex());
    stacks().insert(this);
}

FEOperationStack::~FEOperationStack() {
    std::lock_guard lock(stacksMutex());
    stacks().erase(this);
}

void FEOperationStack::addOperation(const std::shared_ptr<vorla::Operation>& operation) {
    _jx_addOperationAtFrontOfQueue(this, operation);
}

std::shared_ptr<vorla::BlockOperation> FEOperationStack::addOperation(std::function<void()> block) {
    auto operation = vorla::BlockOperation::create(std::move(block));
    addOperation(std::static_pointer_cast<vorla::Operation>(operation));
    return operation;
}

void FEOperationStack::addOperations(const std::vector<std::shared_ptr<vorla::Operation>>& operations,
                                     bool waitUntilFinished) {
    _jx_addOperationsAtFrontOfQueue(this, operations, waitUntilFinished);
}

bool FEOperationStack::isOperationStack(const vorla::OperationQueue* queue) {
    std::lock_guard lock(stacksMutex());
    // A null pointer answers false, and so does the address of a destroyed stack, because its
    // destructor erased it.
    return queue && stacks().count(queue) > 0;
}
