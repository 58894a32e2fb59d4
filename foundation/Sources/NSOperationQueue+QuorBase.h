#pragma once
// Operation-queue utilities: operation stacks, and running a closure on
// a queue with or without waiting for it.

#include "FEOperationStack.h"

#include "platform/core/OperationQueue.h"

#include <functional>
#include <memory>
#include <vector>

// A new operation stack.
std::unique_ptr<FEOperationStack> jx_operationStack();
// Whether self is an operation stack.
bool jx_isOperationStack(const vorla::OperationQueue* self);

// Wraps block in a block operation and adds it with the wait flag. Waiting from an operation of
// self on a queue that runs one operation at a time waits for ever, as any such wait does.
std::shared_ptr<vorla::BlockOperation>
jx_addOperationWithBlock(vorla::OperationQueue* self, std::function<void()> block, bool waitUntilFinished);
// The same with waiting: returns after block has run on the queue.
void jx_addSyncOperationWithBlock(vorla::OperationQueue* self, std::function<void()> block);
