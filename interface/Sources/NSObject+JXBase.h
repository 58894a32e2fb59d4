#pragma once
// Object extensions of the interface library.

#include <QString>
#include <QVariant>

// Writes a control's value back to the model through the receiver's binding of that name (see
// vorla::BindingRegistry): a transformer of the binding (given, or registered under the name of
// its options) is applied in reverse when it allows it; one that does not is logged as a warning
// and bypassed. A binding without its observed object or key path is logged as an error and
// nothing is written; an object without the binding is left alone, and so is the model when the
// value is one of the placeholder markers. Answers whether the value was written.
bool jx_propagateValue(const void* self, const QVariant& value, const QString& binding);
