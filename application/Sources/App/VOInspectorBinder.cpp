/*
 * Connects inspector controls to key paths of a model through BindingRegistry. Each bind call
 * registers a callback that pushes the model's value into the control, disabling or clearing it
 * when the value is invalid or a registry marker. The two-way kinds (slider, check box, spin box,
 * combo box, choice buttons, colour button) also connect the control's change signal once, and
 * that connection sends the user's value back with propagateValue. While a callback is updating a
 * control, the control carries the dynamic property voApplyingBinding, so the change signals it
 * emits then are not written back. Sliders map the model range linearly onto integer positions 0
 * to kSliderSteps and keep the range on the slider for the reverse mapping.
 */
#include "VOInspectorBinder.h"

#include "JXSlider.h"

#include "platform/core/BindingRegistry.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>

#include <cmath>

using vorla::BindingRegistry;

namespace {
// The binding name for each control's main value; bindEnabled and bindVisible register under
// "enabled" and "visible" instead.
const QString kValue = QStringLiteral("value");

// Only a valid, non-marker value is shown; anything else leaves the control disabled, unchecked or
// empty, depending on the bind call.
bool usable(const QVariant& value) {
    return value.isValid() && !BindingRegistry::isMarker(value);
}

// Whether a control's signal comes from the binding's own update (and must not be written back).
const char* const kApplyingProperty = "voApplyingBinding";
// Sets the flag for the lifetime of the scope. The flag is a plain boolean, not a count.
struct Applying {
    explicit Applying(QObject* control) : m_control(control) { m_control->setProperty(kApplyingProperty, true); }
    ~Applying() { m_control->setProperty(kApplyingProperty, false); }
    QObject* m_control;
};
// A control that was never flagged has no such property, which reads as false.
bool isApplying(const QObject* control) {
    return control->property(kApplyingProperty).toBool();
}
} // namespace

// Inverse of the mapping in bindSlider. For example, with the range -4 to 4 and position 625: -4 +
// 8 × 625 / 1000 = 1.0. It reads the range bindSlider stored on the slider.
double VOInspectorBinder::sliderModelValue(const JXSlider* slider) {
    const double minValue = slider->property("minValue").toDouble();
    const double maxValue = slider->property("maxValue").toDouble();
    return minValue + (maxValue - minValue) * double(slider->value()) / kSliderSteps;
}

void VOInspectorBinder::bindSlider(JXSlider* slider, QObject* model, const QString& keyPath, double minValue,
                                   double maxValue) {
    // The slider works in integer steps; the model range lives only in the two dynamic properties
    // set below.
    slider->setRange(0, kSliderSteps);
    // With tracking on, valueChanged fires at each step of a drag, so the model follows the drag
    // rather than only its release.
    slider->setTracking(true);
    slider->setProperty("minValue", minValue);
    slider->setProperty("maxValue", maxValue);
    // The registry keeps the callback, which can outlive the slider; the guard turns a call after
    // the slider is gone into a no-op.
    QPointer<JXSlider> guard(slider);
    BindingRegistry::bind(slider, kValue, model, keyPath, QVariantMap{}, [guard, minValue, maxValue](const QVariant& value) {
        if (!guard) return;
        // setValue below emits valueChanged; the flag makes the connected handler skip it, so a
        // model update is not written back as a user edit.
        Applying applying(guard);
        const bool ok = usable(value);
        guard->setEnabled(ok);
        if (!ok) return;
        const double v = value.toDouble();
        // For example, 1.0 on -4 to 4 gives (5 / 8) × 1000 = 625. Equal bounds or a NaN value give
        // a non-finite position, which is shown as 0.
        const double position = (v - minValue) / (maxValue - minValue) * kSliderSteps;
        // Positions outside 0 to 1000, from model values outside the range, are clamped by
        // QSlider::setValue.
        guard->setValue(std::isfinite(position) ? int(std::lround(position)) : 0);
    });
    // Rebinding to another document calls this again. Without the flag, each call would add
    // another connection, and one move would be written back once per connection.
    if (!slider->property("voConnected").toBool()) {
        slider->setProperty("voConnected", true);
        // The slider is the connection's context, so the connection goes away with the slider.
        QObject::connect(slider, &QSlider::valueChanged, slider, [slider] {
            if (isApplying(slider)) return;
            BindingRegistry::propagateValue(slider, kValue, sliderModelValue(slider));
        });
    }
}

