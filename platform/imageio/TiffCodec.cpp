/*
 * Reads and writes TIFF images held wholly in memory through libtiff, with a MemoryStream and
 * client procedures standing in for a file. readInfo and decode open the data, read a Layout from
 * the first directory and refuse headers whose claimed pixels cannot fit the file or the PixelData
 * bounds, before any pixel buffer is allocated. decode copies the layouts it takes as they are
 * (8/16-bit unsigned, 1-bit grey, 16/32-bit float, grey or RGB) strip by strip or tile by tile,
 * and hands every other layout to libtiff's RGBA reader, which yields 8-bit pixels. libtiff's
 * messages are caught per stream, the first one kept and preferred over the codec's own reason.
 * encode writes contiguous scanlines; Group 4 takes only 8-bit grey and thresholds it to one bit.
 */
#include "platform/imageio/TiffCodec.h"

#include "platform/imageio/HalfFloat.h"
#include "platform/imageio/PixelTransform.h"

#include <tiffio.h>

#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

Q_LOGGING_CATEGORY(lcTiff, "vorla.imageio.tiff", QtWarningMsg)

namespace vorla::imageio {

namespace {

// A memory stream for libtiff's client procedures: reads from `data`, writes into `out`.
struct MemoryStream {
    // Readers set only data; encode sets out, and then every read, seek and size goes to out, so
    // libtiff can read back what it has written.
    const QByteArray* data = nullptr;
    QByteArray* out = nullptr;
    // May move past the end of the buffer: a read there returns nothing, a write there grows the
    // buffer.
    qint64 pos = 0;
    // Only the first message is kept, because errorHandler writes it only while this is empty;
    // later messages are dropped.
    QString firstError;

    // While writing this is the number of bytes written so far, so SEEK_END and sizeProc follow
    // the growing output.
    qint64 size() const { return out ? out->size() : data->size(); }
};

// A request near the end is cut short: with 100 bytes, pos 90 and 16 wanted, 10 bytes are copied
// and pos becomes 100. At or past the end, or for a non-positive size, it returns 0.
tmsize_t readProc(thandle_t h, void* buf, tmsize_t size) {
    auto* s = static_cast<MemoryStream*>(h);
    const QByteArray& src = s->out ? *s->out : *s->data;
    if (s->pos < 0 || s->pos >= src.size() || size <= 0) return 0;
    const qint64 n = std::min<qint64>(size, src.size() - s->pos);
    std::memcpy(buf, src.constData() + s->pos, size_t(n));
    s->pos += n;
    return tmsize_t(n);
}

// Grows out to pos + size, zero-filling any gap left by a seek past the end: with 100 bytes
// written, pos 200 and 8 to write, out becomes 208 bytes with 100..199 zero. A stream with no out
// refuses every write by returning 0.
tmsize_t writeProc(thandle_t h, void* buf, tmsize_t size) {
    auto* s = static_cast<MemoryStream*>(h);
    if (!s->out || size < 0 || s->pos < 0) return 0;
    const qint64 end = s->pos + size;
    if (end > s->out->size()) s->out->resize(qsizetype(end), '\0');
    std::memcpy(s->out->data() + s->pos, buf, size_t(size));
    s->pos = end;
    return size;
}

// off is converted to a signed value so that a relative move backwards comes out negative; a
// target before 0 is refused with -1 and pos is left as it was. A target past the end is accepted.
toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<MemoryStream*>(h);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = s->pos;
    else if (whence == SEEK_END)
        base = s->size();
    const qint64 target = base + qint64(off);
    if (target < 0) return toff_t(-1);
    s->pos = target;
    return toff_t(target);
}

// Nothing to release: the stream and its buffers belong to the caller.
int closeProc(thandle_t) {
    return 0;
}
toff_t sizeProc(thandle_t h) {
    return toff_t(static_cast<MemoryStream*>(h)->size());
}
// Returning 0 offers no mapping, so libtiff reads through readProc.
int mapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void unmapProc(thandle_t, void*, toff_t) {}

// The message is formatted into 512 bytes, so a longer one is cut off; a missing module gives an
// empty prefix.
int errorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* s = static_cast<MemoryStream*>(user);
    if (s && s->firstError.isEmpty()) {
        char buffer[512];
        std::vsnprintf(buffer, sizeof buffer, fmt, ap);
        s->firstError =
            QString::fromLatin1(module ? module : "") + QStringLiteral(": ") + QString::fromLatin1(buffer);
    }
    return 1; // handled: nothing reaches the library's global handler
}

