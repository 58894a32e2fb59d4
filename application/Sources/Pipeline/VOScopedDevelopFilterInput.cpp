/*
 * Holds one scope's five develop numbers and its tint colour behind one mutex, and turns every
 * real change into a pair of signals and a coalesced undo step on the document. The five float
 * setters all go through setUndoableFloat, which locks, compares, stores and unlocks, then
 * registers undo and emits. setColor follows the same steps for the colour. Each undo block keeps
 * a guarded pointer and the old value, and restores that value through the same setter. The
 * property-list readers pass every number through finiteNumber and then through the setters, so
 * loading a preset is undoable too.
 */
#include "VOScopedDevelopFilterInput.h"

#include "VODocumentAbstraction.h"
#include "VORenderer.h"

#include "platform/core/VariantUtilities.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

// These keys name the entries of the property list and are also the argument of valueChanged.
const QString VOScopedDevelopFilterInput::kDetailsKey = QStringLiteral("details");
const QString VOScopedDevelopFilterInput::kSaturationKey = QStringLiteral("saturation");
const QString VOScopedDevelopFilterInput::kBrightnessKey = QStringLiteral("brightness");
const QString VOScopedDevelopFilterInput::kContrastKey = QStringLiteral("contrast");
const QString VOScopedDevelopFilterInput::kHueKey = QStringLiteral("hue");
const QString VOScopedDevelopFilterInput::kColorKey = QStringLiteral("color");

namespace {

// Values read from property lists are kept within this bound, so no later arithmetic overflows.
constexpr double kLargestValue = 1e6;

// A finite number (not a boolean, not text) clamped to the bound; nullopt for anything else.
std::optional<double> finiteNumber(const QVariant& value) {
    if (!vorla::isNumericVariant(value)) return std::nullopt;
    const double number = value.toDouble();
    // Non-finite values are rejected before the clamp, because std::clamp would pass NaN straight
    // through; a finite 3e9 comes out as 1e6.
    if (!std::isfinite(number)) return std::nullopt;
    return std::clamp(number, -kLargestValue, kLargestValue);
}

const vorla::Color& white() {
    // Built once on first use and shared by reset and setFromPlistRepresentation.
    static const vorla::Color color = vorla::Color::rgb(1, 1, 1);
    return color;
}

} // namespace

const QStringList& VOScopedDevelopFilterInput::scopeKeys() {
    // The order matters: titleKeyForScope treats every index from 6 on as a probe.
    static const QStringList keys{
        QStringLiteral("overall"), QStringLiteral("dark"),   QStringLiteral("bright"),
        QStringLiteral("red"),     QStringLiteral("green"),  QStringLiteral("blue"),
        QStringLiteral("probe0"),  QStringLiteral("probe1"), QStringLiteral("probe2")};
    return keys;
}

QString VOScopedDevelopFilterInput::titleKeyForScope(const QString& scopeKey) {
    const int index = scopeKeys().indexOf(scopeKey);
    if (index < 0) return {};
    // "probe1" (index 7) gives "scope_probe_x", "red" (index 3) gives "scope_red", and an unknown
    // key (index -1) gives an empty string.
    if (index >= 6) return QStringLiteral("scope_probe_x");
    return QStringLiteral("scope_") + scopeKey;
}

std::shared_ptr<VOScopedDevelopFilterInput> VOScopedDevelopFilterInput::scopedInput() {
    return std::make_shared<VOScopedDevelopFilterInput>();
}

VOScopedDevelopFilterInput::VOScopedDevelopFilterInput(QObject* parent) : QObject(parent) {
    // The float members already start at their defaults, so those setters find an equal value and
    // return early; no document is set yet, so no undo step can be registered.
    reset();
}

VOScopedDevelopFilterInput::~VOScopedDevelopFilterInput() {
    m_renderer = nullptr;
    m_document = nullptr;
}

// On a live input, each value that actually differs registers its own undo step and emits its
// signals; values already at their defaults do nothing.
void VOScopedDevelopFilterInput::reset() {
    setDetails(defaultDetails);
    setSaturation(defaultSaturation);
    setBrightness(defaultBrightness);
    setContrast(defaultContrast);
    setHue(defaultHue);
    setColor(white());
}

float VOScopedDevelopFilterInput::readFloat(FloatMember member) const {
    std::lock_guard lock(m_lock);
    // The pointer-to-member picks the field, so one locked helper serves all five getters.
    return this->*member;
}

