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
#include "JXColors.h"

#include "platform/image/ColorTransfer.h"
#include "platform/imageio/ColorProfiles.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// One row through the per-component curve tables (grey reads the first table).
template <typename Sample>
void convertRow(const Sample* in, ushort* out, int width, int channels, const ushort* table, int levels) {
    if (channels == 1) {
        for (int x = 0; x < width; ++x)
            out[x] = table[in[x]];
        return;
    }
    const ushort* t0 = table;
    const ushort* t1 = table + levels;
    const ushort* t2 = table + 2 * levels;
    for (int x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = t0[in[0]];
        out[1] = t1[in[1]];
        out[2] = t2[in[2]];
    }
}

void linearizeRow(const imageio::PixelData& pixels, int y, ushort* out, const ushort* table, int levels) {
    if (pixels.sampleType == imageio::SampleType::UInt8)
        convertRow(pixels.row(y), out, pixels.width, pixels.channels, table, levels);
    else
        convertRow(reinterpret_cast<const ushort*>(pixels.row(y)), out, pixels.width, pixels.channels, table,
                   levels);
}

// How the source pixels of one axis fall on the destination pixels when reducing: a source pixel
// covers 1/scale of a destination pixel and so meets at most two of them; `first` is the first,
// `share` the part of the source pixel inside it (the rest falls in the next one).
struct AxisShares {
    std::vector<int> first;
    std::vector<float> share;
};

AxisShares axisShares(int source, int destination) {
    AxisShares a;
    a.first.resize(size_t(source));
    a.share.resize(size_t(source));
    const double scale = double(source) / double(destination);
    for (int i = 0; i < source; ++i) {
        const double begin = i / scale, end = (i + 1) / scale;
        int j = std::min(int(begin), destination - 1);
        double share = 1.0;
        if (end > j + 1 && j + 1 < destination) share = std::clamp((j + 1 - begin) * scale, 0.0, 1.0);
        a.first[size_t(i)] = j;
        a.share[size_t(i)] = float(share);
    }
    return a;
}

// Adds each sample of a linearised row to the destination pixels it falls in.
template <int Channels>
void accumulateRow(const ushort* linear, int width, const AxisShares& columns, float* across) {
    const int* first = columns.first.data();
    const float* share = columns.share.data();
    for (int i = 0; i < width; ++i, linear += Channels) {
        float* a = across + size_t(first[i]) * Channels;
        const float s = share[i];
        if (s == 1.0f) {
            for (int c = 0; c < Channels; ++c)
                a[c] += float(linear[c]);
        } else {
            for (int c = 0; c < Channels; ++c) {
                a[c] += s * float(linear[c]);
                a[Channels + c] += (1.0f - s) * float(linear[c]);
            }
        }
    }
}

// The area average of the linearised samples (0..1), streamed row by row so that no full-size
// intermediate is made; bands of destination rows are reduced in parallel.
cv::Mat areaReduced(const imageio::PixelData& pixels, const ushort* table, int levels, int width,
                    int height) {
    const int channels = pixels.channels;
    const AxisShares columns = axisShares(pixels.width, width);
    const AxisShares rows = axisShares(pixels.height, height);
    const double sy = double(pixels.height) / height;
    const float norm = float(double(width) / pixels.width / sy / 65535.0);
    cv::Mat out(height, width, CV_MAKETYPE(CV_32F, channels), cv::Scalar::all(0));
    cv::parallel_for_(
        cv::Range(0, height),
        [&](const cv::Range& band) {
            std::vector<ushort> linear(size_t(pixels.width) * size_t(channels));
            std::vector<float> across(size_t(width + 1) * size_t(channels));
            const int y0 = std::max(0, int(std::floor(band.start * sy)) - 1);
            const int y1 = std::min(pixels.height, int(std::ceil(band.end * sy)) + 1);
            for (int y = y0; y < y1; ++y) {
                const int j = rows.first[size_t(y)];
                const float down = rows.share[size_t(y)];
                const bool first = j >= band.start && j < band.end;
                const bool second = down < 1.0f && j + 1 >= band.start && j + 1 < band.end;
                if (!first && !second) continue;
                linearizeRow(pixels, y, linear.data(), table, levels);
                std::fill(across.begin(), across.end(), 0.0f);
                if (channels == 3)
                    accumulateRow<3>(linear.data(), pixels.width, columns, across.data());
                else
                    accumulateRow<1>(linear.data(), pixels.width, columns, across.data());
                const size_t n = size_t(width) * size_t(channels);
                if (first) {
                    float* o = out.ptr<float>(j);
                    for (size_t k = 0; k < n; ++k)
                        o[k] += down * across[k];
                }
                if (second) {
                    float* o = out.ptr<float>(j + 1);
                    for (size_t k = 0; k < n; ++k)
                        o[k] += (1.0f - down) * across[k];
                }
            }
            for (int j = band.start; j < band.end; ++j) {
                float* o = out.ptr<float>(j);
                for (size_t k = 0; k < size_t(width) * size_t(channels); ++k)
                    o[k] *= norm;
            }
        },
        std::max(1, height / 16));
    return out;
}

} // namespace

