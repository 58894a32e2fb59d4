// Temporary paths, four-character codes, truncation and trimming.

#include "NSString+JXBase.h"
#include "platform/core/FileUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The ellipsis is the single character U+2026, not three dots, so it counts as one character of a
// truncated length.
const QString kEllipsis(QChar(0x2026));

// Lets the case tables write "..." while comparing against the single ellipsis character.
QString withEllipsis(const char* text) {
    return QString::fromUtf8(text).replace(QStringLiteral("..."), kEllipsis);
}

// Counts this process's open descriptors through the entries of /proc/self/fd. That folder exists
// only on Linux-like systems.
int openDescriptorCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

TEST(TemporaryPath, CreatesEmptyUniqueFilesInThePrivateFolder) {
    const QString folder = vorla::files::privateTemporaryDirectory();
    ASSERT_FALSE(folder.isEmpty());
    // jx_temporaryDir adds a trailing slash, which is why absolutePath() below is compared with
    // the bare folder.
    EXPECT_EQ(jx_temporaryDir(), folder + QLatin1Char('/'));

    const int descriptorsBefore = openDescriptorCount();
    QSet<QString> seen;
    // Twenty calls must each create a new empty file. The paths are collected so that any repeat
    // is caught.
    for (int i = 0; i < 20; ++i) {
        const QString path = jx_temporaryPathWithPrefix(QStringLiteral("render-"), QStringLiteral("tiff"));
        ASSERT_FALSE(path.isNull());
        const QFileInfo info(path);
        EXPECT_TRUE(info.exists());
        EXPECT_EQ(info.size(), 0);
        EXPECT_EQ(info.absolutePath(), folder);
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("render-")));
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".tiff")));
        // The name is the prefix, seven generated characters, the dot and the extension. Its
        // length therefore equals that of "render-XXXXXXX.tiff".
        EXPECT_EQ(info.fileName().size(), QStringLiteral("render-XXXXXXX.tiff").size());
        EXPECT_FALSE(seen.contains(path));
        seen.insert(path);
    }
    // Every descriptor opened to create the files was closed again.
    EXPECT_EQ(openDescriptorCount(), descriptorsBefore);
    // The created files remain on disk after the calls, so the test removes them.
    for (const QString& path : seen)
        QFile::remove(path);
}

