/*
 * Formats and parses dates in fixed layouts. Day and minute stamps come from local time, and
 * logging stamps add milliseconds. Year-month-day text is parsed with sscanf, and image-metadata
 * dates through a regular expression. Two function-local static formatters serve the ISO and
 * metadata forms, and the logging forms build on the year-month-day form.
 */
#include "NSDate+QuorBase.h"

#include <QRegularExpression>

#include <cstdio>

namespace {

constexpr qint64 kReferenceDateMSecs = 978307200000LL; // 1 January 2001 UTC since 1970

QString pad(qint64 value, int width) {
    // Zero-padded to at least width digits; a value with more digits is kept whole, so year 12345
    // stays five digits.
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

int milliseconds(const QDateTime& date) {
    // Floored, so that dates before the reference date still give 0..999.
    const qint64 ms = (date.toMSecsSinceEpoch() - kReferenceDateMSecs) % 1000;
    return int(ms < 0 ? ms + 1000 : ms);
}

} // namespace

QString jx_standardYearMonthDayRepresentation(const QDateTime& self) {
    const QDate d = self.toLocalTime().date();
    return pad(d.year(), 4) + QLatin1Char('-') + pad(d.month(), 2) + QLatin1Char('-') + pad(d.day(), 2);
}

QDateTime jx_dateWithStandardYearMonthDayRepresentation(const QString& text) {
    int year = 0, month = 0, day = 0;
    const QByteArray utf8 = text.toUtf8();
    // %d skips leading blanks and accepts a sign, and text after the third number is ignored, so a
    // trailing time does not cause failure.
    if (std::sscanf(utf8.constData(), "%d-%d-%d", &year, &month, &day) < 3) return QDateTime();
    const QDate date(year, month, day);
    // QDate rejects out-of-range parts such as month 13, or day 31 in a 30-day month.
    if (!date.isValid()) return QDateTime();
    return QDateTime(date, QTime(0, 0), Qt::LocalTime);
}

bool jx_isBefore(const QDateTime& self, const QDateTime& other) {
    return self < other;
}

bool jx_isAfter(const QDateTime& self, const QDateTime& other) {
    return self > other;
}

const JXDateFormatter& jx_simplifiedISO8601DateFormatter() {
    // A function-local static is built once, on first use, and then shared by every caller.
    static const JXDateFormatter formatter(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"), QTimeZone::utc());
    return formatter;
}

QString jx_ISORepresentation(const QDateTime& self) {
    return jx_simplifiedISO8601DateFormatter().stringFromDate(self);
}

QDateTime jx_dateFromISORepresentation(const QString& text) {
    return jx_simplifiedISO8601DateFormatter().dateFromString(text);
}

const JXDateFormatter& jx_exifDateFormatter() {
    static const JXDateFormatter formatter(QStringLiteral("yyyy:MM:dd HH:mm:ss"), QTimeZone());
    return formatter;
}

QDateTime jx_dateFromExifDateString(const QString& text) {
    // The length test guarantees that the first 10 characters exist for the loop below.
    if (text.isEmpty() || text == QLatin1String("0000:00:00 00:00:00") || text.size() < 10)
        return QDateTime();
    QString normalized = text;
    // Only the date part's colons become dashes, so the time keeps its colons and the pattern can
    // tell the two parts apart.
    for (qsizetype i = 0; i < 10; ++i)
        if (normalized[i] == QLatin1Char(':')) normalized[i] = QLatin1Char('-');
    // The pattern requires this appended marker at the very end, so any text after the seconds
    // makes the match fail.
    normalized += QStringLiteral(" +0000");
    static const QRegularExpression form(QStringLiteral(
        "^\\s*(\\d{1,4})-(\\d{1,2})-(\\d{1,2})\\s+(\\d{1,2}):(\\d{1,2}):(\\d{1,2})\\s+\\+0000$"));
    const QRegularExpressionMatch match = form.match(normalized);
    if (!match.hasMatch()) return QDateTime();
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern accepts out-of-range digits such as hour 25 or month 0; QDate and QTime reject
    // them here.
    if (!date.isValid() || !time.isValid()) return QDateTime();
    return QDateTime(date, time, QTimeZone::utc());
}

QString jx_accurateLoggingRepresentation(const QDateTime& self) {
    return jx_standardYearMonthDayRepresentation(self) + QLatin1Char(' ') +
           jx_accurateLoggingRepresentationNoDay(self);
}

QString jx_accurateLoggingRepresentationNoDay(const QDateTime& self) {
    // The milliseconds come from the floored helper rather than from t, so they stay in 0..999
    // even before the reference date.
    const QTime t = self.toLocalTime().time();
    return pad(t.hour(), 2) + QLatin1Char(':') + pad(t.minute(), 2) + QLatin1Char(':') + pad(t.second(), 2) +
           QLatin1Char('.') + pad(milliseconds(self), 3);
}

QString jx_standardYearMonthDayHourMinuteRepresentation(const QDateTime& self) {
    const QDateTime local = self.toLocalTime();
    // Both the day part and the hour and minute are taken in local time, so they describe the same
    // moment.
    return jx_standardYearMonthDayRepresentation(self) + QLatin1Char('-') + pad(local.time().hour(), 2) +
           QLatin1Char('-') + pad(local.time().minute(), 2);
}