// Warnings are dropped.
int warningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Used by every caller to close the TIFF; it calls closeProc, which leaves the stream alone.
struct TiffCloser {
    void operator()(TIFF* t) const {
        if (t) TIFFClose(t);
    }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Every handler receives &stream, so the stream must outlive the returned TIFF; callers declare
// the stream before the TiffPtr, so the TIFF is closed first. The static is set up once per
// process. A single libtiff allocation is capped at 2^31 bytes. On failure the pointer is null and
// stream.firstError may hold libtiff's reason.
TiffPtr openTiff(MemoryStream& stream, const char* mode) {
    // Silence the process-wide handlers too: libtiff reports some problems before the per-file ones exist.
    static const bool silenced = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, errorHandler, &stream);
    TIFFOpenOptionsSetWarningHandlerExtR(options, warningHandler, &stream);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(1) << 31);
    TIFF* tif = TIFFClientOpenExt("memory", mode, &stream, readProc, writeProc, seekProc, closeProc, sizeProc,
                                  mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    return TiffPtr(tif);
}

void setTiffError(QString* error, const QString& text) {
    if (error) *error = QStringLiteral("TIFF: ") + text;
}

// extra points into libtiff's storage and is read only while that TIFF is open. channels counts
// the colour samples plus one when the first extra sample is alpha; direct says whether readDirect
// can copy the samples.
struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t bps = 0, spp = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, extraCount = 0;
    const uint16_t* extra = nullptr;
    int channels = 0; // decoded channels
    bool alpha = false, premultiplied = false, direct = false;
};

