// Bridges to Leptonica, OpenCV, bitmap images, pixel buffers and the image writers.
#include "AdapterTestSupport.h"

#include "QVImageAdapter+AppKit.h"
#include "QVImageAdapter+CoreGraphics.h"
#include "QVImageAdapter+CoreVideo.h"
#include "QVImageAdapter+Leptonica.h"
#include "QVImageAdapter+OpenCV.h"
#include "QVImageAdapter.h"
#include "QVPixImage.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/imageio/ImageSource.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <opencv2/core/core_c.h>

#include <cstring>

using vorla::test::byteAt;
using vorla::test::expectRaises;
using vorla::test::patternAdapter;

namespace {

const QString kInvalid = QStringLiteral("NSInvalidArgumentException");

// Copies the first byte of a 32-bit 1; the host is little-endian when that byte is 1.
bool littleEndianHost() {
    const std::uint32_t one = 1;
    std::uint8_t first = 0;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

TEST(QVImageAdapterLeptonica, EightBitRowsReverseBytesInsideWordsAndRoundTrip) {
    // A bytes-per-row of 0 gives the tightest row, as the mask below shows (20 one-bit pixels take
    // 3 bytes); the pixels get values 1 to 20, so row 1 holds 11 to 20.
    auto a = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(10, 2, 0, 8, 1, kQVImageFormat_8LUM);
    auto* p = static_cast<std::uint8_t*>(a->imageData());
    for (int i = 0; i < 20; ++i)
        p[i] = std::uint8_t(i + 1);
    auto pixImage = getPixImage(*a);
    Pix* pix = pixImage->pix();
    ASSERT_EQ(pixGetDepth(pix), 8);
    // Ten 8-bit pixels need 10 bytes, which rounds up to three 32-bit words (12 bytes).
    ASSERT_EQ(pixGetWpl(pix), 3);
    EXPECT_EQ(pixGetXRes(pix), 150);
    // Leptonica's own reading gives the pixels in order.
    for (int x = 0; x < 10; ++x) {
        // pixGetPixel reads pixels in logical order whatever the memory layout, so row 1 gives 11
        // to 20.
        l_uint32 v = 0;
        pixGetPixel(pix, x, 1, &v);
        EXPECT_EQ(v, l_uint32(11 + x));
    }
    // Leptonica puts the leftmost pixel of each word in its most significant byte, which a
    // little-endian host stores last, so raw bytes are checked only on such hosts.
    if (littleEndianHost()) {
        // Memory of row 0: words (3, 2, 1, 0), (7, 6, 5, 4), then bytes 8 and 9 in word bytes 3 and 2.
        const auto* row = reinterpret_cast<const std::uint8_t*>(pixGetData(pix));
        // Pixels 1 to 4 appear as 4,3,2,1 and pixels 5 to 8 as 8,7,6,5; pixels 9 and 10 fill the
        // high bytes of the third word, and the low bytes hold zero padding.
        const int expected[12] = {4, 3, 2, 1, 8, 7, 6, 5, 0, 0, 10, 9};
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(row[i], expected[i]) << i;
    }
    // The destination has 12-byte rows, so each row carries two bytes of padding.
    auto back = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(10, 2, 12, 8, 1, kQVImageFormat_8LUM);
    // Filling with 0xCC first shows which bytes readFromPix leaves untouched.
    std::memset(back->imageData(), 0xCC, 24);
    ASSERT_TRUE(readFromPix(*back, pix));
    for (std::uint64_t y = 0; y < 2; ++y)
        for (std::uint64_t x = 0; x < 10; ++x)
            EXPECT_EQ(byteAt(*back, y, x), byteAt(*a, y, x));
    EXPECT_EQ(byteAt(*back, 0, 10), 0xCC); // row padding stays
}

TEST(QVImageAdapterLeptonica, OneBitMasksMoveWholeBytes) {
    // Pixels are set at (0,0), (9,0) and (19,1) of a 20x2 one-bit Pix.
    Pix* pix = pixCreate(20, 2, 1);
    pixSetPixel(pix, 0, 0, 1);
    pixSetPixel(pix, 9, 0, 1);
    pixSetPixel(pix, 19, 1, 1);
    auto owner = QVPixImage::pixImageWithPIX(pix);
    auto mask = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(20, 2, 0, 1, 1, kQVImageFormat_1MASK);
    ASSERT_EQ(mask->bytesPerRow(), 3u);
    ASSERT_TRUE(readFromPix(*mask, pix));
    // The first pixel of each byte sits in its highest bit: pixel 9 is the second of byte 1
    // (0x40), and pixel 19 is the fourth of byte 2 (0x10).
    EXPECT_EQ(byteAt(*mask, 0, 0), 0x80); // the first pixel in the highest bit
    EXPECT_EQ(byteAt(*mask, 0, 1), 0x40);
    EXPECT_EQ(byteAt(*mask, 1, 2), 0x10);
    const vorla::BitmapImage image = createImageMaskWithPix(pix);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.isMask());
    // The mask image uses 4-byte rows, while the adapter packed the same 20 pixels into 3.
    EXPECT_EQ(image.bytesPerRow(), 4);
    EXPECT_EQ(image.constScanLine(0)[0], 0x80);
}

TEST(QVImageAdapterLeptonica, UnsupportedLayoutsRaise) {
    // The log capture collects adapter messages, so the refusal can be checked for its message
    // with the component count, row bytes and bits per component.
    vorla::test::AdapterLogCapture log;
    auto rgba = patternAdapter(4, 2, 4, 20, kQVImageFormat_32RGBA);
    expectRaises([&] { getPixImage(*rgba); }, kInvalid, QStringLiteral("1"));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Cannot create Pix (nc=4 bpr=20 bpc=8)")))
        << log.messages().join('|').toStdString();

    Pix* pix = pixCreate(4, 2, 8);
    auto owner = QVPixImage::pixImageWithPIX(pix);
    // A width that differs from the Pix (5 against 4), a null Pix, and a one-bit adapter read from
    // an 8-bit Pix are each refused.
    auto wrongSize = patternAdapter(5, 2, 1, 0, kQVImageFormat_8LUM);
    expectRaises([&] { readFromPix(*wrongSize, pix); }, kInvalid, QStringLiteral("1"));
    expectRaises([&] { readFromPix(*wrongSize, nullptr); }, kInvalid, QStringLiteral("1"));
    auto mask = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(4, 2, 0, 1, 1, kQVImageFormat_1MASK);
    expectRaises([&] { readFromPix(*mask, pix); }, kInvalid, QStringLiteral("1"));
    expectRaises([] { QVPixImage::pixImageWithPIX(nullptr); }, kInvalid, QStringLiteral("pix == NULL"));
    expectRaises([] { createImageWithPix(nullptr); }, kInvalid,
                 QStringLiteral("pix == NULL || (pix->d != 8)"));
    // createImageMaskWithPix takes only depths 1 and 8, so a 32-bit Pix is refused;
    // createImageWithPix accepts the 8-bit Pix and yields 8 bits per pixel.
    Pix* deep = pixCreate(2, 2, 32);
    auto deepOwner = QVPixImage::pixImageWithPIX(deep);
    expectRaises([&] { createImageMaskWithPix(deep); }, kInvalid,
                 QStringLiteral("pix == NULL || (pix->d != 1 && pix->d != 8)"));
    const vorla::BitmapImage grayImage = createImageWithPix(pix);
    ASSERT_FALSE(grayImage.isNull());
    EXPECT_EQ(grayImage.bitsPerPixel(), 8);
}

TEST(QVImageAdapterOpenCV, MatricesWithExplicitStep) {
    // Each byte of the 6x10 three-channel matrix holds y*30+x, and each row is 30 bytes.
    cv::Mat big(6, 10, CV_8UC3);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 30; ++x)
            big.ptr<std::uint8_t>(y)[x] = std::uint8_t(y * 30 + x);
    // The ROI keeps its parent's 30-byte step, so the adapter's bytesPerRow must be 30 rather than
    // 4*3=12; byte (1,0) lies in parent row 2 at byte 2*3=6, so it holds 66.
    const cv::Mat roi = big(cv::Rect(2, 1, 4, 3)); // step 30, not 12
    auto a = imageAdapterWithCVMat(&roi, kQVImageFormat_24RGB);
    EXPECT_EQ(a->width(), 4u);
    EXPECT_EQ(a->height(), 3u);
    EXPECT_EQ(a->bytesPerRow(), 30u);
    EXPECT_EQ(a->bitsPerComponent(), 8u);
    EXPECT_EQ(a->componentsPerPixel(), 3u);
    EXPECT_EQ(byteAt(*a, 1, 0), std::uint8_t(2 * 30 + 6));
    const cv::Mat floats(2, 3, CV_32FC1);
    EXPECT_EQ(imageAdapterWithCVMat(&floats, kQVImageFormat_32FLUM)->bitsPerComponent(), 32u);
    expectRaises([] { imageAdapterWithCVMat(nullptr, kQVImageFormat_8LUM); }, kInvalid,
                 QStringLiteral("mat == __null"));

