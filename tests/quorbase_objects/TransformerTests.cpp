// The path-to-URL and capitalising value transformers.

#include "JXCapitalizedStringTransformer.h"
#include "JXURLFromPathStringTransformer.h"
#include "Printers.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Only blanks such as space, tab and newline start a word. Each word's first letter is upper-cased
// and the rest lower-cased, so letters after an apostrophe or hyphen stay lower case. Accented
// letters follow the same rule, runs of blanks are kept as they are, and the empty string maps to
// empty.
TEST(CapitalizedStringTransformer, CapitalisesWordsBetweenBlanks) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"hello world", "Hello World"},
        {"hELLO\twORLD\nagain", "Hello\tWorld\nAgain"},
        {"o'neil well-known", "O'neil Well-known"},
        {"  two  spaces ", "  Two  Spaces "},
        {"élan ÉCOLE", "Élan École"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JXCapitalizedStringTransformer::transformString(QString::fromUtf8(c.in)),
                  QString::fromUtf8(c.out))
            << c.in;
}

// Lists are transformed element by element, and non-string elements such as 3 stay unchanged. A
// plain non-string value passes through as is, and the transformer refuses the reverse direction.
TEST(CapitalizedStringTransformer, MapsListsElementWiseAndPassesOtherValues) {
    const JXCapitalizedStringTransformer t;
    EXPECT_FALSE(t.allowsReverseTransformation());
    EXPECT_EQ(t.transformedValue(QVariantList{QStringLiteral("red pear"), 3}),
              QVariant(QVariantList{QStringLiteral("Red Pear"), 3}));
    EXPECT_EQ(t.transformedValue(QStringList{"a b", "c"}), QVariant(QStringList{"A B", "C"}));
    EXPECT_EQ(t.transformedValue(42), QVariant(42));
    EXPECT_EQ(t.transformedValue(QStringLiteral("x")), QVariant(QStringLiteral("X")));
}

TEST(URLFromPathStringTransformer, PathsAndFileURLsConvertBothWays) {
    const JXURLFromPathStringTransformer t;
    EXPECT_TRUE(t.allowsReverseTransformation());
    // The space and # are characters a URL must encode, so the reverse transform has to undo that
    // and give back exactly the original path.
    const QVariant url = t.transformedValue(QStringLiteral("/tmp/a b#c.jpg"));
    ASSERT_EQ(url.metaType(), QMetaType::fromType<QUrl>());
    EXPECT_TRUE(url.toUrl().isLocalFile());
    EXPECT_EQ(t.reverseTransformedValue(url), QVariant(QStringLiteral("/tmp/a b#c.jpg")));
    // A null variant, a nullptr, an empty string and a non-string all give an invalid variant, and
    // so does reversing a URL that is not a local file.
    for (const QVariant& nothing :
         {QVariant(), QVariant::fromValue(nullptr), QVariant(QString()), QVariant(3)})
        EXPECT_FALSE(t.transformedValue(nothing).isValid());
    EXPECT_FALSE(t.reverseTransformedValue(QVariant(QUrl(QStringLiteral("http://example.org/x")))).isValid());
}

} // namespace
