#include "platform/imageio/JpegCodec.h"

#include "platform/imageio/JpegBandEncoder.h"
#include "platform/imageio/JpegSupport.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace vorla::imageio {

namespace {

using jpeg::ErrorManager;
using jpeg::installErrorManager;

void setJpegError(QString* error, const char* text) {
    if (error) *error = jpeg::errorText(text);
}

// Runs body(cinfo, err) on a decompressor reading `data` and answers what it answers; a fatal
// libjpeg error (or one the body raises by filling err.message and jumping to err.jump) answers
// false with *error set. The library leaves by longjmp, so the body must hold no object with a
// destructor while it calls into it.
template <typename Body> bool withDecompressor(const QByteArray& data, QString* error, Body&& body) {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.pub;
    installErrorManager(err);
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        setJpegError(error, err.message);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 (unsigned long)data.size());
    const bool ok = body(cinfo, err);
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

} // namespace

bool JpegCodec::matches(const QByteArray& data) {
    return data.size() >= 3 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8 && uchar(data[2]) == 0xFF;
}

bool JpegCodec::readInfo(const QByteArray& data, ImageInfo& info, QString* error) {
    if (!matches(data)) {
        setJpegError(error, "not a JPEG stream");
        return false;
    }
    return withDecompressor(data, error, [&](jpeg_decompress_struct& cinfo, ErrorManager&) {
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
        info.typeIdentifier = QStringLiteral("public.jpeg");
        info.width = int(cinfo.image_width);
        info.height = int(cinfo.image_height);
        info.channels = cinfo.num_components == 1 ? 1 : 3;
        info.bitsPerSample = 8;
        if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0) {
            if (cinfo.density_unit == 1) {
                info.dpiX = cinfo.X_density;
                info.dpiY = cinfo.Y_density;
            } else if (cinfo.density_unit == 2) {
                info.dpiX = cinfo.X_density * 2.54;
                info.dpiY = cinfo.Y_density * 2.54;
            }
        }
        JOCTET* icc = nullptr;
        unsigned int iccLength = 0;
        if (jpeg_read_icc_profile(&cinfo, &icc, &iccLength) && icc) {
            info.iccProfile = QByteArray(reinterpret_cast<const char*>(icc), int(iccLength));
            std::free(icc);
        }
        return info.width > 0 && info.height > 0;
    });
}

namespace {

// The output geometry of a decode: what jpeg_calc_output_dimensions gives for these settings, and
// whether the stream can be decoded in bands on several threads.
struct OutputGeometry {
    int width = 0;
    int height = 0;
    int channels = 0;
    int rowsPerBand = 1;    // output rows of one row of MCUs: band boundaries fall on multiples of it
    bool bandable = false;  // one interleaved Huffman-coded scan, not CMYK
    double skipShare = 0.5; // estimated cost of skipping a row relative to decoding it
};

// Reads the header and sets the output colour space and scale (CMYK reported through *cmyk).
void prepareDecode(jpeg_decompress_struct& cinfo, int scaleDenominator, bool* cmyk) {
    jpeg_read_header(&cinfo, TRUE);
    *cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    if (cinfo.num_components == 1)
        cinfo.out_color_space = JCS_GRAYSCALE;
    else if (*cmyk)
        cinfo.out_color_space = JCS_CMYK;
    else
        cinfo.out_color_space = JCS_RGB;
    if (scaleDenominator == 2 || scaleDenominator == 4 || scaleDenominator == 8) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = unsigned(scaleDenominator);
    }
    jpeg_calc_output_dimensions(&cinfo);
}

// Skipping rows still entropy-decodes them; only the inverse transform, upsampling and colour
// conversion are saved. Measured with libjpeg-turbo on x86-64, skipping costs about 9 ns per byte of
// compressed data, and the rest of a full decode about 0.9 ns per output pixel for grey and
// 0.6 + 0.6 * (8x8 blocks per 64 pixels) ns for colour; their ratio sets the band sizes.
double estimateSkipShare(const jpeg_decompress_struct& cinfo, qsizetype compressedBytes) {
    double blocksPer64Pixels = 0;
    const double lumaArea = double(cinfo.max_h_samp_factor) * cinfo.max_v_samp_factor;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocksPer64Pixels += cinfo.comp_info[c].h_samp_factor * cinfo.comp_info[c].v_samp_factor / lumaArea;
    const double pixels = double(cinfo.output_width) * cinfo.output_height;
    const double skip = 9.0 * double(compressedBytes);
    const double rest = pixels * (cinfo.num_components == 1 ? 0.9 : 0.6 + 0.6 * blocksPer64Pixels);
    const double share = skip / (skip + rest);
    return share < 0.3 ? 0.3 : (share > 0.85 ? 0.85 : share);
}

