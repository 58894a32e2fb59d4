/*
 * Writes a value back through a named binding, logs each failure mode, and reduces the outcome to
 * written or not.
 */
#include "NSObject+JXBase.h"

#include "JXDebug.h"

#include "platform/core/BindingRegistry.h"

bool jx_propagateValue(const void* self, const QVariant& value, const QString& binding) {
    using vorla::BindingRegistry;
    const BindingRegistry::PropagationResult result = BindingRegistry::propagateValue(self, binding, value);
    // The warning does not stop the write-back; the status below still decides the answer.
    if (result.transformerNotReversible)
        JXLogWarning("Binding \"{}\" has value transformer, but it doesn't allow reverse transformations",
                     binding);
    switch (result.status) {
    case BindingRegistry::Propagation::Written:
        return true;
    case BindingRegistry::Propagation::NoBinding:
        // An object without this binding is not an error, so nothing is logged.
        return false;
    case BindingRegistry::Propagation::NoObservedObject:
        JXLogError("NSObservedObjectKey was nil for binding \"{}\"", binding);
        return false;
    case BindingRegistry::Propagation::NoObservedKeyPath:
        JXLogError("NSObservedKeyPathKey was nil for binding \"{}\"", binding);
        return false;
    case BindingRegistry::Propagation::WriteFailed:
        JXLogError("could not set the value of binding \"{}\" on its observed object", binding);
        return false;
    case BindingRegistry::Propagation::MarkerNotWritten:
        // A placeholder marker (no selection, multiple values, ...) is never a model value.
        return false;
    }
    // Reached only for a status outside the listed values, which counts as not written.
    return false;
}
