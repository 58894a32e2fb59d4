/*
 * Wraps a raw pixel buffer described by width, height, bytes per row, bits per component,
 * components per pixel and a format tag, and checks that geometry at construction so the row
 * length and the total byte count fit in 64 bits. Adapters are made over caller memory, over a
 * private copy of a QByteArray, or over a newly allocated block. An optional shared owner
 * (m_dataSource) keeps the bytes alive, and m_storageLimit can record that fewer bytes are backed
 * than totalBytes(). Views, casts and buffer descriptors point into the same memory. Copies go
 * into a new compact adapter. Rectangles use a bottom-left origin and are turned into top-down
 * memory rows with flippedRect.
 */
#include "QVImageAdapter.h"

#include "QVImageAdapterPrivate.h"

#include "platform/core/Exception.h"

#include <QFile>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

using vorla::Exception;
using vorla::Rect;

const QString kQVImageAdapterNoTilingKey = QStringLiteral("noTiling");
const QString kQVImageAdapterMaxFloatKey = QStringLiteral("maxFloat");
const QString kQVImageAdapterMinFloatKey = QStringLiteral("minFloat");
const QString kQVImageAdapterYUVColorspaceKey = QStringLiteral("yuvColorspace");
const QString kQVImageAdapterYUVRangeKey = QStringLiteral("yuvRange");
const QString kQVImageAdapterSourceRectKey = QStringLiteral("sourceRect");
const QString kQVImageAdapterDestinationRectKey = QStringLiteral("destinationRect");
const QString kQVImageAdapterTransformKey = QStringLiteral("transform");
const QString kQVImageAdapterHighQualityResamplingKey = QStringLiteral("highQualityResampling");
const QString kQVImageAdapterSharedDataKey = QStringLiteral("sharedData");
const QString kQVImageAdapterForceGrayKey = QStringLiteral("forceGray");
const QString kQVSampledFunctionThreadKey = QStringLiteral("thread");
const QString kQVSampledFunctionContextKey = QStringLiteral("context");

// Lets imageAdapterByCastingToFormat allow a format change only between formats of equal pixel
// size, for example 24RGB to 24YBR at 24 bits. An unlisted format falls out of the switch and
// raises InternalInconsistencyException, so no value is returned for it.
int QVImageFormatGetBitsPerPixel(QVImageFormat format) {
    switch (format) {
    case kQVImageFormat_1MASK:
        return 1;
    case kQVImageFormat_8LUM:
        return 8;
    case kQVImageFormat_16BR:
        return 16;
    case kQVImageFormat_24RYB:
    case kQVImageFormat_24YBR:
    case kQVImageFormat_24RGB:
        return 24;
    case kQVImageFormat_32RGBA:
    case kQVImageFormat_32BGRA:
    case kQVImageFormat_32ARGB:
        return 32;
    case kQVImageFormat_16HLUM:
        return 16;
    case kQVImageFormat_32HBR:
    case kQVImageFormat_32FLUM:
        return 32;
    case kQVImageFormat_128RGBAF:
        return 128;
    default:
        break;
    }
    Exception::raise(vorla::InternalInconsistencyException, QStringLiteral("1"));
}

