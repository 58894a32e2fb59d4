#pragma once
// One scope of the develop adjustments: detail, saturation, brightness, contrast, hue and a tint
// colour, applied by VODevelopFilter to the part of the picture the scope selects (the whole
// picture, its dark or bright parts, its red, green or blue parts, or the part a colour probe
// picks). The renderer keeps one input per scope key and observes the change signals.
//
// Values and their neutral settings (the defaults; the inspector's controls give the ranges):
//   details     0.5   0 removes local detail, 1 amplifies it about fourfold
//   saturation  1.0   0 is grey, 2 doubles the colourfulness
//   brightness  0.0   -1 .. 1, a mid-tone lift or fall that keeps black and white
//   contrast    0.5   0 .. 1, an S-curve around mid grey (flatter below 0.5, steeper above)
//   hue         0.0   degrees; rotates colours about the grey axis (red towards green for > 0)
//   color       white tint of the scope (components in generic RGB)
//
// Undo: every setter (setDetails, setSaturation, setBrightness, setContrast, setHue and setColor)
// hands the document an undo step through its coalesced registration (named after the setter, the
// input as sender), so a slider drag becomes one step and undoing a preset brings back every value
// it changed. The document is the renderer's
// (or, for an input used without a renderer, the one set with setDocument).
//
// Property lists and the values read from them are outside input (presets in documents): only
// finite numbers are taken; anything else under a key leaves that value unchanged, and huge values
// are clamped to +-1e6. Values are guarded by a lock of their own, so a render thread may read an
// input while the main thread changes it.

#include "platform/core/UndoManager.h"
#include "platform/graphics/Color.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

class VORenderer;
class VODocumentAbstraction;

class VOScopedDevelopFilterInput : public QObject {
    Q_OBJECT
    Q_CLASSINFO("weakProperties", "renderer")
    Q_PROPERTY(float details READ details WRITE setDetails NOTIFY detailsChanged)
    Q_PROPERTY(float saturation READ saturation WRITE setSaturation NOTIFY saturationChanged)
    Q_PROPERTY(float brightness READ brightness WRITE setBrightness NOTIFY brightnessChanged)
    Q_PROPERTY(float contrast READ contrast WRITE setContrast NOTIFY contrastChanged)
    Q_PROPERTY(float hue READ hue WRITE setHue NOTIFY hueChanged)
    Q_PROPERTY(QColor qcolor READ qcolor WRITE setQColor NOTIFY colorChanged)

public:
    // The scope keys, in inspector order: "overall", "dark", "bright", "red", "green", "blue",
    // "probe0", "probe1", "probe2".
    static const QStringList& scopeKeys();
    // The localisation key of a scope's title ("scope_overall" ... "scope_blue"; "scope_probe_x" for
    // the probe scopes, whose title takes the probe's letter); empty for an unknown key.
    static QString titleKeyForScope(const QString& scopeKey);

    // Property-list keys.
    static const QString kDetailsKey;    // "details"
    static const QString kSaturationKey; // "saturation"
    static const QString kBrightnessKey; // "brightness"
    static const QString kContrastKey;   // "contrast"
    static const QString kHueKey;        // "hue"
    static const QString kColorKey;      // "color" ({"red", "green", "blue"})

    // Neutral settings (also the defaults).
    static constexpr float defaultDetails = 0.5f;
    static constexpr float defaultSaturation = 1.0f;
    static constexpr float defaultBrightness = 0.0f;
    static constexpr float defaultContrast = 0.5f;
    static constexpr float defaultHue = 0.0f;

    // A new input with the defaults (the constructor calls reset()).
    static std::shared_ptr<VOScopedDevelopFilterInput> scopedInput();
    explicit VOScopedDevelopFilterInput(QObject* parent = nullptr);
    ~VOScopedDevelopFilterInput() override;

    // details 0.5, saturation 1.0, brightness 0.0, contrast 0.5, hue 0.0, colour white, through the
    // setters in this order.
    void reset();

    float details() const;
    void setDetails(float details);
    float saturation() const;
    void setSaturation(float saturation);
    float brightness() const;
    void setBrightness(float brightness);
    float contrast() const;
    void setContrast(float contrast);
    float hue() const; // degrees
    void setHue(float hue);
    vorla::Color color() const;
    // The colour is kept as given; equal colours change nothing.
    void setColor(const vorla::Color& color);
    QColor qcolor() const { return color().toQColor(); }
    void setQColor(const QColor& color) { setColor(vorla::Color::fromQColor(color)); }

    // Red, green and blue of the colour in generic RGB (0 when it cannot be converted).
    float linearRed() const;
    float linearGreen() const;
    float linearBlue() const;

    // The property-list form: "details", "saturation", "brightness", "contrast", "hue" (numbers) and
    // "color" ({"red", "green", "blue"} in generic RGB, no alpha).
    QVariantMap plistRepresentation() const;
    // Reads the five numbers when present (through the setters, so undo steps are registered), then
    // the colour: "color" present gives the colour of its components (a missing or unreadable
    // component reads as 0), absent gives white. Values that are not finite numbers are ignored;
    // huge values are clamped. Answers false when something was ignored.
    bool setFromPlistRepresentation(const QVariantMap& plist);

    // Sets one value by its property-list key ("details" ...); false for an unknown key or a value
    // that is not a finite number.
    bool setValueForKey(const QVariant& value, const QString& key);

    // The renderer that holds this input (not owned); its document receives the undo steps.
    VORenderer* renderer() const { return m_renderer; }
    void setRenderer(VORenderer* renderer) { m_renderer = renderer; }
    // The document used when there is no renderer (not owned; cleared by its owner).
    VODocumentAbstraction* document() const { return m_document; }
    void setDocument(VODocumentAbstraction* document) { m_document = document; }
    // The document that receives the undo steps: the renderer's, else the one set directly.
    VODocumentAbstraction* undoDocument() const;

signals:
    void detailsChanged();
    void saturationChanged();
    void brightnessChanged();
    void contrastChanged();
    void hueChanged();
    void colorChanged();
    // After any of the above, with the property's name ("details", ..., "color").
    void valueChanged(const QString& key);

private:
    using FloatMember = float VOScopedDevelopFilterInput::*;
    void setUndoableFloat(FloatMember member, float value, const char* undoName,
                          void (VOScopedDevelopFilterInput::*setter)(float),
                          void (VOScopedDevelopFilterInput::*signal)(), const QString& key);
    void registerUndo(const QString& name, vorla::UndoBlock block);
    float readFloat(FloatMember member) const;

    mutable std::mutex m_lock;
    float m_details = defaultDetails;
    float m_saturation = defaultSaturation;
    float m_brightness = defaultBrightness;
    float m_contrast = defaultContrast;
    float m_hue = defaultHue;
    vorla::Color m_color = vorla::Color::rgb(1, 1, 1);
    VORenderer* m_renderer = nullptr;
    VODocumentAbstraction* m_document = nullptr;
};

// The nine scoped inputs by scope key.
using VOScopedDevelopFilterInputs = QMap<QString, std::shared_ptr<VOScopedDevelopFilterInput>>;
