/*
 * Converts between QDateTime and text using one Qt format pattern, producing and reading
 * wall-clock times in a fixed zone, or in the local zone when that zone is invalid.
 */
#include "JXDateFormatter.h"

JXDateFormatter::JXDateFormatter(QString format, QTimeZone timeZone)
    : m_format(std::move(format)), m_timeZone(std::move(timeZone)) {}

QString JXDateFormatter::stringFromDate(const QDateTime& date) const {
    if (!date.isValid()) return QString();
    const QDateTime zoned = m_timeZone.isValid() ? date.toTimeZone(m_timeZone) : date.toLocalTime();
    return zoned.toString(m_format);
}

QDateTime JXDateFormatter::dateFromString(const QString& text) const {
    QDateTime date = QDateTime::fromString(text, m_format);
    if (!date.isValid()) return QDateTime();
    // The text names a wall-clock time in the formatter's zone.
    if (m_timeZone.isValid())
        date = QDateTime(date.date(), date.time(), m_timeZone);
    else
        date = QDateTime(date.date(), date.time(), Qt::LocalTime);
    // If the rebuilt date is not valid, an invalid date is returned, just as for unreadable text.
    return date.isValid() ? date : QDateTime();
}