bool outputGeometry(const QByteArray& data, int scaleDenominator, OutputGeometry& geometry, QString* error) {
    return withDecompressor(data, error, [&](jpeg_decompress_struct& cinfo, ErrorManager&) {
        bool cmyk = false;
        prepareDecode(cinfo, scaleDenominator, &cmyk);
        geometry.width = int(cinfo.output_width);
        geometry.height = int(cinfo.output_height);
        geometry.channels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
        geometry.rowsPerBand = cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size;
        // A progressive or multi-scan stream is entropy-decoded whole when the decode starts, so every
        // band would pay for all of it; arithmetic coding is left to the plain path.
        geometry.bandable = !cmyk && !cinfo.progressive_mode && !cinfo.arith_code &&
                            cinfo.comps_in_scan == cinfo.num_components && geometry.rowsPerBand > 0;
        geometry.skipShare = estimateSkipShare(cinfo, data.size());
        const bool ok =
            PixelData::sizeIsAcceptable(cinfo.output_width, cinfo.output_height, 4, SampleType::UInt8);
        if (!ok) setJpegError(error, "image size out of bounds");
        return ok;
    });
}

// Decodes into `out`, whose geometry outputGeometry gave; every row is written on success.
bool decodeInto(const QByteArray& data, int scaleDenominator, PixelData& out, QString* error) {
    std::vector<JSAMPLE> cmykRow;
    return withDecompressor(data, error, [&](jpeg_decompress_struct& cinfo, ErrorManager& err) {
        bool cmyk = false;
        prepareDecode(cinfo, scaleDenominator, &cmyk);
        const int channels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
        if (int(cinfo.output_width) != out.width || int(cinfo.output_height) != out.height ||
            channels != out.channels) {
            std::strcpy(err.message, "inconsistent image size");
            std::longjmp(err.jump, 1);
        }
        err.readingScans = true;
        jpeg_start_decompress(&cinfo);
        if (cmyk) cmykRow.resize(size_t(cinfo.output_width) * 4);
        while (cinfo.output_scanline < cinfo.output_height) {
            const int y = int(cinfo.output_scanline);
            if (cmyk) {
                JSAMPROW row = cmykRow.data();
                jpeg_read_scanlines(&cinfo, &row, 1);
                uchar* d = out.mutableRowUnshared(y);
                // Adobe writes CMYK inverted; treat the values as such (no colour management for CMYK).
                for (unsigned x = 0; x < cinfo.output_width; ++x) {
                    const int k = cmykRow[x * 4 + 3];
                    for (int c = 0; c < 3; ++c)
                        d[x * 3 + c] = uchar(cmykRow[x * 4 + c] * k / 255);
                }
            } else {
                JSAMPROW row = out.mutableRowUnshared(y);
                jpeg_read_scanlines(&cinfo, &row, 1);
            }
        }
        jpeg_finish_decompress(&cinfo);
        return true;
    });
}

// Output rows [first, last) of the image into `out`, on a decompressor of its own: the rows above are
// skipped (entropy-decoded only). The band that ends the image finishes the stream, so that whatever
// follows the last row (a missing end marker, say) fails as in a plain decode; the others stop early.
// A set `cancel` makes a band give up between reads (another band has failed); *cancelled tells.
bool decodeBand(const QByteArray& data, int scaleDenominator, PixelData& out, int first, int last,
                const std::atomic<bool>& cancel, bool* cancelled, QString* error) {
    return withDecompressor(data, error, [&](jpeg_decompress_struct& cinfo, ErrorManager& err) {
        bool cmyk = false;
        prepareDecode(cinfo, scaleDenominator, &cmyk);
        const int channels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
        if (cmyk || int(cinfo.output_width) != out.width || int(cinfo.output_height) != out.height ||
            channels != out.channels) {
            std::strcpy(err.message, "inconsistent image size");
            std::longjmp(err.jump, 1);
        }
        err.readingScans = true;
        jpeg_start_decompress(&cinfo);
        if (first > 0 && (jpeg_skip_scanlines(&cinfo, JDIMENSION(first)) != JDIMENSION(first) ||
                          int(cinfo.output_scanline) != first)) {
            std::strcpy(err.message, "cannot skip to a band");
            std::longjmp(err.jump, 1);
        }
        constexpr int kRowsPerRead = 16;
        JSAMPROW rows[kRowsPerRead];
        while (int(cinfo.output_scanline) < last) {
            if (cancel.load(std::memory_order_relaxed)) {
                *cancelled = true;
                jpeg_abort_decompress(&cinfo);
                return false;
            }
            const int y = int(cinfo.output_scanline);
            const int count = std::min(kRowsPerRead, last - y);
            for (int i = 0; i < count; ++i)
                rows[i] = out.mutableRowUnshared(y + i);
            if (jpeg_read_scanlines(&cinfo, rows, JDIMENSION(count)) == 0) {
                std::strcpy(err.message, "decoder made no progress");
                std::longjmp(err.jump, 1);
            }
        }
        if (last == out.height)
            jpeg_finish_decompress(&cinfo);
        else
            jpeg_abort_decompress(&cinfo);
        return true;
    });
}

