/*
 * Checks that the requirement macros throw an Exception named for the kind of requirement, with
 * the failed condition's source text as the reason. It also checks that an exception built from a
 * name alone has an empty reason, and that its what() text is just that name.
 */
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

using vorla::Exception;

TEST(Exception, RequireMacrosCarryTheConditionText) {
    const int w = 0, h = 3;
    try {
        // w is 0, so the condition is false and the macro throws; the reason keeps the text
        // exactly as written, negation and parentheses included.
        VORLA_REQUIRE_ARGUMENT(!(w == 0 || h == 0));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("!(w == 0 || h == 0)"));
    }
    try {
        VORLA_REQUIRE_CONSISTENT(h == 0);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("NSInternalInconsistencyException"));
        EXPECT_EQ(e.reason(), QStringLiteral("h == 0"));
        // what() joins name and reason as "name: reason" when there is a reason.
        EXPECT_STREQ(e.what(), "NSInternalInconsistencyException: h == 0");
    }
}

TEST(Exception, NamedExceptionHasEmptyReason) {
    const Exception e(QStringLiteral("Bad preset object"));
    EXPECT_EQ(e.name(), QStringLiteral("Bad preset object"));
    EXPECT_TRUE(e.reason().isEmpty());
    EXPECT_STREQ(e.what(), "Bad preset object");
}
