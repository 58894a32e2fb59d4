/*
 * Builds and edits a mutable bitmap whose samples live in one zero-filled QByteArray, either
 * meshed in a single plane or planar with one plane per sample, each plane bytesPerRow × height
 * bytes. create checks the layout and is the only place representations are made. samplesAt and
 * setSamplesAt find each sample through sampleOffset and planeData, and convert between stored
 * integers or floats and 0..1 floats. toImage hands the pixels to BitmapImage under the bitmapInfo
 * word, meshing a planar representation first. fromImage copies rows directly when the image's
 * layout fits, and otherwise draws the image into a premultiplied, alpha-last representation
 * through a BitmapContext.
 */
#include "platform/graphics/BitmapImageRep.h"

#include <QFloat16>

#include <cstring>
#include <limits>

namespace vorla {

namespace {

// Only the two white names count as grey, with one colour component; every other name gives three
// (RGB).
bool isGray(BitmapImageRep::ColorSpaceName name) {
    return name == BitmapImageRep::ColorSpaceName::CalibratedWhite ||
           name == BitmapImageRep::ColorSpaceName::DeviceWhite;
}

} // namespace

std::shared_ptr<BitmapImageRep> BitmapImageRep::create(int w, int h, int bps, int spp, bool hasAlpha,
                                                       bool planar, ColorSpaceName name, quint32 format,
                                                       qsizetype bpr, int bpp) {
    // Each side is capped at 2^24 pixels, which bounds the row and plane arithmetic below.
    if (w <= 0 || h <= 0 || w > (1 << 24) || h > (1 << 24)) return nullptr;
    if (bps != 8 && bps != 16 && bps != 32) return nullptr;
    // FloatingPoint and 32-bit samples go together: 32-bit integer samples are refused, and so are
    // 8- or 16-bit floats.
    if (((format & FloatingPoint) != 0) != (bps == 32)) return nullptr;
    // A format word with any bit outside the three FormatFlag values is refused.
    if ((format & ~quint32(AlphaFirst | AlphaNonpremultiplied | FloatingPoint)) != 0) return nullptr;
    const int colors = isGray(name) ? 1 : 3;
    // Samples per pixel must be exactly the colour components plus one for alpha: RGB with alpha
    // needs 4, grey without alpha needs 1.
    if (spp != colors + (hasAlpha ? 1 : 0)) return nullptr;
    // A planar pixel holds one sample per plane, so its packed size is one sample; a meshed pixel
    // holds them all, so 16-bit RGBA meshed packs to 64 bits.
    const int packedBpp = planar ? bps : bps * spp;
    if (bpp == 0) bpp = packedBpp;
    // Padding at the end of a pixel is allowed only in whole bytes and only when meshed; planar
    // planes stay packed.
    if (bpp < packedBpp || bpp % 8 != 0 || (planar && bpp != bps)) return nullptr;
    const qsizetype packedRow = qsizetype(w) * (bpp / 8);
    // Zero means packed rows: 100 pixels of 32 bits give 400 bytes.
    if (bpr == 0) bpr = packedRow;
    if (bpr < packedRow) return nullptr;
    const int planes = planar ? spp : 1;
    // Checks that bpr × h × planes fits in qsizetype before it is used as the allocation size.
    if (bpr > std::numeric_limits<qsizetype>::max() / h / planes) return nullptr;
    auto rep = std::shared_ptr<BitmapImageRep>(new BitmapImageRep());
    rep->width_ = w;
    rep->height_ = h;
    rep->bitsPerSample_ = bps;
    rep->samplesPerPixel_ = spp;
    rep->bitsPerPixel_ = bpp;
    rep->hasAlpha_ = hasAlpha;
    rep->planar_ = planar;
    rep->bytesPerRow_ = bpr;
    // Without alpha only the float flag is kept, so the alpha placement flags never describe a
    // channel that is not there.
    rep->format_ = hasAlpha ? format : (format & FloatingPoint);
    rep->colorSpaceName_ = name;
    // The name only picks grey or RGB: calibrated and device names get the same generic space
    // until setColorSpace retags it.
    rep->colorSpace_ = colors == 1 ? ColorSpace::genericGray() : ColorSpace::genericRGB();
    rep->size_ = Size(w, h);
    rep->data_ = QByteArray(bpr * h * planes, '\0');
    // A short array after allocation is turned into a nullptr result.
    if (rep->data_.size() != bpr * h * planes) return nullptr;
    return rep;
}

bool BitmapImageRep::setColorSpace(ColorSpaceRef colorSpace) {
    // Alpha is not a colour component, so an RGBA representation takes only a three-component
    // space.
    if (!colorSpace || colorSpace->numberOfComponents() != samplesPerPixel_ - (hasAlpha_ ? 1 : 0))
        return false;
    colorSpace_ = std::move(colorSpace);
    return true;
}

uchar* BitmapImageRep::planeData(int plane) {
    if (plane < 0 || plane >= numberOfPlanes()) return nullptr;
    // Planes lie back to back, each bytesPerPlane bytes long; a meshed representation has only
    // plane 0.
    return reinterpret_cast<uchar*>(data_.data()) + bytesPerPlane() * plane;
}

const uchar* BitmapImageRep::planeData(int plane) const {
    if (plane < 0 || plane >= numberOfPlanes()) return nullptr;
    return reinterpret_cast<const uchar*>(data_.constData()) + bytesPerPlane() * plane;
}

// Gives a sample's byte offset within its row and sets the plane that holds it. Meshed 8-bit RGBA
// at 32 bits per pixel, x = 3, sample 2: 3 × 4 + 2 = 14 in plane 0. Planar: plane 2, offset 3.
// Meshed pixel padding is stepped over through bitsPerPixel_.
int BitmapImageRep::sampleOffset(int x, int sample, int* plane) const {
    const int bytes = bitsPerSample_ / 8;
    if (planar_) {
        *plane = sample;
        return x * bytes;
    }
    *plane = 0;
    return x * (bitsPerPixel_ / 8) + sample * bytes;
}

std::array<float, 4> BitmapImageRep::samplesAt(int x, int y) const {
    // Entries past samplesPerPixel_ stay zero, so grey without alpha fills only out[0].
    std::array<float, 4> out{0, 0, 0, 0};
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return out;
    for (int s = 0; s < samplesPerPixel_; ++s) {
        int plane;
        const int off = sampleOffset(x, s, &plane);
        const uchar* p = planeData(plane) + y * bytesPerRow_ + off;
        switch (bitsPerSample_) {
        case 8:
            // Integer samples are scaled to 0..1; 32-bit samples are copied as host-order floats
            // with no scaling.
            out[s] = p[0] / 255.0f;
            break;
        case 16: {
            quint16 v;
            std::memcpy(&v, p, 2);
            out[s] = v / 65535.0f;
            break;
        }
        default:
            std::memcpy(&out[s], p, 4);
            break;
        }
    }
    return out;
}

void BitmapImageRep::setSamplesAt(int x, int y, const std::array<float, 4>& samples) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    for (int s = 0; s < samplesPerPixel_; ++s) {
        int plane;
        const int off = sampleOffset(x, s, &plane);
        uchar* p = planeData(plane) + y * bytesPerRow_ + off;
        const float v = samples[s];
        switch (bitsPerSample_) {
        case 8:
            // Integer stores clamp to 0..1 and round, so 0.5 becomes 128 at 8 bits; floats are
            // stored unclamped.
            p[0] = uchar(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            break;
        case 16: {
            const quint16 q = quint16(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
            std::memcpy(p, &q, 2);
            break;
        }
        default:
            std::memcpy(p, &v, 4);
            break;
        }
    }
}

std::shared_ptr<BitmapImageRep> BitmapImageRep::convertedToPlanar(bool planar) const {
    // The target gets packed rows whatever the source's padding. create resets the colour space
    // and point size, so both are copied over afterwards.
    auto out = create(width_, height_, bitsPerSample_, samplesPerPixel_, hasAlpha_, planar, colorSpaceName_,
                      format_);
    if (!out) return nullptr;
    out->colorSpace_ = colorSpace_;
    out->size_ = size_;
    const int bytes = bitsPerSample_ / 8;
    // Copying sample by sample lets any mix of meshed and planar source and target use one loop.
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            for (int s = 0; s < samplesPerPixel_; ++s) {
                int srcPlane, dstPlane;
                const int srcOff = sampleOffset(x, s, &srcPlane);
                const int dstOff = out->sampleOffset(x, s, &dstPlane);
                std::memcpy(out->planeData(dstPlane) + y * out->bytesPerRow_ + dstOff,
                            planeData(srcPlane) + y * bytesPerRow_ + srcOff, size_t(bytes));
            }
        }
    }
    return out;
}

