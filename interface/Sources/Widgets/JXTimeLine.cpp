/*
 * Draws a time ruler and turns presses in its top strip into writes of the current time. Bound
 * model values arrive through applyBinding, which stores the current time, the duration or the
 * enabled flag. A duration change also resizes the widget through updateSize. Each paint asks
 * JXTimeLineMarks for the ticks of the dirty columns, then shades the span up to the duration and
 * draws the cursor. A press or drag only sends the time to the bound model, and the cursor moves
 * when the value comes back through applyBinding; awakeFromNib must run once the ruler sits in the
 * viewport for width tracking to start.
 */
#include "JXTimeLine.h"

#include "platform/core/BindingRegistry.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace {
const QString kCurrentTime = QStringLiteral("currentTime");
const QString kDuration = QStringLiteral("duration");
const QString kEnabled = QStringLiteral("enabled");

int nearestColumn(double x) {
    // Clamping to ±1e9 keeps the rounded value inside int before the cast; e.g. 44.5 gives 45.
    return int(std::clamp<double>(std::round(x), -1.0e9, 1.0e9)); // halves away from zero
}

QColor gray(double level, double alpha = 1.0) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}
} // namespace

// At the default zoom of 30 points per second, labels fall every 5 seconds.
int JXTimeLineLabelInterval(float pointsPerSecond) {
    if (pointsPerSecond > 80.0f) return 1;
    if (pointsPerSecond < 6.0f) return 10;
    return 5;
}

std::vector<JXTimeLineMark> JXTimeLineMarks(double s0, double s1, float zoom) {
    std::vector<JXTimeLineMark> marks;
    // The negated comparison also rejects a NaN zoom, so any bad input yields an empty list.
    if (!std::isfinite(s0) || !std::isfinite(s1) || !(zoom > 0.0f) || !std::isfinite(zoom)) return marks;
    const int k = JXTimeLineLabelInterval(zoom);
    const double first = std::floor(s0);
    // Beyond 1e15, first + i may stop stepping by exact whole seconds, and the qint64 conversion
    // could leave its range.
    if (!(std::fabs(first) < 1.0e15)) return marks;
    for (int i = 0; i < JXTimeLineMaximumMarks; ++i) {
        const double s = first + i;
        // s1 itself is included; e.g. s0 = 2.3 and s1 = 5.0 give marks at 2, 3, 4 and 5.
        if (!(s <= s1)) break;
        JXTimeLineMark mark;
        // The product is computed in float, as coordinateFromSeconds does, so ticks land on the
        // same columns as the cursor; 3 s at zoom 30 gives column 90.
        mark.x = nearestColumn(double(float(s) * zoom));
        mark.seconds = qint64(s);
        // Negative multiples count too, since -5 % 5 == 0.
        mark.labelled = mark.seconds % k == 0;
        mark.height = mark.labelled ? 6 : 4;
        marks.push_back(mark);
    }
    return marks;
}

// Strong focus lets the ruler take key presses, which keyPressEvent then swallows; the
// opaque-paint flag follows the background setting.
JXTimeLine::JXTimeLine(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, m_drawsBackground);
}

JXTimeLine::~JXTimeLine() {
    if (m_watchedViewport) m_watchedViewport->removeEventFilter(this);
    // Drops every registry binding held for this object, so no callback reaches it after
    // destruction.
    vorla::BindingRegistry::unbindAll(static_cast<QObject*>(this));
}

void JXTimeLine::awakeFromNib() {
    // Runs again safely: only a new parent moves the filter, and the old viewport stops reporting.
    if (QWidget* viewport = parentWidget(); viewport && viewport != m_watchedViewport) {
        if (m_watchedViewport) m_watchedViewport->removeEventFilter(this);
        m_watchedViewport = viewport;
        viewport->installEventFilter(this);
    }
    updateSize();
}

bool JXTimeLine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedViewport && event->type() == QEvent::Resize) updateSize();
    // The base result is passed on, so the viewport still handles its own events.
    return QWidget::eventFilter(watched, event);
}

