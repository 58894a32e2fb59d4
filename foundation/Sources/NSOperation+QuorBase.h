#pragma once
// Several dependencies at once.

#include "platform/core/OperationQueue.h"

#include <memory>
#include <vector>

// Adds each operation as a dependency of self, in order.
void jx_addDependencies(vorla::Operation* self,
                        const std::vector<std::shared_ptr<vorla::Operation>>& operations);