    // The pattern adapter has padded 8-byte rows, and the matrix must reuse that step rather than
    // 5.
    auto padded = patternAdapter(5, 3, 1, 8, kQVImageFormat_8LUM);
    const cv::Mat m = qv_cvMat(*padded);
    EXPECT_EQ(m.step[0], 8u);
    EXPECT_EQ(m.at<std::uint8_t>(2, 4), byteAt(*padded, 2, 4));
}

TEST(QVImageAdapterOpenCV, IplImageHeaders) {
    // 64 bytes are used as four rows of 16 bytes; cvSetData sets the 16-byte step that the adapter
    // reports as bytesPerRow.
    std::uint8_t storage[64] = {};
    IplImage header;
    cvInitImageHeader(&header, cvSize(4, 4), IPL_DEPTH_8S, 1, IPL_ORIGIN_TL, 4);
    cvSetData(&header, storage, 16);
    auto a = imageAdapterWithIplImage(&header, kQVImageFormat_8LUM);
    EXPECT_EQ(a->bitsPerComponent(), 8u);
    EXPECT_EQ(a->bytesPerRow(), 16u);
    expectRaises([] { imageAdapterWithIplImage(nullptr, kQVImageFormat_8LUM); }, kInvalid,
                 QStringLiteral("im == ((void*)0)"));
    IplImage empty = header;
    empty.imageData = nullptr;
    expectRaises([&] { imageAdapterWithIplImage(&empty, kQVImageFormat_8LUM); }, kInvalid,
                 QStringLiteral("im->imageData == ((void*)0)"));
    IplImage odd = header;
    // A depth of 12 matches none of 8, 16 or 32 bits.
    odd.depth = 12;
    expectRaises([&] { imageAdapterWithIplImage(&odd, kQVImageFormat_8LUM); }, kInvalid,
                 QStringLiteral("bpc != 8 && bpc != 16 && bpc != 32"));

    struct Case {
        std::uint64_t bpc, cpp;
        int depth, channels;
    } accepted[] = {
        {8, 1, IPL_DEPTH_8U, 1}, {8, 2, IPL_DEPTH_8U, 2}, {8, 4, IPL_DEPTH_8U, 4}, {32, 1, IPL_DEPTH_32F, 1}};
    // For each accepted layout, the shared header keeps the adapter's 64-byte step and points at
    // the adapter's own bytes instead of a copy.
    for (const auto& c : accepted) {
        auto src = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(5, 3, 64, c.bpc, c.cpp,
                                                                         kQVImageFormat_Unknown);
        IplImage shared;
        ASSERT_TRUE(getSharedIplImage(*src, &shared));
        EXPECT_EQ(shared.depth, c.depth);
        EXPECT_EQ(shared.nChannels, c.channels);
        EXPECT_EQ(shared.widthStep, 64);
        EXPECT_EQ(shared.imageData, static_cast<char*>(src->imageData()));
    }
    vorla::test::AdapterLogCapture log(true);
    // Three 8-bit channels are not among the accepted layouts, so the call raises and logs the
    // layout it was given.
    auto rgb = patternAdapter(5, 3, 3, 0, kQVImageFormat_24RGB);
    IplImage shared;
    expectRaises([&] { getSharedIplImage(*rgb, &shared); }, kInvalid, QStringLiteral("1"));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("nc=3 bpr=15 bpc=8")))
        << log.messages().join('|').toStdString();
    expectRaises([&] { getSharedIplImage(*rgb, nullptr); }, kInvalid, QStringLiteral("res == nil"));

    auto target = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(4, 4, 0, 8, 1, kQVImageFormat_8LUM);
    // Since storage byte i holds i, target pixel (3,3) must read 3*16+3 = 51, showing that the
    // header's 16-byte step is followed while target rows are 4 bytes.
    for (int i = 0; i < 64; ++i)
        storage[i] = std::uint8_t(i);
    ASSERT_TRUE(readFromIplImage(*target, &header));
    EXPECT_EQ(byteAt(*target, 3, 3), 3 * 16 + 3);
}

