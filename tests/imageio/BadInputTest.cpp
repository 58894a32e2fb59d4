// Truncated, corrupt and disguised files give a clean error: a null source or null pixels, never a
// crash, an exit or an access out of bounds (this group also runs under AddressSanitizer).

#include "ImageIOTestSupport.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/RawDecoder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QDirIterator>
#include <QTemporaryDir>

#include <tiffio.h>

using namespace vorla::imageio;
using namespace vorla::imageio::test;

namespace {

// Encodes a synthetic RGB picture to memory with TIFF compression turned off. EXPECT_TRUE is used
// because ASSERT_* cannot be used in a function that returns a value.
QByteArray encoded(const char* type, int w = 64, int h = 48, SampleType t = SampleType::UInt8) {
    QByteArray data;
    auto d = ImageDestination::createWithData(&data, QString::fromLatin1(type));
    d->addImage(makePicture(w, h, 3, t), {{keys::TIFFDictionary, QVariantMap{{keys::TIFFCompression, 1}}}});
    EXPECT_TRUE(d->finalize());
    return data;
}

// Either the source cannot be made or its pixels cannot be decoded; both with an error text.
void expectCleanFailure(const QByteArray& data, const char* what) {
    QString error;
    auto source = ImageSource::createWithData(data, {}, &error);
    if (!source) {
        EXPECT_FALSE(error.isEmpty()) << what;
        return;
    }
    const PixelData pixels = source->image(0, &error);
    EXPECT_TRUE(pixels.isNull()) << what;
    EXPECT_FALSE(error.isEmpty()) << what;
    EXPECT_TRUE(source->thumbnail(16).isNull()) << what;
}

TEST(BadInput, TruncatedFilesOfEveryFormat) {
    for (const char* type :
         {"public.jpeg", "public.png", "public.tiff", "com.ilm.openexr-image", "public.radiance"}) {
        const QByteArray whole =
            encoded(type, 64, 48, type[7] == 'j' || type[7] == 'p' ? SampleType::UInt8 : SampleType::Float32);
        // Over 100 bytes, so the 50% and 90% cuts remove real data and not just a trailer.
        ASSERT_GT(whole.size(), 100) << type;
        for (double fraction : {0.5, 0.9}) {
            const QByteArray cut = whole.left(qsizetype(whole.size() * fraction));
            expectCleanFailure(cut, type);
        }
        // Eight bytes hold little more than the magic.
        expectCleanFailure(whole.left(8), type);
    }
}

TEST(BadInput, TiffWithBadStripOffsets) {
    QByteArray data = encoded("public.tiff");
    // Point every strip offset past the end of the file.
    TIFF* probe = nullptr;
    (void)probe;
    const QByteArray marker = data.left(4);
    // Either TIFF byte order is a valid encoding, but the walk below reads little-endian only, so
    // it then requires "II".
    ASSERT_TRUE(marker == QByteArray("II*\0", 4) || marker == QByteArray("MM\0*", 4));
    // Walk IFD0 (little-endian, as libtiff writes on this machine) and patch tag 273 (StripOffsets).
    ASSERT_EQ(marker, QByteArray("II*\0", 4));
    // Reads 16 bits little-endian. u32 builds on it for 32-bit fields.
    auto u16 = [&](qsizetype at) { return quint16(uchar(data[at])) | quint16(uchar(data[at + 1])) << 8; };
    auto u32 = [&](qsizetype at) { return quint32(u16(at)) | quint32(u16(at + 2)) << 16; };
    // The 32-bit value at byte 4 of the header is the offset of the first IFD.
    const quint32 ifd = u32(4);
    const int entries = u16(ifd);
    bool patched = false;
    for (int i = 0; i < entries; ++i) {
        // Each IFD entry is 12 bytes after the 2-byte count: tag, type, count, then the value or
        // an offset.
        const qsizetype e = ifd + 2 + i * 12;
        if (u16(e) != 273) continue;
        const quint32 count = u32(e + 4);
        auto put = [&](qsizetype at) {
            const quint32 v = 0x7ffffff0u;
            for (int b = 0; b < 4; ++b)
                data[at + b] = char((v >> (8 * b)) & 0xff);
        };
        // One offset fits inline in the entry's value field. With several strips, that field holds
        // the offset of an array of 4-byte strip offsets, and each one is overwritten.
        if (count == 1)
            put(e + 8);
        else
            for (quint32 k = 0; k < count; ++k)
                put(u32(e + 8) + 4 * k);
        patched = true;
    }
    // Fails if the encoder wrote no StripOffsets tag, so the test cannot pass without patching
    // anything.
    ASSERT_TRUE(patched);
    expectCleanFailure(data, "tiff bad offsets");
}

TEST(BadInput, GarbageAfterEveryMagic) {
    // The fixed seed makes the garbage the same on every run, so a failure can be reproduced.
    QRandomGenerator rng(1234);
    const QByteArray magics[] = {QByteArray("\xff\xd8\xff\xe0", 4),
                                 QByteArray("\x89PNG\r\n\x1a\n", 8),
                                 QByteArray("II*\0", 4),
                                 QByteArray("MM\0*", 4),
                                 QByteArray("\x76\x2f\x31\x01", 4),
                                 QByteArray("#?RADIANCE\n")};
    for (const QByteArray& magic : magics)
        for (int trial = 0; trial < 20; ++trial) {
            QByteArray data = magic;
            // Between 16 and 2015 random bytes follow each magic.
            const int n = 16 + int(rng.bounded(2000));
            for (int i = 0; i < n; ++i)
                data.append(char(rng.bounded(256)));
            // The magic's hex form labels any failure.
            expectCleanFailure(data, magic.toHex().constData());
        }
}

TEST(BadInput, RandomBytesNamedAsRawAndLyingExtensions) {
    QTemporaryDir dir;
    QRandomGenerator rng(99);
    QByteArray noise;
    // 50000 random bytes, named as a CR2 file.
    for (int i = 0; i < 50000; ++i)
        noise.append(char(rng.bounded(256)));
    const QString cr2 = dir.filePath(QStringLiteral("IMG_0001.CR2"));
    ASSERT_TRUE(writeAll(cr2, noise));
    QString error;
    // The camera-raw type hint alone must not get noise accepted.
    EXPECT_FALSE(ImageSource::createWithPath(cr2, QStringLiteral("public.camera-raw-image"), &error));
    EXPECT_FALSE(error.isEmpty());
    // The raw decoder used directly must also refuse the noise and produce no image.
    RawDecoder raw(cr2);
    EXPECT_FALSE(raw.isValid());
    EXPECT_TRUE(raw.outputImage().isNull());

    // Text named .jpg is refused; a PNG named .jpg is read as what it is.
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    ASSERT_TRUE(writeAll(text, QByteArray("hello, this is not a picture\n")));
    // No type hint is given, so the content is checked and plain text is refused.
    EXPECT_FALSE(ImageSource::createWithPath(text));
    const QString png = dir.filePath(QStringLiteral("really-a-png.jpg"));
    ASSERT_TRUE(writeAll(png, encoded("public.png")));
    // The hint says JPEG but type() reports PNG, so the bytes decide the format over both hint and
    // extension.
    auto source = ImageSource::createWithPath(png, QStringLiteral("public.jpeg"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->type(), QStringLiteral("public.png"));
    EXPECT_FALSE(source->image().isNull());

    // A missing path and a directory both give a null source instead of an error later on.
    EXPECT_FALSE(ImageSource::createWithPath(dir.filePath(QStringLiteral("missing.tif"))));
    EXPECT_FALSE(ImageSource::createWithPath(dir.path())); // a folder
}

TEST(BadInput, HeadersClaimingHugeImagesAreRefusedBeforeAllocating) {
    // Radiance: 100000 x 100000 with no pixel data.
    EXPECT_FALSE(ImageSource::createWithData(
        QByteArray("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 200000 +X 200000\n")));
    // 10000 × 10000 is accepted at creation. Decoding then fails with a "short" error because no
    // pixel data follows the header.
    auto big =
        ImageSource::createWithData(QByteArray("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 10000 +X 10000\n"));
    ASSERT_TRUE(big); // a legal size, but the file cannot hold it
    QString error;
    EXPECT_TRUE(big->image(0, &error).isNull());
    EXPECT_TRUE(error.contains(QStringLiteral("short"))) << error.toStdString();
}

// A TIFF of one uncompressed or compressed strip whose header claims `width` x `height` RGB pixels,
// padded to `fileSize` bytes.
QByteArray claimingTiff(quint32 width, quint32 height, quint16 compression, int fileSize) {
    // The header's IFD offset of 8 places the directory right after the 8-byte header.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    // Appends a 12-byte entry in little-endian order with count 1. SHORT values (type 3) sit in
    // the low bytes of the 4-byte field, as little-endian layout needs.
    auto entry = [&tiff](quint16 tag, quint16 type, quint32 value) {
        const quint32 count = 1;
        for (quint16 v : {tag, type})
            tiff.append(char(v & 0xFF)).append(char(v >> 8));
        for (quint32 v : {count, value})
            for (int k = 0; k < 4; ++k)
                tiff.append(char((v >> (8 * k)) & 0xFF));
    };
    // 8 entries: 8 + 2 + 8 × 12 + 4 = 110 bytes before padding, so strip data at offset 200 never
    // overlaps the directory.
    tiff.append(char(8)).append(char(0));
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 8);
    entry(259, 3, compression);
    entry(262, 3, 2);
    entry(273, 4, 200);
    entry(277, 3, 3);
    // The strip runs from byte 200 to the end. For example, fileSize 1024 gives StripByteCounts
    // 824.
    entry(279, 4, quint32(fileSize - 200));
    // A next-IFD offset of zero ends the chain after one directory.
    tiff.append(QByteArray(4, '\0'));
    // fileSize must be at least 110, or the padding size would be negative. All cases use 1000 or
    // more.
    tiff.append(QByteArray(fileSize - tiff.size(), '\0'));
    return tiff;
}

TEST(BadInput, TiffHeadersClaimingMoreThanTheFileCanHoldAreRefused) {
    struct Case {
        const char* what;
        quint32 width, height;
        quint16 compression;
        int fileSize;
        bool refused;
    };
    // Uncompressed 20 × 17 × 3 = 1020 bytes exceeds a 1019-byte file, while 20 × 13 × 3 = 780 fits
    // in 1000. LZW at 3000000 bytes from 4096 is accepted but PackBits is refused, so the bound
    // depends on the compression.
    const Case cases[] = {
        {"uncompressed gigapixels in 1 KB", 16000, 16000, COMPRESSION_NONE, 1024, true},
        {"uncompressed, one byte more than the file", 20, 17, COMPRESSION_NONE, 1019, true},
        {"uncompressed, as large as the file allows", 20, 13, COMPRESSION_NONE, 1000, false},
        {"LZW gigapixels in 1 KB", 16000, 16000, COMPRESSION_LZW, 1024, true},
        {"deflate gigapixels in 1 KB", 16000, 16000, COMPRESSION_ADOBE_DEFLATE, 1024, true},
        {"LZW within the bound", 1000, 1000, COMPRESSION_LZW, 4096, false},
        {"PackBits beyond its bound", 1000, 1000, COMPRESSION_PACKBITS, 4096, true},
    };
    for (const Case& c : cases) {
        QString error;
        auto source = ImageSource::createWithData(claimingTiff(c.width, c.height, c.compression, c.fileSize), {}, &error);
        if (c.refused) {
            EXPECT_FALSE(source) << c.what;
            // The refusal must use this specific wording, not fail for some other reason.
            EXPECT_TRUE(error.contains(QStringLiteral("more than a file of"))) << c.what << ": " << error.toStdString();
        } else {
            // Accepted cases may still fail later, since their strips are zeros. They only must
            // not hit the size refusal.
            EXPECT_FALSE(error.contains(QStringLiteral("more than a file of"))) << c.what << ": " << error.toStdString();
        }
    }
}

// Decodes JPEG data: it must fail with a message starting with `error`, or (null) decode.
void expectJpegOutcome(const std::string& what, const QByteArray& data, const char* error) {
    SCOPED_TRACE(what);
    QString why;
    auto source = ImageSource::createWithData(data, {}, &why);
    // Damage here is expected to show at decode time, so the source itself must always be created.
    ASSERT_TRUE(source) << why.toStdString();
    const PixelData pixels = source->image(0, &why);
    if (error) {
        EXPECT_TRUE(pixels.isNull());
        // A prefix match, because the library appends details to its message.
        EXPECT_TRUE(why.startsWith(QLatin1String(error))) << why.toStdString();
    } else {
        EXPECT_FALSE(pixels.isNull()) << why.toStdString();
    }
}

// Damage that loses picture data fails the decode with the library's message; harmless oddities of
// real files stay warnings and the picture decodes.
TEST(BadInput, JpegDataLossFailsAndHarmlessWarningsDoNot) {
    const QByteArray whole = encoded("public.jpeg", 256, 192);
    // The last end marker and the first start-of-scan bound the compressed scan data.
    const qsizetype eoi = whole.lastIndexOf(QByteArray("\xFF\xD9", 2));
    ASSERT_GT(eoi, 0);
    const qsizetype sos = whole.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(sos, 0);
    // Overwrites count bytes from at with 0x5A, 0x5B, and so on, working on a copy of whole.
    auto changed = [&](qsizetype at, int count) {
        QByteArray data = whole;
        for (int i = 0; i < count; ++i)
            data[at + i] = char(0x5A ^ i);
        return data;
    };
    QByteArray garbageBeforeEnd = whole;
    garbageBeforeEnd.insert(eoi, QByteArray(30, '\x11'));
    QByteArray padded = whole + QByteArray(4096, '\0');
    QByteArray extraSegment = whole;
    // Inserted at offset 2, right after the two-byte start marker.
    extraSegment.insert(2, QByteArray::fromHex("ffeb000661626364")); // an APP11 segment nobody knows
    QByteArray strayBytesInHeader = whole;
    // Inserted right before the first start-of-scan marker.
    strayBytesInHeader.insert(sos, QByteArray(5, '\x00')); // padding between two header segments
    struct Case {
        const char* what;
        QByteArray data;
        const char* error; // null: decodes
    };
    const Case cases[] = {
        {"forty changed bytes in the scan", changed((sos + eoi) / 2, 40), "JPEG: Corrupt JPEG data"},
        {"garbage before the end marker", garbageBeforeEnd, "JPEG: Corrupt JPEG data: "},
        {"a missing end", whole.left(eoi - 200), "JPEG: Premature end of JPEG file"},
        {"zeros after the end marker", padded, nullptr},
        {"an unknown segment", extraSegment, nullptr},
        {"stray bytes between header segments", strayBytesInHeader, nullptr},
    };
    for (const Case& c : cases)
        expectJpegOutcome(c.what, c.data, c.error);
    // The camera files of the bundled sample decode too.
    for (const char* name : {"5.jpg", "7.jpg", "9.jpg"}) {
        QFile file(vorla::test::samplePath(QStringLiteral("kebun_samsung_note9/") + QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        expectJpegOutcome(file.fileName().toStdString(), file.readAll(), nullptr);
    }
}

TEST(BadInput, EveryPhotographOfTheSharedDataDecodes) {
    // Whatever warnings its camera's files raise.
    VORLA_SKIP_WITHOUT_SHARED_DATA(QString());
    QDirIterator photos(QStringLiteral(VORLA_SHARED_TESTDATA_DIR), {QStringLiteral("*.jpg"), QStringLiteral("*.JPG")},
                        QDir::Files, QDirIterator::Subdirectories);
    int count = 0;
    while (photos.hasNext()) {
        const QString path = photos.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        expectJpegOutcome(path.toStdString(), file.readAll(), nullptr);
        ++count;
    }
    // At least five photographs must be found, so an empty or wrong folder cannot pass with
    // nothing decoded.
    EXPECT_GE(count, 5);
}

} // namespace
