#pragma once
// An operation queue that runs its work newest first: every addition goes through the
// last-in-first-out scheduling step of NSOperationQueue+FE_LIFO.h, so each of the
// maxConcurrentOperationCount() lanes runs its waiting operations newest first. With one
// operation at a time this is a plain stack. With no limit (a count of 0 or below) nothing is
// reordered.
//
// The additions override OperationQueue's, so work added through an OperationQueue pointer or
// a queue helper (jx_addOperationWithBlock) takes the stack order too.

#include "platform/core/OperationQueue.h"

#include <functional>
#include <memory>
#include <vector>

class FEOperationStack : public vorla::OperationQueue {
public:
    explicit FEOperationStack(const QString& name = {});
    ~FEOperationStack();

    void addOperation(const std::shared_ptr<vorla::Operation>& operation) override;
    // Wraps the closure in a block operation and adds it through addOperation.
    std::shared_ptr<vorla::BlockOperation> addOperation(std::function<void()> block);
    // The scheduling step for each operation in order, then one addition with the wait flag.
    void addOperations(const std::vector<std::shared_ptr<vorla::Operation>>& operations,
                       bool waitUntilFinished) override;

    // Whether queue is a live FEOperationStack.
    static bool isOperationStack(const vorla::OperationQueue* queue);
};