void JXTimeLine::updateSize() {
    const double visible = parentWidget() ? parentWidget()->width() : width();
    const double durationWidth = m_duration ? double(m_duration->seconds()) * double(m_zoom) : 0.0;
    // A non-finite duration width asks for the largest width. Example: a 10 s duration at zoom 30
    // needs 300, so in a 500-wide viewport the width is 500.
    double w = std::max(visible, std::isfinite(durationWidth) ? durationWidth : double(QWIDGETSIZE_MAX));
    w = std::clamp(w, 0.0, double(QWIDGETSIZE_MAX));
    resize(int(w), height());
    update();
}

void JXTimeLine::setZoom(float zoom) {
    // Written negated so that NaN is refused as well.
    if (!(zoom > 0.0f) || !std::isfinite(zoom)) return;
    m_zoom = zoom;
    updateSize();
}

void JXTimeLine::setCurrentTime(const std::optional<JXTime>& time) {
    // Sets the cursor directly without writing to the bound model, unlike a drag.
    m_currentTime = time;
    update();
}

void JXTimeLine::setDrawsBackground(bool draws) {
    m_drawsBackground = draws;
    // Opaque painting tells Qt every pixel is drawn, which holds only while the background is
    // filled.
    setAttribute(Qt::WA_OpaquePaintEvent, draws);
}

QColor JXTimeLine::cursorColor() { return gray(0.35); }
QColor JXTimeLine::marksColor() { return gray(0.35); }

void JXTimeLine::paintEvent(QPaintEvent* event) {
    const QRect bounds = rect();
    const QRect dirty = event->rect();
    if (!bounds.intersects(dirty)) return;
    QPainter painter(this);
    const int bh = bounds.height();
    const QRect strip(bounds.x(), 0, bounds.width(), JXTimeLineStripHeight);
    const QRect stripDirty = strip & dirty;
    // The seconds covered by the dirty columns. With dirty left 60, width 90 and zoom 30, s0 = 2
    // and s1 = 5, so only those ticks are built.
    const double s0 = secondsFromCoordinate(float(dirty.left()));
    const double s1 = secondsFromCoordinate(float(dirty.left() + dirty.width()));

    if (m_drawsBackground) {
        painter.fillRect(dirty, gray(0.9));
        painter.fillRect(stripDirty, gray(0.95));
    }
    // The separator is the single pixel row just under the 16-point strip.
    if (m_drawsSeparator && !stripDirty.isEmpty())
        painter.fillRect(QRect(stripDirty.x(), JXTimeLineStripHeight, stripDirty.width(), 1), gray(0.7));

    if (m_enabled) {
        QFont font = QApplication::font();
        font.setPointSizeF(9.0);
        painter.setFont(font);
        const QFontMetricsF metrics(font);
        for (const JXTimeLineMark& mark : JXTimeLineMarks(s0, s1, m_zoom)) {
            if (mark.labelled) {
                const QString label = QString::number(mark.seconds);
                const double w = metrics.horizontalAdvance(label);
                // The label of second 0 starts at its tick so it is not cut off at the left edge;
                // other labels are centred on their tick.
                const double x = mark.seconds == 0 ? mark.x : mark.x - w / 2.0;
                painter.setPen(marksColor());
                // The label's baseline box ends at the strip's bottom edge.
                painter.drawText(QRectF(x, JXTimeLineStripHeight - metrics.height(), w + 1, metrics.height()),
                                 Qt::AlignLeft | Qt::AlignBottom, label);
            }
            painter.fillRect(QRect(mark.x, 0, 1, mark.height), marksColor());
        }
    }

    const int lower = JXTimeLineStripHeight + 1; // the span below the strip and separator
    // Without a duration, xd is 0 and the shaded span is empty.
    const int xd = m_duration ? nearestColumn(double(coordinateFromSeconds(m_duration->seconds()))) : 0;
    // The shade and the duration line are drawn only when the widget is taller than the strip plus
    // separator.
    if (bh > lower) {
        painter.fillRect(QRect(0, lower, std::max(0, xd), bh - lower), QColor::fromRgbF(0.6f, 0.6f, 0.6f, 0.3f));
        painter.fillRect(QRect(xd, lower, 1, bh - lower), QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f));
    }

    // Without a current time, the cursor sits at column 0.
    const int xc = m_currentTime ? nearestColumn(double(coordinateFromSeconds(m_currentTime->seconds()))) : 0;
    painter.fillRect(QRect(xc, 0, 1, bh), cursorColor());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cursorColor());
    // The triangle is 14 wide and 7 tall, centred on the middle of the cursor's pixel column.
    const QPointF triangle[3] = {{xc + 0.5 - 7.0, 0.0}, {xc + 0.5 + 7.0, 0.0}, {xc + 0.5, 7.0}};
    painter.drawPolygon(triangle, 3);
}