BitmapInfo BitmapImageRep::bitmapInfo() const {
    AlphaInfo alpha = AlphaInfo::None;
    if (hasAlpha_) {
        // The two alpha flags select one of the four alpha cases; a representation without alpha
        // gives None.
        const bool first = format_ & AlphaFirst, straight = format_ & AlphaNonpremultiplied;
        alpha = first ? (straight ? AlphaInfo::First : AlphaInfo::PremultipliedFirst)
                      : (straight ? AlphaInfo::Last : AlphaInfo::PremultipliedLast);
    }
    const bool floating = format_ & FloatingPoint;
    // Samples are in host order: little-endian words for 16- and 32-bit samples.
    const ByteOrder order = bitsPerSample_ == 16   ? ByteOrder::Little16
                            : bitsPerSample_ == 32 ? ByteOrder::Little32
                                                   : ByteOrder::Default;
    return BitmapInfo(alpha, order, floating);
}

BitmapImage BitmapImageRep::toImage() const {
    // BitmapImage has no planar layout, so a meshed copy is made first; that copy is meshed, so
    // the recursion stops after one step.
    if (planar_) {
        auto meshed = convertedToPlanar(false);
        return meshed ? meshed->toImage() : BitmapImage();
    }
    return BitmapImage::create(width_, height_, bitsPerSample_, bitsPerPixel_, bytesPerRow_, colorSpace_,
                               bitmapInfo(), data_);
}

