// String extensions: relative paths, version strings, escaping, padding, white space and
// type identifiers.

#include "NSString+QuorBase.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Turns an ordering into a word for failure messages, since std::strong_ordering has no printable
// form.
const char* name(std::strong_ordering o) {
    return o == 0 ? "same" : o < 0 ? "ascending" : "descending";
}

} // namespace

// Only the path's folders are matched against the base; its last component is never folded into
// the shared prefix. One ".." is written for each unmatched base component, then the rest of the
// path follows. For "/a" from "/a/b/c" the path has no folders, so all three base components give
// "..", then "a". For "/a/b" from "/a/b", folder "a" matches and base "b" does not, giving "../b".
// Trailing slashes are ignored.
TEST(NSStringQuorBase, RelativePaths) {
    const struct {
        const char* path;
        const char* base;
        const char* expected;
    } cases[] = {
        {"/a/b/c", "/a/x", "../b/c"},   {"/a/b/c.jpg", "/a/b/d", "../c.jpg"},
        {"/a/b", "/a/b", "../b"},       {"/a/b/c", "/a/b", "c"},
        {"/a/b/c/", "/a/b/", "c"},      {"/x/y", "/a/b", "../../x/y"},
        {"/a", "/a/b/c", "../../../a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jx_relativePathFrom(QString::fromUtf8(c.path), QString::fromUtf8(c.base)),
                  QString::fromUtf8(c.expected))
            << c.path << " from " << c.base;
}

TEST(NSStringQuorBase, VersionStringsSplitByCharacterType) {
    // Digit runs and letter runs each form one token, while every separator stands alone, so ".."
    // yields two "." tokens.
    EXPECT_EQ(jx_splitVersionString(QStringLiteral("1.10b2")), (QStringList{"1", ".", "10", "b", "2"}));
    EXPECT_EQ(jx_splitVersionString(QStringLiteral("2.0..rc-1")),
              (QStringList{"2", ".", "0", ".", ".", "rc", "-", "1"}));
    // A null string splits into no tokens.
    EXPECT_TRUE(jx_splitVersionString(QString()).isEmpty());
    const struct {
        const char* character;
        int type;
    } types[] = {{"7", 0}, {".", 2}, {" ", 2}, {"\n", 2}, {"-", 2}, {",", 2}, {"b", 1}, {"+", 1}, {"B2", 1}};
    // Digits are type 0; ".", space, newline, "-" and "," are type 2; letters and other characters
    // such as "+" are type 1.
    for (const auto& t : types)
        EXPECT_EQ(jx_typeOfCharacter(QString::fromUtf8(t.character)), t.type) << t.character;
}

// Tokens are compared in pairs: numbers by value, letters literally, and a number outranks letters
// or a separator in the same place. When one string runs out, a tail such as "b1" makes the longer
// string the earlier version, while a tail such as ".0" makes it the later one.
TEST(NSStringQuorBase, VersionComparison) {
    const struct {
        const char* a;
        const char* b;
        std::strong_ordering expected;
    } cases[] = {
        {"1.0", "1.0.1", std::strong_ordering::less},
        {"1.0b1", "1.0", std::strong_ordering::less},
        {"1.2", "1.10", std::strong_ordering::less},
        {"2.0", "2.0", std::strong_ordering::equal},
        {"1.0a", "1.0b", std::strong_ordering::less},
        {"1.0b", "1.0B", std::strong_ordering::greater}, // letters compare literally
        {"1.0", "1.0.0", std::strong_ordering::less},
        {"1.010", "1.10", std::strong_ordering::equal},
        {"1.5", "1.a", std::strong_ordering::greater}, // a number beats letters
        {"1.5", "1..", std::strong_ordering::greater}, // a number beats a separator
        {"1 0", "1.0", std::strong_ordering::equal},   // separators never decide
        // Long digit runs (plug-in versions come from command files) compare by value.
        {"1.4294967296", "1.4294967297", std::strong_ordering::less},
        {"1.2147483648", "1.2147483647", std::strong_ordering::greater},
        {"1.99999999999999999999", "1.100000000000000000000", std::strong_ordering::less},
        {"00000000000000000000000000000000000001", "1", std::strong_ordering::equal},
        {"3.0", "20.0", std::strong_ordering::less},
    };
    for (const auto& c : cases) {
        const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
        // The failure message prints the ordering actually returned, through name().
        EXPECT_EQ(jx_compareToVersionString(a, b), c.expected)
            << c.a << " vs " << c.b << ": got " << name(jx_compareToVersionString(a, b));
        // Swapping the arguments must reverse the result, since 0 <=> less is greater, so every
        // case also checks antisymmetry.
        EXPECT_EQ(jx_compareToVersionString(b, a), 0 <=> c.expected) << c.b << " vs " << c.a;
    }
}

// The query delimiters ?, =, &, + and #, and "%" itself, are escaped, while "/", ":" and "@" stay.
// A space becomes "%20", not "+".
TEST(NSStringQuorBase, UrlEncodingEscapesQueryCharactersAndKeepsPathDelimiters) {
    EXPECT_EQ(jx_urlEncodedValue(QStringLiteral("a b?c=d&e+f/g:h@i%j#k")),
              QStringLiteral("a%20b%3Fc%3Dd%26e%2Bf/g:h@i%25j%23k"));
    // Non-ASCII characters are percent-encoded from their UTF-8 bytes in upper-case hex, e.g. "ü"
    // becomes %C3%BC, while "-", ".", "_" and "~" stay literal.
    EXPECT_EQ(jx_urlEncodedValue(QStringLiteral("Grüße-._~")), QStringLiteral("Gr%C3%BC%C3%9Fe-._~"));
    // Quote, angle brackets, backslash, caret, backquote, braces and the bar are escaped as well.
    EXPECT_EQ(jx_urlEncodedValue(QStringLiteral("\"<>\\^`{|}")),
              QStringLiteral("%22%3C%3E%5C%5E%60%7B%7C%7D"));
}

// Identifiers must be upper-case hex in 8-4-4-4-12 groups, and two calls in a row must differ.
TEST(NSStringQuorBase, NewIdentifiersAreUpperCaseAndFresh) {
    static const QRegularExpression form(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = jx_stringWithNewUUID(), b = jx_stringWithNewUUID();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

TEST(NSStringQuorBase, WhiteSpacePrefixSuffixAndCase) {
    // Runs of spaces, tabs and line breaks collapse to one space and both ends are trimmed, so a
    // string of only white space becomes empty.
    EXPECT_EQ(jx_stringByRemovingWhiteSpaceAndNewLines(QStringLiteral("  a \n b  ")), QStringLiteral("a b"));
    EXPECT_EQ(jx_stringByRemovingWhiteSpaceAndNewLines(QStringLiteral("\tone\r\n\ntwo three ")),
              QStringLiteral("one two three"));
    EXPECT_EQ(jx_stringByRemovingWhiteSpaceAndNewLines(QStringLiteral(" \n ")), QStringLiteral(""));
    // A prefix or suffix is removed only on an exact, case-sensitive match; otherwise the string
    // comes back unchanged.
    EXPECT_EQ(jx_stringByRemovingPrefix(QStringLiteral("prefix.rest"), QStringLiteral("prefix.")),
              QStringLiteral("rest"));
    EXPECT_EQ(jx_stringByRemovingPrefix(QStringLiteral("rest"), QStringLiteral("prefix.")),
              QStringLiteral("rest"));
    EXPECT_EQ(jx_stringByRemovingSuffix(QStringLiteral("name.jpg"), QStringLiteral(".jpg")),
              QStringLiteral("name"));
    EXPECT_EQ(jx_stringByRemovingSuffix(QStringLiteral("name.jpg"), QStringLiteral(".JPG")),
              QStringLiteral("name.jpg"));
    // jx_containsString is case-sensitive, while jx_isEqualToStringIgnoringCase is not.
    EXPECT_TRUE(jx_containsString(QStringLiteral("VOImage"), QStringLiteral("Image")));
    EXPECT_FALSE(jx_containsString(QStringLiteral("VOImage"), QStringLiteral("image")));
    EXPECT_TRUE(jx_isEqualToStringIgnoringCase(QStringLiteral("Abc"), QStringLiteral("aBC")));
    EXPECT_FALSE(jx_isEqualToStringIgnoringCase(QStringLiteral("Abc"), QStringLiteral("aBd")));
}

// Centring puts the smaller half of the padding on the left: for length 5 the 3 extra spaces split
// into 1 on the left and 2 on the right. A target no longer than the string, or an unknown
// alignment such as 7, returns the string unchanged; the string is never truncated.
TEST(NSStringQuorBase, PaddingAndSpacers) {
    const struct {
        int length;
        int alignment;
        const char* expected;
    } cases[] = {
        {5, JXPaddingAlignLeft, "ab   "},
        {5, JXPaddingAlignRight, "   ab"},
        {5, JXPaddingAlignCenter, " ab  "},
        {6, JXPaddingAlignCenter, "  ab  "},
        {2, JXPaddingAlignLeft, "ab"},
        {1, JXPaddingAlignRight, "ab"},
        {5, 7, "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jx_stringByPaddingToLength(QStringLiteral("ab"), c.length, QLatin1Char(' '), c.alignment),
                  QString::fromUtf8(c.expected))
            << c.length << " " << c.alignment;
    // The three shorthands pad with spaces and match the left, right and centre alignments.
    EXPECT_EQ(jx_stringByPostPaddingToLength(QStringLiteral("ab"), 5), QStringLiteral("ab   "));
    EXPECT_EQ(jx_stringByPrePaddingToLength(QStringLiteral("ab"), 5), QStringLiteral("   ab"));
    EXPECT_EQ(jx_stringByCenteredPaddingToLength(QStringLiteral("ab"), 5), QStringLiteral(" ab  "));
    // Any fill character works; "0" with right alignment gives leading zeros.
    EXPECT_EQ(jx_stringByPaddingToLength(QStringLiteral("7"), 3, QLatin1Char('0'), JXPaddingAlignRight),
              QStringLiteral("007"));
    EXPECT_EQ(jx_spacerOfLength(3), QStringLiteral("   "));
    EXPECT_EQ(jx_spacerOfLength(1), QStringLiteral(" "));
}

TEST(NSStringQuorBase, SanitizedFileNamesAndSafeConversion) {
    // Slash, backslash, ?, %, *, |, ", < and > each become the replacement, while ":" is kept. An
    // empty replacement simply deletes them.
    EXPECT_EQ(jx_sanitizedFileNameWithReplacementString(QStringLiteral("a/b\\c?d%e*f|g\"h<i>j:k"),
                                                        QStringLiteral("_")),
              QStringLiteral("a_b_c_d_e_f_g_h_i_j:k"));
    EXPECT_EQ(jx_sanitizedFileNameWithReplacementString(QStringLiteral("x/y"), QString()),
              QStringLiteral("xy"));

    // Without lossy conversion, a character the encoding cannot hold (the euro sign in Latin-1)
    // gives a null array; with it, data comes back. A null string still yields non-null UTF-8
    // data.
    EXPECT_EQ(jx_safe_dataUsingEncoding(QStringLiteral("é"), QStringConverter::Latin1, false),
              QByteArray("\xe9"));
    EXPECT_TRUE(jx_safe_dataUsingEncoding(QStringLiteral("€"), QStringConverter::Latin1, false).isNull());
    EXPECT_FALSE(jx_safe_dataUsingEncoding(QStringLiteral("€"), QStringConverter::Latin1, true).isNull());
    EXPECT_EQ(jx_safe_dataUsingEncoding(QStringLiteral("€"), QStringConverter::Utf8, false),
              QByteArray("\xe2\x82\xac"));
    EXPECT_FALSE(jx_safe_dataUsingEncoding(QString(), QStringConverter::Utf8, false).isNull());
    // The nib name comes back unchanged.
    EXPECT_EQ(jx_nibNameForCurrentDevice(QStringLiteral("JXAboutPanel")), QStringLiteral("JXAboutPanel"));
}

TEST(NSStringQuorBase, TypeIdentifiers) {
    // Extension lookup ignores case. Unknown extensions, MIME types and identifiers give null
    // rather than a guess.
    EXPECT_EQ(jx_preferredUTIForExtension(QStringLiteral("JPG")), QStringLiteral("public.jpeg"));
    EXPECT_EQ(jx_preferredExtensionForUTI(QStringLiteral("public.jpeg")), QStringLiteral("jpg"));
    EXPECT_TRUE(jx_preferredExtensionForUTI(QStringLiteral("com.example.nothing")).isNull());
    EXPECT_EQ(jx_preferredUTIForMIME(QStringLiteral("image/jpeg")), QStringLiteral("public.jpeg"));
    EXPECT_EQ(jx_preferredMIMEForUTI(QStringLiteral("public.jpeg")), QStringLiteral("image/jpeg"));
    EXPECT_TRUE(jx_preferredUTIForExtension(QStringLiteral("nosuchext")).isNull());
    EXPECT_TRUE(jx_preferredUTIForMIME(QStringLiteral("application/x-nothing")).isNull());
    // Conformance runs one way only: public.jpeg conforms to public.image but not the reverse. An
    // empty list matches nothing.
    EXPECT_TRUE(jx_conformsToUTI(QStringLiteral("public.jpeg"), QStringLiteral("public.image")));
    EXPECT_FALSE(jx_conformsToUTI(QStringLiteral("public.image"), QStringLiteral("public.jpeg")));
    EXPECT_TRUE(jx_conformsToUTIInArray(QStringLiteral("public.jpeg"),
                                        {QStringLiteral("public.movie"), QStringLiteral("public.image")}));
    EXPECT_FALSE(jx_conformsToUTIInArray(QStringLiteral("public.jpeg"), {}));
}

// XDG_DATA_HOME decides both the application-support and library paths. The old value is restored,
// or the variable unset if it was absent, before the remaining checks, so later code sees the
// session unchanged.
TEST(NSStringQuorBase, StandardFoldersFollowTheSession) {
    QTemporaryDir dir;
    const bool had = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray old = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    EXPECT_EQ(jx_applicationSupportFolderPath(), dir.path());
    EXPECT_EQ(jx_libraryFolderPath(), dir.path());
    if (had)
        qputenv("XDG_DATA_HOME", old);
    else
        qunsetenv("XDG_DATA_HOME");
    // The other folders only need to resolve to some non-empty path.
    EXPECT_FALSE(jx_documentsFolderPath().isEmpty());
    EXPECT_FALSE(jx_cachesFolderPath().isEmpty());
    EXPECT_FALSE(jx_pathToPicturesFolder().isEmpty());
    EXPECT_FALSE(jx_pathToDesktopFolder().isEmpty());
}
