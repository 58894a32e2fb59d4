// Hexadecimal, base32 and base64 text, MD5 digests, the mapped copy and the vCard rewrite.

#include "LogCapture.h"
#include "NSData+QuorBase.h"
#include "NSString+QuorBase.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each pair is checked in both directions, so the encoder and decoder must agree. The alphabet is
// A to Z then 2 to 7, and no "=" is added. For example, "f" is 0x66 = 01100 110: the first five
// bits are 12, giving "M", and the last three padded with zeros are 11000 = 24, giving "Y".
TEST(NSDataQuorBase, Base32EncodesByTheRfcAlphabetWithoutPadding) {
    const struct {
        QByteArray data;
        const char* text;
    } cases[] = {
        {QByteArray("f"), "MY"},           {QByteArray("fo"), "MZXQ"},
        {QByteArray("foo"), "MZXW6"},      {QByteArray("foob"), "MZXW6YQ"},
        {QByteArray("fooba"), "MZXW6YTB"}, {QByteArray("foobar"), "MZXW6YTBOI"},
        {QByteArray(1, '\0'), "AA"},       {QByteArray("\xff\xff\xff\xff\xff"), "77777777"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jx_base32String(c.data), QString::fromLatin1(c.text)) << c.text;
        EXPECT_EQ(jx_dataWithBase32String(QString::fromLatin1(c.text)), c.data) << c.text;
    }
    // An empty input gives a null string, not merely an empty one.
    EXPECT_TRUE(jx_base32String(QByteArray()).isNull());
}

// Decoding ignores case, spaces, tabs, line breaks and "-". It reads "0" as O, "1" as L and "8" as
// B. Any other character outside the alphabet, including "=" padding and non-Latin letters, makes
// the whole result a null array.
TEST(NSDataQuorBase, Base32DecodingIsForgivingButRefusesStrangers) {
    const QByteArray foobar("foobar");
    const struct {
        const char* text;
        bool valid;
        QByteArray data;
    } cases[] = {
        {"mzxw-6ytb oi", true, foobar},
        {"MZXW6Y\tTB\r\nOI", true, foobar},
        {"MZXW6YTB0I", true, foobar},  // "0" read as O
        {"MZXW6YTBOIA", true, foobar}, // output full after 6 bytes: the rest is dropped
        {"1I", true, jx_dataWithBase32String(QStringLiteral("LI"))},
        {"8A", true, jx_dataWithBase32String(QStringLiteral("BA"))},
        {"MZ!XW6", false, QByteArray()},
        {"M=ZXW6", false, QByteArray()},
        {"MZXé", false, QByteArray()},
    };
    for (const auto& c : cases) {
        const QByteArray decoded = jx_dataWithBase32String(QString::fromUtf8(c.text));
        // A null result is the only sign of rejection, so every valid case must yield a non-null
        // array before its bytes are compared.
        EXPECT_EQ(decoded.isNull(), !c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(decoded, c.data) << c.text;
        }
    }
    // Both a null and an empty string decode to a null array.
    EXPECT_TRUE(jx_dataWithBase32String(QString()).isNull());
    EXPECT_TRUE(jx_dataWithBase32String(QStringLiteral("")).isNull());
}

