// The camera-response collector: frames, brightness-transfer functions and the dump file.

#include "QVCameraResponseCalculator.h"
#include "QVImageAdapter.h"

#include "platform/core/Exception.h"
#include "platform/core/FileUtilities.h"
#include "platform/imageio/PixelBuffer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>
#include <unistd.h>

using namespace vorla;

namespace {

// A w x h 8-bit A, R, G, B image of one colour.
QVImageAdapterRef argbFrame(uint64_t w, uint64_t h, uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    // The loop writes pixel i at byte 4*i across all w*h pixels, so it treats the allocated data
    // as one run of rows with no padding between them.
    auto image = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(w, h, 0, 8, 4, kQVImageFormat_32ARGB);
    auto* p = static_cast<uint8_t*>(image->imageData());
    for (uint64_t i = 0; i < w * h; ++i) {
        p[4 * i] = a;
        p[4 * i + 1] = r;
        p[4 * i + 2] = g;
        p[4 * i + 3] = b;
    }
    return image;
}

// Builds a two-plane 4:2:0 buffer: plane 0 holds one luma byte per pixel and plane 1 holds
// interleaved Cb, Cr pairs. Rows are stepped by bytesPerRowOfPlane, so any row padding is skipped
// and left as it was.
PixelBuffer yuvFrame(int w, int h, uint8_t luma, uint8_t cb, uint8_t cr) {
    PixelBuffer buffer = PixelBuffer::create(w, h, PixelBuffer::Format420f);
    // Only widthOfPlane bytes of each luma row are set, not the whole bytesPerRow stride.
    for (int y = 0; y < buffer.heightOfPlane(0); ++y)
        std::memset(buffer.baseAddressOfPlane(0) + size_t(y) * buffer.bytesPerRowOfPlane(0), luma,
                    size_t(buffer.widthOfPlane(0)));
    for (int y = 0; y < buffer.heightOfPlane(1); ++y) {
        uint8_t* row = buffer.baseAddressOfPlane(1) + size_t(y) * buffer.bytesPerRowOfPlane(1);
        // Each chroma sample takes two bytes, so x counts pairs and writes to bytes 2*x and 2*x+1.
        for (int x = 0; x < buffer.widthOfPlane(1); ++x) {
            row[2 * x] = cb;
            row[2 * x + 1] = cr;
        }
    }
    return buffer;
}

QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The lines of the dump that start with "name =".
int countLines(const QString& text, const QString& name) {
    // The (^|\n) anchor counts a name only at the start of a line, so "hist0" does not also match
    // inside "chist0 = ". Escaping keeps any regex characters in the name literal.
    return int(text.count(QRegularExpression(QStringLiteral("(^|\n)") + QRegularExpression::escape(name) +
                                             QStringLiteral(" = "))));
}

} // namespace

// One frame fills histograms, cumulated histograms and exposure values. Transfer functions relate
// two frames, so they stay empty until the second frame is added.
TEST(CameraResponse, FramesFillTheFiveLists) {
    auto collector = QVCameraResponseCalculator::cameraResponseCalculator();
    collector->_addResizedRGBAImage(*argbFrame(8, 4, 255, 10, 20, 30), -1.0);
    EXPECT_EQ(collector->histograms().size(), 1);
    EXPECT_EQ(collector->chistograms().size(), 1);
    EXPECT_EQ(collector->btfunctions().size(), 0);
    EXPECT_EQ(collector->ibtfunctions().size(), 0);
    EXPECT_EQ(collector->exposureValues(), QList<double>{-1.0});
    // Components in the image's byte order: A, R, G, B.
    const auto& h = *collector->histograms().first();
    // All 32 pixels share one colour, so after normalising, each component's weight sits in a
    // single one of the 256 byte-value samples.
    EXPECT_EQ(h.sampleCount(), 256u);
    EXPECT_FLOAT_EQ(h.sample(255, 0), 1.0f);
    EXPECT_FLOAT_EQ(h.sample(10, 1), 1.0f);
    EXPECT_FLOAT_EQ(h.sample(30, 3), 1.0f);
    // The cumulated histogram has one more sample than the histogram (257 against 256). This
    // matches integralFunction, which turns 3 samples into 4 that start at 0.
    EXPECT_EQ(collector->chistograms().first()->sampleCount(), 257u);

    collector->_addResizedRGBAImage(*argbFrame(8, 4, 255, 10, 20, 30), 0.0);
    ASSERT_EQ(collector->btfunctions().size(), 1);
    ASSERT_EQ(collector->ibtfunctions().size(), 1);
    // Identical frames: the transfer functions are the identity where the cumulated histogram rises.
    const auto& bt = *collector->btfunctions().first();
    EXPECT_EQ(bt.sampleCount(), 257u);
    // Identical frames map an input of 0.5 on component 1 back to 0.5, within 1e-5.
    EXPECT_NEAR(bt.evaluateAtAbscissa(0.5f, uint64_t(1)), 0.5f, 1e-5f);

    // reset empties all five lists together, exposure values included.
    collector->reset();
    EXPECT_TRUE(collector->histograms().isEmpty());
    EXPECT_TRUE(collector->chistograms().isEmpty());
    EXPECT_TRUE(collector->btfunctions().isEmpty());
    EXPECT_TRUE(collector->ibtfunctions().isEmpty());
    EXPECT_TRUE(collector->exposureValues().isEmpty());
}