namespace {
// A two-way binding: show(control, value) follows the model (markers disable the control); the
// control's change signal writes its value(control) back unless the binding itself caused it. The
// signal is connected once per control, whatever the number of rebindings.
template <typename Control, typename Signal, typename Show, typename Read>
void bindTwoWay(Control* control, QObject* model, const QString& keyPath, Signal signal, Show show, Read read) {
    // The callback may run after the control is deleted; the guard stops it then.
    QPointer<Control> guard(control);
    BindingRegistry::bind(control, kValue, model, keyPath, QVariantMap{}, [guard, show](const QVariant& value) {
        if (!guard) return;
        Applying applying(guard);
        guard->setEnabled(usable(value));
        show(guard.data(), value);
    });
    // The binding above is replaced on every call, but the connection made on the first call
    // stays. It names only the control and kValue, not the model, so it serves later bindings too.
    if (control->property("voConnected").toBool()) return;
    control->setProperty("voConnected", true);
    QObject::connect(control, signal, control, [control, read] {
        if (isApplying(control)) return;
        // A read that yields an invalid QVariant, such as a combo box with no current item, writes
        // nothing.
        const QVariant value = read(control);
        if (value.isValid()) BindingRegistry::propagateValue(control, kValue, value);
    });
}
} // namespace

// toggled fires for setChecked calls as well as for clicks; the flag set by bindTwoWay filters out
// the former. A marker shows as unchecked and disabled.
void VOInspectorBinder::bindCheckBox(QAbstractButton* box, QObject* model, const QString& keyPath) {
    bindTwoWay(
        box, model, keyPath, &QAbstractButton::toggled,
        [](QAbstractButton* b, const QVariant& value) { b->setChecked(usable(value) && value.toBool()); },
        [](QAbstractButton* b) { return QVariant(b->isChecked()); });
}

// One-way only: a label emits no change signal, so nothing is written back and no applying flag is
// needed. format runs only on usable values.
void VOInspectorBinder::bindLabel(QLabel* label, QObject* model, const QString& keyPath,
                                  std::function<QString(const QVariant&)> format) {
    QPointer<QLabel> guard(label);
    BindingRegistry::bind(label, kValue, model, keyPath, QVariantMap{}, [guard, format](const QVariant& value) {
        if (guard) guard->setText(usable(value) ? format(value) : QString());
    });
}

void VOInspectorBinder::bindSpinBox(QDoubleSpinBox* box, QObject* model, const QString& keyPath) {
    // Without keyboard tracking the box tells of a value when it is stepped or when typed text is
    // committed, never of the half-typed numbers in between.
    box->setKeyboardTracking(false);
    // On a marker the box keeps its last number, disabled. A model value outside the box's range
    // is shown clamped, and the valueChanged this causes happens under the applying flag, so it is
    // not written back.
    bindTwoWay(
        box, model, keyPath, &QDoubleSpinBox::valueChanged,
        [](QDoubleSpinBox* b, const QVariant& value) {
            if (usable(value)) b->setValue(value.toDouble());
        },
        [](QDoubleSpinBox* b) { return QVariant(b->value()); });
}

// The model value is a zero-based row: 2 selects the third item.
void VOInspectorBinder::bindIndex(QComboBox* box, QObject* model, const QString& keyPath) {
    bindTwoWay(
        box, model, keyPath, &QComboBox::currentIndexChanged,
        [](QComboBox* b, const QVariant& value) {
            if (usable(value)) b->setCurrentIndex(value.toInt());
        },
        [](QComboBox* b) {
            // After clear() the index is -1. That becomes an invalid QVariant, which bindTwoWay
            // does not propagate.
            return b->currentIndex() < 0 ? QVariant() : QVariant::fromValue(quint64(b->currentIndex()));
        });
}

