#pragma once
// Last-in-first-out scheduling on any operation queue.
//
// The scheduling step, for a new operation not yet in the queue: under the queue's lock, with
// the queue suspended for the duration (its state is restored afterwards), let m be the
// queue's maximum number of concurrent operations (2147483647 when it is 0 or below, "no
// limit") and c the number of operations in the queue; when c - m >= 0 the operation at
// position c - m (in the order they were added) is made dependent on the new one, unless it is
// already executing. Each new operation thus goes before the one m places back.

#include "platform/core/OperationQueue.h"

#include <functional>
#include <memory>
#include <vector>

void _jx_setLIFODependenciesForOperation(vorla::OperationQueue* self,
                                         const std::shared_ptr<vorla::Operation>& operation);
// The step, then the queue's own addition.
void _jx_addOperationAtFrontOfQueue(vorla::OperationQueue* self,
                                    const std::shared_ptr<vorla::Operation>& operation);
// The step for each operation in order (each against the queue as it was before the batch),
// then one addition of the batch, which keeps its own order; then waits when asked.
void _jx_addOperationsAtFrontOfQueue(vorla::OperationQueue* self,
                                     const std::vector<std::shared_ptr<vorla::Operation>>& operations,
                                     bool waitUntilFinished);
std::shared_ptr<vorla::BlockOperation> _jx_addOperationAtFrontOfQueueWithBlock(vorla::OperationQueue* self,
                                                                               std::function<void()> block);
