/*
 * Reads and writes PNG images entirely in memory through libpng. readInfo and decode both go
 * through readPng, which attaches in-memory callbacks and turns palette, low-bit grey and
 * transparency chunks into 8- or 16-bit grey or RGB with optional alpha, reading rows straight
 * into a PixelData when asked. encode drives libpng's writer into a QByteArray. Both directions
 * share an IoState with their callbacks, and libpng errors long-jump back to a setjmp in the
 * calling function, so every libpng call has to come after that setjmp.
 */
#include "platform/imageio/PngCodec.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace vorla::imageio {

namespace {

// Reached by the callbacks through libpng's io and error pointers: in and pos are the read cursor,
// out the growing output, and message the text of the error that ended the run (empty until then).
struct IoState {
    const QByteArray* in = nullptr;
    qsizetype pos = 0;
    QByteArray* out = nullptr;
    char message[256] = {};
};

// Keeps libpng's error text, cut to 255 characters by snprintf, and jumps back to the setjmp in
// readPng or encode; libpng requires its error handler not to return.
void errorFn(png_structp png, png_const_charp text) {
    auto* state = static_cast<IoState*>(png_get_error_ptr(png));
    if (state) std::snprintf(state->message, sizeof state->message, "%s", text ? text : "error");
    png_longjmp(png, 1);
}

void warningFn(png_structp, png_const_charp) {}

// A request for more bytes than remain raises a libpng error instead of copying past the end, so
// truncated data fails with "unexpected end of data".
void readFn(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<IoState*>(png_get_io_ptr(png));
    if (qsizetype(length) > state->in->size() - state->pos) png_error(png, "unexpected end of data");
    std::memcpy(data, state->in->constData() + state->pos, length);
    state->pos += qsizetype(length);
}

void writeFn(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<IoState*>(png_get_io_ptr(png));
    state->out->append(reinterpret_cast<const char*>(data), qsizetype(length));
}

void flushFn(png_structp) {}

void setPngError(QString* error, const char* text) {
    if (error) *error = QStringLiteral("PNG: ") + QString::fromLatin1(text);
}

// PNG stores 16-bit samples big-endian; this tells whether the host differs, so png_set_swap can
// give native-order samples.
bool littleEndian() {
    const uint16_t one = 1;
    uchar b;
    std::memcpy(&b, &one, 1);
    return b == 1;
}

// Reads the header (and, with `pixels`, the image). Shared by readInfo and decode so that both see
// exactly the same transforms.
bool readPng(const QByteArray& data, ImageInfo* info, PixelData* pixels, QString* error) {
    // The 8-byte signature is checked before libpng is set up, so short or foreign data fails
    // without any long jump.
    if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.constData()), 0, 8) != 0) {
        setPngError(error, "not a PNG file");
        return false;
    }
    IoState state;
    state.in = &data;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, errorFn, warningFn);
    if (!png) {
        setPngError(error, "out of memory");
        return false;
    }
    png_infop pinfo = png_create_info_struct(png);
    std::vector<png_bytep> rows; // before setjmp: objects made after it would not be destroyed on an error
    QByteArray icc;
    // setjmp answers 0 on the first call and non-zero when errorFn jumps back; the destroy then
    // frees libpng's state, and the vectors declared above are still destroyed normally.
    if (!pinfo || setjmp(png_jmpbuf(png))) {
        setPngError(error, state.message[0] ? state.message : "out of memory");
        png_destroy_read_struct(&png, pinfo ? &pinfo : nullptr, nullptr);
        if (pixels) *pixels = PixelData();
        return false;
    }
    // Set before png_read_info, so oversized dimensions and chunks above 64 MiB (64 << 20 bytes)
    // are refused while the header is parsed.
    png_set_user_limits(png, PixelData::maxDimension, PixelData::maxDimension);
    png_set_chunk_malloc_max(png, 64 << 20);
    png_set_read_fn(png, &state, readFn);
    png_read_info(png, pinfo);

    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, pinfo, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    const bool hasTrns = png_get_valid(png, pinfo, PNG_INFO_tRNS);
    // Transforms must be registered before png_read_update_info. Example: a 4-bit palette image
    // with a tRNS chunk becomes 8-bit RGBA, so channels reads 4 and outDepth 8.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (hasTrns) png_set_tRNS_to_alpha(png);
    if (depth == 16 && littleEndian()) png_set_swap(png);
    // Lets png_read_image run all Adam7 passes, so interlaced files fill the same rows as plain
    // ones.
    png_set_interlace_handling(png);
    png_read_update_info(png, pinfo);
    const int channels = png_get_channels(png, pinfo);
    const int outDepth = png_get_bit_depth(png, pinfo);
    if (channels < 1 || channels > 4 || (outDepth != 8 && outDepth != 16))
        png_error(png, "unsupported pixel layout");
    const SampleType type = outDepth == 16 ? SampleType::UInt16 : SampleType::UInt8;
    if (!PixelData::sizeIsAcceptable(width, height, channels, type))
        png_error(png, "image size out of bounds");

    png_charp iccName = nullptr;
    png_bytep iccData = nullptr;
    png_uint_32 iccLength = 0;
    int iccCompression = 0;
    if (png_get_iCCP(png, pinfo, &iccName, &iccCompression, &iccData, &iccLength) && iccData && iccLength)
        icc = QByteArray(reinterpret_cast<const char*>(iccData), qsizetype(iccLength));

    if (info) {
        info->typeIdentifier = QStringLiteral("public.png");
        info->width = int(width);
        info->height = int(height);
        info->channels = channels;
        // The file's own bit depth (1, 2 or 4 for small grey or palette images), not that of the
        // decoded samples.
        info->bitsPerSample = depth;
        info->hasAlpha = channels == 2 || channels == 4;
        info->isIndexed = colorType == PNG_COLOR_TYPE_PALETTE;
        png_uint_32 resX = 0, resY = 0;
        int unit = 0;
        // pHYs counts pixels per metre; multiplying by 0.0254 gives per inch, e.g. 2835 becomes
        // about 72 dpi.
        if (png_get_pHYs(png, pinfo, &resX, &resY, &unit) && unit == PNG_RESOLUTION_METER && resX && resY) {
            info->dpiX = resX * 0.0254;
            info->dpiY = resY * 0.0254;
        }
        info->iccProfile = icc;
    }
    if (pixels) {
        *pixels = PixelData::allocate(int(width), int(height), channels, type);
        if (pixels->isNull()) png_error(png, "out of memory");
        // Each row pointer aims into the PixelData buffer, so libpng decodes straight into it with
        // no second copy.
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = pixels->mutableRow(int(y));
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        pixels->iccProfile = icc;
    }
    png_destroy_read_struct(&png, &pinfo, nullptr);
    return true;
}

} // namespace