// Width and height stay 0 when the tags are missing. A missing photometric tag is guessed from the
// sample count. For JPEG-compressed YCbCr, JPEGCOLORMODE_RGB has libtiff's JPEG codec deliver RGB,
// so the picture is handled as RGB. Example: 8-bit RGB with 4 samples and an unassociated alpha
// extra gives colour 3, alpha, channels 4, direct; a palette picture is neither grey nor RGB and
// goes to the RGBA reader.
Layout readLayout(TIFF* tif) {
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &l.extraCount, &l.extra);
    if (l.photometric == PHOTOMETRIC_YCBCR && l.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        l.photometric = PHOTOMETRIC_RGB;
    }
    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    const bool rgb = l.photometric == PHOTOMETRIC_RGB;
    const int colour = rgb ? 3 : 1;
    // Alpha is recognised only from the first extra sample, and only when samples beyond the
    // colour ones exist.
    if (l.extraCount > 0 && l.spp > colour) {
        l.alpha = l.extra[0] == EXTRASAMPLE_ASSOCALPHA || l.extra[0] == EXTRASAMPLE_UNASSALPHA;
        l.premultiplied = l.extra[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    bool sampleOk = false;
    if (l.format == SAMPLEFORMAT_UINT || l.format == SAMPLEFORMAT_VOID)
        sampleOk = l.bps == 8 || l.bps == 16 || (l.bps == 1 && grey && l.spp == 1);
    else if (l.format == SAMPLEFORMAT_IEEEFP)
        sampleOk = l.bps == 16 || l.bps == 32;
    l.direct = sampleOk && (grey || rgb) && l.spp >= colour;
    l.channels = colour + (l.alpha ? 1 : 0);
    return l;
}

// Whether the file can hold the pixels its header claims: uncompressed samples are stored as they
// are, so the file is at least as large as them; a compressed picture can be smaller by at most the
// factor the best case of its scheme reaches (a flat picture: about 1:1400 for LZW, 1:1030 for
// deflate, 1:64 for PackBits; fax and JPEG coding are given the same generous bound). A crafted
// header claiming gigapixels in a small file is so refused before anything is allocated.
bool claimedSizeFitsFile(const Layout& l, qint64 fileSize) {
    // Computed in double so that large width, height and sample products cannot overflow. Zero
    // bits or samples count as 1, and an empty file as 1 byte. Any scheme other than none and
    // PackBits gets factor 4096: an 8-bit RGB LZW picture of 10000 x 10000 claims 3e8 bytes and so
    // needs a file of at least about 73,243 bytes; uncompressed it needs all 3e8.
    const double bitsPerRow = double(l.width) * double(std::max<uint16_t>(l.bps, 1)) * std::max<uint16_t>(l.spp, 1);
    const double stored = std::ceil(bitsPerRow / 8.0) * double(l.height);
    double factor = 4096.0;
    if (l.compression == COMPRESSION_NONE)
        factor = 1.0;
    else if (l.compression == COMPRESSION_PACKBITS)
        factor = 64.0;
    return stored <= double(std::max<qint64>(fileSize, 1)) * factor;
}

// Whether the picture the header describes may be read from a file of fileSize bytes: it must fit
// the file (above) and the bounds of a decoded image. *error says which check refused it.
bool sizeIsReadable(const Layout& l, qint64 fileSize, QString* error) {
    if (!claimedSizeFitsFile(l, fileSize)) {
        setTiffError(error,
                 QStringLiteral("the header claims %1 x %2 pixels, more than a file of %3 bytes can hold")
                     .arg(l.width)
                     .arg(l.height)
                     .arg(fileSize));
        return false;
    }
    if (!PixelData::sizeIsAcceptable(l.width, l.height, 4, SampleType::Float32)) {
        setTiffError(error, QStringLiteral("image size out of bounds"));
        return false;
    }
    return true;
}

// One-bit samples become UInt8, one byte per pixel holding 0 or 255.
SampleType sampleTypeOf(const Layout& l) {
    if (l.format == SAMPLEFORMAT_IEEEFP) return l.bps == 16 ? SampleType::Half : SampleType::Float32;
    return l.bps == 16 ? SampleType::UInt16 : SampleType::UInt8;
}

// Copies one decoded row segment (of `count` pixels starting at x0) into the output. `src` holds the
// samples of `plane` (planar) or all samples (contiguous).
void putSegment(const Layout& l, PixelData& out, int y, int x0, int count, const uchar* src, int plane) {
    uchar* dst = out.mutableRow(y);
    const int bytes = bytesPerSample(out.sampleType);
    const int outc = out.channels;
    if (l.bps == 1) {
        for (int i = 0; i < count; ++i) {
            const int bit = (src[i >> 3] >> (7 - (i & 7))) & 1;
            dst[x0 + i] = bit ? 255 : 0;
        }
        return;
    }
    if (l.planar == PLANARCONFIG_CONTIG) {
        const int inStride = l.spp * bytes;
        for (int i = 0; i < count; ++i)
            std::memcpy(dst + qsizetype(x0 + i) * outc * bytes, src + qsizetype(i) * inStride,
                        size_t(outc * bytes));
    } else {
        if (plane >= outc) return;
        for (int i = 0; i < count; ++i)
            std::memcpy(dst + (qsizetype(x0 + i) * outc + plane) * bytes, src + qsizetype(i) * bytes,
                        size_t(bytes));
    }
}

// Only channel 0 is turned over, so alpha keeps its meaning; half floats go through float and
// back, floats become 1 - v.
void invertMinIsWhite(PixelData& out) {
    for (int y = 0; y < out.height; ++y) {
        uchar* row = out.mutableRow(y);
        for (int x = 0; x < out.width; ++x) {
            const int c = 0; // the grey sample; alpha stays
            const qsizetype i = qsizetype(x) * out.channels + c;
            switch (out.sampleType) {
            case SampleType::UInt8:
                row[i] = uchar(255 - row[i]);
                break;
            case SampleType::UInt16: {
                auto* s = reinterpret_cast<uint16_t*>(row);
                s[i] = uint16_t(65535 - s[i]);
                break;
            }
            case SampleType::Half: {
                auto* s = reinterpret_cast<uint16_t*>(row);
                s[i] = floatToHalf(1.0f - halfToFloat(s[i]));
                break;
            }
            case SampleType::Float32: {
                auto* s = reinterpret_cast<float*>(row);
                s[i] = 1.0f - s[i];
                break;
            }
            }
        }
    }
}

// The readers below set lost when a strip, a tile or the picture cannot be read from the file (its
// data cut off or damaged), as opposed to a layout they do not take.
bool readDirect(TIFF* tif, const Layout& l, PixelData& out, QString& why, bool& lost) {
    const int planes = l.planar == PLANARCONFIG_SEPARATE ? l.spp : 1;
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tileSize = TIFFTileSize(tif);
        const tmsize_t rowSize = TIFFTileRowSize(tif);
        if (tw == 0 || th == 0 || tileSize <= 0 || rowSize <= 0 || tw > 65536 || th > 65536) {
            why = QStringLiteral("bad tile geometry");
            return false;
        }
        std::vector<uchar> tile(static_cast<size_t>(tileSize));
        for (int plane = 0; plane < planes; ++plane)
            for (uint32_t ty = 0; ty < l.height; ty += th)
                for (uint32_t tx = 0; tx < l.width; tx += tw) {
                    if (TIFFReadTile(tif, tile.data(), tx, ty, 0, uint16_t(plane)) < 0) {
                        why = QStringLiteral("cannot read tile");
                        lost = true;
                        return false;
                    }
                    const int count = int(std::min(tw, l.width - tx));
                    const uint32_t rows = std::min(th, l.height - ty);
                    for (uint32_t r = 0; r < rows; ++r)
                        putSegment(l, out, int(ty + r), int(tx), count, tile.data() + tmsize_t(r) * rowSize,
                                   plane);
                }
        return true;
    }
    uint32_t rowsPerStrip = l.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A stored value larger than the height is cut to the height, and 0 becomes 1.
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, l.height);
    const tmsize_t stripSize = TIFFStripSize(tif);
    const tmsize_t rowSize = TIFFScanlineSize(tif);
    if (stripSize <= 0 || rowSize <= 0) {
        why = QStringLiteral("bad strip geometry");
        return false;
    }
    // Separate planes store stripsPerPlane strips per plane in sequence, hence the strip number
    // plane * stripsPerPlane + s. Example: height 100 and 16 rows per strip give 7 strips per
    // plane, the last with 4 rows, so only 4 * rowSize bytes are asked for it.
    const uint32_t stripsPerPlane = (l.height + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<uchar> strip(static_cast<size_t>(stripSize));
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t s = 0; s < stripsPerPlane; ++s) {
            const uint32_t y0 = s * rowsPerStrip;
            const uint32_t rows = std::min(rowsPerStrip, l.height - y0);
            const tmsize_t want = tmsize_t(rows) * rowSize;
            const tmsize_t got =
                TIFFReadEncodedStrip(tif, uint32_t(plane) * stripsPerPlane + s, strip.data(), want);
            // A strip that decodes to fewer bytes than asked is counted as lost data, not as an
            // unsupported layout.
            if (got < want) {
                why = QStringLiteral("cannot read strip %1").arg(s);
                lost = true;
                return false;
            }
            for (uint32_t r = 0; r < rows; ++r)
                putSegment(l, out, int(y0 + r), 0, int(l.width), strip.data() + tmsize_t(r) * rowSize, plane);
        }
    return true;
}