TEST(QVImageAdapterBitmaps, SharedImagesFollowTheBytesAndKeepThemAlive) {
    auto a = patternAdapter(4, 2, 1, 0, kQVImageFormat_8LUM);
    // With the shared-data option, the image reads the adapter's bytes directly, so a later write
    // shows in it; the plain call makes an image that does not see that write.
    vorla::BitmapImage shared = createCGImageWithOptions(*a, {{kQVImageAdapterSharedDataKey, true}});
    vorla::BitmapImage copied = createCGImage(*a);
    ASSERT_FALSE(shared.isNull());
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(*shared.colorSpace(), *vorla::ColorSpace::genericGray());
    static_cast<std::uint8_t*>(a->imageData())[1] = 0xEE;
    EXPECT_EQ(shared.constScanLine(0)[1], 0xEE);
    EXPECT_NE(copied.constScanLine(0)[1], 0xEE);
    // After the test drops its own reference, the adapter stays alive through the shared image,
    // whose row 1 still reads the pattern value 16+3.
    std::weak_ptr<QVImageAdapter> weak = a;
    a.reset();
    EXPECT_FALSE(weak.expired()); // the image holds the adapter
    EXPECT_EQ(shared.constScanLine(1)[3], 16 + 3);
}

TEST(QVImageAdapterBitmaps, ChannelOrdersAndChromaPreview) {
    // Each format stores red 200, green 100 and blue 50 in its own byte order, and pixel() must
    // give them back as red, green, blue in the range 0 to 1, within about half a step.
    struct Case {
        QVImageFormat format;
        std::array<std::uint8_t, 4> bytes;
    } cases[] = {
        {kQVImageFormat_32RGBA, {200, 100, 50, 255}},
        {kQVImageFormat_32BGRA, {50, 100, 200, 255}},
        {kQVImageFormat_32ARGB, {255, 200, 100, 50}},
    };
    for (const auto& c : cases) {
        auto a = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(1, 1, 0, 8, 4, c.format);
        std::memcpy(a->imageData(), c.bytes.data(), 4);
        const vorla::BitmapImage image = createCGImage(*a);
        ASSERT_FALSE(image.isNull()) << c.format;
        const auto px = image.pixel(0, 0);
        EXPECT_NEAR(px[0] * 255, 200, 0.6) << c.format;
        EXPECT_NEAR(px[1] * 255, 100, 0.6) << c.format;
        EXPECT_NEAR(px[2] * 255, 50, 0.6) << c.format;
    }
    // A two-channel 16BR pixel maps its first byte to the first component and its second byte to
    // the second, with the third component 0 and alpha 1.
    auto br = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(1, 1, 0, 8, 2, kQVImageFormat_16BR);
    static_cast<std::uint8_t*>(br->imageData())[0] = 100;
    static_cast<std::uint8_t*>(br->imageData())[1] = 150;
    const auto px = createCGImage(*br).pixel(0, 0);
    EXPECT_NEAR(px[0] * 255, 100, 0.6);
    EXPECT_NEAR(px[1] * 255, 150, 0.6);
    EXPECT_EQ(px[2], 0.0f);
    EXPECT_EQ(px[3], 1.0f);
    auto f = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(1, 1, 0, 32, 1, kQVImageFormat_32FLUM);
    expectRaises([&] { createCGImage(*f); }, QStringLiteral("Not implemented"), QStringLiteral("1"));
}

