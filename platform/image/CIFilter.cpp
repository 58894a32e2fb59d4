/*
 * Maps filter names to factories and keeps each filter's declared inputs and values. A
 * process-wide registry holds the factories; the built-ins are registered once, the first time a
 * name is looked up or listed. Subclasses declare their inputs with types and defaults; setValue()
 * checks each value against its declaration before storing it, and the typed getters read stored
 * values back, falling back when a value is missing or of another type.
 */
#include "platform/image/CIFilter.h"

#include "platform/core/SystemLog.h"
#include "platform/core/VariantUtilities.h"
#include "platform/image/BuiltinFilters.h"

#include <QHash>

#include <cmath>
#include <mutex>

namespace vorla {

const QString kCIInputImageKey = QStringLiteral("inputImage");
const QString kCIOutputImageKey = QStringLiteral("outputImage");
const QString kCIInputBackgroundImageKey = QStringLiteral("inputBackgroundImage");
const QString kCIInputTargetImageKey = QStringLiteral("inputTargetImage");
const QString kCIInputRadiusKey = QStringLiteral("inputRadius");
const QString kCIInputScaleKey = QStringLiteral("inputScale");
const QString kCIInputAspectRatioKey = QStringLiteral("inputAspectRatio");
const QString kCIInputCenterKey = QStringLiteral("inputCenter");
const QString kCIInputColorKey = QStringLiteral("inputColor");
const QString kCIInputEVKey = QStringLiteral("inputEV");
const QString kCIInputSaturationKey = QStringLiteral("inputSaturation");
const QString kCIInputBrightnessKey = QStringLiteral("inputBrightness");
const QString kCIInputContrastKey = QStringLiteral("inputContrast");
const QString kCIInputTransformKey = QStringLiteral("inputTransform");
const QString kCIInputExtentKey = QStringLiteral("inputExtent");
const QString kCIInputIntensityKey = QStringLiteral("inputIntensity");
const QString kCIInputTimeKey = QStringLiteral("inputTime");

namespace {

// The mutex guards `factories`; `builtins` makes sure the built-in filters are registered exactly
// once.
struct Registry {
    std::mutex mutex;
    QHash<QString, CIFilter::Factory> factories;
    std::once_flag builtins;
};

// A function-local static is constructed on first use, and C++ makes that initialisation
// thread-safe.
Registry& registry() {
    static Registry r;
    return r;
}

// Every caller returns only once all built-in filters are registered: a thread that asked while
// another was registering them would otherwise miss a filter and get no image.
void ensureBuiltins() {
    std::call_once(registry().builtins, [] { engine::registerBuiltinFilters(); });
}

} // namespace

// The factory is copied under the lock but called after it is released, so building a filter never
// holds the registry mutex. The registered name is filled in only when the factory left the filter
// unnamed.
std::shared_ptr<CIFilter> CIFilter::filterWithName(const QString& name) {
    ensureBuiltins();
    Factory f;
    {
        std::lock_guard lock(registry().mutex);
        f = registry().factories.value(name);
    }
    if (!f) {
        systemLog(QStringLiteral("CIFilter: no filter named '%1'").arg(name));
        return nullptr;
    }
    auto filter = f();
    if (filter && filter->m_name.isEmpty()) filter->m_name = name;
    return filter;
}

// Defaults are applied first, then the given inputs in key order; a single refused value makes the
// whole call answer null.
std::shared_ptr<CIFilter> CIFilter::filterWithName(const QString& name, const QVariantMap& inputs) {
    auto filter = filterWithName(name);
    if (!filter) return nullptr;
    filter->setDefaults();
    for (auto it = inputs.begin(); it != inputs.end(); ++it)
        if (!filter->setValue(it.value(), it.key())) return nullptr;
    return filter;
}

// Sorted, so the order is stable even though QHash keys come back in no fixed order.
QStringList CIFilter::filterNames() {
    ensureBuiltins();
    std::lock_guard lock(registry().mutex);
    QStringList names = registry().factories.keys();
    names.sort();
    return names;
}

// Inserting an existing name replaces its factory.
void CIFilter::registerFilterName(const QString& name, Factory factory) {
    std::lock_guard lock(registry().mutex);
    registry().factories.insert(name, std::move(factory));
}

QStringList CIFilter::inputKeys() const {
    QStringList keys;
    for (const Input& i : m_inputs)
        keys << i.key;
    return keys;
}

QVariantMap CIFilter::defaults() const {
    QVariantMap d;
    for (const Input& i : m_inputs)
        if (i.defaultValue.isValid()) d.insert(i.key, i.defaultValue);
    return d;
}

void CIFilter::declareInput(const QString& key, InputType type, const QVariant& defaultValue) {
    m_inputs.push_back({key, type, defaultValue});
}

// Linear search; with duplicate declarations the first one wins.
const CIFilter::Input* CIFilter::input(const QString& key) const {
    for (const Input& i : m_inputs)
        if (i.key == key) return &i;
    return nullptr;
}

// Leaves values of inputs without a default untouched.
void CIFilter::setDefaults() {
    for (const Input& i : m_inputs)
        if (i.defaultValue.isValid()) m_values.insert(i.key, i.defaultValue);
}

// A filter with no declared inputs stores any key unchecked. An invalid QVariant clears the key.
// Numbers must be numeric or bool and finite, so NaN is refused. A transform may be an
// AffineTransform or a CIVector of exactly 6 values; Any accepts everything.
bool CIFilter::setValue(const QVariant& value, const QString& key) {
    if (m_inputs.empty()) {
        m_values.insert(key, value);
        return true;
    }
    const Input* in = input(key);
    if (!in) {
        systemLog(QStringLiteral("CIFilter: '%1' has no input '%2'").arg(m_name, key));
        return false;
    }
    if (!value.isValid()) {
        m_values.remove(key);
        return true;
    }
    // A null pointer given for a number goes to setNilValueForKey, which logs and refuses it.
    if (in->type == InputType::Number && value.userType() == QMetaType::Nullptr) return setNilValueForKey(key);
    bool ok = true;
    switch (in->type) {
    case InputType::Image:
        ok = value.userType() == qMetaTypeId<CIImage>();
        break;
    case InputType::Number:
        ok = isNumericOrBoolVariant(value) && std::isfinite(value.toDouble());
        break;
    case InputType::Vector:
        ok = value.userType() == qMetaTypeId<CIVector>();
        break;
    case InputType::Color:
        ok = value.userType() == qMetaTypeId<CIColor>();
        break;
    case InputType::Transform:
        ok = value.userType() == qMetaTypeId<AffineTransform>() ||
             (value.userType() == qMetaTypeId<CIVector>() && value.value<CIVector>().count() == 6);
        break;
    case InputType::Any:
        break;
    }
    if (!ok) {
        systemLog(QStringLiteral("CIFilter: '%1' input '%2' refuses a value of type %3")
                      .arg(m_name, key, QString::fromLatin1(value.typeName())));
        return false;
    }
    m_values.insert(key, value);
    return true;
}

bool CIFilter::setNilValueForKey(const QString& key) {
    systemLog(QStringLiteral("CIFilter: '%1' input '%2' refuses a value of type %3")
                  .arg(m_name, key, QString::fromLatin1(QMetaType(QMetaType::Nullptr).name())));
    return false;
}

// The output image is computed anew on each request; a null image comes back as an invalid
// QVariant.
QVariant CIFilter::valueForKey(const QString& key) const {
    if (key == kCIOutputImageKey) {
        const CIImage out = outputImage();
        return out.isNull() ? QVariant() : QVariant::fromValue(out);
    }
    return m_values.value(key);
}

CIImage CIFilter::imageValue(const QString& key) const {
    const QVariant v = m_values.value(key);
    return v.userType() == qMetaTypeId<CIImage>() ? v.value<CIImage>() : CIImage();
}

double CIFilter::numberValue(const QString& key, double fallback) const {
    const QVariant v = m_values.value(key);
    return isNumericOrBoolVariant(v) ? v.toDouble() : fallback;
}

CIVector CIFilter::vectorValue(const QString& key) const {
    const QVariant v = m_values.value(key);
    return v.userType() == qMetaTypeId<CIVector>() ? v.value<CIVector>() : CIVector();
}

// A missing colour reads as transparent black, unlike a default-constructed CIColor, which is
// opaque black.
CIColor CIFilter::colorValue(const QString& key) const {
    const QVariant v = m_values.value(key);
    return v.userType() == qMetaTypeId<CIColor>() ? v.value<CIColor>() : CIColor(0, 0, 0, 0);
}

AffineTransform CIFilter::transformValue(const QString& key) const {
    const QVariant v = m_values.value(key);
    if (v.userType() == qMetaTypeId<AffineTransform>()) return v.value<AffineTransform>();
    // A 6-vector maps in order onto the transform's six values.
    if (v.userType() == qMetaTypeId<CIVector>()) {
        const CIVector c = v.value<CIVector>();
        return {c.valueAtIndex(0), c.valueAtIndex(1), c.valueAtIndex(2),
                c.valueAtIndex(3), c.valueAtIndex(4), c.valueAtIndex(5)};
    }
    return {};
}

} // namespace vorla