// Covers the layouts readDirect does not take; the output is always 4-channel 8-bit.
// TIFFRGBAImageOK fills the message buffer when libtiff's RGBA interface cannot handle the layout,
// which is reported as an unsupported layout, not as lost data.
bool readRGBA(TIFF* tif, const Layout& l, PixelData& out, QString& why, bool& lost) {
    out = PixelData::allocate(int(l.width), int(l.height), 4, SampleType::UInt8);
    if (out.isNull()) {
        why = QStringLiteral("out of memory");
        return false;
    }
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) {
        why = QString::fromLatin1(message);
        return false;
    }
    std::vector<uint32_t> raster(size_t(l.width) * l.height);
    // ORIENTATION_TOPLEFT makes raster row 0 the top row, matching the output rows. The raster is
    // one packed 32-bit value per pixel, unpacked with TIFFGetR/G/B/A.
    if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        why = QStringLiteral("cannot read image");
        lost = true;
        return false;
    }
    for (uint32_t y = 0; y < l.height; ++y) {
        uchar* d = out.mutableRow(int(y));
        for (uint32_t x = 0; x < l.width; ++x) {
            const uint32_t p = raster[size_t(y) * l.width + x];
            d[x * 4 + 0] = uchar(TIFFGetR(p));
            d[x * 4 + 1] = uchar(TIFFGetG(p));
            d[x * 4 + 2] = uchar(TIFFGetB(p));
            d[x * 4 + 3] = uchar(TIFFGetA(p));
        }
    }
    // Premultiplication follows the first extra sample; with none it stays false.
    out.alphaPremultiplied = l.extraCount > 0 && l.extra && l.extra[0] == EXTRASAMPLE_ASSOCALPHA;
    return true;
}

} // namespace