TEST(QVImageAdapterBitmaps, ContextsAndRepresentations) {
    // A 5x3 8-bit gray context without alpha maps to 8LUM and shares the context's data pointer
    // and row stride.
    auto context = vorla::BitmapContext::create(5, 3, 8, 0, vorla::ColorSpace::genericGray(),
                                                vorla::BitmapInfo(vorla::AlphaInfo::None));
    ASSERT_TRUE(context);
    auto a = imageAdapterWithBitmapContext(*context);
    EXPECT_EQ(a->format(), kQVImageFormat_8LUM);
    EXPECT_EQ(a->imageData(), context->data());
    EXPECT_EQ(a->bytesPerRow(), std::uint64_t(context->bytesPerRow()));

    // A three-sample RGB representation without alpha maps to 24RGB, while a two-sample white
    // representation with alpha is refused.
    auto rep = vorla::BitmapImageRep::create(3, 2, 8, 3, false, false,
                                             vorla::BitmapImageRep::ColorSpaceName::DeviceRGB);
    ASSERT_TRUE(rep);
    auto r = imageAdapterWithBitmapImageRep(*rep);
    EXPECT_EQ(r->format(), kQVImageFormat_24RGB);
    EXPECT_EQ(r->colorspace(), rep->colorSpace());
    auto two = vorla::BitmapImageRep::create(3, 2, 8, 2, true, false,
                                             vorla::BitmapImageRep::ColorSpaceName::DeviceWhite);
    ASSERT_TRUE(two);
    expectRaises([&] { imageAdapterWithBitmapImageRep(*two); }, kInvalid, QStringLiteral("1"));
}

