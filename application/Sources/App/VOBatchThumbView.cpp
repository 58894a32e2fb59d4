/*
 * Draws a batch stamp's picture and shows or hides its menu button, a sibling widget found through
 * the "tag" dynamic property, as the pointer comes and goes. Enter, leave, show, resize, move and
 * setVisible all end in showMenuButton. That method first looks up the button again by tag and
 * moves its event filter onto it, so a button that is replaced or retagged is picked up on the
 * next call. The filter catches the button's own Leave events, because leaving the button while
 * over the stamp sends the stamp no leave event.
 */
#include "VOBatchThumbView.h"

#include <QCursor>
#include <QEvent>
#include <QPainter>

namespace {
const char* const kTagProperty = "tag";
} // namespace

VOBatchThumbView::VOBatchThumbView(QWidget* parent) : QWidget(parent) {
    // Sets the property at once because viewWithTag skips widgets that lack it; an untagged stamp
    // can therefore still be found under tag 0.
    setTag(0);
    setAttribute(Qt::WA_Hover);
}

int VOBatchThumbView::tag() const {
    return property(kTagProperty).toInt();
}

void VOBatchThumbView::setTag(int tag) {
    setProperty(kTagProperty, tag);
}

void VOBatchThumbView::setImage(const QImage& image) {
    m_image = image;
    update();
}

QWidget* VOBatchThumbView::viewWithTag(const QWidget* parent, int tag) {
    if (!parent) return nullptr;
    // Searches direct children only; the first match in child order wins when two carry the same
    // tag.
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QVariant value = child->property(kTagProperty);
        if (value.isValid() && value.toInt() == tag) return child;
    }
    return nullptr;
}

QWidget* VOBatchThumbView::menuButton() const {
    // Example: a stamp tagged 3 looks for the sibling tagged 103; a stamp with no parent gets
    // null.
    return viewWithTag(parentWidget(), tag() + menuButtonTagOffset);
}

bool VOBatchThumbView::pointerInside() const {
    // Reads the pointer's position now, not the event's, which lets leave handling tell a move
    // onto the button from a move off the stamp.
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

void VOBatchThumbView::showMenuButton(bool show) {
    watchMenuButton();
    if (QWidget* button = menuButton()) {
        button->setVisible(show);
        // Raised so the button draws above the stamp it overlaps.
        if (show) button->raise();
    }
}

// The button lies over the stamp: leaving the button may mean leaving the stamp too.
void VOBatchThumbView::watchMenuButton() {
    QWidget* button = menuButton();
    if (button == m_watchedButton) return;
    if (m_watchedButton) m_watchedButton->removeEventFilter(this);
    m_watchedButton = button;
    if (button) {
        button->installEventFilter(this);
        // Clears the pointer once the button is deleted, so it is never unhooked or compared after
        // death; the check skips a button already replaced.
        connect(button, &QObject::destroyed, this, [this, button] {
            if (m_watchedButton == button) m_watchedButton = nullptr;
        });
    }
}

void VOBatchThumbView::updateTrackingAreas() {
    m_trackingUserInfo = QVariantMap{{QStringLiteral("type"), QStringLiteral("main")}};
    // Works out the button's state again from where the pointer is now, so a stamp moved under or
    // away from a still pointer updates without an enter or leave event.
    showMenuButton(isVisible() && pointerInside());
}

void VOBatchThumbView::setVisible(bool visible) {
    QWidget::setVisible(visible);
    // Only hiding is handled here; showing goes through showEvent, which checks the pointer first.
    if (!visible) showMenuButton(false);
}

void VOBatchThumbView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Like a tracking area active in the key window only.
    if (window()->isActiveWindow()) showMenuButton(true);
}

void VOBatchThumbView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Onto the button over the stamp is still over the stamp.
    QWidget* button = menuButton();
    if (button && button->isVisible() && pointerInside()) return;
    showMenuButton(false);
}

bool VOBatchThumbView::eventFilter(QObject* watched, QEvent* event) {
    // A leave from the button that ends inside the stamp keeps the button shown; the event is
    // passed on and never swallowed.
    if (watched == m_watchedButton && event->type() == QEvent::Leave && !pointerInside()) showMenuButton(false);
    return QWidget::eventFilter(watched, event);
}

void VOBatchThumbView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateTrackingAreas();
}

void VOBatchThumbView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible()) updateTrackingAreas();
}

void VOBatchThumbView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (isVisible()) updateTrackingAreas();
}

void VOBatchThumbView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Insets the frame 2 points on each side; the picture keeps its aspect ratio and is centred in
    // it. Example: a 400×300 image in a 68×68 stamp draws at 64×48, 8 points in from the frame's
    // top and bottom.
    const QRectF frame = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (!m_image.isNull()) {
        QSizeF size = m_image.size();
        size.scale(frame.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(frame.center());
        painter.drawImage(target, m_image);
        painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
        // The half-point inset puts the 1-point translucent outline on pixel centres, just inside
        // the picture's edge.
        painter.drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        painter.fillRect(frame, QColor(60, 60, 60));
    }
}
