#include "JXDurationPredictor.h"

#include "JXDebug.h"

#include <algorithm>
#include <cmath>

JXDurationPredictor::JXDurationPredictor(Clock clock) : m_clock(std::move(clock)) {}

QDateTime JXDurationPredictor::now() const {
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void JXDurationPredictor::reset() {
    m_initialDate.reset();
    m_lastDate.reset();
    m_initialProgress = 0.0f;
    m_lastProgress = 0.0f;
}

void JXDurationPredictor::setProgress(float progress) {
    if (std::isnan(progress)) return;
    progress = std::clamp(progress, 0.0f, 1.0f);
    if (m_initialDate && progress >= m_lastProgress) {
        m_lastProgress = progress;
        m_lastDate = now();
        return;
    }
    // First report, or the progress went backwards: the measurement starts again here.
    m_initialDate = now();
    m_lastDate.reset();
    m_initialProgress = progress;
    m_lastProgress = progress;
}

double JXDurationPredictor::timeToCompletion() const {
    if (m_initialDate && m_lastDate && m_lastProgress > m_initialProgress) {
        const double measured = double(m_initialDate->msecsTo(*m_lastDate)) / 1000.0;
        const double progressed = double(m_lastProgress) - double(m_initialProgress);
        const double sinceFirst = double(m_initialDate->msecsTo(now())) / 1000.0;
        // The rest of the range from the first report, not the whole range from 0: a
        // measurement that started again above zero progress has less left to do.
        return (1.0 - double(m_initialProgress)) * measured / progressed - sinceFirst;
    }
    const auto text = [](const std::optional<QDateTime>& date) {
        return date ? date->toString(Qt::ISODateWithMs) : QStringLiteral("(null)");
    };
    JXLogVerbose("missing date or bad progress {} {} {:f} {:f}", text(m_initialDate), text(m_lastDate),
                 double(m_initialProgress), double(m_lastProgress));
    return 0.0;
}
