/*
 * Builds signed distance maps from 8-bit grey images by one of four methods chosen by m_method.
 * These are a chamfer transform (0), an antialiased distance transform (1) and fast marching (2),
 * each over the whole image into 32-bit floats, and a tiled fast marching (3) that runs 512-pixel
 * tiles with margins in parallel into float or 8-bit output. Distances count pl per pixel, by
 * default the reciprocal of the image diagonal, so the diagonal measures 1.
 * computeDistanceMapFromImage wraps a bitmap, allocates a float bitmap of its size and runs the
 * default-option path on the pair.
 */
#include "QVDistanceMapMaker.h"

#include "FMFastMarching.h"
#include "JXDebug.h"
#include "NSValue+QuorBase.h"
#include "QVAntialiasedDistanceTransform.h"
#include "QVImageAdapter+AppKit.h"
#include "QVImageAdapter+OpenCV.h"
#include "QuorVisionFMS.h"

#include "platform/core/Exception.h"
#include "platform/core/OperationQueue.h"
#include "platform/graphics/BitmapImageRep.h"

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

using vorla::Exception;
using vorla::Rect;

namespace {

constexpr float kLargestFloat = 3.4028235e38f;
constexpr std::int64_t kTileSize = 512;
const QString kComputationExtentKey = QStringLiteral("computationExtent");
const QString kNegateDistanceKey = QStringLiteral("negateDistance");
const QString kGammaTransformKey = QStringLiteral("gammaTransform");
const QString kReferenceThresholdKey = QStringLiteral("referenceThreshold");

// Marked noreturn so it can end a branch with no value to return.
[[noreturn]] void raise(const QString& name, const char* reason) {
    Exception::raise(name, QString::fromUtf8(reason));
}

// 5 x 5 chamfer distance of a binary image: every non-zero pixel gets its distance to the nearest zero
// pixel with the step costs a (horizontal, vertical), b (diagonal) and c (knight's move); zero pixels get
// 0, and pixels with no zero pixel at all the largest finite float. One forward and one backward pass.
void chamfer(const cv::Mat& binary, cv::Mat& distance, float a, float b, float c) {
    // Only neighbours already visited in a forward raster scan: left on the current row and the
    // two rows above. The backward pass mirrors them by negating the offsets. With a = 1, the
    // costs 1.414 and 2.236 match the Euclidean lengths of the diagonal and knight steps.
    struct Step {
        int dx, dy;
        float cost;
    };
    const Step forwardSteps[] = {{-1, 0, a},  {-1, -1, b}, {0, -1, a},  {1, -1, b},
                                 {-2, -1, c}, {2, -1, c},  {-1, -2, c}, {1, -2, c}};
    const int w = binary.cols, h = binary.rows;
    for (int y = 0; y < h; ++y) {
        const unsigned char* s = binary.ptr<unsigned char>(y);
        float* d = distance.ptr<float>(y);
        for (int x = 0; x < w; ++x)
            d[x] = s[x] == 0 ? 0.0f : kLargestFloat;
    }
    // Zero pixels are skipped and unreached neighbours ignored, so a cost is never added to the
    // largest float. In the row "1 1 0" with a = 1, the forward pass leaves both ones unreached,
    // and the backward pass gives 2 and 1.
    auto relax = [&](int x, int y, int sign) {
        float& d = distance.ptr<float>(y)[x];
        if (d == 0.0f) return;
        for (const Step& step : forwardSteps) {
            const int nx = x + sign * step.dx, ny = y + sign * step.dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const float n = distance.ptr<float>(ny)[nx];
            if (n == kLargestFloat) continue;
            d = std::min(d, n + step.cost);
        }
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            relax(x, y, 1);
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x)
            relax(x, y, -1);
}

// The source's bytes as rows of exactly w bytes: the adapter's own memory when its rows carry no
// padding, else a packed copy held in scratch.
const unsigned char* packedBytes(const QVImageAdapter& source, std::vector<unsigned char>& scratch) {
    // Memory with no row padding is used directly with no copy; only padded rows are packed into
    // the scratch vector.
    const std::size_t w = std::size_t(source.width()), h = std::size_t(source.height());
    const auto* base = static_cast<const unsigned char*>(source.imageData());
    if (source.bytesPerRow() == w) return base;
    scratch.resize(w * h);
    for (std::size_t y = 0; y < h; ++y)
        std::memcpy(scratch.data() + y * w, base + y * source.bytesPerRow(), w);
    return scratch.data();
}

// OpenCV errors are logged and raised again as generic exceptions; any other exception passes
// through untouched.
void runOpenCV(const std::function<void()>& work) {
    try {
        work();
    } catch (const cv::Exception& e) {
        JXLogError("distance map: {}", e.what());
        Exception::raise(vorla::GenericException, QString::fromUtf8(e.what()));
    }
}

void chamferMethod(const cv::Mat& src, cv::Mat& dst, float pl) {
    runOpenCV([&] {
        cv::Mat bright, dark;
        // Pixels above 128 count as bright, so 128 itself is dark. toDark holds each bright
        // pixel's distance to the dark ones and toBright the reverse. Their difference is positive
        // inside bright areas and negative inside dark ones.
        cv::threshold(src, bright, 128, 255, cv::THRESH_BINARY);
        cv::threshold(src, dark, 128, 255, cv::THRESH_BINARY_INV);
        cv::Mat toDark(src.rows, src.cols, CV_32FC1), toBright(src.rows, src.cols, CV_32FC1);
        chamfer(bright, toDark, pl, pl * 1.4142135f, pl * 2.236068f);
        chamfer(dark, toBright, pl, pl * 1.4142135f, pl * 2.236068f);
        cv::subtract(toDark, toBright, dst);
    });
}

// The offset type sets the size of the two per-pixel offset buffers; 16 bits are used only when
// both sides fit, as chosen by the caller.
template <typename Offset>
void antialiasedMethod(const unsigned char* bytes, int w, int h, cv::Mat& dst, float pl) {
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::vector<unsigned char> inverse(n);
    for (std::size_t i = 0; i < n; ++i)
        inverse[i] = static_cast<unsigned char>(255 - bytes[i]);
    std::vector<Offset> dx(n), dy(n);
    cv::Mat toBright(h, w, CV_32FC1), toDark(h, w, CV_32FC1);
    // The same offset buffers serve both passes; each transform gets its own output matrix.
    QVAntialiasedDistanceTransform(bytes, w, h, dx.data(), dy.data(), toBright.ptr<float>(), pl);
    QVAntialiasedDistanceTransform(inverse.data(), w, h, dx.data(), dy.data(), toDark.ptr<float>(), pl);
    runOpenCV([&] { cv::subtract(toDark, toBright, dst); });
}

void fastMarchingMethod(const unsigned char* bytes, int w, int h, QVImageAdapter& destination, float pl,
                        float stop) {
    const std::size_t rowBytes = std::size_t(w) * sizeof(float);
    std::vector<float> scratch;
    float* out = static_cast<float*>(destination.imageData());
    // Writes straight into the destination when its rows are exactly w floats; otherwise it
    // marches into scratch and copies row by row.
    const bool packed = destination.bytesPerRow() == rowBytes;
    if (!packed) {
        scratch.resize(std::size_t(w) * std::size_t(h));
        out = scratch.data();
    }
    // Marching at speed 1 / pl gives pixel distances times pl, the unit of the other methods.
    if (!QVFastMarchingDistanceMap(bytes, w, h, out, 1.0f / pl, stop))
        JXLogError("distance map: the fast marching failed; the map is incomplete");
    if (!packed)
        for (int y = 0; y < h; ++y)
            std::memcpy(static_cast<char*>(destination.imageData()) +
                            std::size_t(y) * destination.bytesPerRow(),
                        scratch.data() + std::size_t(y) * std::size_t(w), rowBytes);
}

} // namespace

