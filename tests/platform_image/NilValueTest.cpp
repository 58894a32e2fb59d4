// A null value for a number input: refused and logged by default, handed to an overriding filter.

#include "platform/core/SystemLog.h"
#include "platform/image/CIFilter.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace vorla::test {
namespace {

// Checks how a number input handles a null value: a filter with the default handling refuses it,
// keeps its 0.5 default and logs one line, while a filter that overrides setNilValueForKey is
// given the key and stores zero, with nothing logged. The system log is routed into a local list
// for the test.
class PlainFilter : public CIFilter {
public:
    PlainFilter() : CIFilter(QStringLiteral("PlainFilter")) {
        declareInput(QStringLiteral("inputAmount"), InputType::Number, 0.5);
        setDefaults();
    }
};

class ZeroingFilter : public PlainFilter {
public:
    QStringList nilKeys;
    // Records each key it is called with, so the test can check that it ran once and for the right
    // input.
    bool setNilValueForKey(const QString& key) override {
        nilKeys << key;
        return setValue(0.0, key);
    }
};

TEST(NilValue, RefusedWithTheLogLineUnlessOverridden) {
    QStringList lines;
    setSystemLogSink([&lines](const QString& s) { lines << s; });
    PlainFilter plain;
    EXPECT_FALSE(plain.setValue(QVariant::fromValue(nullptr), QStringLiteral("inputAmount")));
    EXPECT_EQ(plain.valueForKey(QStringLiteral("inputAmount")).toDouble(), 0.5);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0], QStringLiteral("CIFilter: 'PlainFilter' input 'inputAmount' refuses a value of type std::nullptr_t"));

    lines.clear();
    ZeroingFilter zeroing;
    EXPECT_TRUE(zeroing.setValue(QVariant::fromValue(nullptr), QStringLiteral("inputAmount")));
    EXPECT_EQ(zeroing.nilKeys, QStringList{QStringLiteral("inputAmount")});
    EXPECT_EQ(zeroing.valueForKey(QStringLiteral("inputAmount")).toDouble(), 0.0);
    EXPECT_TRUE(lines.isEmpty());
    // Clears the sink so that no later log line is appended to the local list, which goes out of
    // scope here.
    setSystemLogSink({});
}

} // namespace
} // namespace vorla::test