// Hex output is lower case with two digits per byte. Base64 keeps "=" padding to a multiple of
// four characters, so "fo" (2 bytes) ends in one "=" and "f" in two.
TEST(NSDataQuorBase, HexBase64AndMd5Vectors) {
    EXPECT_EQ(jx_hexString(QByteArray("\x00\xff\x10\xab", 4)), QStringLiteral("00ff10ab"));
    EXPECT_EQ(jx_hexString(QByteArray()), QStringLiteral(""));
    EXPECT_EQ(jx_base64String(QByteArray("foobar")), QStringLiteral("Zm9vYmFy"));
    EXPECT_EQ(jx_base64String(QByteArray("fo")), QStringLiteral("Zm8="));
    EXPECT_EQ(jx_base64String(QByteArray("f")), QStringLiteral("Zg=="));
    EXPECT_EQ(jx_base64String(QByteArray()), QStringLiteral(""));

    const struct {
        const char* text;
        const char* hex;
        const char* base32;
    } md5[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "2QOYZWMPACZAJ2MABGMOZ6CCPY"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "SAAVBGB42JH3BVUWH56SRYL7OI"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6",
         "TYIH3HJXFO3IE26YDU2UFJAZ2Y"},
    };
    for (const auto& m : md5) {
        // An MD5 digest is 16 bytes, so its hex form has 32 characters and its unpadded base32
        // form has ceil(128 / 5) = 26.
        EXPECT_EQ(jx_MD5(QByteArray(m.text)).size(), 16);
        EXPECT_EQ(jx_hexMD5(QByteArray(m.text)), QString::fromLatin1(m.hex)) << m.text;
        EXPECT_EQ(jx_base32MD5(QByteArray(m.text)), QString::fromLatin1(m.base32)) << m.text;
        // For ASCII text the QString overloads must give the same digests as the byte overloads.
        EXPECT_EQ(jx_hexMD5(QString::fromLatin1(m.text)), QString::fromLatin1(m.hex)) << m.text;
        EXPECT_EQ(jx_base32MD5(QString::fromLatin1(m.text)), QString::fromLatin1(m.base32)) << m.text;
    }
    // The string forms digest the UTF-8 bytes.
    EXPECT_EQ(jx_hexMD5(QStringLiteral("é")), jx_hexMD5(QByteArray("\xc3\xa9")));
}

TEST(NSDataQuorBase, VCardLinesAreMarkedAsUtf8) {
    // Only lines whose property name is exactly N, FN, ORG or TITLE get ";CHARSET=utf-8" inserted
    // before the first colon. "NOTE:N:" and "XFN:" show that a match inside the value, or at the
    // end of a longer name, is left alone.
    const QByteArray card("BEGIN:VCARD\nN:Doe;J\xc3\xbcrgen\nFN:J\xc3\xbcrgen Doe\nORG:Acme\nTITLE:Boss\n"
                          "NOTE:N:not a name\nXFN:x\nEND:VCARD");
    EXPECT_EQ(
        jx_vCardDataWithFullySpecifiedUTF8Encoding(card),
        QByteArray("BEGIN:VCARD\nN;CHARSET=utf-8:Doe;J\xc3\xbcrgen\nFN;CHARSET=utf-8:J\xc3\xbcrgen Doe\n"
                   "ORG;CHARSET=utf-8:Acme\nTITLE;CHARSET=utf-8:Boss\nNOTE:N:not a name\nXFN:x\nEND:VCARD"));
}

TEST(NSDataQuorBase, MappedCopyIsWrittenOnceAndFailuresAreLogged) {
    // The scope captures log output for the rest of the test so the error message can be inspected
    // below.
    vorla::test::LogScope scope;
    QTemporaryDir dir;
    // The explicit length of 22 keeps the embedded zero byte and the text after it, so the copy
    // must preserve binary data.
    const QByteArray data("some bytes\0with a zero", 22);
    const QByteArray copy = jx_mappedDataByWritingToDirectoryAtPath(data, dir.path());
    EXPECT_EQ(copy, data);
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // Only the name's length is checked; 36 is the length of an 8-4-4-4-12 identifier.
    EXPECT_EQ(files[0].size(), 36);

    const QString missing = dir.filePath(QStringLiteral("no/such/folder"));
    // Writing into a folder that does not exist returns a null array instead of a copy.
    EXPECT_TRUE(jx_mappedDataByWritingToDirectoryAtPath(data, missing).isNull());
    // The log is flushed before the captured texts are read. Exactly one line is expected: the
    // error prefix, the folder path, and a "/" that precedes the file name.
    JXDebugFlush();
    const QStringList texts = scope.capture->texts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(
        texts[0].startsWith(QStringLiteral("ERROR: Could not write mapped data at path: ") + missing + "/"))
        << texts[0].toStdString();
}
