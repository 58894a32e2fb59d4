#pragma once
// A horizontal time ruler: second marks with numbered labels, a shaded span for the animation's
// duration and a current-time cursor that the user drags along the 16-point strip at its top.
// It reads and writes its times only through the bindings "currentTime", "duration" and
// "enabled" (bound values are seconds; the three placeholder markers are ignored): a press or
// drag in the strip writes the time, clamped to the duration, to the bound "currentTime", and
// the cursor moves when the model reports the value back.
//
// Placed in a QScrollArea: awakeFromNib watches the viewport's resizes and keeps the width at
// the larger of the visible width and the duration's width (at most QWIDGETSIZE_MAX).
// A zoom that is not positive and finite is refused; a paint draws at most
// JXTimeLineMaximumMarks marks. Main thread only.

#include "JXTime.h"

#include <QWidget>

#include <optional>
#include <vector>

constexpr int JXTimeLineStripHeight = 16;
constexpr int JXTimeLineMaximumMarks = 5000;

// Labels every k seconds: 1 above 80 points per second, 10 below 6, else 5.
int JXTimeLineLabelInterval(float pointsPerSecond);

struct JXTimeLineMark {
    int x = 0;         // the tick's column
    qint64 seconds = 0;
    bool labelled = false;
    int height = 4;    // 6 when labelled
};

// The marks of the whole seconds from floor(s0) while s <= s1 at the zoom, at most
// JXTimeLineMaximumMarks.
std::vector<JXTimeLineMark> JXTimeLineMarks(double s0, double s1, float zoom);

class JXTimeLine : public QWidget {
    Q_OBJECT
public:
    explicit JXTimeLine(QWidget* parent = nullptr);
    ~JXTimeLine() override;

    // Follows the resizes of the enclosing scroll area's viewport (the parent widget).
    void awakeFromNib();

    float coordinateFromSeconds(float seconds) const { return seconds * m_zoom; }
    float secondsFromCoordinate(float x) const { return x / m_zoom; }
    void updateSize();

    float zoom() const { return m_zoom; }
    // Refused (the old zoom stays) unless positive and finite.
    void setZoom(float zoom);
    void changeZoom(float senderValue) { setZoom(senderValue); }

    std::optional<JXTime> currentTime() const { return m_currentTime; }
    void setCurrentTime(const std::optional<JXTime>& time);
    std::optional<JXTime> duration() const { return m_duration; }
    bool isEnabledRuler() const { return m_enabled; }
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws);
    bool drawsSeparator() const { return m_drawsSeparator; }
    void setDrawsSeparator(bool draws) { m_drawsSeparator = draws; }
    int mouseState() const { return m_mouseState; }

    static QColor cursorColor();
    static QColor marksColor();

    // Bindings "currentTime", "duration" and "enabled" on a QObject model.
    void bind(const QString& binding, QObject* observable, const QString& keyPath);
    void unbind(const QString& binding);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTimeFromPointer(double x);
    void applyBinding(const QString& binding, const QVariant& value);

    std::optional<JXTime> m_currentTime;
    std::optional<JXTime> m_duration;
    float m_zoom = 30.0f;
    bool m_enabled = true;
    bool m_drawsBackground = true;
    bool m_drawsSeparator = true;
    int m_mouseState = 0;
    QWidget* m_watchedViewport = nullptr;
};
