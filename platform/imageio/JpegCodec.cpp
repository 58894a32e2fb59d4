#include "platform/imageio/JpegCodec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace vorla::imageio {

namespace {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void errorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void emitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (level < 0) {
        // A warning. Data that ends before the image does is an error for us: the decoder would
        // otherwise pad the rest of the picture with grey and report success.
        if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
            (*cinfo->err->format_message)(cinfo, err->message);
            std::longjmp(err->jump, 1);
        }
        cinfo->err->num_warnings++;
    }
}

void outputMessage(j_common_ptr) {}

void installErrorManager(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = errorExit;
    err.pub.emit_message = emitMessage;
    err.pub.output_message = outputMessage;
    err.message[0] = 0;
}

void setError(QString* error, const char* text) {
    if (error) *error = QStringLiteral("JPEG: ") + QString::fromLatin1(text);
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
        setError(error, err.message);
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
        setError(error, "not a JPEG stream");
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

// The output geometry of a decode: what jpeg_calc_output_dimensions gives for these settings.
struct OutputGeometry {
    int width = 0;
    int height = 0;
    int channels = 0;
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

bool outputGeometry(const QByteArray& data, int scaleDenominator, OutputGeometry& geometry, QString* error) {
    return withDecompressor(data, error, [&](jpeg_decompress_struct& cinfo, ErrorManager&) {
        bool cmyk = false;
        prepareDecode(cinfo, scaleDenominator, &cmyk);
        geometry.width = int(cinfo.output_width);
        geometry.height = int(cinfo.output_height);
        geometry.channels = cinfo.out_color_space == JCS_GRAYSCALE ? 1 : 3;
        const bool ok =
            PixelData::sizeIsAcceptable(cinfo.output_width, cinfo.output_height, 4, SampleType::UInt8);
        if (!ok) setError(error, "image size out of bounds");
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

} // namespace

PixelData JpegCodec::decode(const QByteArray& data, int scaleDenominator, QString* error) {
    if (!matches(data)) {
        setError(error, "not a JPEG stream");
        return {};
    }
    OutputGeometry geometry;
    if (!outputGeometry(data, scaleDenominator, geometry, error)) return {};
    // Every row is written by the decode (or it fails), so the buffer needs no zero fill; its pages are
    // mapped in by helpers meanwhile.
    PixelData out = PixelData::allocateUninitialized(geometry.width, geometry.height, geometry.channels,
                                                     SampleType::UInt8);
    if (out.isNull()) {
        setError(error, "out of memory");
        return {};
    }
    bool ok = false;
    {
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
        setError(error, "needs 8-bit grey or RGB pixels");
        return {};
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.pub;
    installErrorManager(err);
    jpeg_create_compress(&cinfo);
    if (setjmp(err.jump)) {
        setError(error, err.message);
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(pixels.width);
    cinfo.image_height = JDIMENSION(pixels.height);
    cinfo.input_components = pixels.channels;
    cinfo.in_color_space = pixels.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality < 0 ? 0 : (quality > 100 ? 100 : quality), TRUE);
    cinfo.optimize_coding = TRUE;
    if (dpiX > 0 && dpiY > 0 && dpiX < 65536 && dpiY < 65536) {
        cinfo.write_JFIF_header = TRUE;
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(dpiX + 0.5);
        cinfo.Y_density = UINT16(dpiY + 0.5);
    }
    jpeg_start_compress(&cinfo, TRUE);
    if (!iccProfile.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(iccProfile.constData()),
                               unsigned(iccProfile.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.row(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray result(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return result;
}

} // namespace vorla::imageio