// Size equality is checked first, then finite lengths. A 300 x 400 image with no pixel length gets
// pl = 1 / 500 = 0.002, so 250 pixels measure 0.5. A stop length of 0 or less means no stop.
void QVDistanceMapMaker::processSourceAdapter(const QVImageAdapter& source, QVImageAdapter& destination,
                                              const QVariantMap& options) {
    const std::uint64_t w = source.width(), h = source.height();
    if (destination.width() != w || destination.height() != h)
        raise(vorla::InvalidArgumentException, "srcA.width != dstA.width || srcA.height != dstA.height");
    const float pixelLength = m_pixelLength, stopLength = m_stopLength;
    VORLA_REQUIRE_ARGUMENT(std::isfinite(pixelLength));
    VORLA_REQUIRE_ARGUMENT(std::isfinite(stopLength));
    const float pl =
        pixelLength > 0 ? pixelLength : 1.0f / std::sqrt(float(w) * float(w) + float(h) * float(h));
    const float stop = stopLength > 0 ? stopLength : kLargestFloat;
    // A method outside 0..3 writes nothing and raises nothing, once the size and length checks
    // have passed.
    if (m_method < 0 || m_method > 3) return;
    if (source.componentsPerPixel() != 1 || source.bitsPerComponent() != 8 || w > std::uint64_t(INT_MAX) ||
        h > std::uint64_t(INT_MAX))
        raise(vorla::InvalidArgumentException, "1");
    // The tiled method checks the destination format itself and needs no IplImage headers.
    if (m_method == 3) {
        processTiled(source, destination, options, stop);
        return;
    }
    if (destination.componentsPerPixel() != 1 || destination.bitsPerComponent() != 32)
        raise(vorla::InternalInconsistencyException, "1");
    IplImage sourceImage, destinationImage;
    if (!getSharedIplImage(source, &sourceImage)) raise(vorla::InvalidArgumentException, "1");
    if (!getSharedIplImage(destination, &destinationImage)) raise(vorla::InternalInconsistencyException, "1");
    // Methods 0 to 2 only warn about these two options; computationExtent and negateDistance are
    // passed over without a warning.
    for (const QString& key : {kGammaTransformKey, kReferenceThresholdKey})
        if (options.contains(key)) JXLogWarning("{} not implemented", key);
    if (w == 0 || h == 0) return;

    cv::Mat dst = cv::cvarrToMat(&destinationImage);
    std::vector<unsigned char> packed;
    switch (m_method) {
    case 0:
        chamferMethod(cv::cvarrToMat(&sourceImage), dst, pl);
        break;
    case 1:
        // 32767 is the largest int16, the limit for 16-bit offsets.
        if (w <= 32767 && h <= 32767)
            antialiasedMethod<std::int16_t>(packedBytes(source, packed), int(w), int(h), dst, pl);
        else
            antialiasedMethod<std::int32_t>(packedBytes(source, packed), int(w), int(h), dst, pl);
        break;
    case 2:
        fastMarchingMethod(packedBytes(source, packed), int(w), int(h), destination, pl, stop);
        break;
    default:
        break;
    }
}