// II marks little-endian and MM big-endian data; 42 is classic TIFF and 43 BigTIFF. Fewer than 8
// bytes never match.
bool TiffCodec::matches(const QByteArray& data) {
    if (data.size() < 8) return false;
    const char* d = data.constData();
    return (d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
           (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43));
}

bool TiffCodec::readInfo(const QByteArray& data, ImageInfo& info, QString* error) {
    if (!matches(data)) {
        setTiffError(error, QStringLiteral("not a TIFF file"));
        return false;
    }
    MemoryStream stream;
    stream.data = &data;
    TiffPtr tif = openTiff(stream, "rm");
    if (!tif) {
        setTiffError(error, stream.firstError.isEmpty() ? QStringLiteral("cannot open") : stream.firstError);
        return false;
    }
    const Layout l = readLayout(tif.get());
    if (!sizeIsReadable(l, data.size(), error)) return false;
    info.typeIdentifier = QStringLiteral("public.tiff");
    info.width = int(l.width);
    info.height = int(l.height);
    // For layouts handled by readRGBA this reports what decode returns: 4 channels when extra
    // samples exist, otherwise 3.
    info.channels = l.direct ? l.channels : (l.extraCount > 0 ? 4 : 3);
    info.bitsPerSample = l.bps;
    info.isFloat = l.format == SAMPLEFORMAT_IEEEFP;
    info.hasAlpha = l.direct ? l.alpha : (l.extraCount > 0);
    info.isIndexed = l.photometric == PHOTOMETRIC_PALETTE;
    uint16_t orientation = 1;
    // An orientation outside 1..8 or a missing tag leaves info.orientation as it was.
    if (TIFFGetField(tif.get(), TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
        info.orientation = orientation;
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) &&
        TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres) && xres > 0 && yres > 0 && unit != RESUNIT_NONE) {
        // Per-centimetre values become per-inch ones: 118.11 per cm gives about 300 dpi.
        // Resolutions are reported only when both are positive and a unit is set.
        const double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        info.dpiX = xres * f;
        info.dpiY = yres * f;
    }
    uint32_t iccLength = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0)
        info.iccProfile = QByteArray(static_cast<const char*>(icc), qsizetype(iccLength));
    info.tiff.insert(QStringLiteral("Compression"), int(l.compression));
    info.tiff.insert(QStringLiteral("PhotometricInterpretation"), int(l.photometric));
    return true;
}