bool PngCodec::matches(const QByteArray& data) {
    return data.size() >= 8 && png_sig_cmp(reinterpret_cast<png_const_bytep>(data.constData()), 0, 8) == 0;
}

bool PngCodec::readInfo(const QByteArray& data, ImageInfo& info, QString* error) {
    return readPng(data, &info, nullptr, error);
}

PixelData PngCodec::decode(const QByteArray& data, QString* error) {
    PixelData pixels;
    if (!readPng(data, nullptr, &pixels, error)) return {};
    return pixels;
}

QByteArray PngCodec::encode(const PixelData& pixels, const QByteArray& iccProfile, double dpiX, double dpiY,
                            QString* error) {
    if (pixels.isNull() ||
        (pixels.sampleType != SampleType::UInt8 && pixels.sampleType != SampleType::UInt16)) {
        setPngError(error, "needs 8- or 16-bit pixels");
        return {};
    }
    QByteArray out;
    IoState state;
    state.out = &out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, errorFn, warningFn);
    if (!png) {
        setPngError(error, "out of memory");
        return {};
    }
    png_infop pinfo = png_create_info_struct(png);
    std::vector<png_bytep> rows(static_cast<size_t>(pixels.height));
    if (!pinfo || setjmp(png_jmpbuf(png))) {
        setPngError(error, state.message[0] ? state.message : "out of memory");
        png_destroy_write_struct(&png, pinfo ? &pinfo : nullptr);
        return {};
    }
    png_set_write_fn(png, &state, writeFn, flushFn);
    // Indexed by channel count 1 to 4; entry 0 only fills the slot.
    static const int colorTypes[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                     PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(png, pinfo, png_uint_32(pixels.width), png_uint_32(pixels.height), pixels.bitsPerSample(),
                 colorTypes[pixels.channels], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!iccProfile.isEmpty())
        png_set_iCCP(png, pinfo, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(iccProfile.constData()),
                     png_uint_32(iccProfile.size()));
    // Stored rounded to pixels per metre: 72 dpi gives 72 / 0.0254 + 0.5 = 2835.1, written as
    // 2835.
    if (dpiX > 0 && dpiY > 0)
        png_set_pHYs(png, pinfo, png_uint_32(dpiX / 0.0254 + 0.5), png_uint_32(dpiY / 0.0254 + 0.5),
                     PNG_RESOLUTION_METER);
    png_write_info(png, pinfo);
    // Registered after png_write_info, so it applies to the image rows only, turning native
    // little-endian 16-bit samples into PNG's big-endian order.
    if (pixels.sampleType == SampleType::UInt16 && littleEndian()) png_set_swap(png);
    // libpng's row type is non-const, hence the cast on the read-only source rows.
    for (int y = 0; y < pixels.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(pixels.row(y));
    png_write_image(png, rows.data());
    png_write_end(png, pinfo);
    png_destroy_write_struct(&png, &pinfo);
    return out;
}

} // namespace vorla::imageio
