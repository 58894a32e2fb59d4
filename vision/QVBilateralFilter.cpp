#include "QVBilateralFilter.h"

#include "Image_filter.h"
#include "QVBilateralProcessor.h"
#include "QVImageAdapter.h"

#include "CIImage+QuorBase.h"
#include "JXDebug.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIVector.h"
#include "platform/image/ColorTransfer.h"
#include "platform/image/ImageGeometry.h"
#include "platform/image/ImageNode.h"
#include "platform/imageio/PixelData.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace vorla;

const QString QVBilateralFilter::kInputSpatialSigmaKey = QStringLiteral("inputSpatialSigma");
const QString QVBilateralFilter::kInputValueSigmaKey = QStringLiteral("inputValueSigma");
const QString QVBilateralFilter::kInputValueGammaKey = QStringLiteral("inputValueGamma");

namespace {
// Pixels of the grey buffer at most (16 bytes each: 4 GiB).
constexpr double kMaxPixels = double(1u << 28);
// The engine's largest bitmap side.
constexpr double kMaxSide = 1000000;
// The gamma-encoded grey of an image whose pixels are already in memory as float RGBA in the working
// space, into px (component 0 of each pixel; the others as the engine would leave them): the same
// arithmetic as the engine's colour controls at saturation 0 followed by its gamma adjustment, done
// here in bands instead of uploading, rendering and reading back the whole image. False (nothing
// written) for any other image, which then goes through the engine.
bool encodeInMemory(const CIImage& image, int W, int H, float power, float* px) {
    const auto& node = image.node();
    if (!node || node->kind != engine::NodeKind::Source) return false;
    const auto& source = static_cast<const engine::SourceNode&>(*node);
    if (source.format != kCIFormatRGBAf || !source.data || source.width != W || source.height != H ||
        source.extent.origin.x != 0 || source.extent.origin.y != 0 ||
        !ColorTransfer::isWorkingSpace(source.colorSpace))
        return false;
    const CIAlphaMode mode = source.alphaMode;
    const uchar* data = source.data;
    const qsizetype bpr = source.bytesPerRow;
    const auto unpremultiply = [](float c, float a) { return a > 0.0f ? c / a : c; };
    Image_filter::runRowBands(uint64_t(H), [&](uint64_t first, uint64_t end) {
        for (uint64_t y = first; y < end; ++y) {
            const auto* s = reinterpret_cast<const float*>(data + qsizetype(y) * bpr);
            float* d = px + y * uint64_t(W) * 4;
            for (int x = 0; x < W; ++x, s += 4, d += 4) {
                float r = s[0], g = s[1], b = s[2], a = s[3];
                if (mode == CIAlphaMode::Skipped) {
                    a = 1.0f;
                } else if (mode == CIAlphaMode::Unpremultiplied) {
                    r *= a;
                    g *= a;
                    b *= a;
                }
                // Colour controls: luma mixed in fully, brightness 0, contrast 1.
                r = unpremultiply(r, a);
                g = unpremultiply(g, a);
                b = unpremultiply(b, a);
                const float l = r * 0.2126f + g * 0.7152f + b * 0.0722f;
                float out[3] = {l + (r - l) * 0.0f, l + (g - l) * 0.0f, l + (b - l) * 0.0f};
                for (float& c : out)
                    c = ((c + 0.0f) - 0.5f) * 1.0f + 0.5f;
                // Gamma adjustment of the premultiplied result.
                for (float& c : out) {
                    const float u = unpremultiply(c * a, a);
                    c = std::copysign(std::pow(std::fabs(u), power), u) * a;
                }
                d[0] = out[0];
                d[1] = out[1];
                d[2] = out[2];
                d[3] = a;
            }
        }
    });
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
    const qsizetype rowBytes = qsizetype(16) * W;

    QVBilateralProcessor processor;
    processor.setSpatialSigma(float(inputSpatialSigma()));
    processor.setValueSigma(float(inputValueSigma()));

    // Whole pixels from the extent's origin, so that the grid sees exactly W x H pixels.
    const double ox = std::floor(extent.origin.x), oy = std::floor(extent.origin.y);
    auto block = std::make_shared<QByteArray>();
    try {
        *block = QByteArray(rowBytes * H, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        block->clear();
    }
    if (block->size() != rowBytes * H) {
        JXLogError("bilateral filter: no memory for {} x {} pixels", W, H);
        return {};
    }
    imageio::adviseHugePages(*block);
    const ColorSpaceRef linear = ColorSpace::genericLinearRGB();
    auto* px = reinterpret_cast<float*>(block->data());

    // The grey signal, gamma-encoded: computed here from pixels already in memory, else rendered.
    if (!encodeInMemory(input, W, H, float(1.0 / gamma), px)) {
        const CIImage grey =
            input.imageByApplyingFilter(QStringLiteral("CIColorControls"), {{kCIInputSaturationKey, 0.0}});
        const CIImage encoded = grey.imageByApplyingFilter(QStringLiteral("CIGammaAdjust"),
                                                           {{QStringLiteral("inputPower"), 1.0 / gamma}});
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
        std::memset(block->data(), 0, size_t(block->size()));
        if (!context->render(encoded, block->data(), rowBytes, Rect(ox, oy, W, H), kCIFormatRGBAf, linear)) {
            JXLogError("bilateral filter: could not render the grey signal: {}", context->lastError());
            return {};
        }
    }

    auto adapter = QVImageAdapter::imageAdapterWithData(block->data(), block, uint64_t(W), uint64_t(H),
                                                        uint64_t(rowBytes), 32, 4, kQVImageFormat_128RGBAF);
    processor.processSourceAdapter(*adapter, *adapter);

    // Decoded with the gamma into a one-component float image (read back as an opaque grey), in
    // bands: a quarter of the memory of the working buffer, which is released here.
    const qsizetype greyRowBytes = qsizetype(4) * W;
    QByteArray grey;
    try {
        grey = QByteArray(greyRowBytes * H, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        grey.clear();
    }
    if (grey.size() != greyRowBytes * H) {
        JXLogError("bilateral filter: no memory for {} x {} pixels", W, H);
        return {};
    }
    auto* out = reinterpret_cast<float*>(grey.data());
    const float power = float(gamma);
    Image_filter::runRowBands(uint64_t(H), [&](uint64_t first, uint64_t end) {
        for (uint64_t y = first; y < end; ++y) {
            const float* p = px + y * uint64_t(W) * 4;
            float* d = out + y * uint64_t(W);
            for (int x = 0; x < W; ++x, p += 4) {
                const float v = p[0];
                d[x] = std::copysign(std::pow(std::fabs(v), power), v);
            }
        }
    });
    adapter.reset();
    block.reset();
    const CIImage decoded =
        CIImage::imageWithBitmapData(grey, greyRowBytes, W, H, kCIFormatLf, linear, CIAlphaMode::Skipped);
    if (decoded.isNull()) return {};
    m_output = (ox != 0 || oy != 0) ? decoded.imageByApplyingTransform(AffineTransform::translation(ox, oy))
                                    : decoded;
    return m_output;
}
