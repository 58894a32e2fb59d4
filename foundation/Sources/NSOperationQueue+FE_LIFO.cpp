#include "NSOperationQueue+FE_LIFO.h"

#include <climits>
#include <mutex>

void _jx_setLIFODependenciesForOperation(vorla::OperationQueue* self,
                                         const std::shared_ptr<vorla::Operation>& operation) {
    if (!self || !operation) return;
    std::lock_guard lock(self->mutex());
    const bool wasSuspended = self->isSuspended();
    self->setSuspended(true);
    int lanes = self->maxConcurrentOperationCount();
    if (lanes <= 0) lanes = INT_MAX;
    const auto operations = self->operations();
    const long long position = static_cast<long long>(operations.size()) - lanes;
    if (position >= 0) {
        const auto& before = operations[size_t(position)];
        if (!before->isExecuting()) before->addDependency(operation);
    }
    self->setSuspended(wasSuspended);
}

void _jx_addOperationAtFrontOfQueue(vorla::OperationQueue* self,
                                    const std::shared_ptr<vorla::Operation>& operation) {
    if (!self) return;
    std::lock_guard lock(self->mutex()); // no other addition between the step and this one
    _jx_setLIFODependenciesForOperation(self, operation);
    // The plain addition: on a stack the virtual one would take the step a second time.
    self->vorla::OperationQueue::addOperation(operation);
}

void _jx_addOperationsAtFrontOfQueue(vorla::OperationQueue* self,
                                     const std::vector<std::shared_ptr<vorla::Operation>>& operations,
                                     bool waitUntilFinished) {
    if (!self) return;
    {
        std::lock_guard lock(self->mutex());
        // Every operation of the batch is scheduled against the queue as it was before the
        // batch; the batch then goes in at once and keeps its own order.
        for (const auto& operation : operations)
            _jx_setLIFODependenciesForOperation(self, operation);
        self->vorla::OperationQueue::addOperations(operations, false);
    }
    // Waited for outside the queue's lock, which the running operations need.
    if (waitUntilFinished)
        for (const auto& operation : operations)
            operation->waitUntilFinished();
}

std::shared_ptr<vorla::BlockOperation> _jx_addOperationAtFrontOfQueueWithBlock(vorla::OperationQueue* self,
                                                                               std::function<void()> block) {
    auto operation = vorla::BlockOperation::create(std::move(block));
    _jx_addOperationAtFrontOfQueue(self, operation);
    return operation;
}