CIImage vo_previewFromStoredPixels(const imageio::PixelData& pixels, int orientation, int width, int height,
                                   QByteArray* bakedPixels) {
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

    // The size before orientation.
    const bool swap = orientation >= 5 && orientation <= 8;
    const int nativeWidth = swap ? height : width, nativeHeight = swap ? width : height;
    cv::Mat reduced; // linear, 0..1
    if (nativeWidth <= pixels.width && nativeHeight <= pixels.height) {
        reduced = areaReduced(pixels, table.data(), levels, nativeWidth, nativeHeight);
    } else {
        // Enlarged (a source smaller than the preview): bilinear, as the engine samples.
        cv::Mat linear(pixels.height, pixels.width, channels == 1 ? CV_16UC1 : CV_16UC3);
        for (int y = 0; y < pixels.height; ++y)
            linearizeRow(pixels, y, linear.ptr<ushort>(y), table.data(), levels);
        cv::Mat enlarged;
        cv::resize(linear, enlarged, cv::Size(nativeWidth, nativeHeight), 0, 0, cv::INTER_LINEAR);
        enlarged.convertTo(reduced, channels == 1 ? CV_32FC1 : CV_32FC3, 1.0 / 65535.0);
    }

    // Matrix to the working primaries, then the sRGB curve of the 16-bit render (from a fine table:
    // linear interpolation between 65537 samples of the curve is exact to far below one unit).
    static const std::vector<float> encodeTable = [] {
        std::vector<float> t(65538);
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = float(ColorTransfer::linearToSrgb(std::min(1.0, double(i) / 65536.0)));
        return t;
    }();
    const auto& m = lin.matrix;
    const bool identity = ColorTransfer::isIdentity(m);
    const qsizetype rowBytes = qsizetype(width) * 8;
    QByteArray data(rowBytes * height, Qt::Uninitialized);
    cv::Mat upright(height, width, CV_16UC4, data.data(), size_t(rowBytes));
    cv::Mat encoded = orientation == 1 ? upright : cv::Mat(nativeHeight, nativeWidth, CV_16UC4);
    cv::parallel_for_(cv::Range(0, nativeHeight), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const float* in = reduced.ptr<float>(y);
            ushort* out = encoded.ptr<ushort>(y);
            for (int x = 0; x < nativeWidth; ++x) {
                float rgb[3];
                for (int c = 0; c < 3; ++c)
                    rgb[c] = in[x * channels + (channels == 1 ? 0 : c)];
                if (!identity) {
                    const float r = rgb[0], g = rgb[1], b = rgb[2];
                    rgb[0] = m[0] * r + m[1] * g + m[2] * b;
                    rgb[1] = m[3] * r + m[4] * g + m[5] * b;
                    rgb[2] = m[6] * r + m[7] * g + m[8] * b;
                }
                for (int c = 0; c < 3; ++c) {
                    const float a = std::clamp(rgb[c], 0.0f, 1.0f) * 65536.0f;
                    const int i = std::min(int(a), 65535);
                    const float e = encodeTable[size_t(i)] +
                                    (encodeTable[size_t(i) + 1] - encodeTable[size_t(i)]) * (a - float(i));
                    out[x * 4 + c] = ushort(std::clamp(e, 0.0f, 1.0f) * 65535.0f + 0.5f);
                }
                out[x * 4 + 3] = 65535;
            }
        }
    });
    if (orientation != 1) {
        const cv::Mat turned = oriented(encoded, orientation);
        if (turned.cols != width || turned.rows != height) return {};
        turned.copyTo(upright);
    }
    if (bakedPixels) *bakedPixels = data;
    return CIImage::imageWithBitmapData(data, rowBytes, width, height, kCIFormatRGBA16,
                                        JXGenericRGBColorSpace(), CIAlphaMode::Skipped);
}

