#pragma once
// The spinning indicator of the activity HUD: twelve fins round a centre, one lit at a time,
// advancing clockwise every 0.05 s; a lit fin fades back to the fade-down opacity over 0.7 s,
// so a tail of fading fins follows the lit one. Drawn by its owner through paint().

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QRectF>

#include <functional>
#include <vector>

class QPainter;
class QTimer;

class FESpinningProgressIndicatorLayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kStepMilliseconds = 50;
    static constexpr int kFadeMilliseconds = 700;

    explicit FESpinningProgressIndicatorLayer(QObject* parent = nullptr);
    ~FESpinningProgressIndicatorLayer() override; // stops the timer

    // Bounds in the owner's coordinates (y-down); the spinner is drawn inside them.
    QRectF bounds() const { return bounds_; }
    void setBounds(const QRectF& bounds);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    quint64 position() const { return position_; }
    quint64 numFins() const { return numFins_; }
    double fadeDownOpacity() const { return fadeDownOpacity_; }
    bool isRunning() const { return running_; }
    bool isTimerActive() const;

    void startProgressAnimation();
    void stopProgressAnimation();
    void toggleProgressAnimation();
    // One step: the next fin (after the last comes fin 0) lights up.
    void advancePosition();

    // Opacity of fin i `elapsedMs` after it was last lit (fade-down opacity when never lit).
    double finOpacity(quint64 fin) const;
    static double fadedOpacity(double elapsedMs, double fadeDownOpacity);

    // Fin rectangle relative to the spinner centre before rotation, y-down: width 0.095 m,
    // height 0.3 m, lying 0.63 of its height above the centre (m = the smaller bounds side).
    QRectF finRect() const;

    void paint(QPainter& painter) const;

    // Called after every visible change (the owner repaints).
    std::function<void()> needsDisplay;

private:
    void changed();

    QRectF bounds_{0, 0, 10, 10};
    QColor color_{Qt::black};
    quint64 position_ = 0;
    quint64 numFins_ = 12;
    double fadeDownOpacity_ = 0.0;
    bool running_ = false;
    QTimer* animationTimer_ = nullptr;
    QElapsedTimer clock_;
    std::vector<qint64> litAt_; // clock time each fin was lit, -1 when never
};
