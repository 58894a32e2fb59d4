// Large baseline JPEGs are decoded in bands of rows on several threads. The result must be exactly what
// one plain libjpeg decode gives, for every sampling layout, restart layout and size, and a damaged
// stream must fail (or succeed) exactly as that plain decode does, never crash or write out of bounds.
// The images are big enough to take the banded path on any machine with more than one core.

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

#include "JpegReferenceSupport.h"

using namespace vorla::imageio;

namespace {

struct Layout {
    const char* name;
    int width;
    int height;
    int components;      // 1 grey, 3 colour
    int lumaH, lumaV;    // sampling factors of the luma component (chroma is 1x1)
    int restartInterval; // in MCUs; 0 none
    int restartRows;     // in MCU rows; 0 none
    bool progressive;
    int scaleDenominator; // of the decode
    int quality;
};

// A textured picture: gradients, fine stripes and pseudo-random noise, so that every band of rows
// holds different data and compresses like a photograph rather than a flat field.
std::vector<uint8_t> texture(int w, int h, int channels) {
    std::vector<uint8_t> pixels(size_t(w) * h * channels);
    uint32_t state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                const int noise = int(state >> 27) - 16;
                const int stripes = ((x * (c + 3) + y * (5 - c)) / 7) % 2 ? 40 : 0;
                const int v = (x * 160 / w) + (y * 60 / h) + stripes + noise + c * 10;
                pixels[(size_t(y) * w + x) * channels + c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
    return pixels;
}

QByteArray encode(const Layout& layout) {
    const std::vector<uint8_t> pixels = texture(layout.width, layout.height, layout.components);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(layout.width);
    cinfo.image_height = JDIMENSION(layout.height);
    cinfo.input_components = layout.components;
    cinfo.in_color_space = layout.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, layout.quality, TRUE);
    if (layout.components == 3) {
        cinfo.comp_info[0].h_samp_factor = layout.lumaH;
        cinfo.comp_info[0].v_samp_factor = layout.lumaV;
        for (int c = 1; c < 3; ++c)
            cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.restart_interval = unsigned(layout.restartInterval);
    cinfo.restart_in_rows = layout.restartRows;
    if (layout.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = size_t(layout.width) * layout.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray data(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return data;
}

// The reference: one decompressor, one row at a time, on this thread; a stream that ends early is an
// error, other warnings are not (the codec's policy).
struct Reference {
    bool ok = false;
    QString message;
    int width = 0, height = 0, channels = 0;
    QByteArray pixels;
};

using vorla::imageio::test::ReferenceError;
using vorla::imageio::test::referenceExit;

// Set once the reference decode reads the scans: bytes that belong to no segment are lost data there.
thread_local bool referenceReadingScans = false;

// The warnings that mean picture data was lost end the decode; the others do not.
void referenceMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
        referenceExit(cinfo);
        break;
    case JWRN_EXTRANEOUS_DATA:
        if (referenceReadingScans) referenceExit(cinfo);
        break;
    default:
        break;
    }
}

// Fills *result. The library leaves by longjmp into this frame, so everything written after setjmp
// lives outside it (in *result), and no local with a destructor is live across library calls.
void decodeReference(const QByteArray& data, int scaleDenominator, Reference* result) {
    jpeg_decompress_struct cinfo;
    ReferenceError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = referenceExit;
    err.pub.emit_message = referenceMessage;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        result->ok = false;
        result->message = QString::fromLatin1(err.message);
        result->pixels = QByteArray();
        return;
    }
    referenceReadingScans = false;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 (unsigned long)data.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(scaleDenominator);
    referenceReadingScans = true;
    jpeg_start_decompress(&cinfo);
    result->width = int(cinfo.output_width);
    result->height = int(cinfo.output_height);
    result->channels = cinfo.output_components;
    result->pixels.resize(qsizetype(result->width) * result->height * result->channels);
    const qsizetype stride = qsizetype(result->width) * result->channels;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(result->pixels.data() + cinfo.output_scanline * stride);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    result->ok = true;
}

Reference referenceDecode(const QByteArray& data, int scaleDenominator) {
    Reference result;
    decodeReference(data, scaleDenominator, &result);
    return result;
}

// Row by row, so that a mismatch names the first differing row (which band went wrong).
void expectSamePixels(const PixelData& pixels, const Reference& reference, const char* what) {
    ASSERT_FALSE(pixels.isNull()) << what;
    ASSERT_EQ(pixels.width, reference.width) << what;
    ASSERT_EQ(pixels.height, reference.height) << what;
    ASSERT_EQ(pixels.channels, reference.channels) << what;
    ASSERT_EQ(pixels.sampleType, SampleType::UInt8) << what;
    const qsizetype stride = qsizetype(reference.width) * reference.channels;
    for (int y = 0; y < reference.height; ++y)
        ASSERT_EQ(std::memcmp(pixels.row(y), reference.pixels.constData() + y * stride, size_t(stride)), 0)
            << what << ": row " << y << " differs";
}

// Whatever the plain decode answers: the same pixels, or a null result with the same error text.
void expectSameAnswer(const QByteArray& data, int scaleDenominator, const char* what) {
    const Reference reference = referenceDecode(data, scaleDenominator);
    QString error;
    const PixelData pixels = JpegCodec::decode(data, scaleDenominator, &error);
    if (reference.ok) {
        expectSamePixels(pixels, reference, what);
    } else {
        EXPECT_TRUE(pixels.isNull()) << what;
        EXPECT_EQ(error, QStringLiteral("JPEG: ") + reference.message) << what;
    }
}

const Layout kLayouts[] = {
    {"4:2:0", 3000, 2000, 3, 2, 2, 0, 0, false, 1, 90},
    {"4:2:2", 3000, 2000, 3, 2, 1, 0, 0, false, 1, 90},
    {"4:4:4", 3000, 2000, 3, 1, 1, 0, 0, false, 1, 90},
    {"4:4:0", 3000, 2000, 3, 1, 2, 0, 0, false, 1, 90},
    {"grey", 3000, 2000, 1, 1, 1, 0, 0, false, 1, 90},
    {"4:2:0, restart every MCU row", 3000, 2000, 3, 2, 2, 0, 1, false, 1, 90},
    {"4:2:2, restart every 7 MCUs", 3000, 2000, 3, 2, 1, 7, 0, false, 1, 90},
    {"grey, restart every 5 MCUs", 3000, 2000, 1, 1, 1, 5, 0, false, 1, 75},
    {"4:2:0, odd size", 3001, 1999, 3, 2, 2, 0, 0, false, 1, 90},
    {"4:2:2, odd size, restarts", 2999, 2003, 3, 2, 1, 11, 0, false, 1, 60},
    {"4:4:4, odd size, low quality", 2405, 2011, 3, 1, 1, 0, 0, false, 1, 30},
    {"grey, odd size", 3003, 1997, 1, 1, 1, 0, 0, false, 1, 95},
    {"4:2:0, tall and narrow", 1000, 4500, 3, 2, 2, 0, 0, false, 1, 90},
    {"4:2:0, wide and short", 8000, 560, 3, 2, 2, 0, 0, false, 1, 90},
    {"4:2:0, decoded at half size", 4400, 4000, 3, 2, 2, 0, 0, false, 2, 90},
    {"4:2:0, progressive", 3000, 2000, 3, 2, 2, 0, 0, true, 1, 90},
};

TEST(JpegParallelDecode, EqualsAPlainDecodeForEveryLayout) {
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const QByteArray data = encode(layout);
        const Reference reference = referenceDecode(data, layout.scaleDenominator);
        ASSERT_TRUE(reference.ok) << qPrintable(reference.message);
        QString error;
        const PixelData pixels = JpegCodec::decode(data, layout.scaleDenominator, &error);
        EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
        expectSamePixels(pixels, reference, layout.name);
    }
}