void JXTimeLine::setTimeFromPointer(double x) {
    JXTime t(secondsFromCoordinate(float(x)));
    // Only the upper bound is applied here: a time past the duration becomes the duration.
    if (m_duration && t.compare(*m_duration) > 0) t = *m_duration;
    // The value goes to the model; m_currentTime changes only when the binding reports back.
    vorla::BindingRegistry::propagateValue(static_cast<QObject*>(this), kCurrentTime, double(t.seconds()));
}

void JXTimeLine::mousePressEvent(QMouseEvent* event) {
    if (!m_enabled || event->button() != Qt::LeftButton) return;
    // Only presses inside the strip start a drag; state 1 marks that drag for mouseMoveEvent.
    if (event->position().y() < JXTimeLineStripHeight) {
        m_mouseState = 1;
        setTimeFromPointer(event->position().x());
    }
}

void JXTimeLine::mouseMoveEvent(QMouseEvent* event) {
    // Moves count only during a strip drag with the left button still held.
    if (m_mouseState == 1 && event->buttons().testFlag(Qt::LeftButton)) setTimeFromPointer(event->position().x());
}

void JXTimeLine::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_mouseState = 0;
}

void JXTimeLine::keyPressEvent(QKeyEvent* event) {
    event->accept(); // consumed, nothing done
}

void JXTimeLine::applyBinding(const QString& binding, const QVariant& value) {
    // Placeholder markers leave the stored values and the display unchanged.
    if (vorla::BindingRegistry::isMarker(value)) return;
    bool ok = false;
    if (binding == kEnabled) {
        m_enabled = value.toBool();
    } else {
        // A non-numeric or non-finite value becomes an empty time, which puts the cursor at 0 or
        // removes the duration.
        const double seconds = value.toDouble(&ok);
        std::optional<JXTime> time;
        if (ok && std::isfinite(seconds)) time = JXTime(float(seconds));
        if (binding == kCurrentTime)
            m_currentTime = time;
        else {
            // Any name other than "enabled" or "currentTime" lands here; bind admits only the
            // three names.
            m_duration = time;
            // A new duration can change the needed width.
            updateSize();
        }
    }
    update();
}

void JXTimeLine::bind(const QString& binding, QObject* observable, const QString& keyPath) {
    // Other binding names are ignored without any effect.
    if (binding != kCurrentTime && binding != kDuration && binding != kEnabled) return;
    // Unbinding first makes a second bind of the same name replace the first.
    vorla::BindingRegistry::unbind(static_cast<QObject*>(this), binding);
    // A null observable or an empty key path leaves the binding removed.
    if (!observable || keyPath.isEmpty()) return;
    // The guarded pointer turns a callback that arrives after destruction into a no-op.
    QPointer<JXTimeLine> self(this);
    vorla::BindingRegistry::bind(static_cast<QObject*>(this), binding, observable, keyPath, QVariantMap(),
                                 [self, binding](const QVariant& value) {
                                     if (self) self->applyBinding(binding, value);
                                 });
    update();
}

void JXTimeLine::unbind(const QString& binding) {
    vorla::BindingRegistry::unbind(static_cast<QObject*>(this), binding);
    update();
}
