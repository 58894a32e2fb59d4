#pragma once
// Helpers of the time suite: printing and field-by-field comparison of time records, crafted
// archives, and catching the library's exceptions.

#include "JXTimeValue.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

inline void PrintTo(const _JXTimeValue& t, std::ostream* os) {
    *os << "{" << t.timeValue << ", " << t.timeScale << ", special " << t.special << "}";
}

namespace timetest {

// The same three fields (not merely an equal time).
inline ::testing::AssertionResult sameRecord(const char* actualText, const char* expectedText,
                                             const _JXTimeValue& actual, const _JXTimeValue& expected) {
    if (actual.timeValue == expected.timeValue && actual.timeScale == expected.timeScale &&
        actual.special == expected.special)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actualText << " is " << ::testing::PrintToString(actual) << ", expected " << expectedText
           << " = " << ::testing::PrintToString(expected);
}

inline _JXTimeValue tv(int64_t value, int32_t scale) {
    return JXTimeValueMake(scale, value);
}
inline _JXTimeValue zero() {
    return JXTimeValueZero();
}
inline _JXTimeValue undef() {
    return JXTimeValueUndefined();
}
inline _JXTimeValue ninf() {
    return JXTimeValueNegativeInfinity();
}
inline _JXTimeValue pinf() {
    return JXTimeValuePositiveInfinity();
}

// An object that writes whatever it is told under any archived class name, to craft archives.
class RawObject : public vorla::Archivable {
public:
    RawObject(QString className, std::function<void(vorla::KeyedArchiver&)> write)
        : m_className(std::move(className)), m_write(std::move(write)) {}
    QString archiveClassName() const override { return m_className; }
    void encode(vorla::KeyedArchiver& archiver) const override { m_write(archiver); }
    void decode(vorla::KeyedUnarchiver&) override {}

private:
    QString m_className;
    std::function<void(vorla::KeyedArchiver&)> m_write;
};

inline QByteArray craftedArchive(const QString& className, std::function<void(vorla::KeyedArchiver&)> write) {
    return vorla::KeyedArchiver::archivedData(
        vorla::ArchivablePtr(std::make_shared<RawObject>(className, std::move(write))));
}

// The archive round trip of one object, read back as T.
template <class T> std::shared_ptr<T> roundTrip(const std::shared_ptr<T>& object) {
    const QByteArray data = vorla::KeyedArchiver::archivedData(vorla::ArchivablePtr(object));
    return std::dynamic_pointer_cast<T>(vorla::KeyedUnarchiver::unarchivedObject(
        data, {object->archiveClassName(), QStringLiteral("JXTime")}));
}

// The exception the call raises; a failure when it raises none.
inline vorla::Exception raised(const std::function<void()>& call) {
    try {
        call();
    } catch (const vorla::Exception& e) {
        return e;
    }
    ADD_FAILURE() << "no exception was raised";
    return vorla::Exception(QStringLiteral("(none)"));
}

} // namespace timetest

#define EXPECT_RECORD(actual, expected) EXPECT_PRED_FORMAT2(::timetest::sameRecord, actual, expected)
