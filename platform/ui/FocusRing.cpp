/*
 * Draws a keyboard focus ring as a child widget laid over the widget it marks. showFocusRing makes
 * at most one ring per widget, found again among the direct children by its object name. The ring
 * filters its widget's events and, on each relevant one, refits itself to the widget's rect,
 * raises itself above the other children and shows only while wanted() holds. focusRingShown reads
 * the visibility of that same child.
 */
#include "platform/ui/FocusRing.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

namespace vorla::ui {
namespace {

// The object name by which showFocusRing and focusRingShown find the ring among the widget's
// direct children.
constexpr const char* kRingName = "vorla_focusRing";

// The ring: a child of its widget covering it, above the widget's own children, transparent to
// the mouse. It follows the widget's size, focus and palette.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* widget) : QWidget(widget), m_widget(widget) {
        setObjectName(QString::fromLatin1(kRingName));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        widget->installEventFilter(this);
        follow();
    }

    // ChildAdded matters because a new child stacks above the ring; follow() raises the ring over
    // it again.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_widget) {
            switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::EnabledChange:
            case QEvent::ChildAdded:
                follow();
                break;
            default: break;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    // Shown while the widget has the keyboard's focus, as the style's focus frames are.
    bool wanted() const {
        // Qt sets WA_KeyboardFocusChange on the window when focus moves by the keyboard, so focus
        // given by a mouse click shows no ring.
        return m_widget && m_widget->hasFocus() && m_widget->isEnabled() &&
               m_widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = palette().color(QPalette::Active, QPalette::Highlight);
        colour.setAlpha(230);
        QPen pen(colour, 2.0);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by 1 px, half of the 2 px pen, so the whole stroke lies inside the ring; a 100x30
        // ring draws in the rect at (1,1) sized 98x28.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0), 3.0, 3.0);
    }

private:
    void follow() {
        if (!m_widget) return;
        // Geometry is in the parent's coordinates, so the widget's own rect, with its origin at
        // 0,0, covers it exactly.
        setGeometry(m_widget->rect());
        raise();
        setVisible(wanted());
        update();
    }

    QPointer<QWidget> m_widget;
};

} // namespace

void showFocusRing(QWidget* widget) {
    // A second call finds the existing ring and does nothing.
    if (!widget || widget->findChild<QWidget*>(QString::fromLatin1(kRingName), Qt::FindDirectChildrenOnly)) return;
    new FocusRing(widget);
}

bool focusRingShown(const QWidget* widget) {
    const auto* ring =
        widget ? widget->findChild<const QWidget*>(QString::fromLatin1(kRingName), Qt::FindDirectChildrenOnly) : nullptr;
    return ring && ring->isVisible();
}

} // namespace vorla::ui
