#pragma once
// Binds the inspector's controls to key paths of the document, its renderer, the selected scope or
// the selected image, through the binding registry: the control follows the model (a marker
// disables it), and the user's changes go back through the model's own setters, so the model
// records them for undo as it does for every other change.
//
// A bound slider is an integer slider over 0 to kSliderSteps that stands for the model range
// [minValue, maxValue]; the range is kept on the slider as the dynamic properties "minValue" and
// "maxValue" (the slider delegate resets to their middle). Sliders send every step (continuous).
#include <QString>
#include <QVariant>

#include <functional>

class JXSlider;
class QAbstractButton;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QObject;
class QWidget;

class VOInspectorBinder {
public:
    static constexpr int kSliderSteps = 1000;

    static void bindSlider(JXSlider* slider, QObject* model, const QString& keyPath, double minValue,
                           double maxValue);
    static void bindCheckBox(QAbstractButton* box, QObject* model, const QString& keyPath);
    // Text of the label from the value (empty for a marker or a missing value).
    static void bindLabel(QLabel* label, QObject* model, const QString& keyPath,
                          std::function<QString(const QVariant&)> format);
    // Steps (arrow keys, the step buttons, the wheel) reach the model at once, so the picture
    // follows them; typed text when it is committed (Return, or the focus leaving the field).
    static void bindSpinBox(QDoubleSpinBox* box, QObject* model, const QString& keyPath);
    // The combo box's current index is the value at the key path.
    static void bindIndex(QComboBox* box, QObject* model, const QString& keyPath);
    // Checkable buttons of one choice: the button whose "tag" property equals the value is checked;
    // a click writes its tag.
    static void bindChoice(const QList<QAbstractButton*>& buttons, QObject* model, const QString& keyPath);
    // The widget is enabled exactly when the value is true.
    static void bindEnabled(QWidget* widget, QObject* model, const QString& keyPath);
    // The widget is shown exactly when the value is true.
    static void bindVisible(QWidget* widget, QObject* model, const QString& keyPath);
    // A button showing the colour; a click asks for a new one (non-native dialog).
    static void bindColorButton(QAbstractButton* button, QObject* model, const QString& keyPath);

    // The model value the slider's position stands for.
    static double sliderModelValue(const JXSlider* slider);
};
