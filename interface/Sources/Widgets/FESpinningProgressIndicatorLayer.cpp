/*
 * A timer advances the lit fin every step and stamps the clock time in litAt_. paint() derives
 * each fin's opacity from the time since it was lit, so the fades only move when the owner
 * repaints. Each step calls changed(), which gives the owner a repaint every 50 ms while running.
 * The timer is created on start and deleted on stop.
 */
#include "FESpinningProgressIndicatorLayer.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

// numFins_ is declared before litAt_, so it is already 12 when the vector is sized. The clock
// starts here, so every stamp counts milliseconds since construction.
FESpinningProgressIndicatorLayer::FESpinningProgressIndicatorLayer(QObject* parent)
    : QObject(parent), litAt_(numFins_, -1) {
    clock_.start();
}

FESpinningProgressIndicatorLayer::~FESpinningProgressIndicatorLayer() {
    stopProgressAnimation();
}

void FESpinningProgressIndicatorLayer::setBounds(const QRectF& bounds) {
    bounds_ = bounds;
    changed();
}

void FESpinningProgressIndicatorLayer::setColor(const QColor& color) {
    color_ = color.isValid() ? color.toRgb() : QColor(Qt::black);
    changed();
}

bool FESpinningProgressIndicatorLayer::isTimerActive() const {
    return animationTimer_ && animationTimer_->isActive();
}

void FESpinningProgressIndicatorLayer::startProgressAnimation() {
    running_ = true;
    // Restarting while running restarts the timer and lights one more fin immediately.
    position_ = numFins_ - 1; // the first step lights fin 0
    changed();
    if (!animationTimer_) {
        animationTimer_ = new QTimer(this);
        animationTimer_->setInterval(kStepMilliseconds);
        connect(animationTimer_, &QTimer::timeout, this, &FESpinningProgressIndicatorLayer::advancePosition);
    }
    animationTimer_->start();
    advancePosition(); // first fire now
}

// Stopping deletes the timer rather than just pausing it. Position and stamps are kept, but no
// further changed() calls arrive, so the owner gets no more repaints from the spinner.
void FESpinningProgressIndicatorLayer::stopProgressAnimation() {
    running_ = false;
    if (animationTimer_) {
        animationTimer_->stop();
        delete animationTimer_;
        animationTimer_ = nullptr;
    }
}

void FESpinningProgressIndicatorLayer::toggleProgressAnimation() {
    if (running_)
        stopProgressAnimation();
    else
        startProgressAnimation();
}

void FESpinningProgressIndicatorLayer::advancePosition() {
    // Wraps around: position 11 becomes 0.
    position_ = (position_ + 1) % numFins_;
    litAt_[position_] = clock_.elapsed();
    changed();
}

// Fades linearly: 0 ms gives 1, 350 ms with a fade-down of 0 gives 0.5, and 700 ms or more gives
// the fade-down opacity.
double FESpinningProgressIndicatorLayer::fadedOpacity(double elapsedMs, double fadeDownOpacity) {
    if (elapsedMs <= 0) return 1.0;
    if (elapsedMs >= kFadeMilliseconds) return fadeDownOpacity;
    const double t = elapsedMs / kFadeMilliseconds;
    return 1.0 + (fadeDownOpacity - 1.0) * t;
}

double FESpinningProgressIndicatorLayer::finOpacity(quint64 fin) const {
    // Fins out of range or never lit get the fade-down opacity; at the default 0, paint() skips
    // them.
    if (fin >= numFins_ || litAt_[fin] < 0) return fadeDownOpacity_;
    return fadedOpacity(double(clock_.elapsed() - litAt_[fin]), fadeDownOpacity_);
}

// For 40 x 40 bounds, m = 40, w = 3.8 and h = 12, giving (-1.9, -19.56, 3.8, 12), which spans from
// 7.56 to 19.56 above the centre.
QRectF FESpinningProgressIndicatorLayer::finRect() const {
    const double m = std::min(bounds_.width(), bounds_.height());
    const double w = 0.095 * m, h = 0.3 * m;
    // The anchor lies at (0.5, -0.63) of the fin: the fin starts 0.63 h from the centre.
    return QRectF(-w / 2, -(0.63 * h + h), w, h);
}

void FESpinningProgressIndicatorLayer::paint(QPainter& painter) const {
    // Each fin is rotated by i x 30 degrees about the bounds' centre, and its opacity scales the
    // colour's own alpha. Fully transparent fins are not drawn.
    if (bounds_.isEmpty()) return;
    const QRectF fin = finRect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.translate(bounds_.center());
    for (quint64 i = 0; i < numFins_; ++i) {
        const double opacity = finOpacity(i);
        if (opacity > 0) {
            painter.save();
            painter.rotate(360.0 * double(i) / double(numFins_)); // clockwise on screen
            QColor c = color_;
            c.setAlphaF(float(c.alphaF() * opacity));
            painter.setBrush(c);
            painter.drawRoundedRect(fin, fin.width() / 2, fin.width() / 2);
            painter.restore();
        }
    }
    painter.restore();
}

void FESpinningProgressIndicatorLayer::changed() {
    if (needsDisplay) needsDisplay();
}