// Each button gets its own binding to the same key path. Exactly one button is checked when the
// value equals its tag, and none when the value is a marker.
void VOInspectorBinder::bindChoice(const QList<QAbstractButton*>& buttons, QObject* model, const QString& keyPath) {
    for (QAbstractButton* button : buttons) {
        // Checkable so that the checked state can show the current choice.
        button->setCheckable(true);
        QPointer<QAbstractButton> guard(button);
        BindingRegistry::bind(button, kValue, model, keyPath, QVariantMap{}, [guard](const QVariant& value) {
            if (!guard) return;
            Applying applying(guard);
            guard->setEnabled(usable(value));
            // For example, with value 1 only the button tagged 1 is checked; the others are
            // unchecked.
            guard->setChecked(usable(value) && value.toLongLong() == guard->property("tag").toLongLong());
        });
        if (!button->property("voConnected").toBool()) {
            button->setProperty("voConnected", true);
            // A click on a checkable button toggles it first. Re-reading the bound value after the
            // write makes the check follow what the model actually holds, not the click.
            QObject::connect(button, &QAbstractButton::clicked, button, [button] {
                if (isApplying(button)) return;
                BindingRegistry::propagateValue(button, kValue, button->property("tag"));
                // The model's answer decides what stays checked.
                const QVariant now = BindingRegistry::boundValue(button, kValue);
                Applying applying(button);
                button->setChecked(usable(now) && now.toLongLong() == button->property("tag").toLongLong());
            });
        }
    }
}

// Registered under "enabled", so it coexists with a "value" binding on the same widget. A marker
// disables the widget.
void VOInspectorBinder::bindEnabled(QWidget* widget, QObject* model, const QString& keyPath) {
    QPointer<QWidget> guard(widget);
    BindingRegistry::bind(widget, QStringLiteral("enabled"), model, keyPath, QVariantMap{},
                          [guard](const QVariant& value) {
                              if (guard) guard->setEnabled(usable(value) && value.toBool());
                          });
}

// Registered under "visible"; a marker or a missing value hides the widget.
void VOInspectorBinder::bindVisible(QWidget* widget, QObject* model, const QString& keyPath) {
    QPointer<QWidget> guard(widget);
    BindingRegistry::bind(widget, QStringLiteral("visible"), model, keyPath, QVariantMap{},
                          [guard](const QVariant& value) {
                              if (guard) guard->setVisible(usable(value) && value.toBool());
                          });
}

// One-way on the model side; writes happen only through the dialog. No applying flag is needed
// because showing a colour emits no signal that writes back.
void VOInspectorBinder::bindColorButton(QAbstractButton* button, QObject* model, const QString& keyPath) {
    QPointer<QAbstractButton> guard(button);
    BindingRegistry::bind(button, kValue, model, keyPath, QVariantMap{}, [guard](const QVariant& value) {
        if (!guard) return;
        guard->setEnabled(usable(value));
        const QColor colour = usable(value) ? value.value<QColor>() : QColor();
        // Stored on the button so the click handler can open the dialog at the current colour.
        guard->setProperty("color", colour);
        // An invalid colour, such as a marker, clears the style sheet and shows the plain button.
        guard->setStyleSheet(colour.isValid() ? QStringLiteral("background-color: %1;").arg(colour.name())
                                              : QString());
    });
    if (!button->property("voConnected").toBool()) {
        button->setProperty("voConnected", true);
        QObject::connect(button, &QAbstractButton::clicked, button, [button] {
            // The dialog is modal and titled by the button's accessible name.
            const QColor chosen = QColorDialog::getColor(button->property("color").value<QColor>(), button,
                                                         button->accessibleName(),
                                                         QColorDialog::DontUseNativeDialog);
            // A cancelled dialog returns an invalid QColor, and nothing is written.
            if (chosen.isValid()) BindingRegistry::propagateValue(button, kValue, chosen);
        });
    }
}
