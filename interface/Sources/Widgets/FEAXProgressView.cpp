/*
 * Makes FEAXProgressView appear to accessibility clients as a read-only progress bar. A factory,
 * installed once on the first construction, gives each such widget an interface whose value is
 * read live from progressValue() and whose range is 0 to 100 in steps of 1. setProgressValue
 * stores the value and posts a change event.
 */
#include "FEAXProgressView.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>

#include <algorithm>
#include <cmath>

namespace {
class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ProgressAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ProgressBar) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // Exposing the value interface lets clients query the value and range, not only the text.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(view()->progressValue());
        return QAccessibleWidget::text(t);
    }
    QVariant currentValue() const override { return view()->progressValue(); }
    void setCurrentValue(const QVariant&) override {} // read-only
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }

private:
    FEAXProgressView* view() const { return static_cast<FEAXProgressView*>(widget()); }
};

// Returning null for any other object leaves it to the other factories and the default interfaces.
QAccessibleInterface* progressFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("FEAXProgressView") && object && object->isWidgetType())
        return new ProgressAccessible(static_cast<QWidget*>(object));
    return nullptr;
}
} // namespace

FEAXProgressView::FEAXProgressView(QWidget* parent) : QWidget(parent) {
    // The static local runs the installation once per process, on the first construction.
    static const bool installed = [] {
        QAccessible::installFactory(progressFactory);
        return true;
    }();
    (void)installed;
    // The widget ignores the mouse so clicks reach the HUD below. It can take focus so the
    // controller can move accessibility focus to it, and it has zero size until the controller
    // lays it out.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::StrongFocus);
    resize(0, 0);
}

void FEAXProgressView::setProgressValue(double value) {
    if (value == progressValue_) return;
    // Example: 42.6 stores 43, and 0.3 rounds to 0 but stores 1.
    const double stored = std::max(double(std::roundf(float(value))), 1.0);
    progressValue_ = stored;
    // The event carries the stored value, not the one passed in.
    QAccessibleValueChangeEvent event(this, stored);
    QAccessible::updateAccessibility(&event);
}