std::unique_ptr<BitmapContext> BitmapImageRep::createContext() {
    if (planar_) return nullptr;
    // Only meshed, unpadded pixels get a context; a layout whose bitsPerPixel exceeds samples ×
    // bits returns nullptr.
    if (bitsPerPixel_ != bitsPerSample_ * samplesPerPixel_) return nullptr;
    return BitmapContext::create(bitmapData(), width_, height_, bitsPerSample_, bytesPerRow_, colorSpace_,
                                 bitmapInfo());
}

std::shared_ptr<BitmapImageRep> BitmapImageRep::fromImage(const BitmapImage& image) {
    if (image.isNull()) return nullptr;
    const ColorSpaceRef cs = image.colorSpace();
    // Anything not grey, including a mask with no space, is named calibrated RGB.
    const bool gray = cs && cs->model() == ColorSpace::Model::Gray;
    const ColorSpaceName name = gray ? ColorSpaceName::CalibratedWhite : ColorSpaceName::CalibratedRGB;
    const BitmapInfo info = image.bitmapInfo();
    const AlphaInfo a = info.alphaInfo();
    // Padding (skip) and alpha-only layouts are left out of the direct copy and go through drawing
    // instead.
    const bool plainAlpha = a == AlphaInfo::None || a == AlphaInfo::PremultipliedLast ||
                            a == AlphaInfo::PremultipliedFirst || a == AlphaInfo::Last ||
                            a == AlphaInfo::First;
    const int bpc = image.bitsPerComponent();
    // 8-bit components have no word order, so default and big-endian orders keep the alpha order;
    // 16-bit integers match only little-16; 32-bit floats match any order but Big32.
    const bool hostOrder =
        bpc == 8    ? (info.byteOrder() == ByteOrder::Default || info.byteOrder() == ByteOrder::Big32 ||
                    info.byteOrder() == ByteOrder::Big16)
        : bpc == 16 ? (info.byteOrder() == ByteOrder::Little16 && !info.isFloat())
                    : (info.byteOrder() != ByteOrder::Big32);
    // Direct path: the representation keeps the image's bytesPerRow and bitsPerPixel, so each row
    // is a plain byte copy.
    if (!image.isMask() && cs && plainAlpha && hostOrder && (bpc == 8 || bpc == 16 || bpc == 32)) {
        const bool hasAlpha = a != AlphaInfo::None;
        quint32 format = 0;
        if (hasAlpha && info.isAlphaFirst()) format |= AlphaFirst;
        if (hasAlpha && !info.isPremultiplied()) format |= AlphaNonpremultiplied;
        if (bpc == 32) format |= FloatingPoint;
        auto rep = create(image.width(), image.height(), bpc, image.componentsPerPixel(), hasAlpha, false,
                          name, format, image.bytesPerRow(), image.bitsPerPixel());
        if (!rep) return nullptr;
        rep->colorSpace_ = cs;
        // Only each row's pixel bytes are copied, because the image's last row may be cut to its
        // pixels.
        const qsizetype rowBytes = qsizetype(image.width()) * image.bitsPerPixel() / 8;
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(rep->bitmapData() + y * rep->bytesPerRow_, image.constScanLine(y), size_t(rowBytes));
        return rep;
    }
    // Other layouts are drawn into premultiplied samples with alpha last.
    const int depth = bpc <= 8 ? 8 : bpc == 16 && !info.isFloat() ? 16 : 32;
    // Grey becomes grey plus alpha and everything else RGBA; the format flags give premultiplied
    // alpha last.
    auto rep = create(image.width(), image.height(), depth, gray ? 2 : 4, true, false, name,
                      depth == 32 ? quint32(FloatingPoint) : 0u);
    if (!rep) return nullptr;
    // Masks and alpha-only images keep the generic space that create picked.
    if (cs && !image.isMask() && a != AlphaInfo::Only) rep->colorSpace_ = cs;
    auto context = rep->createContext();
    if (!context) return nullptr;
    // Copy mode replaces the zeroed pixels instead of compositing over them.
    context->setBlendMode(BitmapContext::BlendMode::Copy);
    context->drawImage(Rect(0, 0, image.width(), image.height()), image);
    return rep;
}

} // namespace vorla