TEST(JpegParallelDecode, ConcurrentDecodesDoNotInterfere) {
    const QByteArray data = encode(kLayouts[0]);
    const Reference reference = referenceDecode(data, 1);
    ASSERT_TRUE(reference.ok);
    std::vector<PixelData> results(3);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = JpegCodec::decode(data, 1); });
    for (auto& t : threads)
        t.join();
    for (const PixelData& pixels : results)
        expectSamePixels(pixels, reference, "concurrent decode");
}

// The stream cut short at points that fall in different bands (and just before the end marker, after
// all pixel data): a null result and the plain decode's error text, never a half-grey picture.
TEST(JpegParallelDecode, TruncatedStreamFailsCleanly) {
    for (const int layoutIndex : {0, 6}) {
        const Layout& layout = kLayouts[layoutIndex];
        SCOPED_TRACE(layout.name);
        const QByteArray whole = encode(layout);
        const qsizetype cuts[] = {whole.size() / 10, whole.size() * 6 / 10, whole.size() * 95 / 100,
                                  whole.size() - 2};
        for (const qsizetype cut : cuts) {
            SCOPED_TRACE(cut);
            const QByteArray data = whole.left(cut);
            QString error;
            const PixelData pixels = JpegCodec::decode(data, 1, &error);
            EXPECT_TRUE(pixels.isNull());
            EXPECT_TRUE(error.startsWith(QStringLiteral("JPEG: "))) << qPrintable(error);
            expectSameAnswer(data, 1, "truncated");
        }
    }
}

// Damage in the middle of the entropy-coded data: the decoder may recover (with wrong pixels) or
// fail; the banded decode must answer exactly what the plain decode answers.
TEST(JpegParallelDecode, CorruptEntropyDataAnswersAsAPlainDecode) {
    struct Damage {
        const char* name;
        double at;        // position as a fraction of the file
        QByteArray bytes; // written over the data there
    };
    QByteArray noise(257, Qt::Uninitialized);
    uint32_t state = 99;
    for (char& c : noise) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    const Damage damages[] = {
        {"random bytes", 0.5, noise},
        {"random bytes near the end", 0.93, noise.left(40)},
        {"zero run", 0.3, QByteArray(4000, '\0')},
        {"ones run", 0.7, QByteArray(4000, '\xff')},
        {"end marker", 0.45, QByteArray("\xff\xd9", 2)},
        {"out-of-order restart marker", 0.4, QByteArray("\xff\xd5", 2)},
        {"unknown marker", 0.6, QByteArray("\xff\xc8\x00\x10", 4)},
    };
    for (const int layoutIndex : {0, 6, 4}) {
        const Layout& layout = kLayouts[layoutIndex];
        SCOPED_TRACE(layout.name);
        const QByteArray whole = encode(layout);
        for (const Damage& damage : damages) {
            SCOPED_TRACE(damage.name);
            QByteArray data = whole;
            const qsizetype at = qsizetype(data.size() * damage.at);
            data.replace(at, damage.bytes.size(), damage.bytes);
            ASSERT_EQ(data.size(), whole.size());
            expectSameAnswer(data, 1, damage.name);
        }
    }
}

} // namespace