TEST(QVImageAdapterPixelBuffers, PlanesFormatsAndSharedBuffers) {
    using vorla::PixelBuffer;
    const PixelBuffer bgra = PixelBuffer::create(5, 4, PixelBuffer::FormatBGRA);
    auto a = imageAdapterWithPixelBuffer(bgra);
    EXPECT_EQ(a->format(), kQVImageFormat_32BGRA);
    EXPECT_EQ(a->bytesPerRow(), bgra.bytesPerRow());
    EXPECT_EQ(imageAdapterWithPixelBuffer(PixelBuffer::create(5, 4, PixelBuffer::FormatL00h))->format(),
              kQVImageFormat_16HLUM);
    // Plane 1 of the 5-wide 420v buffer maps to 16BR with width 3; a plane index of 2 raises
    // unsupported format, a planar buffer given no plane raises, and a non-planar buffer given
    // plane 0 raises too.
    const PixelBuffer yuv = PixelBuffer::create(5, 4, PixelBuffer::Format420v);
    auto chroma = imageAdapterWithPixelBuffer(yuv, 1);
    EXPECT_EQ(chroma->format(), kQVImageFormat_16BR);
    EXPECT_EQ(chroma->width(), 3u);
    expectRaises([&] { imageAdapterWithPixelBuffer(yuv, 2); }, QStringLiteral("Unsupported format"),
                 QStringLiteral("cvformat == kQVImageFormat_Unknown"));
    expectRaises([&] { imageAdapterWithPixelBuffer(yuv); }, QStringLiteral("Unsupported planar"),
                 QStringLiteral("CVPixelBufferIsPlanar(buffer)"));
    expectRaises([&] { imageAdapterWithPixelBuffer(bgra, 0); }, QStringLiteral("Unsupported non-planar"),
                 QStringLiteral("!CVPixelBufferIsPlanar(buffer)"));

    // Only 8LUM adapters can back a shared pixel buffer, so the BGRA adapter raises.
    expectRaises([&] { createSharedPixelBuffer(*a); }, QStringLiteral("Only 8-bit lum supported"),
                 QStringLiteral("format != kQVImageFormat_8LUM"));
    auto lum = patternAdapter(6, 3, 1, 8, kQVImageFormat_8LUM);
    // The shared buffer uses the adapter's memory and its 8-byte rows and keeps the adapter alive,
    // so byte 2*8+5 still reads the pattern value 2*16+5.
    PixelBuffer shared = createSharedPixelBuffer(*lum);
    ASSERT_FALSE(shared.isNull());
    EXPECT_EQ(shared.pixelFormatType(), PixelBuffer::FormatL008);
    EXPECT_EQ(shared.baseAddress(), lum->imageData());
    EXPECT_EQ(shared.bytesPerRow(), 8u);
    std::weak_ptr<QVImageAdapter> weak = lum;
    lum.reset();
    EXPECT_FALSE(weak.expired()); // the buffer holds the adapter
    EXPECT_EQ(shared.baseAddress()[2 * 8 + 5], 2 * 16 + 5);
}

