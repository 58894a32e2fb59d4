#pragma once
// An image filter: named inputs set by key, an output image computed lazily on each request.
//
// Built-in filters are made by name (see BuiltinFilters.h for their names, inputs, defaults and
// maths). A built-in refuses keys it does not have and values of the wrong type (setValue answers
// false and logs). Custom filters are subclasses: they override outputImage() and either declare
// their inputs (declareInput) or override setValue/valueForKey for their own properties; a filter
// that declares no inputs stores any key.
//
// Values: CIImage for images, numbers (double, int, bool) for scalars, CIVector, CIColor, and
// AffineTransform (or a CIVector of a, b, c, d, tx, ty) for "inputTransform".

#include "platform/image/CIColor.h"
#include "platform/image/CIImage.h"
#include "platform/image/CIVector.h"
#include "platform/image/ImageGeometry.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <vector>

namespace vorla {

extern const QString kCIInputImageKey;           // "inputImage"
extern const QString kCIOutputImageKey;          // "outputImage"
extern const QString kCIInputBackgroundImageKey; // "inputBackgroundImage"
extern const QString kCIInputTargetImageKey;     // "inputTargetImage"
extern const QString kCIInputRadiusKey;          // "inputRadius"
extern const QString kCIInputScaleKey;           // "inputScale"
extern const QString kCIInputAspectRatioKey;     // "inputAspectRatio"
extern const QString kCIInputCenterKey;          // "inputCenter"
extern const QString kCIInputColorKey;           // "inputColor"
extern const QString kCIInputEVKey;              // "inputEV"
extern const QString kCIInputSaturationKey;      // "inputSaturation"
extern const QString kCIInputBrightnessKey;      // "inputBrightness"
extern const QString kCIInputContrastKey;        // "inputContrast"
extern const QString kCIInputTransformKey;       // "inputTransform"
extern const QString kCIInputExtentKey;          // "inputExtent"
extern const QString kCIInputIntensityKey;       // "inputIntensity"
extern const QString kCIInputTimeKey;            // "inputTime"

class CIFilter {
public:
    enum class InputType { Image, Number, Vector, Color, Transform, Any };
    using Factory = std::function<std::shared_ptr<CIFilter>()>;

    virtual ~CIFilter() = default;

    // A new built-in (or registered) filter, inputs unset until setDefaults; null and a log line
    // for an unknown name.
    static std::shared_ptr<CIFilter> filterWithName(const QString& name);
    // The same with setDefaults and then the given inputs; null when a key or value is refused.
    static std::shared_ptr<CIFilter> filterWithName(const QString& name, const QVariantMap& inputs);
    static QStringList filterNames();
    // Registers a filter class under a name (replacing an earlier one); thread-safe.
    static void registerFilterName(const QString& name, Factory factory);

    QString name() const { return m_name; }
    // The declared input keys, in declaration order.
    QStringList inputKeys() const;
    QStringList outputKeys() const { return {kCIOutputImageKey}; }
    // Default values of the declared inputs (images have none).
    QVariantMap defaults() const;

    // Sets every declared input that has a default to it.
    virtual void setDefaults();
    // False (and a log line) for an unknown key or a value of the wrong type. A null value for a
    // number input goes to setNilValueForKey; an invalid QVariant removes the value.
    virtual bool setValue(const QVariant& value, const QString& key);
    // A null value (QVariant::fromValue(nullptr)) for a declared number input: refused with a log
    // line, the old value kept (false). Subclasses override it to give such keys a value of their
    // own; the answer is setValue's.
    virtual bool setNilValueForKey(const QString& key);
    // The input's value; "outputImage" answers outputImage().
    virtual QVariant valueForKey(const QString& key) const;

    virtual CIImage outputImage() const { return {}; }

    // Shortcuts for the input image.
    CIImage inputImage() const { return imageValue(kCIInputImageKey); }
    void setInputImage(const CIImage& image) { setValue(QVariant::fromValue(image), kCIInputImageKey); }

protected:
    explicit CIFilter(QString name = {}) : m_name(std::move(name)) {}
    void declareInput(const QString& key, InputType type, const QVariant& defaultValue = {});

    CIImage imageValue(const QString& key) const;
    double numberValue(const QString& key, double fallback = 0) const;
    CIVector vectorValue(const QString& key) const;
    CIColor colorValue(const QString& key) const;
    AffineTransform transformValue(const QString& key) const;

private:
    struct Input {
        QString key;
        InputType type;
        QVariant defaultValue;
    };
    const Input* input(const QString& key) const;

    QString m_name;
    std::vector<Input> m_inputs;
    QVariantMap m_values;
};

} // namespace vorla