void QVDistanceMapMaker::processTiled(const QVImageAdapter& source, QVImageAdapter& destination,
                                      const QVariantMap& options, float stop) {
    const std::int64_t w = std::int64_t(source.width()), h = std::int64_t(source.height());

    // Options, all checked before any tile runs.
    std::int64_t thresholdValue = 128;
    // Only the low byte is used. 300 becomes 44, while 256 or a value that is not a number becomes
    // 0, which raises below.
    if (options.contains(kReferenceThresholdKey)) {
        bool ok = false;
        thresholdValue = options.value(kReferenceThresholdKey).toLongLong(&ok);
        if (!ok) thresholdValue = 0;
    }
    const unsigned char threshold = static_cast<unsigned char>(thresholdValue & 0xff);
    if (threshold < 1) raise(vorla::InvalidArgumentException, "in_threshold < 1");
    float gamma = 1.0f;
    if (options.contains(kGammaTransformKey)) {
        bool ok = false;
        gamma = options.value(kGammaTransformKey).toFloat(&ok);
        if (!ok) raise(vorla::InvalidArgumentException, "gammaTransform is a number");
        VORLA_REQUIRE_ARGUMENT(std::isfinite(gamma) && gamma >= 0);
    }
    // Takes effect only for 8-bit output; float output is copied with its sign unchanged.
    const bool negate = options.value(kNegateDistanceKey).toBool();

    Rect extent(0, 0, double(w), double(h));
    // The requested extent is made integral and clipped to the image; an empty or non-finite
    // result writes nothing.
    if (options.contains(kComputationExtentKey))
        extent = jx_CGRectValue(options.value(kComputationExtentKey)).integral().intersected(extent);
    if (extent.isNull() || extent.isEmpty() || !std::isfinite(extent.origin.x) ||
        !std::isfinite(extent.origin.y) || !std::isfinite(extent.size.width) ||
        !std::isfinite(extent.size.height))
        return;
    const std::int64_t x0 = std::int64_t(extent.origin.x), y0 = std::int64_t(extent.origin.y);
    const std::int64_t W = std::int64_t(extent.size.width), H = std::int64_t(extent.size.height);

    const bool floatOutput = destination.format() == kQVImageFormat_32FLUM &&
                             destination.bitsPerComponent() == 32 && destination.componentsPerPixel() == 1;
    const bool byteOutput = destination.format() == kQVImageFormat_8LUM &&
                            destination.bitsPerComponent() == 8 && destination.componentsPerPixel() == 1;
    // Any other format returns silently after the option checks, so bad options still raise.
    if (!floatOutput && !byteOutput) return; // no other format receives anything

    // The margin a tile needs for distances up to the stop, computed in 64 bits and held to the extent's
    // larger side (a wider margin only repeats the whole extent in every window).
    std::int64_t margin = 0;
    // Example: a stop length of 40.3 gives a margin of 41 and a window side of 594. A stop length
    // of 0 gives margin 0, so each tile is marched alone.
    if (m_stopLength > 0)
        margin = std::int64_t(std::min(double(std::max(W, H)), std::ceil(double(m_stopLength))));
    const std::int64_t windowSide = 2 * margin + kTileSize;
    // A 40000-pixel-square extent with margin 20000 gives a side of 40512, clamped to 40000 each
    // way. That is 1.6e9 pixels, over 2^30, so it raises before any tile runs.
    if (std::min(windowSide, W) * std::min(windowSide, H) >= (std::int64_t(1) << 30))
        raise(vorla::InvalidArgumentException, "window pixels < 1 << 30");

    // Only the first failure is kept and is raised again after every tile has finished; later
    // failures are dropped.
    std::mutex failureMutex;
    std::exception_ptr failure;
    // Read once before the tiles start and called from the worker threads, with false before a
    // tile and true after it succeeds.
    const TileObserver observer = m_tileObserver;
    {
        vorla::OperationQueue queue(QStringLiteral("QVDistanceMapMaker"));
        queue.setMaxConcurrentOperationCount(8);
        // Rounds up: a 1300-pixel extent gives three columns, 512, 512 and 276 wide.
        const std::int64_t columns = (W + kTileSize - 1) / kTileSize, rows = (H + kTileSize - 1) / kTileSize;
        for (std::int64_t i = 0; i < rows; ++i)
            for (std::int64_t j = 0; j < columns; ++j) {
                // Captures locals by reference, which holds only because the wait below happens
                // before they leave scope.
                queue.addOperation([&, i, j] {
                    try {
                        if (observer) observer(int(j), int(i), false);
                        JXLogVerbose("processing tile: {} {}", j, i);
                        const std::int64_t cx = j * kTileSize, cy = i * kTileSize;
                        const std::int64_t cw = std::min(kTileSize, W - cx), ch = std::min(kTileSize, H - cy);
                        // With margin 41 and W = 1300, tile column 1 has its core at 512 and its
                        // window at 471, 594 wide. Column 0 starts its window at 0, so all of its
                        // margin lies on the right.
                        const std::int64_t mx = std::max<std::int64_t>(cx - margin, 0);
                        const std::int64_t my = std::max<std::int64_t>(cy - margin, 0);
                        const std::int64_t mw = std::min(windowSide, W - mx),
                                           mh = std::min(windowSide, H - my);
                        const Rect window(double(x0 + mx), double(y0 + my), double(mw), double(mh));
                        const QVImageAdapterRef bytes =
                            source.imageAdapterByCopyingRect(source.flippedRect(window));
                        // The march reads rows of exactly mw bytes, so the copy must carry no
                        // padding.
                        VORLA_REQUIRE_CONSISTENT(bytes && bytes->bytesPerRow() == std::uint64_t(mw));
                        const QVImageAdapterRef distances =
                            QVImageAdapter::imageAdapterWithAllocatedDataForWidth(
                                std::uint64_t(mw), std::uint64_t(mh), std::uint64_t(4 * mw), 32, 1,
                                kQVImageFormat_32FLUM);
                        auto* values = static_cast<float*>(distances->imageData());
                        QuorVisionFMS::QuorVisionFMSMarchTile(
                            static_cast<const unsigned char*>(bytes->imageData()), int(mw), int(mh),
                            threshold, values, gamma, stop);
                        // The core is placed relative to the window, the target relative to the
                        // destination and shifted by the extent's origin.
                        const Rect core(double(cx - mx), double(cy - my), double(cw), double(ch));
                        const Rect target(double(x0 + cx), double(y0 + cy), double(cw), double(ch));
                        if (floatOutput) {
                            destination.copyRect(core, *distances, target);
                        } else {
                            // Only the core is negated; the margin values are never copied out.
                            if (negate)
                                for (std::int64_t y = cy - my; y < cy - my + ch; ++y)
                                    for (std::int64_t x = cx - mx; x < cx - mx + cw; ++x)
                                        values[y * mw + x] = -values[y * mw + x];
                            // Passes -stop and stop as the float range for the byte conversion and
                            // sets the no-tiling option, since each call covers a single tile.
                            QVariantMap conversion;
                            conversion.insert(kQVImageAdapterNoTilingKey, true);
                            conversion.insert(kQVImageAdapterMaxFloatKey, double(stop));
                            conversion.insert(kQVImageAdapterMinFloatKey, -double(stop));
                            destination.convertRect(core, *distances, target, conversion);
                        }
                        if (observer) observer(int(j), int(i), true);
                    } catch (...) {
                        const std::lock_guard<std::mutex> lock(failureMutex);
                        if (!failure) failure = std::current_exception();
                    }
                });
            }
        queue.waitUntilAllOperationsAreFinished();
    }
    if (failure) std::rethrow_exception(failure);
}

std::shared_ptr<vorla::BitmapImageRep>
QVDistanceMapMaker::computeDistanceMapFromImage(vorla::BitmapImageRep& image) {
    const QVImageAdapterRef source = imageAdapterWithBitmapImageRep(image);
    if (!source) raise(vorla::InternalInconsistencyException, "srcAdapter == nil");
    auto map = vorla::BitmapImageRep::create(image.pixelsWide(), image.pixelsHigh(), 32, 1, false, false,
                                             vorla::BitmapImageRep::ColorSpaceName::DeviceWhite,
                                             vorla::BitmapImageRep::FloatingPoint);
    QVImageAdapterRef destination;
    // The destination wraps the bitmap's memory only when the bitmap and its data exist; otherwise
    // the check below raises.
    if (map && map->bitmapData())
        destination = QVImageAdapter::imageAdapterWithData(
            map->bitmapData(), std::uint64_t(map->pixelsWide()), std::uint64_t(map->pixelsHigh()),
            std::uint64_t(map->bytesPerRow()), 32, 1, kQVImageFormat_32FLUM);
    if (!destination) raise(vorla::InternalInconsistencyException, "dstAdapter == nil");
    processSourceAdapter(*source, *destination);
    return map;
}
