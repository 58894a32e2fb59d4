#pragma once
// Named value conversions, used by bindings between models and controls. A process-wide
// registry maps names to shared transformer objects.

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace vorla {

class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    virtual QVariant transformedValue(const QVariant& value) const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant reverseTransformedValue(const QVariant& value) const { return {}; }

    // Thread-safe registry; a null transformer removes the name.
    static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, const QString& name);
    static std::shared_ptr<ValueTransformer>
    valueTransformerForName(const QString& name); // nullptr when unknown
    static QStringList valueTransformerNames();
};

} // namespace vorla