namespace {} // namespace

// The linear colour (CV_32FC3) of a preview's stored 16-bit generic RGB pixels.
cv::Mat vo_linearOfPreviewPixels(const QByteArray& pixels, int width, int height) {
    if (width <= 0 || height <= 0 || pixels.size() != qsizetype(width) * height * 8) return {};
    static const std::vector<float> decode = [] {
        std::vector<float> t(65536);
        for (int i = 0; i < 65536; ++i)
            t[size_t(i)] = float(ColorTransfer::srgbToLinear(i / 65535.0));
        return t;
    }();
    cv::Mat out(height, width, CV_32FC3);
    const auto* in = reinterpret_cast<const ushort*>(pixels.constData());
    for (int y = 0; y < height; ++y) {
        float* o = out.ptr<float>(y);
        const ushort* row = in + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                o[x * 3 + c] = decode[row[x * 4 + c]];
    }
    return out;
}

QImage vo_stampFromPreviewPixels(const QByteArray& pixels, int width, int height, int stampWidth,
                                 int stampHeight) {
    const cv::Mat linear = vo_linearOfPreviewPixels(pixels, width, height);
    if (linear.empty() || stampWidth <= 0 || stampHeight <= 0) return {};
    cv::Mat small;
    cv::resize(linear, small, cv::Size(stampWidth, stampHeight), 0, 0, cv::INTER_AREA);
    QImage stamp(stampWidth, stampHeight, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < stampHeight; ++y) {
        const float* in = small.ptr<float>(y);
        uchar* out = stamp.scanLine(y);
        for (int x = 0; x < stampWidth; ++x) {
            for (int c = 0; c < 3; ++c) {
                const double e = ColorTransfer::linearToSrgb(std::clamp(double(in[x * 3 + c]), 0.0, 1.0));
                out[x * 4 + c] = uchar(std::clamp(e, 0.0, 1.0) * 255.0 + 0.5);
            }
            out[x * 4 + 3] = 255;
        }
    }
    return stamp;
}

QByteArray vo_histogramPixelsFromPreviewPixels(const QByteArray& pixels, int width, int height,
                                               double maxSize, int* smallWidth, int* smallHeight) {
    cv::Mat linear = vo_linearOfPreviewPixels(pixels, width, height);
    if (linear.empty()) return {};
    const double s = maxSize / std::max(width, height);
    if (s < 1) {
        const int w = int(std::lround(float(width * s))), h = int(std::lround(float(height * s)));
        if (w <= 0 || h <= 0) return {};
        cv::Mat small;
        cv::resize(linear, small, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
        linear = small;
    }
    QByteArray out(qsizetype(linear.cols) * linear.rows * 4, Qt::Uninitialized);
    for (int y = 0; y < linear.rows; ++y) {
        const float* in = linear.ptr<float>(y);
        auto* o = reinterpret_cast<uchar*>(out.data()) + qsizetype(y) * linear.cols * 4;
        for (int x = 0; x < linear.cols; ++x) {
            for (int c = 0; c < 3; ++c)
                o[x * 4 + c] = uchar(std::clamp(in[x * 3 + c], 0.0f, 1.0f) * 255.0f + 0.5f);
            o[x * 4 + 3] = 255;
        }
    }
    *smallWidth = linear.cols;
    *smallHeight = linear.rows;
    return out;
}

bool vo_isNeutralTemperature(double kelvin) {
    float white[3];
    JXWhitePointForColorTemperature(white, float(6500.0 - (kelvin - 6500.0)));
    return white[0] == 1.0f && white[1] == 1.0f && white[2] == 1.0f;
}
