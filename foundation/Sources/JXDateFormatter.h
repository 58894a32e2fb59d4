#pragma once
// A fixed date format in a fixed time zone, shared by the date extensions: dates to text and
// text to dates in one pattern (Qt date-format syntax).

#include <QDateTime>
#include <QString>
#include <QTimeZone>

class JXDateFormatter {
public:
    // timeZone invalid: the local time zone.
    JXDateFormatter(QString format, QTimeZone timeZone);

    QString format() const { return m_format; }
    QTimeZone timeZone() const { return m_timeZone; }

    QString stringFromDate(const QDateTime& date) const;
    // An invalid date when the text does not read.
    QDateTime dateFromString(const QString& text) const;

private:
    QString m_format;
    QTimeZone m_timeZone;
};