TEST(TemporaryPath, RefusesPrefixesAndExtensionsThatLeaveTheFolder) {
    struct Case {
        const char* prefix;
        const char* extension;
    };
    // Each case puts a slash or ".." into the prefix or the extension. Each must make the answer a
    // null string, even "a..b", whose dots do not form a path component.
    const Case cases[] = {
        {"../escape", "txt"}, {"sub/dir", "txt"}, {"/etc/passwd", "txt"}, {"..", "txt"},
        {"ok", "../x"},       {"ok", "a/b"},      {"a..b", "txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prefix << " / " << c.extension);
        EXPECT_TRUE(
            jx_temporaryPathWithPrefix(QString::fromUtf8(c.prefix), QString::fromUtf8(c.extension)).isNull());
    }
}

TEST(TemporaryPath, PathsOverTheBufferAnswerNull) {
    const QString folder = jx_temporaryDir();
    // This is the room left for the prefix in a 255-byte path, after the folder with its slash,
    // seven generated characters and ".txt". For a 30-byte folder, room is 255 - 30 - 7 - 4 = 214.
    const int room = 255 - static_cast<int>(QFile::encodeName(folder).size()) - 7 - 4; // "XXXXXXX" + ".txt"
    const QString fits = jx_temporaryPathWithPrefix(QString(room, QLatin1Char('p')), QStringLiteral("txt"));
    ASSERT_FALSE(fits.isNull());
    // A prefix of exactly room characters fills the encoded path to 255 bytes and is still
    // accepted. One more character must give a null string.
    EXPECT_EQ(QFile::encodeName(fits).size(), 255);
    QFile::remove(fits);
    EXPECT_TRUE(
        jx_temporaryPathWithPrefix(QString(room + 1, QLatin1Char('p')), QStringLiteral("txt")).isNull());
}

TEST(OSType, ReadsTheFourBytesAsMacRoman) {
    struct Case {
        uint32_t code;
        const char16_t* text;
    };
    // The most significant byte becomes the first character, as 0x41424344 giving "ABCD" shows.
    // The last two cases use bytes of 0x80 and above, which go through the Mac Roman table instead
    // of mapping to the same code point.
    const Case cases[] = {
        {0x41424344, u"ABCD"},
        {0x38425053, u"8BPS"},
        {0x80A5DBF0, u"\u00C4\u2022\u20AC\uF8FF"},
        {0xCAC9D5FF, u"\u00A0\u2026\u2019\u02C7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(jx_stringWithOSType(c.code), QString::fromUtf16(c.text));
    }
}

TEST(Truncation, MiddleByWordsAndCharacters) {
    struct Case {
        const char* text;
        int length;
        bool words;
        const char* expected;
    };
    // By characters, the result fills the whole length. For 8, that is six leading characters, the
    // ellipsis and one trailing character. At 4 and below the trailing part is dropped, and
    // lengths of zero or less give an empty string. By words, "one two three … six" is 19
    // characters, within 20. A text with no word that fits falls back to characters.
    const Case cases[] = {
        {"one two three four five six", 20, true, "one two three ... six"},
        {"one two three four five six", 27, true, "one two three four five six"},
        {"abcdefghij", 8, false, "abcdef...j"},
        {"abcdefghij", 6, false, "abcd...j"},
        {"abcdefghij", 4, false, "abc..."},
        {"abcdefghij", 3, false, "ab..."},
        {"abcdefghij", 2, false, "a..."},
        {"abcdefghij", 1, false, "..."},
        {"abcdefghij", 2, true, "a..."},
        {"ab cd ef gh", 2, true, "a..."},
        {"abcdefghij", 0, false, ""},
        {"abcdefghij", -4, true, ""},
        {"abcdefghij", 8, true, "abcdef...j"}, // one word: falls back to characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " to " << c.length << (c.words ? " by words" : ""));
        EXPECT_EQ(jx_stringByTruncatingMiddleToLength(QString::fromUtf8(c.text), c.length, c.words),
                  withEllipsis(c.expected));
    }
}

TEST(Truncation, EndByWordsAndCharacters) {
    struct Case {
        const char* text;
        int length;
        bool words;
        const char* expected;
    };
    // By words, the cut falls after the last whole word that leaves room for the ellipsis. "The
    // quick" plus the ellipsis is 10 characters, within 12, while adding "brown" would need 16. At
    // length 2 not even "The" fits, so the cut is by characters.
    const Case cases[] = {
        {"The quick brown fox", 12, true, "The quick..."},
        {"The quick brown fox", 19, true, "The quick brown fox"},
        {"The quick brown fox", 4, true, "The..."},
        {"abcdefghij", 5, false, "abcd..."},
        {"abcdefghij", 5, true, "abcd..."}, // a single long word falls back to characters
        {"abcdefghij", 1, false, "..."},
        {"abcdefghij", 0, true, ""},
        {"The quick brown fox", 2, true, "T..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text << " to " << c.length << (c.words ? " by words" : ""));
        EXPECT_EQ(jx_stringByTruncatingEndToLength(QString::fromUtf8(c.text), c.length, c.words),
                  withEllipsis(c.expected));
    }
}

TEST(Truncation, NeverAnswersLongerThanAsked) {
    const QString texts[] = {QStringLiteral("one two three four five six seven"),
                             QStringLiteral("abcdefghijklmnop"), QStringLiteral("a  b   c    d"),
                             QStringLiteral(" leading and trailing ")};
    // Each text is tried at every length from 0 to one past its size, in both modes. The runs of
    // spaces and the spaces at both ends test how words are split.
    for (const QString& text : texts)
        for (int length = 0; length <= text.size() + 1; ++length)
            for (bool words : {false, true}) {
                SCOPED_TRACE(testing::Message() << text.toStdString() << " to " << length << " " << words);
                const QString middle = jx_stringByTruncatingMiddleToLength(text, length, words);
                const QString end = jx_stringByTruncatingEndToLength(text, length, words);
                EXPECT_LE(middle.size(), length);
                EXPECT_LE(end.size(), length);
                // Only a real cut, with a length from 1 to size - 1, must show the ellipsis:
                // anywhere in the middle result, and last in the end result. At length 0 the
                // result is empty.
                if (length < text.size() && length > 0) {
                    EXPECT_TRUE(middle.contains(kEllipsis));
                    EXPECT_TRUE(end.endsWith(kEllipsis));
                }
            }
}

TEST(Trim, RemovesLeadingAndTrailingWhiteSpaceOnly) {
    // Tabs, newlines and carriage returns count as white space at both ends, while the space
    // between a and b is kept.
    EXPECT_EQ(jx_trimWhiteSpace(QStringLiteral(" \t\n a b \r\n")), QStringLiteral("a b"));
    // QString() compares equal to any empty QString, so this line does not tell a null result from
    // an empty one.
    EXPECT_EQ(jx_trimWhiteSpace(QStringLiteral("   ")), QString());
    EXPECT_EQ(jx_trimWhiteSpace(QStringLiteral("x")), QStringLiteral("x"));
}

} // namespace