TEST(CameraResponse, DumpTextFormat) {
    QVCameraResponseCalculator collector;
    collector._addResizedRGBAImage(*argbFrame(4, 4, 255, 0, 128, 255), 0.0);
    const QString one = collector.dumpText();
    EXPECT_TRUE(one.startsWith(QStringLiteral("ev0 = 0.000000; \nhist0 = [0.000000 ")));
    EXPECT_EQ(countLines(one, QStringLiteral("hist0")), 1);
    EXPECT_EQ(countLines(one, QStringLiteral("chist0")), 1);
    EXPECT_EQ(one.count(QStringLiteral("% =======================================")), 1);
    EXPECT_TRUE(one.endsWith(QStringLiteral("\n% ======================================= \n\n")));
    // A single frame gives no "dev" line, because exposure differences need a pair.
    EXPECT_FALSE(one.contains(QStringLiteral("dev")));
    // One row per sample, four values each.
    const QString chist = one.section(QStringLiteral("chist0 = "), 1).section(QStringLiteral("; \n"), 0, 0);
    // 257 semicolons means one row terminator for each sample of the cumulated histogram. The rows
    // rise from all zeros to all ones.
    EXPECT_EQ(chist.count(QLatin1Char(';')), 257);
    EXPECT_TRUE(chist.startsWith(QStringLiteral("[0.000000 0.000000 0.000000 0.000000 ;")));
    EXPECT_TRUE(chist.endsWith(QStringLiteral("1.000000 1.000000 1.000000 1.000000 ;]")));

    collector._addResizedRGBAImage(*argbFrame(4, 4, 255, 0, 200, 255), 1.0);
    const QString two = collector.dumpText();
    // A second frame appends to the dump; the one-frame text remains an exact prefix.
    EXPECT_TRUE(two.startsWith(one));
    EXPECT_TRUE(two.contains(QStringLiteral("\nev1 = 1.000000; \n")));
    // The value 1.000000 matches the exposure difference ev1 - ev0 = 1.0 - 0.0.
    EXPECT_TRUE(two.contains(QStringLiteral("\ndev0_1 = 1.000000; \n")));
    EXPECT_EQ(countLines(two, QStringLiteral("brt0_1")), 1);
    EXPECT_EQ(countLines(two, QStringLiteral("brt1_0")), 1);
    EXPECT_LT(two.indexOf(QStringLiteral("brt0_1")), two.indexOf(QStringLiteral("brt1_0")));
    EXPECT_EQ(two.count(QStringLiteral("% =======================================")), 2);
    // brt0_1 carries the first forward transfer function's description, and brt1_0 the first
    // inverse one's.
    EXPECT_TRUE(two.contains(QStringLiteral("brt0_1 = ") + collector.btfunctions()[0]->description()));
    EXPECT_TRUE(two.contains(QStringLiteral("brt1_0 = ") + collector.ibtfunctions()[0]->description()));
}