// Returns a null PixelData on failure. Failures are split by lost: data that cannot be read gets a
// plain reason for the user and a log line, an unsupported layout or a failed allocation gets a
// message with the TIFF prefix. libtiff's first message is preferred over the codec's own reason.
PixelData TiffCodec::decode(const QByteArray& data, QString* error) {
    if (!matches(data)) {
        setTiffError(error, QStringLiteral("not a TIFF file"));
        return {};
    }
    MemoryStream stream;
    stream.data = &data;
    TiffPtr tif = openTiff(stream, "rm");
    if (!tif) {
        setTiffError(error, stream.firstError.isEmpty() ? QStringLiteral("cannot open") : stream.firstError);
        return {};
    }
    const Layout l = readLayout(tif.get());
    if (!sizeIsReadable(l, data.size(), error)) return {};
    PixelData out;
    QString why;
    bool lost = false;
    bool ok;
    if (l.direct) {
        out = PixelData::allocate(int(l.width), int(l.height), l.channels, sampleTypeOf(l));
        ok = !out.isNull() && readDirect(tif.get(), l, out, why, lost);
        // allocate gave no buffer, so readDirect was never called and why is still empty.
        if (out.isNull()) why = QStringLiteral("out of memory");
        if (ok) {
            out.alphaPremultiplied = l.premultiplied;
            // Done after the copy so that min-is-white pictures, 1-bit ones included, come out
            // with 0 as black.
            if (l.photometric == PHOTOMETRIC_MINISWHITE) invertMinIsWhite(out);
        }
    } else {
        ok = readRGBA(tif.get(), l, out, why, lost);
        // With no extra samples the alpha from the RGBA reader carries nothing, so it is dropped
        // and 3-channel 8-bit pixels are returned.
        if (ok && l.extraCount == 0) out = PixelTransform::convert(out, SampleType::UInt8, 3);
    }
    if (!ok && lost) {
        // The header read, the picture did not: the user is told so in plain words, the library's
        // account ("TIFFFillStrip: Read error at scanline ...") goes to the log.
        qCWarning(lcTiff).noquote() << "the picture data cannot be read:"
                                    << (stream.firstError.isEmpty() ? why : stream.firstError);
        if (error) *error = noReadablePictureReason();
        return {};
    }
    if (!ok) {
        setTiffError(error, stream.firstError.isEmpty() ? why : stream.firstError);
        return {};
    }
    uint32_t iccLength = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0)
        out.iccProfile = QByteArray(static_cast<const char*>(icc), qsizetype(iccLength));
    return out;
}

