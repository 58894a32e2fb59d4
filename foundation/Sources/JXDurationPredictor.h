#pragma once
// Estimates the time left for a task from its progress reports (fractions from 0 to 1).
//
// The measurement runs from a first report to the latest one; a report lower than the latest
// starts it again. The estimate is the time the rest of the work takes at the rate observed
// between the first and the latest report, less the time gone since the latest report:
//     (1 - first) * d / (last - first) - (now - first date) = (1 - last) * d / (last - first) - (now - last
//     date)
// with d the seconds between the two reports. It is 0 when no rate is known yet (and may be
// negative when the task runs faster than before). Used by one thread at a time.

#include <QDateTime>

#include <functional>
#include <optional>

class JXDurationPredictor {
public:
    using Clock = std::function<QDateTime()>;

    // clock gives "now" (tests inject one); empty: the system clock.
    explicit JXDurationPredictor(Clock clock = {});

    // Clears both dates and sets both progress values to 0.
    void reset();
    // Clamped to [0, 1]; a value that is not a number is ignored.
    void setProgress(float progress);
    // Seconds left; 0 (and a verbose trace) when no estimate can be made.
    double timeToCompletion() const;

    std::optional<QDateTime> initialDate() const { return m_initialDate; }
    std::optional<QDateTime> lastDate() const { return m_lastDate; }
    float initialProgress() const { return m_initialProgress; }
    float lastProgress() const { return m_lastProgress; }

private:
    QDateTime now() const;

    Clock m_clock;
    std::optional<QDateTime> m_initialDate;
    std::optional<QDateTime> m_lastDate;
    float m_initialProgress = 0.0f;
    float m_lastProgress = 0.0f;
};