TEST(CameraResponse, DumpsAreNumberedFilesInThePrivateFolder) {
    QVCameraResponseCalculator collector;
    collector._addResizedRGBAImage(*argbFrame(4, 4, 255, 1, 2, 3), 0.5);
    double coefficients[3] = {4, 5, 6};
    const QString first = collector.computeResponseAsPolynomialOfDegree(2, coefficients);
    ASSERT_FALSE(first.isEmpty());
    const QString folder = files::privateTemporaryDirectory();
    EXPECT_EQ(QFileInfo(first).absolutePath(), folder);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^device_(\\d+)\\.m$")).match(QFileInfo(first).fileName());
    ASSERT_TRUE(match.hasMatch()) << first.toStdString();
    // k is kept so that the later file names can be predicted as k+1 and k+2.
    const int k = match.captured(1).toInt();
    EXPECT_EQ(readAll(first), collector.dumpText());
    EXPECT_EQ(coefficients[0], 4); // nothing is fitted

    // The next dump has the next number, also after a reset; a link planted under its name is
    // replaced, not written through.
    const QString next = folder + QStringLiteral("/device_%1.m").arg(k + 1);
    // The process id in the name keeps test processes that run at the same time from sharing one
    // target file.
    QFile target(QDir::temp().filePath(QStringLiteral("qv_filters_link_target_%1").arg(getpid())));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("keep");
    target.close();
    // Clears any earlier file of that name so that QFile::link can create the link.
    QFile::remove(next);
    ASSERT_TRUE(QFile::link(target.fileName(), next));
    collector.reset();
    EXPECT_EQ(collector.computeResponseAsPolynomialOfDegree(2, coefficients), next);
    EXPECT_FALSE(QFileInfo(next).isSymLink());
    EXPECT_EQ(readAll(next), QString());
    // The link target still reads "keep", so the dump replaced the link rather than writing
    // through it.
    EXPECT_EQ(readAll(target.fileName()), QStringLiteral("keep"));

    // An old file of that name is replaced.
    const QString third = folder + QStringLiteral("/device_%1.m").arg(k + 2);
    QFile old(third);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    collector._addResizedRGBAImage(*argbFrame(4, 4, 255, 1, 2, 3), 2.0);
    EXPECT_EQ(collector.computeResponseAsPolynomialOfDegree(2, coefficients), third);
    // The third file holds the one frame added after the reset, not the frames from before it.
    EXPECT_EQ(readAll(third), collector.dumpText());
    for (const QString& f : {first, next, third, target.fileName()})
        QFile::remove(f);
}

// The refusals carry the failed condition as their reason. A 4:2:0 frame becomes a four-component
// histogram, with component 0 as alpha.
TEST(CameraResponse, PixelBufferFrames) {
    QVCameraResponseCalculator collector;
    try {
        collector.addPixelBuffer(nullptr, 0);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.reason(), QStringLiteral("pixelBuffer == ((void *)0)"));
    }
    const PixelBuffer packed = PixelBuffer::create(8, 8, PixelBuffer::FormatBGRA);
    try {
        collector.addPixelBuffer(&packed, 0);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), InvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("!CVPixelBufferIsPlanar(pixelBuffer)"));
    }
    // Too small to have a chroma plane of 2 x 2: dropped.
    const PixelBuffer tiny = yuvFrame(2, 2, 128, 128, 128);
    collector.addPixelBuffer(&tiny, 0);
    EXPECT_TRUE(collector.histograms().isEmpty());

    // A neutral full-range grey frame: opaque, R = G = B near the luma.
    const PixelBuffer grey = yuvFrame(64, 48, 100, 128, 128);
    collector.addPixelBuffer(&grey, 1.5);
    ASSERT_EQ(collector.histograms().size(), 1);
    const auto& h = *collector.histograms().first();
    // Alpha, in component 0, is 255 for every pixel.
    EXPECT_FLOAT_EQ(h.sample(255, 0), 1.0f);
    for (uint64_t j = 1; j < 4; ++j) {
        // Converting to RGB may round the grey to 99, 100 or 101, so the weight of those three
        // samples is summed.
        float near = 0;
        for (uint64_t i = 99; i <= 101; ++i)
            near += h.sample(i, j);
        EXPECT_FLOAT_EQ(near, 1.0f) << j;
    }
    EXPECT_EQ(collector.exposureValues(), QList<double>{1.5});
}
