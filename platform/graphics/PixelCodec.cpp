/*
 * Converts rows of packed pixels to and from an interleaved buffer of four floats per pixel (red,
 * green, blue, alpha). It handles 1-bit, 8-bit and 16-bit integer, and 16-bit and 32-bit float
 * components; grey or RGB colour; alpha first, last, only or absent; inverted-coverage masks; and
 * word byte orders. The constructor resolves the sample slots and byte-order flags once, and
 * readSample and writeSample use them for each component. readRow and writeRow walk a row and
 * handle straight versus premultiplied alpha. A table maps QImage formats to these layouts and
 * back.
 */
#include "platform/graphics/PixelCodec.h"

#include <QFloat16>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

// The table below describes QImage formats stored as native words, for example ARGB32 as one
// 32-bit integer. That equals the Little32 layout only on a little-endian host.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the bitmap layouts assume a little-endian host");

namespace vorla {

namespace {

// The BT.709 luma weights, used to turn RGB into a single grey value.
constexpr float kLumaR = 0.2126f, kLumaG = 0.7152f, kLumaB = 0.0722f;

// Clamps, then rounds to the nearest step: 0.5 × 255 = 127.5 becomes 128, and 1.3 becomes 255.
inline quint8 quantize8(float v) {
    return quint8(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}
inline quint16 quantize16(float v) {
    return quint16(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f));
}

} // namespace

PixelCodec::PixelCodec(const Layout& layout) : layout_(layout) {
    const BitmapInfo info = layout.info;
    const AlphaInfo a = info.alphaInfo();
    // Masks and alpha-only layouts have a single sample, so colour and alpha both read slot 0.
    if (layout.isMask || a == AlphaInfo::Only) {
        components_ = 1;
        colorSlot_ = 0;
        alphaSlot_ = 0;
    } else {
        const int c = layout.colorComponents;
        // An extra channel adds one sample. For three colour components, alpha-first puts alpha at
        // slot 0 and colour at 1 to 3; alpha-last puts colour at 0 to 2 and alpha at 3.
        components_ = c + (info.hasExtraChannel() ? 1 : 0);
        if (info.hasExtraChannel()) {
            alphaSlot_ = info.isAlphaFirst() ? 0 : c;
            colorSlot_ = info.isAlphaFirst() ? 1 : 0;
        }
    }
    const ByteOrder order = info.byteOrder();
    switch (layout.bitsPerComponent) {
    case 16:
        // 16-bit samples are read little-endian for Little16, or for Default order when they are
        // half floats. Integer samples in Default order are read big-endian.
        little_ = order == ByteOrder::Little16 || (order == ByteOrder::Default && info.isFloat());
        break;
    case 32:
        // 32-bit samples are little-endian for every order except Big32, Default included.
        little_ = order != ByteOrder::Big32;
        break;
    case 8:
        // With 8-bit components, a little-endian word order equal to the pixel size reverses the
        // bytes of the whole pixel. For ARGB in a Little32 32-bit pixel, the memory order is B, G,
        // R, A.
        swap8_ = (order == ByteOrder::Little32 && layout.bitsPerPixel == 32) ||
                 (order == ByteOrder::Little16 && layout.bitsPerPixel == 16);
        break;
    default:
        break;
    }
}

float PixelCodec::readSample(const uchar* p, int slot) const {
    switch (layout_.bitsPerComponent) {
    case 8:
        // Slot s sits at byte bitsPerPixel/8 − 1 − s when the pixel is swapped. In the ARGB
        // Little32 case, alpha (slot 0) is byte 3 and red (slot 1) is byte 2.
        return p[swap8_ ? (layout_.bitsPerPixel / 8 - 1 - slot) : slot] / 255.0f;
    case 16: {
        const uchar* s = p + 2 * slot;
        const quint16 bits = little_ ? qFromLittleEndian<quint16>(s) : qFromBigEndian<quint16>(s);
        if (layout_.info.isFloat()) {
            qfloat16 h;
            // The half-float bits are copied, not converted, into a qfloat16, which then widens to
            // float.
            std::memcpy(static_cast<void*>(&h), &bits, 2);
            return float(h);
        }
        return bits / 65535.0f;
    }
    case 32: {
        const uchar* s = p + 4 * slot;
        const quint32 bits = little_ ? qFromLittleEndian<quint32>(s) : qFromBigEndian<quint32>(s);
        float f;
        // 32-bit components are always taken as IEEE floats.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    default:
        // Unsupported component widths read as 0.
        return 0;
    }
}

void PixelCodec::writeSample(uchar* p, int slot, float v) const {
    switch (layout_.bitsPerComponent) {
    case 8:
        p[swap8_ ? (layout_.bitsPerPixel / 8 - 1 - slot) : slot] = quantize8(v);
        return;
    case 16: {
        uchar* s = p + 2 * slot;
        quint16 bits;
        if (layout_.info.isFloat()) {
            // Float samples are not clamped, so values outside 0..1 are stored as given. Integer
            // samples go through quantize16.
            const qfloat16 h(v);
            std::memcpy(&bits, &h, 2);
        } else {
            bits = quantize16(v);
        }
        if (little_)
            qToLittleEndian(bits, s);
        else
            qToBigEndian(bits, s);
        return;
    }
    case 32: {
        uchar* s = p + 4 * slot;
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        if (little_)
            qToLittleEndian(bits, s);
        else
            qToBigEndian(bits, s);
        return;
    }
    default:
        return;
    }
}

void PixelCodec::readRow(const uchar* row, int width, float* out, Alpha mode) const {
    const BitmapInfo info = layout_.info;
    if (layout_.bitsPerComponent == 1) {
        for (int x = 0; x < width; ++x) {
            // 1-bit pixels are packed most significant bit first. For example, x = 10 is byte 1
            // under the mask 0x20.
            const float v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 1.0f : 0.0f;
            float* o = out + 4 * x;
            if (layout_.isMask) {
                // A set mask bit means no coverage (alpha 0). A set bit in a plain 1-bit image is
                // opaque white.
                o[0] = o[1] = o[2] = 0;
                o[3] = 1.0f - v;
            } else {
                o[0] = o[1] = o[2] = v;
                o[3] = 1.0f;
            }
        }
        return;
    }
    // Above 1 bit, pixels are assumed to be whole bytes.
    const int stride = layout_.bitsPerPixel / 8;
    // Colour is multiplied by alpha only when the stored data is straight and the caller asks for
    // premultiplied values.
    const bool straight = info.hasAlpha() && !info.isPremultiplied();
    for (int x = 0; x < width; ++x) {
        const uchar* p = row + qsizetype(x) * stride;
        float* o = out + 4 * x;
        if (layout_.isMask) {
            o[0] = o[1] = o[2] = 0;
            // Mask samples hold inverted coverage: a stored 1 gives alpha 0.
            o[3] = 1.0f - readSample(p, 0);
            continue;
        }
        if (info.alphaInfo() == AlphaInfo::Only) {
            // Alpha-only pixels come out black with the stored alpha.
            o[0] = o[1] = o[2] = 0;
            o[3] = readSample(p, 0);
            continue;
        }
        if (layout_.colorComponents == 1) {
            // A grey sample is copied into all three colour channels.
            o[0] = o[1] = o[2] = readSample(p, colorSlot_);
        } else {
            o[0] = readSample(p, colorSlot_);
            o[1] = readSample(p, colorSlot_ + 1);
            o[2] = readSample(p, colorSlot_ + 2);
        }
        // Without alpha, the pixel is opaque.
        o[3] = info.hasAlpha() ? readSample(p, alphaSlot_) : 1.0f;
        if (straight && mode == Alpha::Premultiplied) {
            o[0] *= o[3];
            o[1] *= o[3];
            o[2] *= o[3];
        }
    }
}

void PixelCodec::writeRow(const float* in, int width, uchar* row, Alpha mode) const {
    const BitmapInfo info = layout_.info;
    if (layout_.bitsPerComponent == 1) {
        for (int x = 0; x < width; ++x) {
            const float* i = in + 4 * x;
            // A mask stores 1 − alpha. Other pixels use luma thresholded at 0.5; for example, pure
            // red gives 0.2126 and clears its bit. Each bit is set or cleared on its own, so bits
            // of the last byte past width keep their values.
            const float v = layout_.isMask ? 1.0f - i[3] : kLumaR * i[0] + kLumaG * i[1] + kLumaB * i[2];
            const uchar bit = uchar(0x80 >> (x & 7));
            if (v >= 0.5f)
                row[x >> 3] |= bit;
            else
                row[x >> 3] &= uchar(~bit);
        }
        return;
    }
    const int stride = layout_.bitsPerPixel / 8;
    const bool straight = info.hasAlpha() && !info.isPremultiplied();
    for (int x = 0; x < width; ++x) {
        uchar* p = row + qsizetype(x) * stride;
        const float* i = in + 4 * x;
        if (layout_.isMask) {
            writeSample(p, 0, 1.0f - i[3]);
            continue;
        }
        if (info.alphaInfo() == AlphaInfo::Only) {
            writeSample(p, 0, i[3]);
            continue;
        }
        float c[3] = {i[0], i[1], i[2]};
        const float a = i[3];
        // Premultiplied input is divided back to straight values for a straight layout. For
        // example, (0.25, 0, 0, 0.5) stores red 0.5. Zero alpha gives zero colour, not a division
        // by zero.
        if (straight && mode == Alpha::Premultiplied) {
            for (float& v : c)
                v = a > 0 ? v / a : 0.0f;
        }
        if (layout_.colorComponents == 1) {
            // Grey input (all three channels equal) is written as it is. Coloured input is reduced
            // with the luma weights; for example, (1, 0, 0) stores 0.2126.
            const bool neutral = c[0] == c[1] && c[1] == c[2];
            writeSample(p, colorSlot_, neutral ? c[0] : kLumaR * c[0] + kLumaG * c[1] + kLumaB * c[2]);
        } else {
            writeSample(p, colorSlot_, c[0]);
            writeSample(p, colorSlot_ + 1, c[1]);
            writeSample(p, colorSlot_ + 2, c[2]);
        }
        // The extra channel gets alpha when the info has alpha, and 1 otherwise (padding of skip
        // layouts). It is written only when a non-negative slot was assigned.
        if (alphaSlot_ >= 0) writeSample(p, alphaSlot_, info.hasAlpha() ? a : 1.0f);
    }
}

namespace {

// Pairs a QImage format with the layout of its memory.
struct QtLayout {
    QImage::Format format;
    PixelCodec::Layout layout;
};

// The QImage formats whose memory layout is one of ours (on a little-endian host).
const QtLayout kQtLayouts[] = {
    {QImage::Format_Grayscale8, {8, 8, 1, BitmapInfo(AlphaInfo::None)}},
    {QImage::Format_Grayscale16, {16, 16, 1, BitmapInfo(AlphaInfo::None, ByteOrder::Little16)}},
    {QImage::Format_Alpha8, {8, 8, 0, BitmapInfo(AlphaInfo::Only)}},
    {QImage::Format_RGB888, {8, 24, 3, BitmapInfo(AlphaInfo::None)}},
    {QImage::Format_RGB32, {8, 32, 3, BitmapInfo(AlphaInfo::NoneSkipFirst, ByteOrder::Little32)}},
    {QImage::Format_ARGB32, {8, 32, 3, BitmapInfo(AlphaInfo::First, ByteOrder::Little32)}},
    {QImage::Format_ARGB32_Premultiplied,
     {8, 32, 3, BitmapInfo(AlphaInfo::PremultipliedFirst, ByteOrder::Little32)}},
    {QImage::Format_RGBX8888, {8, 32, 3, BitmapInfo(AlphaInfo::NoneSkipLast)}},
    {QImage::Format_RGBA8888, {8, 32, 3, BitmapInfo(AlphaInfo::Last)}},
    {QImage::Format_RGBA8888_Premultiplied, {8, 32, 3, BitmapInfo(AlphaInfo::PremultipliedLast)}},
    {QImage::Format_RGBX64, {16, 64, 3, BitmapInfo(AlphaInfo::NoneSkipLast, ByteOrder::Little16)}},
    {QImage::Format_RGBA64, {16, 64, 3, BitmapInfo(AlphaInfo::Last, ByteOrder::Little16)}},
    {QImage::Format_RGBA64_Premultiplied,
     {16, 64, 3, BitmapInfo(AlphaInfo::PremultipliedLast, ByteOrder::Little16)}},
    {QImage::Format_RGBX16FPx4, {16, 64, 3, BitmapInfo(AlphaInfo::NoneSkipLast, ByteOrder::Little16, true)}},
    {QImage::Format_RGBA16FPx4, {16, 64, 3, BitmapInfo(AlphaInfo::Last, ByteOrder::Little16, true)}},
    {QImage::Format_RGBA16FPx4_Premultiplied,
     {16, 64, 3, BitmapInfo(AlphaInfo::PremultipliedLast, ByteOrder::Little16, true)}},
    {QImage::Format_RGBX32FPx4, {32, 128, 3, BitmapInfo(AlphaInfo::NoneSkipLast, ByteOrder::Little32, true)}},
    {QImage::Format_RGBA32FPx4, {32, 128, 3, BitmapInfo(AlphaInfo::Last, ByteOrder::Little32, true)}},
    {QImage::Format_RGBA32FPx4_Premultiplied,
     {32, 128, 3, BitmapInfo(AlphaInfo::PremultipliedLast, ByteOrder::Little32, true)}},
};

// The byte order as it acts on the bytes: 1 when little-endian words are read, 0 otherwise.
int effectiveOrder(int bpc, int bpp, BitmapInfo info) {
    // Follows the constructor's choice of little_ and swap8_, so layouts that name the same byte
    // arrangement differently compare equal. For example, 32-bit floats in Default and Little32
    // order both give 1, and 24-bit 8-bit RGB gives 0 whatever its order.
    const ByteOrder o = info.byteOrder();
    if (bpc == 8) {
        if (bpp == 32 && o == ByteOrder::Little32) return 1;
        if (bpp == 16 && o == ByteOrder::Little16) return 1;
        return 0;
    }
    if (bpc == 16) return (o == ByteOrder::Little16 || (o == ByteOrder::Default && info.isFloat())) ? 1 : 0;
    return o == ByteOrder::Big32 ? 0 : 1;
}

} // namespace

QImage::Format PixelCodec::matchingQImageFormat(const Layout& l) {
    // Masks hold inverted coverage, which no QImage format stores.
    if (l.isMask) return QImage::Format_Invalid;
    // The first table entry whose component and pixel bits, alpha kind, float flag, colour count
    // and effective byte order all match wins. For example, 8/32/3 with alpha last in Default
    // order gives RGBA8888. The same with alpha first in Default order matches nothing, since
    // ARGB32 needs little-endian words.
    for (const QtLayout& q : kQtLayouts) {
        const Layout& m = q.layout;
        if (m.bitsPerComponent != l.bitsPerComponent || m.bitsPerPixel != l.bitsPerPixel ||
            m.info.alphaInfo() != l.info.alphaInfo() || m.info.isFloat() != l.info.isFloat())
            continue;
        // Alpha-only entries list zero colour components, so the colour count is not compared for
        // them.
        if (m.info.alphaInfo() != AlphaInfo::Only && m.colorComponents != l.colorComponents) continue;
        if (effectiveOrder(m.bitsPerComponent, m.bitsPerPixel, m.info) !=
            effectiveOrder(l.bitsPerComponent, l.bitsPerPixel, l.info))
            continue;
        return q.format;
    }
    return QImage::Format_Invalid;
}

bool PixelCodec::layoutOfQImageFormat(QImage::Format format, Layout& layout) {
    // A linear lookup by format. layout is left untouched when the format is not in the table.
    for (const QtLayout& q : kQtLayouts) {
        if (q.format == format) {
            layout = q.layout;
            return true;
        }
    }
    return false;
}

} // namespace vorla