TEST(QVImageAdapterWriters, JpegAndPngReplaceOnlyOnSuccess) {
    QTemporaryDir dir;
    auto a = patternAdapter(8, 6, 4, 0, kQVImageFormat_32RGBA);
    // Setting every fourth byte, starting at index 3, to 255 makes all pixels opaque, so the PNG
    // sample can be compared directly with the stored byte.
    for (std::uint64_t i = 3; i < a->totalBytes(); i += 4)
        static_cast<std::uint8_t*>(a->imageData())[i] = 255;
    struct Case {
        const char* name;
        bool png;
    } cases[] = {{"out.jpg", false}, {"out.png", true}};
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        {
            // Writing old contents first shows whether a later write replaced the file.
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old contents");
        }
        ASSERT_TRUE(c.png ? a->writePNGWithFileURL(path) : a->writeJPEGWithFileURL(path)) << c.name;
        auto source = vorla::imageio::ImageSource::createWithPath(path);
        ASSERT_TRUE(source) << c.name;
        const auto pixels = source->image(0);
        EXPECT_EQ(pixels.width, 8);
        EXPECT_EQ(pixels.height, 6);
        if (c.png) {
            // Only the PNG output is checked by value, since it is lossless; sample x=3, y=2,
            // channel 1 corresponds to byte 3*4+1 = 13 of row 2.
            EXPECT_NEAR(pixels.sample(3, 2, 1) * 255, byteAt(*a, 2, 13), 0.5);
        }

        // A format no image file can take fails and leaves the file as it was.
        QFile::remove(path);
        {
            QFile old(path);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old contents");
        }
        // A 32-bit float adapter cannot be written to either format: the write returns false, and
        // the old contents must remain.
        auto floats =
            QVImageAdapter::imageAdapterWithAllocatedDataForWidth(2, 2, 0, 32, 1, kQVImageFormat_32FLUM);
        EXPECT_FALSE(c.png ? floats->writePNGWithFileURL(path) : floats->writeJPEGWithFileURL(path));
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("old contents"));
        // A folder that does not exist fails too.
        EXPECT_FALSE(c.png ? a->writePNGWithFileURL(dir.filePath(QStringLiteral("no/such.png")))
                           : a->writeJPEGWithFileURL(dir.filePath(QStringLiteral("no/such.jpg"))));
    }
}

} // namespace