float VOScopedDevelopFilterInput::details() const {
    return readFloat(&VOScopedDevelopFilterInput::m_details);
}
float VOScopedDevelopFilterInput::saturation() const {
    return readFloat(&VOScopedDevelopFilterInput::m_saturation);
}
float VOScopedDevelopFilterInput::brightness() const {
    return readFloat(&VOScopedDevelopFilterInput::m_brightness);
}
float VOScopedDevelopFilterInput::contrast() const {
    return readFloat(&VOScopedDevelopFilterInput::m_contrast);
}
float VOScopedDevelopFilterInput::hue() const {
    return readFloat(&VOScopedDevelopFilterInput::m_hue);
}

vorla::Color VOScopedDevelopFilterInput::color() const {
    std::lock_guard lock(m_lock);
    // The copy is made under the lock, so a render thread gets a whole colour, never one that is
    // half written.
    return m_color;
}

VODocumentAbstraction* VOScopedDevelopFilterInput::undoDocument() const {
    // The renderer's document wins whenever a renderer is set, even if setDocument was also
    // called.
    if (m_renderer) return m_renderer->document();
    return m_document;
}

void VOScopedDevelopFilterInput::registerUndo(const QString& name, vorla::UndoBlock block) {
    VODocumentAbstraction* document = undoDocument();
    // Without a document the change still applies and the signals still fire; only the undo step
    // is lost.
    if (!document) return;
    document->registerCoalescedUndoOperation(std::move(block), name, this);
}

void VOScopedDevelopFilterInput::setUndoableFloat(FloatMember member, float value, const char* undoName,
                                                  void (VOScopedDevelopFilterInput::*setter)(float),
                                                  void (VOScopedDevelopFilterInput::*signal)(),
                                                  const QString& key) {
    // A value that is not a number would poison every pixel of the develop kernel.
    if (!std::isfinite(value)) return;
    float old;
    {
        std::lock_guard lock(m_lock);
        old = this->*member;
        // Setting the same value again costs nothing: there is no undo step and no signal.
        if (old == value) return;
        this->*member = value;
    }
    // The closure may run after this input has gone (the queue posts when idle): it holds a
    // guarded pointer and does nothing then.
    QPointer<VOScopedDevelopFilterInput> self(this);
    // The lock is already released here, because std::mutex is not recursive and slots or the
    // document may call back into the getters or setters. The restoring call goes through the
    // setter again, so it locks, signals and registers undo like any other change.
    registerUndo(QString::fromLatin1(undoName), [self, old, setter](vorla::UndoManager& manager) {
        if (!self) return;
        manager.registerUndo(self.data(), [self, old, setter](vorla::UndoManager&) {
            if (self) ((*self).*setter)(old);
        });
    });
    // The specific signal goes first, then valueChanged with the key, so observers can connect to
    // either.
    emit(this->*signal)();
    emit valueChanged(key);
}

void VOScopedDevelopFilterInput::setDetails(float details) {
    setUndoableFloat(&VOScopedDevelopFilterInput::m_details, details,
                     "setDetails:", &VOScopedDevelopFilterInput::setDetails,
                     &VOScopedDevelopFilterInput::detailsChanged, kDetailsKey);
}

void VOScopedDevelopFilterInput::setSaturation(float saturation) {
    setUndoableFloat(&VOScopedDevelopFilterInput::m_saturation, saturation,
                     "setSaturation:", &VOScopedDevelopFilterInput::setSaturation,
                     &VOScopedDevelopFilterInput::saturationChanged, kSaturationKey);
}

void VOScopedDevelopFilterInput::setBrightness(float brightness) {
    setUndoableFloat(&VOScopedDevelopFilterInput::m_brightness, brightness,
                     "setBrightness:", &VOScopedDevelopFilterInput::setBrightness,
                     &VOScopedDevelopFilterInput::brightnessChanged, kBrightnessKey);
}

void VOScopedDevelopFilterInput::setContrast(float contrast) {
    setUndoableFloat(&VOScopedDevelopFilterInput::m_contrast, contrast,
                     "setContrast:", &VOScopedDevelopFilterInput::setContrast,
                     &VOScopedDevelopFilterInput::contrastChanged, kContrastKey);
}

void VOScopedDevelopFilterInput::setHue(float hue) {
    setUndoableFloat(&VOScopedDevelopFilterInput::m_hue, hue, "setHue:", &VOScopedDevelopFilterInput::setHue,
                     &VOScopedDevelopFilterInput::hueChanged, kHueKey);
}

void VOScopedDevelopFilterInput::setColor(const vorla::Color& color) {
    vorla::Color old;
    {
        std::lock_guard lock(m_lock);
        // The comparison and the swap happen under one lock, so the old value recorded for undo is
        // exactly the one replaced.
        if (m_color == color) return;
        old = m_color;
        m_color = color;
    }
    QPointer<VOScopedDevelopFilterInput> self(this);
    registerUndo(QStringLiteral("setColor:"), [self, old](vorla::UndoManager& manager) {
        if (!self) return;
        manager.registerUndo(self.data(), [self, old](vorla::UndoManager&) {
            if (self) self->setColor(old);
        });
    });
    emit colorChanged();
    emit valueChanged(kColorKey);
}