// Group 4 needs one-channel 8-bit input, which is thresholded to one bit. Any compression other
// than none, LZW, deflate and Group 4 is replaced by LZW. Only the listed text tags with non-empty
// string values are written, as UTF-8. Returns an empty array on any failure, including an error
// libtiff reported while its calls still returned success.
QByteArray TiffCodec::encode(const PixelData& pixels, const WriteOptions& options, QString* error) {
    if (pixels.isNull()) {
        setTiffError(error, QStringLiteral("no pixels"));
        return {};
    }
    const bool bilevel = options.compression == COMPRESSION_CCITTFAX4;
    if (bilevel && (pixels.sampleType != SampleType::UInt8 || pixels.channels != 1)) {
        setTiffError(error, QStringLiteral("Group 4 compression needs 8-bit grey pixels"));
        return {};
    }
    QByteArray out;
    MemoryStream stream;
    stream.out = &out;
    TiffPtr tif = openTiff(stream, "w");
    if (!tif) {
        setTiffError(error, stream.firstError.isEmpty() ? QStringLiteral("cannot create") : stream.firstError);
        return {};
    }
    TIFF* t = tif.get();
    const int bits = bilevel ? 1 : pixels.bitsPerSample();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(pixels.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(pixels.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(pixels.channels));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, pixels.isFloat() ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    // Group 4 pictures are written min-is-white, so a set bit stands for black.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 bilevel ? PHOTOMETRIC_MINISWHITE
                         : (pixels.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    if (pixels.hasAlpha()) {
        const uint16_t extra = pixels.alphaPremultiplied ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    int compression = options.compression;
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW &&
        compression != COMPRESSION_ADOBE_DEFLATE && compression != COMPRESSION_CCITTFAX4)
        compression = COMPRESSION_LZW;
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(compression));
    // The floating-point predictor suits float samples, the horizontal one integer samples; only
    // LZW and deflate take a predictor.
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(t, TIFFTAG_PREDICTOR, pixels.isFloat() ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ORIENTATION,
                 uint16_t(options.orientation >= 1 && options.orientation <= 8 ? options.orientation : 1));
    // A bilevel picture is written as a single strip; other pictures use libtiff's default strip
    // height.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, bilevel ? uint32_t(pixels.height) : TIFFDefaultStripSize(t, 0));
    if (options.dpiX > 0 && options.dpiY > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(options.dpiX));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(options.dpiY));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    const struct {
        const char* key;
        ttag_t tag;
    } texts[] = {{"Software", TIFFTAG_SOFTWARE}, {"Copyright", TIFFTAG_COPYRIGHT},
                 {"Artist", TIFFTAG_ARTIST},     {"ImageDescription", TIFFTAG_IMAGEDESCRIPTION},
                 {"Make", TIFFTAG_MAKE},         {"Model", TIFFTAG_MODEL},
                 {"DateTime", TIFFTAG_DATETIME}, {"HostComputer", TIFFTAG_HOSTCOMPUTER}};
    for (const auto& entry : texts) {
        const QVariant v = options.tiffTags.value(QString::fromLatin1(entry.key));
        if (v.isValid() && v.canConvert<QString>() && !v.toString().isEmpty())
            TIFFSetField(t, entry.tag, v.toString().toUtf8().constData());
    }
    // The ICC profile is left out of bilevel pictures.
    if (!options.iccProfile.isEmpty() && !bilevel)
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(options.iccProfile.size()),
                     options.iccProfile.constData());

    bool ok = true;
    if (bilevel) {
        // One bit per pixel, rounded up to whole bytes: width 10 needs 2 bytes. The row is cleared
        // for every scanline because pixels are only ever set to 1.
        std::vector<uchar> bitsRow(static_cast<size_t>((pixels.width + 7) / 8));
        for (int y = 0; y < pixels.height && ok; ++y) {
            std::fill(bitsRow.begin(), bitsRow.end(), 0);
            const uchar* s = pixels.row(y);
            for (int x = 0; x < pixels.width; ++x)
                if (s[x] < 128) bitsRow[size_t(x >> 3)] |= uchar(0x80 >> (x & 7)); // min-is-white: 1 is black
            ok = TIFFWriteScanline(t, bitsRow.data(), uint32_t(y), 0) >= 0;
        }
    } else {
        // Each scanline is copied into a scratch row first, so the caller's pixels stay untouched.
        std::vector<uchar> row(static_cast<size_t>(pixels.bytesPerRow));
        for (int y = 0; y < pixels.height && ok; ++y) {
            std::memcpy(row.data(), pixels.row(y), row.size()); // the encoder may scribble on its input
            ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) >= 0;
        }
    }
    // The loops stop at the first scanline that fails, and the directory is then not written.
    ok = ok && TIFFWriteDirectory(t);
    if (!ok || !stream.firstError.isEmpty()) {
        setTiffError(error, stream.firstError.isEmpty() ? QStringLiteral("cannot write") : stream.firstError);
        return {};
    }
    // Closing happens before out is returned, because libtiff may still write into out when it
    // closes a file opened for writing.
    tif.reset();
    return out;
}

} // namespace vorla::imageio
