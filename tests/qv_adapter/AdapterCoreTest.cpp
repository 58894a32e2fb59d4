// The adapter's geometry: formats, creation, rect conventions, views, copies, casts, buffer views.
#include "AdapterTestSupport.h"

#include "QVImageAdapter.h"

#include "platform/core/Exception.h"
#include "platform/graphics/ColorSpace.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vorla::Rect;
using vorla::test::byteAt;
using vorla::test::expectRaises;
using vorla::test::patternAdapter;

namespace {

// Exception name raised by the adapter's argument checks; each `expectRaises` call passes it with
// the text of the condition that failed as the reason.
const QString kInvalid = QStringLiteral("NSInvalidArgumentException");

// Checks the bits-per-pixel lookup against a table of known formats. The unknown code, 0, 65 and
// -1 must all raise an internal-inconsistency exception with reason "1" instead of returning a
// size.
TEST(QVImageAdapterFormat, BitsPerPixelTableAndUnknownCodes) {
    const std::pair<QVImageFormat, int> table[] = {
        {kQVImageFormat_1MASK, 1},      {kQVImageFormat_8LUM, 8},    {kQVImageFormat_16BR, 16},
        {kQVImageFormat_24RYB, 24},     {kQVImageFormat_24YBR, 24},  {kQVImageFormat_24RGB, 24},
        {kQVImageFormat_32RGBA, 32},    {kQVImageFormat_32BGRA, 32}, {kQVImageFormat_32ARGB, 32},
        {kQVImageFormat_16HLUM, 16},    {kQVImageFormat_32HBR, 32},  {kQVImageFormat_32FLUM, 32},
        {kQVImageFormat_128RGBAF, 128},
    };
    for (const auto& [format, bits] : table)
        EXPECT_EQ(QVImageFormatGetBitsPerPixel(format), bits) << format;
    for (QVImageFormat bad :
         {QVImageFormat(kQVImageFormat_Unknown), QVImageFormat(0), QVImageFormat(65), QVImageFormat(-1)})
        expectRaises([&] { QVImageFormatGetBitsPerPixel(bad); },
                     QStringLiteral("NSInternalInconsistencyException"), QStringLiteral("1"));
}

// A bytesPerRow of 0 yields compact rows of (width × bpc × cpp + 7) / 8 bytes. For example, 9
// one-bit pixels give 16 / 8 = 2, three 4 × 32-bit pixels give 384 / 8 = 48, and a zero width
// gives 0.
TEST(QVImageAdapterCreation, CompactRowsRoundUpAndShortRowsRaise) {
    struct Case {
        std::uint64_t width, bpc, cpp, expected;
    } cases[] = {
        {10, 8, 3, 30}, {10, 1, 1, 2}, {8, 1, 1, 1},   {9, 1, 1, 2},
        {3, 32, 4, 48}, {0, 8, 1, 0},  {5, 16, 1, 10},
    };
    // Each adapter here has height 1, so 64 bytes is more than the largest expected row of 48.
    std::uint8_t storage[64] = {};
    for (const auto& c : cases) {
        QVImageAdapter a(storage, c.width, 1, 0, c.bpc, c.cpp, kQVImageFormat_Unknown);
        EXPECT_EQ(a.bytesPerRow(), c.expected) << c.width << "x" << c.bpc << "x" << c.cpp;
    }
    // An allocated 1-bit adapter has rows that hold every pixel.
    auto mask = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(10, 3, 0, 1, 1, kQVImageFormat_1MASK);
    // 10 one-bit pixels need (10 + 7) / 8 = 2 bytes, and 3 rows of 2 give the 6 total bytes.
    EXPECT_EQ(mask->bytesPerRow(), 2u);
    EXPECT_EQ(mask->totalBytes(), 6u);

    // The reason quotes the check's formula. Ten 3 × 8-bit pixels need 30 bytes, so 29 raises. Ten
    // one-bit pixels need 2 bytes, so an explicit 1 raises too.
    const QString shortRow =
        QStringLiteral("bytesPerRow < (width * bitsPerComponent * componentsPerPixel + 7) / 8");
    expectRaises(
        [&] { QVImageAdapter::imageAdapterWithData(storage, 10, 2, 29, 8, 3, kQVImageFormat_24RGB); },
        kInvalid, shortRow);
    expectRaises(
        [&] { QVImageAdapter::imageAdapterWithAllocatedDataForWidth(10, 1, 1, 1, 1, kQVImageFormat_1MASK); },
        kInvalid, shortRow);
    // Sizes whose byte counts overflow raise instead of wrapping around.
    EXPECT_THROW(QVImageAdapter::imageAdapterWithAllocatedDataForWidth(UINT64_MAX / 2, 1, 0, 8, 4,
                                                                       kQVImageFormat_32RGBA),
                 vorla::Exception);
    // Here the row of 2^20 four-byte pixels fits in 2^22 bytes, but multiplying it by about 2^54
    // rows overflows 64 bits. The case before it overflows in the row size itself.
    EXPECT_THROW(QVImageAdapter::imageAdapterWithAllocatedDataForWidth(1 << 20, UINT64_MAX / 1024, 0, 8, 4,
                                                                       kQVImageFormat_32RGBA),
                 vorla::Exception);
}

// The required size leaves padding off the last row: (height − 1) × bytesPerRow plus a compact row
// of 4 × 2 = 8 bytes. The adapter keeps a copy of the array, which is checked through its data
// source.
TEST(QVImageAdapterCreation, BytesOfAByteArrayAreCheckedAndOwned) {
    QByteArray bytes(30, '\x07');
    auto a = QVImageAdapter::imageAdapterWithBytes(bytes, 4, 3, 10, 8, 2, kQVImageFormat_16BR);
    EXPECT_NE(a->imageDataSource(), nullptr);
    bytes.fill('\x01'); // the adapter's copy is its own
    // Row 2, byte 7 still holds the original fill after the caller's array was overwritten.
    EXPECT_EQ(byteAt(*a, 2, 7), 7);
    // (3 - 1) x 10 + 8 = 28 bytes needed: 28 pass, 27 raise.
    EXPECT_NO_THROW(
        QVImageAdapter::imageAdapterWithBytes(QByteArray(28, 0), 4, 3, 10, 8, 2, kQVImageFormat_16BR));
    expectRaises(
        [] { QVImageAdapter::imageAdapterWithBytes(QByteArray(27, 0), 4, 3, 10, 8, 2, kQVImageFormat_16BR); },
        kInvalid, QStringLiteral("data.size() < required"));
}

// Each row holds 3 × 4 = 12 bytes of pixels, padded to the requested 16. totalBytes counts whole
// padded rows, 2 × 16 = 32. The description prints the format as its numeric code.
TEST(QVImageAdapterGeometry, DerivedPropertiesAndDescription) {
    auto a = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(3, 2, 16, 8, 4, kQVImageFormat_32RGBA);
    EXPECT_EQ(a->totalBytes(), 32u);
    EXPECT_EQ(a->bounds(), Rect(0, 0, 3, 2));
    EXPECT_EQ(a->extent(), a->bounds());
    EXPECT_FALSE(a->isPlanar());
    EXPECT_TRUE(a->description().endsWith(QStringLiteral("w: 3 h: 2 bpr: 16 bpc: 8 cpp: 4 format: 128")))
        << a->description().toStdString();
}

TEST(QVImageAdapterGeometry, FlippedRectConvertsBetweenConventions) {
    std::uint8_t storage[400];
    QVImageAdapter a(storage, 20, 20, 20, 8, 1, kQVImageFormat_8LUM);
    const std::pair<Rect, Rect> table[] = {
        {Rect(0, 0, 20, 20), Rect(0, 0, 20, 20)},
        {Rect(2, 3, 4, 5), Rect(2, 12, 4, 5)},
        {Rect(0, 0, 10, 10), Rect(0, 10, 10, 10)},
        {Rect(0.5, 1.25, 2, 3.5), Rect(0.5, 15.25, 2, 3.5)},
    };
    for (const auto& [in, out] : table) {
        EXPECT_EQ(a.flippedRect(in), out);
        EXPECT_EQ(a.flippedRect(a.flippedRect(in)), in);
    }
}

TEST(QVImageAdapterViews, CopyingRoundsFlippedEdgesAndMakesCompactRows) {
    // Padded rows (16 bytes for 10 pixels) and a colour space: the copy has neither.
    auto src = patternAdapter(10, 10, 1, 16, kQVImageFormat_8LUM);
    src->setColorspace(vorla::ColorSpace::genericGray());
    auto copy = src->imageAdapterByCopyingRect(Rect(0.4, 0.6, 9.2, 4.8));
    // Flipped (0.4, 4.6, 9.2, 4.8); rounded edges 0, 5, 10, 9: 10 x 4 from memory rows 5 to 8.
    ASSERT_EQ(copy->width(), 10u);
    ASSERT_EQ(copy->height(), 4u);
    EXPECT_EQ(copy->bytesPerRow(), 10u);
    // Neither the source's colour space nor its 16-byte padding carries over: the copy has no
    // colour space and compact 10-byte rows.
    EXPECT_EQ(copy->colorspace(), nullptr);
    EXPECT_EQ(copy->format(), kQVImageFormat_8LUM);
    for (std::uint64_t y = 0; y < 4; ++y)
        for (std::uint64_t x = 0; x < 10; ++x)
            EXPECT_EQ(byteAt(*copy, y, x), byteAt(*src, y + 5, x));
    // The copy owns its bytes.
    static_cast<std::uint8_t*>(src->imageData())[5 * 16] = 0xEE;
    EXPECT_NE(byteAt(*copy, 0, 0), 0xEE);
}

// Containment is tested on the unrounded rect, so a width of 10.2 raises even though rounding
// would give 10. NaN and infinite rects fail the same check, and copying and referencing share it.
TEST(QVImageAdapterViews, RectsOutsideTheExtentRaise) {
    auto src = patternAdapter(10, 10, 1, 0, kQVImageFormat_8LUM);
    const QString reason = QStringLiteral("!CGRectContainsRect(self.extent, tileRect)");
    const Rect bad[] = {Rect(0, 0, 10.2, 10), Rect(-0.1, 0, 5, 5), Rect(0, 5, 5, 6),
                        Rect(std::nan(""), 0, 1, 1), Rect::infinite()};
    for (const Rect& r : bad) {
        expectRaises([&] { src->imageAdapterByCopyingRect(r); }, kInvalid, reason);
        expectRaises([&] { src->imageAdapterByReferencingRect(r); }, kInvalid, reason);
    }
}

TEST(QVImageAdapterViews, ReferencingSharesBytesAndKeepsTheParentAlive) {
    auto parent = patternAdapter(8, 6, 4, 40, kQVImageFormat_32RGBA);
    // Bottom-left (2, 1, 3, 2) is memory rows 3 and 4, columns 2 to 4.
    auto view = parent->imageAdapterByReferencingRect(Rect(2, 1, 3, 2));
    EXPECT_EQ(view->width(), 3u);
    EXPECT_EQ(view->height(), 2u);
    EXPECT_EQ(view->bytesPerRow(), 40u);
    // The view starts 3 × 40 + 2 × 4 = 128 bytes into the parent and keeps the parent's 40-byte
    // stride instead of compacting.
    EXPECT_EQ(view->imageData(), static_cast<std::uint8_t*>(parent->imageData()) + 3 * 40 + 2 * 4);
    EXPECT_EQ(view->colorspace(), nullptr);
    static_cast<std::uint8_t*>(view->imageData())[0] = 0xAB;
    // A write through the view lands at parent row 3, byte 8, because both share the same bytes.
    EXPECT_EQ(byteAt(*parent, 3, 8), 0xAB);

    std::weak_ptr<QVImageAdapter> weakParent = parent;
    parent.reset();
    EXPECT_FALSE(weakParent.expired()); // the view holds it
    // With the caller's reference dropped, the view still reads parent row 4, byte 8, whose
    // pattern value is 4 × 16 + 8.
    EXPECT_EQ(byteAt(*view, 1, 0), std::uint8_t(4 * 16 + 8));
    view.reset();
    EXPECT_TRUE(weakParent.expired());
}

TEST(QVImageAdapterViews, ViewsNeverReachPastTheParentStorage) {
    // A 4 x 4 view of a parent with 100-byte rows counts whole parent rows ...
    auto parent =
        QVImageAdapter::imageAdapterWithAllocatedDataForWidth(25, 8, 100, 8, 4, kQVImageFormat_32RGBA);
    // Parent rows are 25 × 4 = 100 bytes, 800 bytes in all. Rect (0, 2, 4, 4) flips to memory rows
    // 2 to 5 starting at byte 200. Four whole rows (400 bytes) fit in the 600 left, so
    // storageBytes equals totalBytes.
    auto inner = parent->imageAdapterByReferencingRect(Rect(0, 2, 4, 4));
    EXPECT_EQ(inner->totalBytes(), 400u);
    EXPECT_EQ(inner->storageBytes(), 400u);
    // ... but a view that ends in the parent's last row away from column 0 holds fewer bytes: the parent
    // has 800 bytes, the view starts at 4 x 100 + 5 x 4 = 420.
    auto corner = parent->imageAdapterByReferencingRect(Rect(5, 0, 4, 4));
    EXPECT_EQ(corner->totalBytes(), 400u);
    EXPECT_EQ(corner->storageBytes(), 380u);
    // pixelSpanBytes runs from the first pixel to the end of the last: 3 full strides plus one
    // 4-pixel row, 3 × 100 + 4 × 4 = 316.
    EXPECT_EQ(corner->pixelSpanBytes(), 316u);

    // The raw writer writes the bytes the storage holds, never past the parent.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corner.raw"));
    ASSERT_TRUE(corner->writeToRawFile(path));
    // The file size matches storageBytes (380), not the nominal totalBytes (400).
    EXPECT_EQ(QFileInfo(path).size(), 380);
    // A nested view still ends with the storage.
    auto nested = corner->imageAdapterByReferencingRect(Rect(1, 0, 2, 2));
    EXPECT_EQ(nested->storageBytes(), 800u - (6 * 100 + 6 * 4));
}

// One-bit pixels give zero whole bytes per pixel, so both rect views and rect copies raise.
TEST(QVImageAdapterViews, SubByteFormatsCannotBeViewedOrCopied) {
    auto mask = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(32, 4, 0, 1, 1, kQVImageFormat_1MASK);
    expectRaises([&] { mask->imageAdapterByReferencingRect(Rect(0, 0, 8, 2)); }, kInvalid,
                 QStringLiteral("bytespp == 0"));
    expectRaises([&] { mask->imageAdapterByCopyingRect(Rect(0, 0, 8, 2)); }, kInvalid,
                 QStringLiteral("bytespp == 0"));
    // The buffer view of a 1-bit adapter points at the byte that holds pixel x (x / 8).
    for (int x : {0, 7, 8, 17, 31}) {
        // In a 4-row mask, a one-pixel rect at y 0 flips to memory row 3. Rows hold 32 / 8 = 4
        // bytes, so x = 17, for example, points at byte 3 × 4 + 2 = 14.
        const QVImageBuffer b = mask->vImageBufferForRect(Rect(x, 0, 1, 1));
        EXPECT_EQ(b.data, static_cast<std::uint8_t*>(mask->imageData()) + 3 * 4 + x / 8) << x;
    }
}

TEST(QVImageAdapterViews, BufferViewsRoundOutwardsAndCheckBounds) {
    // Pixels take 10 × 4 = 40 bytes of each 48-byte row; the whole-image buffer reports the padded
    // stride.
    auto a = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(10, 10, 48, 8, 4, kQVImageFormat_32RGBA);
    const QVImageBuffer whole = a->vImageBuffer();
    EXPECT_EQ(whole.data, a->imageData());
    EXPECT_EQ(whole.width, 10u);
    EXPECT_EQ(whole.height, 10u);
    EXPECT_EQ(whole.rowBytes, 48u);
    // (1.5, 2.2, 3, 3) flips to (1.5, 4.8, 3, 3), integral (1, 4, 4, 4).
    const QVImageBuffer b = a->vImageBufferForRect(Rect(1.5, 2.2, 3, 3));
    EXPECT_EQ(b.data, static_cast<std::uint8_t*>(a->imageData()) + 4 * 48 + 1 * 4);
    EXPECT_EQ(b.width, 4u);
    EXPECT_EQ(b.height, 4u);
    // Its right edge is 8.5 + 1.6 = 10.1, past the 10-pixel bounds, and the bounds check sees the
    // unrounded rect.
    expectRaises([&] { a->vImageBufferForRect(Rect(8.5, 0, 1.6, 1)); }, kInvalid,
                 QStringLiteral("!CGRectContainsRect(self.bounds, rect)"));
}

// A cast relabels only the format. The bits per component, component count, data pointer and
// stride all stay the same, so 32RGBA can become 32FLUM but not 24RGB.
TEST(QVImageAdapterViews, CastingKeepsLayoutAndChecksBitsPerPixel) {
    auto rgba = patternAdapter(4, 2, 4, 0, kQVImageFormat_32RGBA);
    auto asFloat = rgba->imageAdapterByCastingToFormat(kQVImageFormat_32FLUM);
    EXPECT_EQ(asFloat->format(), kQVImageFormat_32FLUM);
    EXPECT_EQ(asFloat->bitsPerComponent(), 8u);
    EXPECT_EQ(asFloat->componentsPerPixel(), 4u);
    EXPECT_EQ(asFloat->imageData(), rgba->imageData());
    EXPECT_EQ(asFloat->bytesPerRow(), rgba->bytesPerRow());
    expectRaises(
        [&] { rgba->imageAdapterByCastingToFormat(kQVImageFormat_24RGB); }, kInvalid,
        QStringLiteral("QVImageFormatGetBitsPerPixel(fmt) != QVImageFormatGetBitsPerPixel(self.format)"));
    auto unknown = patternAdapter(4, 2, 4, 0, kQVImageFormat_Unknown);
    // An unknown source format fails inside the bits-per-pixel lookup, with the same exception and
    // reason as the bad codes in the format table test.
    expectRaises([&] { unknown->imageAdapterByCastingToFormat(kQVImageFormat_32RGBA); },
                 QStringLiteral("NSInternalInconsistencyException"), QStringLiteral("1"));
}

TEST(QVImageAdapterOwnership, ColourSpaceAndDataSource) {
    auto a = patternAdapter(2, 2, 1, 0, kQVImageFormat_8LUM);
    auto gray = vorla::ColorSpace::genericGray();
    const long before = gray.use_count();
    // Setting the same colour space twice adds only one reference, and clearing it returns the
    // count to its starting value.
    a->setColorspace(gray);
    a->setColorspace(gray);
    EXPECT_EQ(gray.use_count(), before + 1);
    a->setColorspace(nullptr);
    EXPECT_EQ(gray.use_count(), before);

    auto marker = std::make_shared<int>(5);
    std::weak_ptr<int> weak = marker;
    a->setImageDataSource(marker);
    marker.reset();
    // After the caller's pointer is dropped, the adapter alone keeps the data source alive, until
    // the adapter itself is destroyed.
    EXPECT_FALSE(weak.expired());
    a.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(QVImageAdapterWriters, RawFileHoldsRowsWithPadding) {
    QTemporaryDir dir;
    // Three one-byte pixels per row padded to 16 bytes: the file holds 2 × 16 = 32 bytes, padding
    // included.
    auto a = patternAdapter(3, 2, 1, 16, kQVImageFormat_8LUM);
    const QString path = dir.filePath(QStringLiteral("a.raw"));
    ASSERT_TRUE(a->writeToRawFile(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_EQ(bytes.size(), 32);
    // Byte 17 of the file is row 1, byte 1 (16 + 1).
    EXPECT_EQ(std::uint8_t(bytes[17]), byteAt(*a, 1, 1));
    // A missing directory makes the writer return false rather than raise.
    EXPECT_FALSE(a->writeToRawFile(dir.filePath(QStringLiteral("missing/a.raw"))));
}

} // namespace
