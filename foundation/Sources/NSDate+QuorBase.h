#pragma once
// Date extensions: fixed text forms of dates (Gregorian calendar, local time zone unless a
// form names one) and the shared ISO 8601 and image-metadata formatters.

#include "JXDateFormatter.h"

#include <QDateTime>
#include <QString>

// "yyyy-MM-dd" with year, month, day.
QString jx_standardYearMonthDayRepresentation(const QDateTime& self);
// Three integers read as year, month and day ("%d-%d-%d"), midnight local time; an invalid
// date when fewer than three are read or they name no day.
QDateTime jx_dateWithStandardYearMonthDayRepresentation(const QString& text);

bool jx_isBefore(const QDateTime& self, const QDateTime& other);
bool jx_isAfter(const QDateTime& self, const QDateTime& other);

// "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" in UTC. Share between threads only one at a time.
const JXDateFormatter& jx_simplifiedISO8601DateFormatter();
QString jx_ISORepresentation(const QDateTime& self);
QDateTime jx_dateFromISORepresentation(const QString& text);

// "yyyy:MM:dd HH:mm:ss" in the local time zone.
const JXDateFormatter& jx_exifDateFormatter();
// An image-metadata date ("2012:05:06 10:11:12") read as UTC; invalid for no text, the empty
// text, "0000:00:00 00:00:00", a text shorter than 10 characters or one that does not read.
QDateTime jx_dateFromExifDateString(const QString& text);

// "yyyy-MM-dd HH:mm:ss.mmm", "HH:mm:ss.mmm" and "yyyy-MM-dd-HH-mm". The milliseconds are those
// of the seconds since 1 January 2001 UTC.
QString jx_accurateLoggingRepresentation(const QDateTime& self);
QString jx_accurateLoggingRepresentationNoDay(const QDateTime& self);
QString jx_standardYearMonthDayHourMinuteRepresentation(const QDateTime& self);
