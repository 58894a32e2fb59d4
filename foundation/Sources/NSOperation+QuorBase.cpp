/*
 * Adds every operation of a list as a dependency of one operation; a null receiver is ignored.
 */
#include "NSOperation+QuorBase.h"

void jx_addDependencies(vorla::Operation* self,
                        const std::vector<std::shared_ptr<vorla::Operation>>& operations) {
    if (!self) return;
    for (const auto& operation : operations)
        self->addDependency(operation);
}
