#include "QVBilateralFilter.h"

#include "Image_filter.h"
#include "LBF_Image1.h"

#include "CIImage+QuorBase.h"
#include "JXDebug.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIVector.h"
#include "platform/image/ColorTransfer.h"
#include "platform/image/ImageGeometry.h"
#include "platform/image/ImageNode.h"
#include "platform/imageio/PixelData.h"

#include <QFloat16>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

using namespace vorla;

const QString QVBilateralFilter::kInputSpatialSigmaKey = QStringLiteral("inputSpatialSigma");
const QString QVBilateralFilter::kInputValueSigmaKey = QStringLiteral("inputValueSigma");
const QString QVBilateralFilter::kInputValueGammaKey = QStringLiteral("inputValueGamma");

namespace {
// Pixels of the grey buffer at most (1 GiB at one float each).
constexpr double kMaxPixels = double(1u << 28);
// The engine's largest bitmap side.
constexpr double kMaxSide = 1000000;
// Rows of the float RGBA scratch through which the engine path renders (a band, never the image),
// fewer for very wide images so that the scratch stays within kRenderBandBytes.
constexpr int kRenderBandRows = 256;
constexpr qsizetype kRenderBandBytes = qsizetype(32) << 20;

// The gamma-encoded grey of rows [first, end) of RGBA pixels of component type T (float or half),
// one value a pixel into px: the same arithmetic as the engine's colour controls at saturation 0
// followed by its gamma adjustment, read back as component 0 (premultiplied). The gamma is applied
// to a whole row at once. Answers the finite range of the values written.
template <typename T>
Image_filter::FiniteRange encodeRows(const uchar* data, qsizetype bpr, CIAlphaMode mode, int W,
                                     uint64_t first, uint64_t end, float power, float* px) {
    Image_filter::FiniteRange range;
    const auto unpremultiply = [](float c, float a) { return a > 0.0f ? c / a : c; };
    // Half floats are widened a row at a time (in bulk, with the processor's conversion).
    std::vector<float> widened(std::is_same_v<T, qfloat16> ? size_t(W) * 4 : 0);
    // Without an alpha channel every pixel's alpha is 1, which the gamma's result is not multiplied by.
    const bool opaque = mode == CIAlphaMode::Skipped;
    std::vector<float> alphas(opaque ? 0 : size_t(W));
    for (uint64_t y = first; y < end; ++y) {
        const float* s = nullptr;
        if constexpr (std::is_same_v<T, qfloat16>) {
            qFloatFromFloat16(widened.data(), reinterpret_cast<const qfloat16*>(data + qsizetype(y) * bpr),
                              qsizetype(W) * 4);
            s = widened.data();
        } else {
            s = reinterpret_cast<const float*>(data + qsizetype(y) * bpr);
        }
        float* d = px + y * uint64_t(W);
        // Colour controls: luma mixed in fully, brightness 0, contrast 1. The three components come
        // out equal, so component 0 stands for all of them.
        const auto grey = [](float r, float g, float b) {
            const float l = r * 0.2126f + g * 0.7152f + b * 0.0722f;
            const float c = l + (r - l) * 0.0f;
            return ((c + 0.0f) - 0.5f) * 1.0f + 0.5f;
        };
        if (opaque) {
            // Alpha 1: the divisions and products by alpha leave every value as it is.
            for (int x = 0; x < W; ++x, s += 4)
                d[x] = grey(s[0], s[1], s[2]);
        } else {
            for (int x = 0; x < W; ++x, s += 4) {
                float r = s[0], g = s[1], b = s[2];
                const float a = s[3];
                if (mode == CIAlphaMode::Unpremultiplied) {
                    r *= a;
                    g *= a;
                    b *= a;
                }
                const float c = grey(unpremultiply(r, a), unpremultiply(g, a), unpremultiply(b, a));
                // Gamma adjustment of the premultiplied result (below, for the whole row).
                d[x] = unpremultiply(c * a, a);
                alphas[size_t(x)] = a;
            }
        }
        Image_filter::signedPowers(d, size_t(W), power);
        if (!opaque)
            for (int x = 0; x < W; ++x)
                d[x] *= alphas[size_t(x)];
        range.add(d, size_t(W));
    }
    return range;
}

// The pixels of an image that lie in memory as float or half-float RGBA in the working space, over
// the whole of the image's W x H pixels (W and H as outputImage takes them from the extent); null
// for any other image.
const engine::SourceNode* pixelsInMemory(const CIImage& image) {
    const auto& node = image.node();
    if (!node || node->kind != engine::NodeKind::Source) return nullptr;
    const auto& source = static_cast<const engine::SourceNode&>(*node);
    const Rect extent = image.extent();
    if ((source.format != kCIFormatRGBAf && source.format != kCIFormatRGBAh) || !source.data ||
        double(source.width) != std::trunc(extent.size.width) ||
        double(source.height) != std::trunc(extent.size.height) || source.extent.origin.x != 0 ||
        source.extent.origin.y != 0 || !ColorTransfer::isWorkingSpace(source.colorSpace))
        return nullptr;
    return &source;
}

// The gamma-encoded grey of an image whose pixels are in memory (pixelsInMemory), into px (one value
// a pixel), in bands instead of uploading, rendering and reading back the whole image, with the
// finite range of the values written in *range. False (nothing written) for any other image, which
// then goes through the engine.
bool encodeInMemory(const CIImage& image, int W, int H, float power, float* px,
                    Image_filter::FiniteRange* range) {
    const engine::SourceNode* pixels = pixelsInMemory(image);
    if (!pixels || pixels->width != W || pixels->height != H) return false;
    const engine::SourceNode& source = *pixels;
    const CIAlphaMode mode = source.alphaMode;
    const uchar* data = source.data;
    const qsizetype bpr = source.bytesPerRow;
    const bool half = source.format == kCIFormatRGBAh;
    std::mutex mutex;
    Image_filter::runRowBands(uint64_t(H), [&](uint64_t first, uint64_t end) {
        const Image_filter::FiniteRange band =
            half ? encodeRows<qfloat16>(data, bpr, mode, W, first, end, power, px)
                 : encodeRows<float>(data, bpr, mode, W, first, end, power, px);
        std::lock_guard<std::mutex> lock(mutex);
        range->add(band);
    });
    return true;
}

// Renders `encoded` over (ox, oy, W, H) into px (one value a pixel, top row first): band by band
// through a float RGBA scratch of kRenderBandRows rows, keeping component 0, so that the values are
// exactly those of a whole float RGBA read-back while no full-size four-component buffer exists.
// False when the scratch cannot be had (*noMemory set) or a band does not render.
bool renderEncoded(CIContext& context, const CIImage& encoded, double ox, double oy, int W, int H, float* px,
                   bool* noMemory) {
    const qsizetype scratchRowBytes = qsizetype(16) * W;
    const int bandRows =
        int(std::clamp<qsizetype>(kRenderBandBytes / scratchRowBytes, 1, std::min(H, kRenderBandRows)));
    std::vector<float> scratch;
    try {
        scratch.assign(size_t(W) * size_t(bandRows) * 4, 0.0f);
    } catch (const std::bad_alloc&) {
        *noMemory = true;
        return false;
    }
    for (int first = 0; first < H; first += bandRows) {
        const int rows = std::min(bandRows, H - first);
        // Row 0 of the buffer is the top of the image: this band lies above the rows still to come.
        const Rect band(ox, oy + double(H - first - rows), W, rows);
        if (!context.render(encoded, scratch.data(), scratchRowBytes, band, kCIFormatRGBAf,
                            ColorSpace::genericLinearRGB()))
            return false;
        Image_filter::runRowBands(uint64_t(rows), [&](uint64_t a, uint64_t b) {
            for (uint64_t y = a; y < b; ++y) {
                const float* s = scratch.data() + y * uint64_t(W) * 4;
                float* d = px + (uint64_t(first) + y) * uint64_t(W);
                for (int x = 0; x < W; ++x)
                    d[x] = s[size_t(x) * 4];
            }
        });
    }
    return true;
}

} // namespace