namespace {

// The colour's red, green and blue in generic RGB; zeros when it cannot be converted.
std::array<float, 3> genericComponents(const vorla::Color& color) {
    const auto space = color.colorSpace();
    // A colour without a colour space reads as black.
    if (!space) return {0, 0, 0};
    // The conversion is skipped when the colour is already in generic RGB.
    const vorla::Color converted = *space == *vorla::ColorSpace::genericRGB()
                                       ? color
                                       : color.convertedTo(vorla::ColorSpace::genericRGB());
    // Only a four-component RGB result (red, green, blue, alpha) is accepted; anything else reads
    // as black.
    if (converted.numberOfComponents() != 4 || !converted.colorSpace() ||
        converted.colorSpace()->model() != vorla::ColorSpace::Model::RGB)
        return {0, 0, 0};
    std::array<float, 3> rgb{float(converted.red()), float(converted.green()), float(converted.blue())};
    for (float& c : rgb)
        if (!std::isfinite(c)) c = 0;
    return rgb;
}

} // namespace

// Each call locks, copies and converts the colour on its own; plistRepresentation converts once,
// so its three components come from the same colour.
float VOScopedDevelopFilterInput::linearRed() const {
    return genericComponents(color())[0];
}
float VOScopedDevelopFilterInput::linearGreen() const {
    return genericComponents(color())[1];
}
float VOScopedDevelopFilterInput::linearBlue() const {
    return genericComponents(color())[2];
}

QVariantMap VOScopedDevelopFilterInput::plistRepresentation() const {
    const auto rgb = genericComponents(color());
    QVariantMap colorMap{{QStringLiteral("red"), double(rgb[0])},
                         {QStringLiteral("green"), double(rgb[1])},
                         {QStringLiteral("blue"), double(rgb[2])}};
    // Each getter takes the lock separately.
    return QVariantMap{{kDetailsKey, double(details())},
                       {kSaturationKey, double(saturation())},
                       {kBrightnessKey, double(brightness())},
                       {kContrastKey, double(contrast())},
                       {kHueKey, double(hue())},
                       {kColorKey, colorMap}};
}

bool VOScopedDevelopFilterInput::setValueForKey(const QVariant& value, const QString& key) {
    const auto number = finiteNumber(value);
    if (!number) return false;
    // Narrowing to float is safe in range because the value is already clamped to 1e6.
    const float v = float(*number);
    // "color" falls through to false; the colour is read only by setFromPlistRepresentation.
    if (key == kDetailsKey)
        setDetails(v);
    else if (key == kSaturationKey)
        setSaturation(v);
    else if (key == kBrightnessKey)
        setBrightness(v);
    else if (key == kContrastKey)
        setContrast(v);
    else if (key == kHueKey)
        setHue(v);
    else
        return false;
    return true;
}

bool VOScopedDevelopFilterInput::setFromPlistRepresentation(const QVariantMap& plist) {
    bool complete = true;
    // Keys are applied in this fixed order; an absent key leaves its current value, it does not
    // restore the default.
    for (const QString& key : {kDetailsKey, kSaturationKey, kBrightnessKey, kContrastKey, kHueKey}) {
        const auto it = plist.constFind(key);
        if (it == plist.constEnd()) continue;
        if (!setValueForKey(*it, key)) complete = false;
    }
    const auto colorIt = plist.constFind(kColorKey);
    // Unlike an absent number, an absent colour resets the tint to white.
    if (colorIt == plist.constEnd()) {
        setColor(white());
        return complete;
    }
    // The numbers applied above stay applied even though false is returned.
    if (colorIt->typeId() != QMetaType::QVariantMap) return false; // not a colour: the colour stays as it was
    const QVariantMap components = colorIt->toMap();
    // A missing component stays 0, so {"red": 1} gives pure red.
    std::array<double, 3> rgb{0, 0, 0};
    const QString names[3] = {QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")};
    for (int i = 0; i < 3; ++i) {
        const auto it = components.constFind(names[i]);
        if (it == components.constEnd()) continue;
        const auto number = finiteNumber(*it);
        if (number)
            rgb[size_t(i)] = double(float(*number));
        else
            complete = false;
    }
    // Alpha is always 1, and the colour is set even when some component was ignored.
    setColor(vorla::Color::rgb(rgb[0], rgb[1], rgb[2], 1.0));
    return complete;
}