// Band boundaries (bands + 1 rows, from 0 to height) on multiples of `step` so that all bands end
// together: band k skips a_k rows at `skipShare` of the cost of decoding one, then decodes
// a_{k+1} - a_k, so equal times need a_{k+1} = T + (1 - skipShare) a_k, with T set by a_bands = height.
std::vector<int> bandBoundaries(int height, int step, int bands, double skipShare) {
    const double keep = 1.0 - skipShare;
    const double t = height * skipShare / (1.0 - std::pow(keep, bands));
    std::vector<int> rows{0};
    double a = 0;
    for (int k = 1; k < bands; ++k) {
        a = t + keep * a;
        const int row = int(std::lround(a / step)) * step;
        if (row > rows.back() && row < height) rows.push_back(row);
    }
    rows.push_back(height);
    return rows;
}

// Images with fewer output pixels decode on the calling thread alone.
constexpr qint64 kBandedDecodePixels = qint64(4) << 20;
// With skipping at about half the cost of decoding, four bands come within a few percent of the best
// any number can do (the bound is 1 / skipShare); more threads only add entropy-decoding passes, and
// were slower on a busy 8-core machine.
constexpr int kMaxBands = 4;

int bandCount(const OutputGeometry& geometry) {
    const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2 || !geometry.bandable || qint64(geometry.width) * geometry.height < kBandedDecodePixels)
        return 1;
    return int(std::min<unsigned>(cores, kMaxBands));
}

// Decodes `out` in bands on `bandCount - 1` helper threads and the calling thread. Every band must
// succeed; the message of the first band that failed (in image order) is the answer otherwise.
bool decodeInBands(const QByteArray& data, int scaleDenominator, const OutputGeometry& geometry, int bands,
                   PixelData& out, QString* error) {
    const std::vector<int> rows =
        bandBoundaries(geometry.height, geometry.rowsPerBand, bands, geometry.skipShare);
    return jpeg::runBandsUntilOneFails(
        rows.size() - 1,
        [&](size_t k, const std::atomic<bool>& cancel) {
            jpeg::BandOutcome outcome;
            outcome.ok = decodeBand(data, scaleDenominator, out, rows[k], rows[k + 1], cancel,
                                    &outcome.cancelled, &outcome.error);
            return outcome;
        },
        "decode cancelled", error);
}

} // namespace

PixelData JpegCodec::decode(const QByteArray& data, int scaleDenominator, QString* error) {
    if (!matches(data)) {
        setJpegError(error, "not a JPEG stream");
        return {};
    }
    OutputGeometry geometry;
    if (!outputGeometry(data, scaleDenominator, geometry, error)) return {};
    // Every row is written by the decode (or it fails), so the buffer needs no zero fill.
    PixelData out = PixelData::allocateUninitialized(geometry.width, geometry.height, geometry.channels,
                                                     SampleType::UInt8);
    if (out.isNull()) {
        setJpegError(error, "out of memory");
        return {};
    }
    bool ok = false;
    const int bands = bandCount(geometry);
    if (bands > 1) {
        ok = decodeInBands(data, scaleDenominator, geometry, bands, out, error);
    } else {
        // The pages of a large buffer are mapped in by helpers while the decode runs. (Banded decodes
        // fault their pages in on their own threads, and measured no faster with the helpers.)
        PagePrefetcher prefetcher(out.data);
        ok = decodeInto(data, scaleDenominator, out, error);
    }
    if (!ok) return {};
    return out;
}

QByteArray JpegCodec::encode(const PixelData& pixels, int quality, const QByteArray& iccProfile, double dpiX,
                             double dpiY, QString* error) {
    if (pixels.isNull() || pixels.sampleType != SampleType::UInt8 ||
        (pixels.channels != 1 && pixels.channels != 3)) {
        setJpegError(error, "needs 8-bit grey or RGB pixels");
        return {};
    }
    // Large pictures are encoded in bands on several threads, with standard tables and a restart every
    // MCU row (the same bytes whatever the number of threads); smaller ones by one encoder with
    // optimised tables.
    if (JpegBandEncoder::isWorthwhile(pixels))
        return JpegBandEncoder::encode(pixels, quality, iccProfile, dpiX, dpiY, 0, error);
    return JpegBandEncoder::encodeWhole(pixels, quality, iccProfile, dpiX, dpiY, error);
}

} // namespace vorla::imageio