namespace qvdetail {

// The builtin stores the product modulo 2^64 in out and returns true when the real product did not
// fit.
bool mulOverflows(std::uint64_t a, std::uint64_t b, std::uint64_t* out) {
    return __builtin_mul_overflow(a, b, out);
}

// Row length in bits, rounded up to whole bytes: width 10 at 1 bit per component with 1 component
// gives (10+7)/8 = 2 bytes, and width 3 with 8 bits and 3 components gives 72 bits = 9 bytes. The
// UINT64_MAX - 7 test stops bits + 7 from wrapping.
std::uint64_t compactRowBytes(std::uint64_t width, std::uint64_t bpc, std::uint64_t cpp) {
    std::uint64_t bits = 0;
    if (mulOverflows(width, bpc, &bits) || mulOverflows(bits, cpp, &bits) || bits > UINT64_MAX - 7)
        Exception::raise(vorla::InvalidArgumentException,
                         QStringLiteral("width * bitsPerComponent * componentsPerPixel overflows"));
    return (bits + 7) / 8;
}

// Bytes from the first pixel to the last pixel byte. Each row except the last counts a full
// stride, and the last row counts only its pixel bytes, so padding after the last row is not
// required: height 4, stride 16 and 12 pixel bytes give 3*16+12 = 60. A zero height or zero-length
// row gives 0.
std::uint64_t spanBytes(std::uint64_t height, std::uint64_t bytesPerRow, std::uint64_t rowPixelBytes) {
    if (height == 0 || rowPixelBytes == 0) return 0;
    std::uint64_t rows = 0;
    if (mulOverflows(height - 1, bytesPerRow, &rows) || rows > UINT64_MAX - rowPixelBytes)
        Exception::raise(vorla::InvalidArgumentException,
                         QStringLiteral("(height - 1) * bytesPerRow overflows"));
    return rows + rowPixelBytes;
}

// Each edge is rounded on its own, and the size is taken as the difference: x 0.4, width 1.2 gives
// edges 0 and 2 (1.6 rounds up), so the width is 2, not round(1.2) = 1.
Rect roundedRect(const Rect& r) {
    const double x0 = std::round(r.minX()), y0 = std::round(r.minY());
    const double x1 = std::round(r.maxX()), y1 = std::round(r.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace qvdetail

// ---- Creation ----------------------------------------------------------------------------------

QVImageAdapter::QVImageAdapter(void* data, std::shared_ptr<void> dataSource, std::uint64_t width,
                               std::uint64_t height, std::uint64_t bytesPerRow,
                               std::uint64_t bitsPerComponent, std::uint64_t componentsPerPixel,
                               QVImageFormat format)
    : m_data(data), m_dataSource(std::move(dataSource)), m_width(width), m_height(height),
      m_bitsPerComponent(bitsPerComponent), m_componentsPerPixel(componentsPerPixel), m_format(format) {
    const std::uint64_t compact = qvdetail::compactRowBytes(width, bitsPerComponent, componentsPerPixel);
    // A bytesPerRow of 0 selects the compact stride, so callers can ask for tightly packed rows.
    m_bytesPerRow = bytesPerRow == 0 ? compact : bytesPerRow;
    if (m_bytesPerRow < compact)
        Exception::raise(
            vorla::InvalidArgumentException,
            QStringLiteral("bytesPerRow < (width * bitsPerComponent * componentsPerPixel + 7) / 8"));
    std::uint64_t total = 0;
    // The product is discarded. The check only ensures that later bytesPerRow * height arithmetic
    // cannot wrap.
    if (qvdetail::mulOverflows(m_bytesPerRow, m_height, &total))
        Exception::raise(vorla::InvalidArgumentException, QStringLiteral("bytesPerRow * height overflows"));
}

QVImageAdapter::QVImageAdapter(void* data, std::uint64_t width, std::uint64_t height,
                               std::uint64_t bytesPerRow, std::uint64_t bitsPerComponent,
                               std::uint64_t componentsPerPixel, QVImageFormat format)
    : QVImageAdapter(data, nullptr, width, height, bytesPerRow, bitsPerComponent, componentsPerPixel,
                     format) {}

QVImageAdapter::~QVImageAdapter() {
    // The colour space goes first, then the owner of the bytes.
    m_colorspace.reset();
    m_dataSource.reset();
}

QVImageAdapterRef QVImageAdapter::imageAdapterWithData(void* data, std::shared_ptr<void> dataSource,
                                                       std::uint64_t width, std::uint64_t height,
                                                       std::uint64_t bytesPerRow,
                                                       std::uint64_t bitsPerComponent,
                                                       std::uint64_t componentsPerPixel,
                                                       QVImageFormat format) {
    // The data pointer is stored as given. dataSource only shares ownership so that the bytes
    // outlive this adapter.
    return std::make_shared<QVImageAdapter>(data, std::move(dataSource), width, height, bytesPerRow,
                                            bitsPerComponent, componentsPerPixel, format);
}

QVImageAdapterRef QVImageAdapter::imageAdapterWithData(void* data, std::uint64_t width, std::uint64_t height,
                                                       std::uint64_t bytesPerRow,
                                                       std::uint64_t bitsPerComponent,
                                                       std::uint64_t componentsPerPixel,
                                                       QVImageFormat format) {
    return std::make_shared<QVImageAdapter>(data, width, height, bytesPerRow, bitsPerComponent,
                                            componentsPerPixel, format);
}

QVImageAdapterRef QVImageAdapter::imageAdapterWithBytes(const QByteArray& data, std::uint64_t width,
                                                        std::uint64_t height, std::uint64_t bytesPerRow,
                                                        std::uint64_t bitsPerComponent,
                                                        std::uint64_t componentsPerPixel,
                                                        QVImageFormat format) {
    // Copying a QByteArray shares its buffer, and detach() forces a private copy. The adapter's
    // raw pointer then refers to memory that only the owner, held in m_dataSource, controls.
    auto owner = std::make_shared<QByteArray>(data);
    owner->detach();
    auto adapter = std::make_shared<QVImageAdapter>(owner->data(), owner, width, height, bytesPerRow,
                                                    bitsPerComponent, componentsPerPixel, format);
    // The size need only cover the pixel span, not stride times height. With 4 rows, stride 16 and
    // 12 pixel bytes, a 60-byte array is accepted, and storageBytes() then reports
    // min(totalBytes(), 60).
    const std::uint64_t required = adapter->pixelSpanBytes();
    if (std::uint64_t(owner->size()) < required)
        Exception::raise(vorla::InvalidArgumentException, QStringLiteral("data.size() < required"));
    adapter->m_storageLimit = std::uint64_t(owner->size());
    return adapter;
}

QVImageAdapterRef QVImageAdapter::imageAdapterWithAllocatedDataForWidth(
    std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerRow, std::uint64_t bitsPerComponent,
    std::uint64_t componentsPerPixel, QVImageFormat format) {
    // Geometry first (it checks the row length and the overflow of the total), then the block.
    auto adapter = std::make_shared<QVImageAdapter>(nullptr, width, height, bytesPerRow, bitsPerComponent,
                                                    componentsPerPixel, format);
    auto block = qvdetail::allocateBlock(adapter->totalBytes());
    // m_data is read from block before the block is moved into m_dataSource, because the move
    // empties block.
    adapter->m_data = block.get();
    adapter->m_dataSource = std::move(block);
    adapter->m_storageLimit = adapter->totalBytes();
    return adapter;
}

// ---- Properties --------------------------------------------------------------------------------

std::shared_ptr<void> QVImageAdapter::imageDataSource() const {
    std::lock_guard<std::mutex> lock(m_sourceMutex);
    // Returns a copy under the lock, so the caller keeps the bytes alive even if another thread
    // replaces the source right after.
    return m_dataSource;
}

void QVImageAdapter::setImageDataSource(std::shared_ptr<void> source) {
    // The previous owner is kept in old until after the lock is released, so dropping it, which
    // may free the bytes, happens outside the mutex.
    std::shared_ptr<void> old;
    {
        std::lock_guard<std::mutex> lock(m_sourceMutex);
        old = std::exchange(m_dataSource, std::move(source));
    }
}

void QVImageAdapter::setColorspace(vorla::ColorSpaceRef colorspace) {
    if (colorspace == m_colorspace) return;
    m_colorspace = std::move(colorspace);
}

std::uint64_t QVImageAdapter::storageBytes() const {
    // totalBytes() capped by m_storageLimit, which the byte-array factory, the allocating factory,
    // views and casts set to the bytes actually backed.
    return std::min(totalBytes(), m_storageLimit);
}

std::uint64_t QVImageAdapter::pixelSpanBytes() const {
    // Uses the compact row length for the last row, matching the size check in
    // imageAdapterWithBytes.
    return qvdetail::spanBytes(m_height, m_bytesPerRow,
                               qvdetail::compactRowBytes(m_width, m_bitsPerComponent, m_componentsPerPixel));
}

Rect QVImageAdapter::bounds() const {
    return Rect(0, 0, double(m_width), double(m_height));
}

QString QVImageAdapter::description() const {
    return QStringLiteral("QVImageAdapter(0x%1) w: %2 h: %3 bpr: %4 bpc: %5 cpp: %6 format: %7")
        .arg(quintptr(this), 0, 16)
        .arg(m_width)
        .arg(m_height)
        .arg(m_bytesPerRow)
        .arg(m_bitsPerComponent)
        .arg(m_componentsPerPixel)
        .arg(m_format);
}

// Mirrors the y axis between bottom-left rectangles and top-down memory rows: with height 100, a
// rect at y 10 with height 20 becomes y 70. Applying it twice returns the original rect.
Rect QVImageAdapter::flippedRect(const Rect& rect) const {
    return Rect(rect.origin.x, double(m_height) - (rect.origin.y + rect.size.height), rect.size.width,
                rect.size.height);
}

// ---- Views and copies ----------------------------------------------------------------------------

namespace {
// The memory rows of a rectangle (bottom-left origin) that a copy or a view takes: it must lie in
// the adapter, whose pixels must be whole bytes (a sub-byte copy or view would get rows of 0
// bytes while claiming its width).
Rect memoryRectOfTile(const QVImageAdapter& adapter, const Rect& rect) {
    if (!adapter.extent().contains(rect))
        Exception::raise(vorla::InvalidArgumentException,
                         QStringLiteral("!CGRectContainsRect(self.extent, tileRect)"));
    if (adapter.bytesPerPixel() == 0)
        Exception::raise(vorla::InvalidArgumentException, QStringLiteral("bytespp == 0"));
    return qvdetail::roundedRect(adapter.flippedRect(rect));
}
} // namespace

QVImageAdapterRef QVImageAdapter::imageAdapterByCopyingRect(const Rect& rect) const {
    const Rect mem = memoryRectOfTile(*this, rect);
    // The copy has compact rows (bytesPerRow 0) and the same bit layout and format as this
    // adapter.
    auto copy = imageAdapterWithAllocatedDataForWidth(std::uint64_t(mem.width()), std::uint64_t(mem.height()),
                                                      0, m_bitsPerComponent, m_componentsPerPixel, m_format);
    // copyRect takes the source rows in memory coordinates and fills the whole new adapter
    // starting at its origin.
    copy->copyRect(mem, *this, Rect(0, 0, mem.width(), mem.height()));
    return copy;
}

QVImageAdapterRef QVImageAdapter::imageAdapterByReferencingRect(const Rect& rect) const {
    const Rect mem = memoryRectOfTile(*this, rect);
    const std::uint64_t bytespp = bytesPerPixel();
    const std::uint64_t x = std::uint64_t(mem.minX()), y = std::uint64_t(mem.minY());
    // Byte offset of the view's first pixel: memory x 2, y 3 with stride 64 and 4 bytes per pixel
    // gives 3*64 + 2*4 = 200.
    const std::uint64_t offset = y * m_bytesPerRow + x * bytespp;
    // The view keeps the parent's stride, so its rows step over the parent's full rows. It shares
    // the parent's owner, so the bytes stay alive after the parent goes away.
    auto view = std::make_shared<QVImageAdapter>(
        static_cast<unsigned char*>(m_data) + offset, qvdetail::ownerOf(*this), std::uint64_t(mem.width()),
        std::uint64_t(mem.height()), m_bytesPerRow, m_bitsPerComponent, m_componentsPerPixel, m_format);
    // The view ends where its parent's storage ends, not bytesPerRow x height further.
    const std::uint64_t parentBytes = storageBytes();
    // With 640 parent bytes and offset 200 the view may reach 440 bytes. An offset at or past the
    // end gives 0.
    view->m_storageLimit = parentBytes > offset ? parentBytes - offset : 0;
    return view;
}

QVImageAdapterRef QVImageAdapter::imageAdapterByCastingToFormat(QVImageFormat format) const {
    // Only the format tag changes. Bits per component, components per pixel, stride and storage
    // limit are carried over unchanged.
    if (QVImageFormatGetBitsPerPixel(format) != QVImageFormatGetBitsPerPixel(m_format))
        Exception::raise(
            vorla::InvalidArgumentException,
            QStringLiteral("QVImageFormatGetBitsPerPixel(fmt) != QVImageFormatGetBitsPerPixel(self.format)"));
    auto cast =
        std::make_shared<QVImageAdapter>(m_data, qvdetail::ownerOf(*this), m_width, m_height, m_bytesPerRow,
                                         m_bitsPerComponent, m_componentsPerPixel, format);
    cast->m_storageLimit = m_storageLimit;
    return cast;
}

// ---- Buffer views --------------------------------------------------------------------------------

QVImageBuffer QVImageAdapter::vImageBuffer() const {
    return vImageBufferForRect(bounds());
}

QVImageBuffer QVImageAdapter::vImageBufferForRect(const Rect& rect) const {
    // The rect is flipped into memory rows and snapped by integral() before the bounds test, so
    // the test applies to the rows actually addressed.
    const Rect r = flippedRect(rect).integral();
    if (!bounds().contains(r))
        Exception::raise(vorla::InvalidArgumentException,
                         QStringLiteral("!CGRectContainsRect(self.bounds, rect)"));
    const std::uint64_t x = std::uint64_t(r.minX()), y = std::uint64_t(r.minY());
    QVImageBuffer buffer;
    // The column offset is computed in bits and then divided, so for sub-byte pixels it truncates
    // to the containing byte: 1-bit pixels at x 10 start at byte 1.
    buffer.data = static_cast<unsigned char*>(m_data) + y * m_bytesPerRow +
                  (m_bitsPerComponent * x * m_componentsPerPixel) / 8;
    buffer.height = std::uint64_t(r.height());
    buffer.width = std::uint64_t(r.width());
    buffer.rowBytes = m_bytesPerRow;
    return buffer;
}

// ---- Raw writer ----------------------------------------------------------------------------------

bool QVImageAdapter::writeToRawFile(const QString& path) const {
    QFile file(path);
    // The file is opened and truncated before any other check, so it exists, possibly empty, even
    // when false is returned below.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Writes only the backed bytes (storageBytes), not stride times height. An empty image
    // succeeds with an empty file, and success otherwise requires every byte to be written.
    const std::uint64_t n = storageBytes();
    if (n == 0) return true;
    if (!m_data) return false;
    return file.write(static_cast<const char*>(m_data), qint64(n)) == qint64(n);
}
