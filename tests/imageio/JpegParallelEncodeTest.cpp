// Large pictures are JPEG-encoded in bands of rows on several threads and the bands' streams joined.
// The joined stream must be byte for byte what one plain libjpeg encoder makes of the whole picture
// with the same settings (standard Huffman tables, a restart every MCU row), whatever the number of
// bands, the size and the headers; smaller pictures keep the single encoder with optimised tables.

#include "platform/imageio/JpegBandEncoder.h"
#include "platform/imageio/JpegCodec.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include "ImageIOTestSupport.h"
#include "JpegReferenceSupport.h"

using namespace vorla::imageio;
using vorla::imageio::test::texture;

namespace {

// Bytes that look like markers and segment lengths, and long enough to need several APP2 segments.
QByteArray fakeProfile(qsizetype size) {
    QByteArray icc(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        icc[i] = char(i % 7 == 0 ? 0xFF : (i % 5 == 0 ? 0xD0 + i % 8 : i % 251));
    return icc;
}

struct Settings {
    int quality = 90;
    QByteArray icc;
    double dpiX = 0;
    double dpiY = 0;
    bool optimize = false; // optimised Huffman tables
    bool restartEveryRow = true;
};

using vorla::imageio::test::ReferenceError;
using vorla::imageio::test::referenceExit;

struct EncoderReference {
    QByteArray data;
    QString error;
};

// One encoder on this thread, row by row. The library leaves by longjmp into this frame, so results
// live in *out and no local with a destructor is live across library calls.
void encodeReference(const PixelData& pixels, const Settings& settings, EncoderReference* out) {
    jpeg_compress_struct cinfo;
    ReferenceError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = referenceExit;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_create_compress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        out->error = QStringLiteral("JPEG: ") + QString::fromLatin1(err.message);
        return;
    }
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(pixels.width);
    cinfo.image_height = JDIMENSION(pixels.height);
    cinfo.input_components = pixels.channels;
    cinfo.in_color_space = pixels.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, settings.quality, TRUE);
    cinfo.optimize_coding = settings.optimize ? TRUE : FALSE;
    cinfo.restart_in_rows = settings.restartEveryRow ? 1 : 0;
    if (settings.dpiX > 0) {
        cinfo.write_JFIF_header = TRUE;
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(settings.dpiX + 0.5);
        cinfo.Y_density = UINT16(settings.dpiY + 0.5);
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (!settings.icc.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(settings.icc.constData()),
                               unsigned(settings.icc.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.row(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out->data = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
}

EncoderReference referenceEncode(const PixelData& pixels, const Settings& settings) {
    EncoderReference out;
    encodeReference(pixels, settings, &out);
    return out;
}

// Equal bytes, reported by the first differing offset rather than by dumping megabytes.
void expectSameBytes(const QByteArray& actual, const QByteArray& expected) {
    ASSERT_FALSE(expected.isEmpty());
    qsizetype at = 0;
    const qsizetype common = std::min(actual.size(), expected.size());
    while (at < common && actual[at] == expected[at])
        ++at;
    EXPECT_TRUE(at == common && actual.size() == expected.size())
        << "first difference at byte " << at << " of " << expected.size() << " (got " << actual.size()
        << " bytes)";
}

// Whether the stream's headers (up to the first SOS) hold a DRI segment.
bool hasRestartInterval(const QByteArray& data) {
    qsizetype at = 2;
    while (at + 4 <= data.size() && uchar(data[at]) == 0xFF) {
        const uchar marker = uchar(data[at + 1]);
        if (marker == 0xDD) return true;
        if (marker == 0xDA) return false;
        at += 2 + ((uchar(data[at + 2]) << 8) | uchar(data[at + 3]));
    }
    return false;
}

// Both streams decode to the same pixels, and those are close to the source (both wrong the same
// way would otherwise pass).
void expectSameDecodedPixels(const QByteArray& actual, const QByteArray& expected, const PixelData& source,
                             int quality) {
    const PixelData a = JpegCodec::decode(actual);
    const PixelData e = JpegCodec::decode(expected);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(e.isNull());
    ASSERT_EQ(a.width, source.width);
    ASSERT_EQ(a.height, source.height);
    ASSERT_EQ(a.channels, source.channels);
    const size_t rowBytes = size_t(source.width) * source.channels;
    double sum = 0;
    for (int y = 0; y < source.height; ++y) {
        ASSERT_EQ(std::memcmp(a.row(y), e.row(y), rowBytes), 0) << "row " << y << " differs";
        for (size_t i = 0; i < rowBytes; ++i)
            sum += std::abs(int(a.row(y)[i]) - int(source.row(y)[i]));
    }
    // The stripes and noise lose some detail to chroma subsampling (a mean error near 10 at quality 90);
    // pixels from the wrong place or garbage are off by several times that.
    if (quality >= 75) {
        EXPECT_LT(sum / (double(rowBytes) * source.height), 14.0);
    }
}

constexpr int kThroughCodec = -1; // the band count of cases that go through JpegCodec::encode

struct Case {
    const char* name;
    int width;
    int height;
    int channels;
    int bands; // for JpegBandEncoder::encode (0 = this machine's count), or kThroughCodec
    int quality;
    qsizetype iccSize; // 0 = no profile
    double dpiX;
    double dpiY;
};

const Case kCases[] = {
    {"colour, height not a multiple of 16, 3 bands", 1000, 700, 3, 3, 90, 0, 0, 0},
    {"colour, odd size, 8 bands, profile and density", 1001, 999, 3, 8, 85, 3144, 300, 300},
    {"grey, odd size, 5 bands, density", 777, 555, 1, 5, 90, 0, 72, 96},
    {"grey, 2 bands, profile", 640, 480, 1, 2, 75, 560, 0, 0},
    {"colour, tall and narrow, 7 bands", 40, 2003, 3, 7, 90, 0, 0, 0},
    {"colour, wide and short, more bands than MCU rows", 3001, 40, 3, 8, 90, 0, 150, 150},
    {"grey, more bands than MCU rows", 5, 17, 1, 8, 90, 0, 0, 0},
    {"grey, one band per MCU row", 64, 64, 1, 8, 80, 0, 0, 0},
    {"colour, a single row", 300, 1, 3, 4, 90, 0, 0, 0},
    {"colour, one MCU row and one more row", 333, 17, 3, 2, 90, 0, 0, 0},
    {"colour, quality 100, profile in several segments", 517, 389, 3, 4, 100, 150000, 0, 0},
    {"colour, quality 5", 600, 401, 3, 6, 5, 0, 0, 0},
    {"colour, this machine's band count", 1200, 1100, 3, 0, 90, 0, 0, 0},
    {"codec: colour, profile and density", 2400, 1800, 3, kThroughCodec, 92, 3144, 240, 240},
    {"codec: grey, odd size", 2101, 2003, 1, kThroughCodec, 88, 0, 0, 0},
    {"codec: colour, widest allowed, fewer MCU rows than threads", 65500, 65, 3, kThroughCodec, 90, 0, 0, 0},
};

TEST(JpegParallelEncode, BandsJoinToWhatOneEncoderMakes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const PixelData pixels = texture(c.width, c.height, c.channels);
        Settings settings;
        settings.quality = c.quality;
        settings.icc = c.iccSize > 0 ? fakeProfile(c.iccSize) : QByteArray();
        settings.dpiX = c.dpiX;
        settings.dpiY = c.dpiY;
        const EncoderReference reference = referenceEncode(pixels, settings);
        ASSERT_TRUE(reference.error.isEmpty()) << qPrintable(reference.error);
        ASSERT_TRUE(hasRestartInterval(reference.data));
        QString error;
        const QByteArray data =
            c.bands == kThroughCodec
                ? JpegCodec::encode(pixels, c.quality, settings.icc, c.dpiX, c.dpiY, &error)
                : JpegBandEncoder::encode(pixels, c.quality, settings.icc, c.dpiX, c.dpiY, c.bands, &error);
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        expectSameBytes(data, reference.data);
        expectSameDecodedPixels(data, reference.data, pixels, c.quality);
        if (c.iccSize > 0) {
            ImageInfo info;
            ASSERT_TRUE(JpegCodec::readInfo(data, info));
            EXPECT_EQ(info.iccProfile, settings.icc);
        }
    }
}

TEST(JpegParallelEncode, ConcurrentEncodesGiveTheSameBytes) {
    const PixelData pixels = texture(2400, 1800, 3);
    const EncoderReference reference = referenceEncode(pixels, Settings{});
    std::vector<QByteArray> results(3);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = JpegCodec::encode(pixels, 90, {}, 0, 0); });
    for (auto& t : threads)
        t.join();
    for (const QByteArray& data : results)
        expectSameBytes(data, reference.data);
}

// Below the size at which banding starts, the encode is the single encoder with optimised tables and
// no restart markers, as before.
TEST(JpegParallelEncode, SmallPicturesKeepTheOptimisedSingleEncoder) {
    struct Small {
        const char* name;
        int width, height, channels;
        qsizetype iccSize;
        double dpi;
    };
    const Small smalls[] = {
        {"colour, profile and density", 1000, 800, 3, 3144, 300},
        {"grey, just under the banding size", 2048, 2047, 1, 0, 0},
    };
    for (const Small& s : smalls) {
        SCOPED_TRACE(s.name);
        const PixelData pixels = texture(s.width, s.height, s.channels);
        Settings settings;
        settings.icc = s.iccSize > 0 ? fakeProfile(s.iccSize) : QByteArray();
        settings.dpiX = settings.dpiY = s.dpi;
        settings.optimize = true;
        settings.restartEveryRow = false;
        const EncoderReference reference = referenceEncode(pixels, settings);
        const QByteArray data = JpegCodec::encode(pixels, 90, settings.icc, s.dpi, s.dpi);
        expectSameBytes(data, reference.data);
        EXPECT_FALSE(hasRestartInterval(data));
    }
}

// A failing encode answers nothing but the encoder's message. A picture taller than the format allows
// must fail as it does in one encoder, not be split into bands that each fit and joined under a
// frame height that cannot hold it.
TEST(JpegParallelEncode, FailuresGiveTheEncodersMessageAndNoOutput) {
    struct Failure {
        const char* name;
        int width, height;
        int bands; // kThroughCodec or a band count
    };
    const Failure failures[] = {
        {"every band too wide", 70000, 64, 4},
        {"too tall, through the codec", 64, 70000, kThroughCodec},
        {"too tall, in bands", 64, 70000, 8},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        const PixelData pixels = texture(f.width, f.height, 1);
        const EncoderReference reference = referenceEncode(pixels, Settings{});
        ASSERT_TRUE(reference.data.isEmpty());
        ASSERT_FALSE(reference.error.isEmpty());
        QString error;
        const QByteArray data = f.bands == kThroughCodec
                                    ? JpegCodec::encode(pixels, 90, {}, 0, 0, &error)
                                    : JpegBandEncoder::encode(pixels, 90, {}, 0, 0, f.bands, &error);
        EXPECT_TRUE(data.isEmpty());
        EXPECT_EQ(error, reference.error);
    }
    QString error;
    const PixelData deep = PixelData::allocate(64, 64, 3, SampleType::UInt16);
    EXPECT_TRUE(JpegBandEncoder::encode(deep, 90, {}, 0, 0, 2, &error).isEmpty());
    EXPECT_TRUE(error.startsWith(QStringLiteral("JPEG: "))) << qPrintable(error);
}

} // namespace
