// Fixed text forms of dates and the image-metadata date reader.

#include "NSDate+QuorBase.h"

#include <QTimeZone>

#include <gtest/gtest.h>

// Exif text has the form "YYYY:MM:DD HH:MM:SS" and is read as UTC. The all-zero placeholder, null,
// empty, truncated, out-of-range and free text each give an invalid QDateTime.
TEST(NSDateQuorBase, ExifDatesReadAsUtc) {
    const struct {
        QString text;
        QDateTime expected; // invalid: none
    } cases[] = {
        {QStringLiteral("2012:05:06 10:11:12"),
         QDateTime(QDate(2012, 5, 6), QTime(10, 11, 12), QTimeZone::utc())},
        {QStringLiteral("1999:12:31 23:59:59"),
         QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), QTimeZone::utc())},
        {QStringLiteral("0000:00:00 00:00:00"), QDateTime()},
        {QString(), QDateTime()},
        {QStringLiteral(""), QDateTime()},
        {QStringLiteral("2012:05"), QDateTime()},
        {QStringLiteral("2012:05:06"), QDateTime()},
        {QStringLiteral("2012:13:06 10:11:12"), QDateTime()},
        {QStringLiteral("not a date at all"), QDateTime()},
    };
    for (const auto& c : cases) {
        const QDateTime date = jx_dateFromExifDateString(c.text);
        // Validity is compared first, so invalid expectations are never compared by value.
        EXPECT_EQ(date.isValid(), c.expected.isValid()) << c.text.toStdString();
        if (c.expected.isValid()) {
            EXPECT_EQ(date, c.expected) << c.text.toStdString();
        }
    }
}

// 45 ms prints as ".045" because milliseconds are zero-padded to three digits. The minute form
// joins every field with "-" down to the minute.
TEST(NSDateQuorBase, LoggingAndDayFormsUseLocalTimeAndReferenceDateMilliseconds) {
    const QDateTime date(QDate(2012, 5, 6), QTime(9, 8, 7, 45), Qt::LocalTime);
    EXPECT_EQ(jx_accurateLoggingRepresentation(date), QStringLiteral("2012-05-06 09:08:07.045"));
    EXPECT_EQ(jx_accurateLoggingRepresentationNoDay(date), QStringLiteral("09:08:07.045"));
    EXPECT_EQ(jx_standardYearMonthDayHourMinuteRepresentation(date), QStringLiteral("2012-05-06-09-08"));
    EXPECT_EQ(jx_standardYearMonthDayRepresentation(date), QStringLiteral("2012-05-06"));
    // The same instant given in another zone prints in local time.
    EXPECT_EQ(jx_accurateLoggingRepresentationNoDay(date.toUTC()), QStringLiteral("09:08:07.045"));
    // Before the reference date the milliseconds stay those of the time of day.
    const QDateTime old(QDate(1990, 1, 1), QTime(0, 0, 0, 7), Qt::LocalTime);
    EXPECT_TRUE(jx_accurateLoggingRepresentationNoDay(old).endsWith(QStringLiteral(".007")));
}

TEST(NSDateQuorBase, DayRepresentationRoundTripAndRejects) {
    // An unpadded month and day are accepted, and the result is local midnight. A missing day, an
    // empty string and 30 February are all rejected.
    EXPECT_EQ(jx_dateWithStandardYearMonthDayRepresentation(QStringLiteral("2012-5-6")),
              QDateTime(QDate(2012, 5, 6), QTime(0, 0), Qt::LocalTime));
    EXPECT_FALSE(jx_dateWithStandardYearMonthDayRepresentation(QStringLiteral("2012-05")).isValid());
    EXPECT_FALSE(jx_dateWithStandardYearMonthDayRepresentation(QStringLiteral("")).isValid());
    EXPECT_FALSE(jx_dateWithStandardYearMonthDayRepresentation(QStringLiteral("2012-02-30")).isValid());
}

// The ISO form always prints the instant in UTC with a "Z" suffix and three-digit milliseconds, so
// the same instant viewed at UTC+5 prints unchanged. Parsing needs the full date and time; a bare
// date is invalid.
TEST(NSDateQuorBase, IsoFormInUtcAndComparisons) {
    const QDateTime date(QDate(2012, 5, 6), QTime(10, 11, 12, 345), QTimeZone::utc());
    EXPECT_EQ(jx_ISORepresentation(date), QStringLiteral("2012-05-06T10:11:12.345Z"));
    EXPECT_EQ(jx_ISORepresentation(date.toTimeZone(QTimeZone(3600 * 5))),
              QStringLiteral("2012-05-06T10:11:12.345Z"));
    EXPECT_EQ(jx_dateFromISORepresentation(QStringLiteral("2012-05-06T10:11:12.345Z")), date);
    EXPECT_FALSE(jx_dateFromISORepresentation(QStringLiteral("2012-05-06")).isValid());
    // The Exif formatter writes local time in the same colon-separated form that
    // jx_dateFromExifDateString reads.
    EXPECT_EQ(
        jx_exifDateFormatter().stringFromDate(QDateTime(QDate(2012, 5, 6), QTime(1, 2, 3), Qt::LocalTime)),
        QStringLiteral("2012:05:06 01:02:03"));

    // A one-millisecond difference is enough to order two dates. Both comparisons are strict, so a
    // date is neither before nor after itself.
    const QDateTime later = date.addMSecs(1);
    EXPECT_TRUE(jx_isBefore(date, later));
    EXPECT_FALSE(jx_isBefore(date, date));
    EXPECT_TRUE(jx_isAfter(later, date));
    EXPECT_FALSE(jx_isAfter(date, date));
}
