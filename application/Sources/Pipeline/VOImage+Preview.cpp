// VOImage: the linear preview made on the CPU from the decoded pixels.
//
// The engine would upload the whole decoded image, linearise it in a shader and sample it down;
// for a preview of a few hundred pixels that costs far more than the decode itself on a software
// renderer. The same maths on the CPU: each sample goes through the source colour space's curve
// (a lookup table per component), the linear image is reduced by area averaging, the space's matrix
// takes the colour to the working primaries, and the result is encoded like the engine's 16-bit
// renders in generic RGB (the sRGB curve, clamped to 0..1, rounded), oriented last.
#include "VOImagePrivate.h"

#include "JXColorSpace.h"

#include "platform/image/ColorTransfer.h"
#include "platform/imageio/ColorProfiles.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace vorla;

namespace {

// The colour space the engine reads the pixels in (as imageWithPixelData gives it).
ColorSpaceRef readingSpaceOf(const imageio::PixelData& pixels) {
    ColorSpaceRef space = pixels.colorSpace;
    if (!space && !pixels.iccProfile.isEmpty())
        space = imageio::ColorProfiles::encodedColorSpace(pixels.iccProfile, pixels.colorChannels());
    if (!space)
        space = pixels.sampleType == imageio::SampleType::UInt8
                    ? (pixels.colorChannels() == 1 ? ColorSpace::genericGray() : ColorSpace::genericRGB())
                    : imageio::ColorProfiles::linearColorSpace(pixels.colorChannels());
    if (space && space->model() == ColorSpace::Model::Gray)
        space = space->isLinear() ? ColorSpace::genericLinearRGB() : ColorSpace::genericRGB();
    return space;
}

// Orients a top-row-first image as the engine's orientation transform does.
cv::Mat oriented(const cv::Mat& image, int orientation) {
    cv::Mat out;
    switch (orientation) {
    case 2:
        cv::flip(image, out, 1);
        break;
    case 3:
        cv::flip(image, out, -1);
        break;
    case 4:
        cv::flip(image, out, 0);
        break;
    case 5:
        cv::transpose(image, out);
        break;
    case 6:
        cv::rotate(image, out, cv::ROTATE_90_CLOCKWISE);
        break;
    case 7:
        cv::transpose(image, out);
        cv::flip(out, out, -1);
        break;
    case 8:
        cv::rotate(image, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        break;
    default:
        out = image;
        break;
    }
    return out;
}

} // namespace

CIImage vo_previewFromStoredPixels(const imageio::PixelData& pixels, int orientation, int width, int height) {
    if (pixels.isNull() || width <= 0 || height <= 0) return {};
    const bool eightBit = pixels.sampleType == imageio::SampleType::UInt8;
    if (!eightBit && pixels.sampleType != imageio::SampleType::UInt16) return {};
    // Alpha would need premultiplied averaging: such files take the engine's path.
    if (pixels.channels != 1 && pixels.channels != 3) return {};
    const ColorSpaceRef space = readingSpaceOf(pixels);
    if (!space) return {};
    const ColorSpace::Linearization lin = space->linearization();
    const int channels = pixels.channels;

    // Curve: encoded sample -> linear value in 16 bits (the area average keeps its precision; steps
    // between neighbouring 8-bit codes stay many units apart even in the darks).
    const int levels = eightBit ? 256 : 65536;
    std::vector<ushort> table(size_t(levels) * 3);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < levels; ++i) {
            const double v = ColorTransfer::linearize(lin, c, double(i) / double(levels - 1));
            table[size_t(c * levels + i)] = ushort(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0));
        }

    const int type = channels == 1 ? CV_MAKETYPE(CV_16U, 1) : CV_16UC3;
    cv::Mat linear(pixels.height, pixels.width, type);
    cv::parallel_for_(cv::Range(0, pixels.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            ushort* out = linear.ptr<ushort>(y);
            const qsizetype n = qsizetype(pixels.width) * channels;
            if (eightBit) {
                const uchar* in = pixels.row(y);
                for (qsizetype i = 0; i < n; ++i)
                    out[i] = table[size_t((i % channels) * levels + in[i])];
            } else {
                const auto* in = reinterpret_cast<const ushort*>(pixels.row(y));
                for (qsizetype i = 0; i < n; ++i)
                    out[i] = table[size_t((i % channels) * levels + in[i])];
            }
        }
    });

    // The size before orientation.
    const bool swap = orientation >= 5 && orientation <= 8;
    const int nativeWidth = swap ? height : width, nativeHeight = swap ? width : height;
    cv::Mat reduced;
    cv::resize(linear, reduced, cv::Size(nativeWidth, nativeHeight), 0, 0, cv::INTER_AREA);
    linear.release();

    // Matrix to the working primaries, then the sRGB curve of the 16-bit render.
    const auto& m = lin.matrix;
    const bool identity = ColorTransfer::isIdentity(m);
    cv::Mat encoded(nativeHeight, nativeWidth, CV_16UC4);
    cv::parallel_for_(cv::Range(0, nativeHeight), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const ushort* in = reduced.ptr<ushort>(y);
            ushort* out = encoded.ptr<ushort>(y);
            for (int x = 0; x < nativeWidth; ++x) {
                double rgb[3];
                for (int c = 0; c < 3; ++c)
                    rgb[c] = in[x * channels + (channels == 1 ? 0 : c)] / 65535.0;
                if (!identity) {
                    const double r = rgb[0], g = rgb[1], b = rgb[2];
                    rgb[0] = m[0] * r + m[1] * g + m[2] * b;
                    rgb[1] = m[3] * r + m[4] * g + m[5] * b;
                    rgb[2] = m[6] * r + m[7] * g + m[8] * b;
                }
                for (int c = 0; c < 3; ++c) {
                    const double e = ColorTransfer::linearToSrgb(std::clamp(rgb[c], 0.0, 1.0));
                    out[x * 4 + c] = ushort(std::lround(std::clamp(e, 0.0, 1.0) * 65535.0));
                }
                out[x * 4 + 3] = 65535;
            }
        }
    });

    const cv::Mat upright = oriented(encoded, orientation);
    if (upright.cols != width || upright.rows != height) return {};
    const qsizetype rowBytes = qsizetype(width) * 8;
    QByteArray data(rowBytes * height, Qt::Uninitialized);
    for (int y = 0; y < height; ++y)
        std::memcpy(data.data() + y * rowBytes, upright.ptr(y), size_t(rowBytes));
    return CIImage::imageWithBitmapData(data, rowBytes, width, height, kCIFormatRGBA16, JXGenericRGBColorSpace(),
                                        CIAlphaMode::Skipped);
}