QVBilateralFilter::QVBilateralFilter() : CIFilter(QStringLiteral("QVBilateralFilter")) {
    declareInput(kCIInputImageKey, InputType::Image);
    declareInput(kInputSpatialSigmaKey, InputType::Number, 16.0);
    declareInput(kInputValueSigmaKey, InputType::Number, 0.1);
    declareInput(kInputValueGammaKey, InputType::Number, 2.2);
    setDefaults();
}

bool QVBilateralFilter::setValue(const QVariant& value, const QString& key) {
    const QVariant old = valueForKey(key);
    if (!CIFilter::setValue(value, key)) return false;
    if (key == kCIInputImageKey) {
        if (old.value<CIImage>() != value.value<CIImage>()) clearOutputImage();
    } else if (key == kInputSpatialSigmaKey || key == kInputValueSigmaKey) {
        if (!old.isValid() || old.toDouble() != value.toDouble()) clearOutputImage();
    }
    return true;
}

bool QVBilateralFilter::needsProcessingContext() const {
    const CIImage input = inputImage();
    return !input.isNull() && !pixelsInMemory(input);
}

CIImage QVBilateralFilter::outputImage() const {
    if (!m_output.isNull()) return m_output;
    const CIImage input = inputImage();
    if (input.isNull()) return {};
    const Rect extent = input.extent();
    if (extent.isNull() || extent.isInfinite() || !rectIsFinite(extent)) {
        if (!extent.isNull())
            JXLogWarning("bilateral filter: input extent {} is not finite", rectDescription(extent));
        return {};
    }
    const double wd = std::trunc(extent.size.width), hd = std::trunc(extent.size.height);
    if (!(wd >= 1 && hd >= 1)) return {};
    if (wd > kMaxSide || hd > kMaxSide || wd * hd > kMaxPixels) {
        JXLogError("bilateral filter: input of {} x {} pixels is too large", wd, hd);
        return {};
    }
    const double gamma = inputValueGamma();
    if (!(std::isfinite(gamma) && gamma > 0)) {
        JXLogError("bilateral filter: value gamma {} is not positive", gamma);
        return {};
    }
    const int W = int(wd), H = int(hd);
    const qsizetype rowBytes = qsizetype(4) * W;

    // Whole pixels from the extent's origin, so that the grid sees exactly W x H pixels.
    const double ox = std::floor(extent.origin.x), oy = std::floor(extent.origin.y);
    // One float a pixel, all the way: the encoded grey is written here, smoothed in place, decoded
    // in place, and the same bytes become the output image.
    QByteArray grey;
    try {
        grey = QByteArray(rowBytes * H, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        grey.clear();
    }
    if (grey.size() != rowBytes * H) {
        JXLogError("bilateral filter: no memory for {} x {} pixels", W, H);
        return {};
    }
    imageio::adviseHugePages(grey);
    const ColorSpaceRef linear = ColorSpace::genericLinearRGB();
    auto* px = reinterpret_cast<float*>(grey.data());

    // The grey signal, gamma-encoded: computed here from pixels already in memory, else rendered.
    Image_filter::Options gridOptions;
    Image_filter::FiniteRange range;
    if (encodeInMemory(input, W, H, float(1.0 / gamma), px, &range)) {
        gridOptions.baseRange = range;
    } else {
        const CIImage greyInput =
            input.imageByApplyingFilter(QStringLiteral("CIColorControls"), {{kCIInputSaturationKey, 0.0}});
        const CIImage encoded = greyInput.imageByApplyingFilter(
            QStringLiteral("CIGammaAdjust"), {{QStringLiteral("inputPower"), 1.0 / gamma}});
        if (encoded.isNull()) return {};
        std::shared_ptr<CIContext> context = m_processingContext;
        if (!context) {
            CIContext::Options options;
            options.useSoftwareRenderer = jx_softwareContextSupported();
            context = CIContext::context(options);
        }
        if (!context) {
            JXLogError("bilateral filter: no rendering context");
            return {};
        }
        bool noMemory = false;
        if (!renderEncoded(*context, encoded, ox, oy, W, H, px, &noMemory)) {
            if (noMemory)
                JXLogError("bilateral filter: no memory for {} x {} pixels", W, H);
            else
                JXLogError("bilateral filter: could not render the grey signal: {}", context->lastError());
            return {};
        }
    }

    // Smoothed in place (the grey is both the signal and the edges), and decoded with the gamma in
    // place row by row as the grid writes the rows: a one-component float image (read back as an
    // opaque grey).
    const float power = float(gamma);
    LBF_Image1 view(uint64_t(W), uint64_t(H), px);
    gridOptions.rowDone = [&](uint64_t y) {
        Image_filter::signedPowers(px + y * uint64_t(W), size_t(W), power);
    };
    Image_filter::fast_LBF<LBF_Image1, LBF_Image1, float>(
        view, view, float(inputSpatialSigma()), float(inputValueSigma()), false, &view, &view, gridOptions);
    const CIImage decoded =
        CIImage::imageWithBitmapData(grey, rowBytes, W, H, kCIFormatLf, linear, CIAlphaMode::Skipped);
    if (decoded.isNull()) return {};
    m_output = (ox != 0 || oy != 0) ? decoded.imageByApplyingTransform(AffineTransform::translation(ox, oy))
                                    : decoded;
    return m_output;
}
