/*
 * Produces linear RGB pixel buffers from camera raw files developed by LibRaw and from ordinary
 * image files read through ImageSource. A RawDecoder describes its file when constructed;
 * outputImage then fetches a base buffer, from a two-entry process-wide cache or by one decode
 * shared by every thread asking for the same key, and applies scaling, exposure, boost, shadow
 * lift, green tint, optional sharpening and orientation in that order. A semaphore lets at most
 * two LibRaw decodes run at once, and g_decodes counts them. Static helpers describe and decode
 * raw data held in memory the same way.
 */
#include "platform/imageio/RawDecoder.h"

#include "platform/imageio/ColorProfiles.h"
#include "platform/imageio/ExrCodec.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/JpegCodec.h"
#include "platform/imageio/PixelTransform.h"
#include "platform/imageio/PngCodec.h"

#include <libraw/libraw.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

Q_LOGGING_CATEGORY(lcRaw, "vorla.imageio.raw", QtWarningMsg)

namespace vorla::imageio {

namespace {

// ---- LibRaw plumbing -------------------------------------------------------------------------------

void quietDataError(void*, const char* file, const int offset) {
    // Installed by configure, so LibRaw's data errors reach only the debug log.
    qCDebug(lcRaw) << "LibRaw data error" << (file ? file : "") << offset;
}

// Settings each LibRaw use here shares: 16-bit linear output (both gamma terms 1) with no
// automatic brightening, camera white balance and sRGB primaries, which lets the result be tagged
// with the linear colour space; highlight 0 is LibRaw's clipping mode.
void configure(LibRaw& raw, bool halfSize) {
    raw.set_dataerror_handler(quietDataError, nullptr);
    libraw_output_params_t& p = raw.imgdata.params;
    p.output_bps = 16;
    p.gamm[0] = 1.0;
    p.gamm[1] = 1.0;
    p.no_auto_bright = 1;
    p.use_camera_wb = 1;
    p.output_color = 1; // sRGB primaries
    p.user_flip = 0;    // we orient ourselves, so one buffer serves both orientations
    p.half_size = halfSize ? 1 : 0;
    p.highlight = 0;
}

// LibRaw's flip code to the EXIF orientation.
int orientationFromFlip(int flip) {
    // LibRaw's flip codes 3, 5 and 6 are a half turn, a quarter turn counter-clockwise and one
    // clockwise, EXIF 3, 8 and 6; every other code becomes 1.
    switch (flip) {
    case 3:
        return 3;
    case 5:
        return 8;
    case 6:
        return 6;
    default:
        return 1;
    }
}

// Takes only files with a maker name, with colour-filter, DNG or at least three-colour data, and a
// non-zero raw size, so a file LibRaw merely opens is not taken for a camera file.
bool looksRaw(const LibRaw& raw) {
    const auto& id = raw.imgdata.idata;
    return id.make[0] != 0 && (id.filters != 0 || id.dng_version != 0 || id.colors >= 3) &&
           raw.imgdata.sizes.raw_width > 0 && raw.imgdata.sizes.raw_height > 0;
}

// Declared ahead because processOpened calls it.
PixelData developOpened(LibRaw& raw, const QString& file, QString* error);

// Whether any sample of the decoded picture is above zero: a camera file cut short or damaged can
// "decode" to a picture of zeros (or of no size), which is no photograph.
bool holdsAPicture(const PixelData& pixels) {
    if (pixels.isNull()) return false;
    // Row padding is left out; the scan stops at the first non-zero byte.
    const qsizetype rowBytes = qsizetype(pixels.width) * pixels.bytesPerPixel();
    for (int y = 0; y < pixels.height; ++y) {
        const uchar* row = pixels.row(y);
        if (std::any_of(row, row + rowBytes, [](uchar byte) { return byte != 0; })) return true;
    }
    return false;
}

// The developed picture of an opened camera file; null with *error set when LibRaw fails or the
// picture is empty. A picture whose data cannot be read (LibRaw's "Input/output error" or "Corrupted
// data", or zeros) is named in plain words; LibRaw's account goes to the log, naming file (the path,
// or empty for data in memory).
PixelData processOpened(LibRaw& raw, const QString& file, QString* error) {
    QString why;
    PixelData pixels = developOpened(raw, file, &why);
    if (!pixels.isNull() && holdsAPicture(pixels)) return pixels;
    // developOpened gives a reason on each of its failures, so none here means it returned a
    // buffer without a single non-zero byte.
    if (why.isEmpty()) {
        qCWarning(lcRaw).noquote() << file << "the picture data decoded to zeros";
        why = noReadablePictureReason();
    }
    if (error) *error = why;
    return {};
}

PixelData developOpened(LibRaw& raw, const QString& file, QString* error) {
    // dcraw_process runs only after a successful unpack; I/O and data errors of either step get
    // the plain-words reason, any other failure LibRaw's own text.
    int rc = raw.unpack();
    if (rc == LIBRAW_SUCCESS) rc = raw.dcraw_process();
    if (rc == LIBRAW_IO_ERROR || rc == LIBRAW_DATA_ERROR) {
        qCWarning(lcRaw).noquote() << file << "the picture data cannot be read:" << libraw_strerror(rc);
        if (error) *error = noReadablePictureReason();
        return {};
    }
    if (rc != LIBRAW_SUCCESS) {
        if (error) *error = QStringLiteral("RAW: ") + QString::fromLatin1(libraw_strerror(rc));
        return {};
    }
    // Three-colour output is copied by LibRaw straight into our buffer, in one pass; other layouts go
    // through its own memory image.
    int width = 0, height = 0, colors = 0, bps = 0;
    // The size and layout dcraw_process produced, which is halved when half_size was set.
    raw.get_mem_image_format(&width, &height, &colors, &bps);
    if (colors == 3 && bps == 16) {
        // copy_mem_image writes every pixel, so no zero fill is needed; it gets our bytesPerRow as
        // stride and 0 for RGB rather than BGR order.
        PixelData out = PixelData::allocateUninitialized(width, height, 3, SampleType::UInt16);
        if (out.isNull()) {
            if (error) *error = QStringLiteral("RAW: out of memory");
            return {};
        }
        int rc2;
        {
            PagePrefetcher prefetcher(out.data);
            rc2 = raw.copy_mem_image(out.data.data(), int(out.bytesPerRow), 0);
        }
        if (rc2 != LIBRAW_SUCCESS) {
            if (error) *error = QStringLiteral("RAW: ") + QString::fromLatin1(libraw_strerror(rc2));
            return {};
        }
        out.colorSpace = ColorProfiles::linearColorSpace(3);
        return out;
    }
    int err = 0;
    libraw_processed_image_t* img = raw.dcraw_make_mem_image(&err);
    if (!img || err != LIBRAW_SUCCESS) {
        if (error) *error = QStringLiteral("RAW: ") + QString::fromLatin1(libraw_strerror(err));
        if (img) LibRaw::dcraw_clear_mem(img);
        return {};
    }
    PixelData out;
    // Only 16-bit bitmaps of one or three colours are copied; a one-colour picture is repeated
    // into all three channels, reading src[y * width + x] for pixel x of row y.
    if (img->type == LIBRAW_IMAGE_BITMAP && img->bits == 16 && (img->colors == 3 || img->colors == 1)) {
        out = PixelData::allocate(img->width, img->height, 3, SampleType::UInt16);
        if (!out.isNull()) {
            const auto* src = reinterpret_cast<const uint16_t*>(img->data);
            for (int y = 0; y < out.height; ++y) {
                auto* d = reinterpret_cast<uint16_t*>(out.mutableRow(y));
                for (int x = 0; x < out.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        d[x * 3 + c] =
                            src[(size_t(y) * img->width + x) * img->colors + (img->colors == 3 ? c : 0)];
            }
            out.colorSpace = ColorProfiles::linearColorSpace(3);
        } else if (error) {
            *error = QStringLiteral("RAW: out of memory");
        }
    } else if (error) {
        *error = QStringLiteral("RAW: unexpected output layout");
    }
    // The LibRaw image is freed on every path after dcraw_make_mem_image, the failing ones
    // included.
    LibRaw::dcraw_clear_mem(img);
    return out;
}

// The facts of an opened RAW file (rc: the result of opening it).
bool describeOpened(LibRaw& lib, int rc, ImageInfo& info, QVariantMap* metadata, QString* error) {
    if (rc != LIBRAW_SUCCESS || !looksRaw(lib)) {
        if (error) *error = QStringLiteral("RAW: ") + QString::fromLatin1(libraw_strerror(rc));
        return false;
    }
    // Computes iwidth and iheight from the header alone, without unpacking pixel data.
    lib.adjust_sizes_info_only();
    const auto& s = lib.imgdata.sizes;
    int w = s.iwidth, h = s.iheight;
    if (s.flip & 4) std::swap(w, h); // LibRaw reports the oriented size here
    // Bounds for a three-channel 16-bit buffer of the oriented size.
    if (!PixelData::sizeIsAcceptable(w, h, 3, SampleType::UInt16)) {
        if (error) *error = QStringLiteral("RAW: image size out of bounds");
        return false;
    }
    info.typeIdentifier = QStringLiteral("public.camera-raw-image");
    info.width = w;
    info.height = h;
    info.channels = 3;
    info.bitsPerSample = 16;
    info.isRaw = true;
    info.orientation = orientationFromFlip(s.flip);
    if (metadata) {
        const auto& o = lib.imgdata.other;
        const auto& id = lib.imgdata.idata;
        QVariantMap exif, tiff, aux;
        if (o.shutter > 0) exif.insert(keys::ExifExposureTime, double(o.shutter));
        if (o.aperture > 0) exif.insert(keys::ExifFNumber, double(o.aperture));
        // ISO goes in as a one-element list holding the rounded integer, e.g. 99.6 becomes 100.
        if (o.iso_speed > 0)
            exif.insert(keys::ExifISOSpeedRatings, QVariantList{qint64(std::lround(o.iso_speed))});
        if (o.focal_len > 0) exif.insert(keys::ExifFocalLength, double(o.focal_len));
        // Seconds since the epoch, shown in local time in EXIF's "yyyy:MM:dd HH:mm:ss" form.
        if (o.timestamp > 0)
            exif.insert(keys::ExifDateTimeOriginal, QDateTime::fromSecsSinceEpoch(qint64(o.timestamp))
                                                        .toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
        if (id.make[0]) tiff.insert(keys::TIFFMake, QString::fromLatin1(id.make));
        if (id.model[0]) tiff.insert(keys::TIFFModel, QString::fromLatin1(id.model));
        if (lib.imgdata.lens.Lens[0])
            aux.insert(keys::ExifAuxLensModel, QString::fromLatin1(lib.imgdata.lens.Lens));
        // Only dictionaries that received a value are added.
        if (!exif.isEmpty()) metadata->insert(keys::ExifDictionary, exif);
        if (!tiff.isEmpty()) metadata->insert(keys::TIFFDictionary, tiff);
        if (!aux.isEmpty()) metadata->insert(keys::ExifAuxDictionary, aux);
    }
    return true;
}

// The facts of a camera file read from its headers, for files the image source would hand to LibRaw
// too: not JPEG, PNG, OpenEXR or Radiance by their signature. False when LibRaw does not take it.
bool describeRawFile(const QString& path, qint64 size, ImageInfo& info) {
    // Files under 16 bytes or above the image source's size limit are left to the image source.
    if (size < 16 || size > ImageSource::maxFileSize) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = file.read(64);
    file.close();
    // Signatures of formats with their own codecs are refused here, so those files are described
    // by their codecs.
    if (head.size() < 16 || JpegCodec::matches(head) || PngCodec::matches(head) || ExrCodec::matches(head) ||
        head.startsWith("#?"))
        return false;
    auto lib = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    configure(*lib, false);
    // Parses the file's headers; pixel data is unpacked only later, in decodeBase, which opens the
    // file again.
    const int rc = lib->open_file(QFile::encodeName(path).constData());
    if (!describeOpened(*lib, rc, info, nullptr, nullptr)) return false;
    // Keeps the orientation in the EXIF range 1..8.
    if (info.orientation < 1 || info.orientation > 8) info.orientation = 1;
    return true;
}

// At most two LibRaw decodes run at once across all threads; further callers block in acquire
// until a slot is released.
std::counting_semaphore<2>& decodeSlots() {
    static std::counting_semaphore<2> gate(2);
    return gate;
}

// Counts LibRaw decodes that got past opening the file or buffer; cache hits do not count.
std::atomic<int> g_decodes{0};

// ---- the base-buffer cache ---------------------------------------------------------------------------

struct CacheKey {
    // path is canonical, and modification time and size are part of the key, so a changed or
    // replaced file misses the cache. operator< serves the pending map, operator== the list
    // search.
    QString path;
    qint64 modified = 0;
    qint64 size = 0;
    bool halfSize = false;
    bool operator<(const CacheKey& o) const {
        return std::tie(path, modified, size, halfSize) < std::tie(o.path, o.modified, o.size, o.halfSize);
    }
    bool operator==(const CacheKey& o) const {
        return path == o.path && modified == o.modified && size == o.size && halfSize == o.halfSize;
    }
};

struct BaseCache {
    // entries keeps at most capacity finished buffers, most recently used first; pending holds one
    // shared future per key being decoded, so concurrent requests for a key wait for a single
    // decode. Both are guarded by mutex.
    static constexpr size_t capacity = 2;
    std::mutex mutex;
    std::list<std::pair<CacheKey, PixelData>> entries; // most recent first
    std::map<CacheKey, std::shared_future<std::pair<PixelData, QString>>> pending;
};

BaseCache& cache() {
    static BaseCache c;
    return c;
}

// ---- post-steps -------------------------------------------------------------------------------------

// Runs body(firstRow, endRow) over bands of rows on up to eight threads (inline for small images).
template <typename Body> void parallelRows(int rows, Body body) {
    // One band per thread, up to eight, each of at least about 64 rows. Example: 1000 rows on
    // eight threads give rows / 64 = 15, so 8 bands of 125 rows; 100 rows give one band, run
    // inline.
    const int threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    const int bands = std::min(threads, std::max(1, rows / 64));
    if (bands <= 1) {
        body(0, rows);
        return;
    }
    std::vector<std::thread> workers;
    workers.reserve(size_t(bands - 1));
    // body is captured by reference, which holds because every worker is joined before returning;
    // the calling thread runs band 0 itself.
    for (int b = 1; b < bands; ++b)
        workers.emplace_back([&body, rows, bands, b] { body(rows * b / bands, rows * (b + 1) / bands); });
    body(0, rows / bands);
    for (auto& w : workers)
        w.join();
}

// The rendered look of a boosted development: shadows and mid-tones lifted (0.18 becomes about 0.39),
// black and white kept, values above white untouched.
inline float boostCurve(float v) {
    if (v >= 1.0f || v <= 0.0f) return v;
    return std::pow(v, 1.0f / 1.8f);
}

} // namespace

struct RawDecoder::Private {
    // keyBase is the cache key without halfSize, which baseBuffer fills per request.
    QString path;
    CacheKey keyBase;
    ImageInfo info;
    bool valid = false;
    bool raw = false;
    QString error;
    RawParameters params;

    PixelData baseBuffer(bool halfSize);
    PixelData decodeBase(bool halfSize, QString* why) const;
};

PixelData RawDecoder::Private::decodeBase(bool halfSize, QString* why) const {
    if (raw) {
        // The Release guard gives the slot back on every exit from this branch, exceptions
        // included.
        decodeSlots().acquire();
        struct Release {
            ~Release() { decodeSlots().release(); }
        } release;
        auto lib = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE); // large object: on the heap
        configure(*lib, halfSize);
        const QByteArray local = QFile::encodeName(path);
        // The path in local 8-bit encoding, since open_file takes a char path.
        const int rc = lib->open_file(local.constData());
        if (rc != LIBRAW_SUCCESS) {
            if (why) *why = QStringLiteral("RAW: ") + QString::fromLatin1(libraw_strerror(rc));
            return {};
        }
        // Counted once the file is open, whether or not the development then succeeds.
        ++g_decodes;
        return processOpened(*lib, path, why);
    }
    // An ordinary image file: its pixels, linearised, as RGB.
    auto source = ImageSource::createWithPath(path);
    if (!source) {
        if (why) *why = QStringLiteral("not a readable image");
        return {};
    }
    PixelData pixels = source->image(0, why);
    if (pixels.isNull()) return {};
    // Float images stay float, reduced to three channels; integer images are widened to 16-bit
    // RGB.
    if (pixels.isFloat()) return PixelTransform::convert(pixels, SampleType::Float32, 3);
    const QByteArray icc = pixels.iccProfile;
    PixelData wide = PixelTransform::convert(pixels, SampleType::UInt16, 3);
    // The ICC profile travels with the widened buffer into linearize only when the source has
    // colour, and is dropped afterwards once the buffer is tagged linear.
    if (pixels.colorChannels() == 1)
        wide.iccProfile.clear(); // a grey profile does not describe RGB
    else
        wide.iccProfile = icc;
    if (pixels.sampleType == SampleType::UInt8 && !ColorProfiles::linearize(wide)) {
        if (why) *why = QStringLiteral("cannot linearise");
        return {};
    }
    wide.colorSpace = ColorProfiles::linearColorSpace(3);
    wide.iccProfile.clear();
    return wide;
}

PixelData RawDecoder::Private::baseBuffer(bool halfSize) {
    CacheKey key = keyBase;
    // Non-raw files ignore halfSize, so they share one entry whichever size is asked for.
    key.halfSize = halfSize && raw;
    BaseCache& c = cache();
    std::shared_future<std::pair<PixelData, QString>> future;
    bool owner = false;
    std::promise<std::pair<PixelData, QString>> promise;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        // A hit moves its entry to the front, keeping the list in most-recently-used order.
        for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
            if (it->first == key) {
                c.entries.splice(c.entries.begin(), c.entries, it);
                return c.entries.front().second;
            }
        // A decode of this key already under way is joined; otherwise this caller becomes its
        // owner and publishes a future the others wait on.
        auto pending = c.pending.find(key);
        if (pending != c.pending.end()) {
            future = pending->second;
        } else {
            future = promise.get_future().share();
            c.pending[key] = future;
            owner = true;
        }
    }
    if (owner) {
        QString why;
        PixelData base;
        try {
            // Decoded outside the lock so other keys and cache hits are not held up; an exception
            // becomes the reason text, so the promise is always fulfilled and waiters never hang.
            base = decodeBase(key.halfSize, &why);
        } catch (const std::exception& e) {
            why = QString::fromLocal8Bit(e.what());
        }
        {
            // Both changes are made under one lock, so a later caller finds either the pending
            // future or the cached buffer. A failure is not cached, and the next request tries
            // again; entries beyond capacity are dropped from the old end.
            std::lock_guard<std::mutex> lock(c.mutex);
            c.pending.erase(key);
            if (!base.isNull()) {
                c.entries.emplace_front(key, base);
                while (c.entries.size() > BaseCache::capacity)
                    c.entries.pop_back();
            }
        }
        promise.set_value({base, why});
    }
    const auto result = future.get();
    // Each waiter records the failure in its own decoder's error text.
    if (result.first.isNull())
        error = result.second.isEmpty() ? QStringLiteral("cannot decode") : result.second;
    return result.first;
}

RawDecoder::RawDecoder(const QString& path) : d(std::make_unique<Private>()) {
    d->path = path;
    const QFileInfo fi(path);
    // canonicalFilePath is empty for a missing file; the isFile check below then fails anyway.
    d->keyBase.path = fi.canonicalFilePath();
    d->keyBase.modified = fi.lastModified().toMSecsSinceEpoch();
    d->keyBase.size = fi.size();
    if (!fi.isFile() || !fi.isReadable()) {
        d->error = QStringLiteral("cannot open file");
        return;
    }
    // A camera file is described by LibRaw straight from the file, without reading all of it; anything
    // else (or a file LibRaw refuses) goes through the image source as before.
    if (!describeRawFile(path, fi.size(), d->info)) {
        auto source = ImageSource::createWithPath(path);
        if (!source) {
            d->error = QStringLiteral("not a readable image");
            return;
        }
        d->info = source->info();
    }
    d->raw = d->info.isRaw;
    d->valid = true;
    d->params.sharpening = defaultSharpening();
    d->params.neutralTint = defaultNeutralTint();
}

RawDecoder::~RawDecoder() = default;

bool RawDecoder::isValid() const {
    return d->valid;
}
QString RawDecoder::errorString() const {
    return d->error;
}
bool RawDecoder::isRaw() const {
    return d->raw;
}
const ImageInfo& RawDecoder::info() const {
    return d->info;
}
RawParameters RawDecoder::parameters() const {
    return d->params;
}
void RawDecoder::setParameters(const RawParameters& parameters) {
    d->params = parameters;
}

QSize RawDecoder::outputSize() const {
    // Same scale rule as outputImage: a non-positive factor means 1, others are clamped to
    // 0.001..1. Example: 6000 x 4000 at 0.25 gives 1500 x 1000, reported as 1000 x 1500 for
    // orientations 5 to 8.
    const double f = std::clamp(d->params.scaleFactor > 0 ? d->params.scaleFactor : 1.0, 1e-3, 1.0);
    const int w = std::max(1, int(std::lround(d->info.width * f)));
    const int h = std::max(1, int(std::lround(d->info.height * f)));
    return d->params.ignoreOrientation ? QSize(w, h)
                                       : PixelTransform::orientedSize(w, h, d->info.orientation);
}

PixelData RawDecoder::outputImage() {
    if (!d->valid) return {};
    const RawParameters p = d->params;
    const double f = std::clamp(p.scaleFactor > 0 ? p.scaleFactor : 1.0, 1e-3, 1.0);
    // Half-size development is asked for at a factor of 0.5 or less; the resize below brings
    // whatever size came back to the target.
    PixelData base = d->baseBuffer(f <= 0.5);
    if (base.isNull()) return {};
    // 1. scale
    const int tw = std::max(1, int(std::lround(d->info.width * f)));
    const int th = std::max(1, int(std::lround(d->info.height * f)));
    if (tw != base.width || th != base.height) base = PixelTransform::resize(base, tw, th);
    if (base.isNull()) {
        d->error = QStringLiteral("out of memory");
        return {};
    }
    // 2-5. per-pixel steps into a new buffer of the base's type
    const float gain = float(std::exp2(p.ev));
    const float boost = float(std::clamp(p.boost, 0.0, 1.0));
    const float shadow = float(std::clamp(p.shadowBoost, 0.0, 2.0)) * 0.5f;
    const float greenGain = float(std::exp2(-std::clamp(p.neutralTint, -150.0, 150.0) / 300.0));
    const bool isFloat = base.sampleType == SampleType::Float32;
    // Order per value: exposure gain, blend toward boostCurve by boost, shadow lift by 1 + shadow
    // * (1 - v)^4 for 0 < v < 1 (v = 0.1 with shadow 0.5 becomes about 0.133), then the green gain
    // on green samples only.
    const auto step = [=](float v, bool green) {
        v *= gain;
        if (boost > 0.0f) v = (1.0f - boost) * v + boost * boostCurve(v);
        if (shadow > 0.0f && v < 1.0f && v > 0.0f) v *= 1.0f + shadow * std::pow(1.0f - v, 4.0f);
        if (green) v *= greenGain;
        return v;
    };
    PixelData out;
    // These exact comparisons hold when ev and neutralTint are 0 and boost and shadowBoost are 0
    // or below, since exp2(0) is exactly 1.
    const bool identity = gain == 1.0f && boost == 0.0f && shadow == 0.0f && greenGain == 1.0f;
    if (identity && base.channels == 3 && base.bytesPerRow == base.width * base.bytesPerPixel()) {
        // Nothing to change: the base buffer itself (shared; a writer detaches).
        out = base;
        out.iccProfile.clear();
        out.alphaPremultiplied = false;
    } else {
        out = PixelData::allocateUninitialized(base.width, base.height, 3, base.sampleType);
        if (out.isNull()) {
            d->error = QStringLiteral("out of memory");
            return {};
        }
        if (isFloat) {
            parallelRows(base.height, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const uchar* s = base.row(y);
                    // Each band writes only its own rows, so the threads need no locking.
                    uchar* o = out.mutableRowUnshared(y);
                    for (int i = 0; i < base.width * 3; ++i) {
                        float v;
                        // Samples are copied through memcpy rather than cast; i % 3 == 1 marks
                        // green. Float results are not clamped, so values above 1 survive.
                        std::memcpy(&v, s + size_t(i) * 4, 4);
                        v = step(v, i % 3 == 1);
                        std::memcpy(o + size_t(i) * 4, &v, 4);
                    }
                }
            });
        } else {
            // 16-bit samples: the steps depend on the value and on whether it is green only, so they
            // are tabulated once per value.
            std::vector<uint16_t> table(size_t(2) << 16);
            // Two tables of 65536 entries, the first for red and blue, the second for green; each
            // result is clamped to 0..1 and rounded, e.g. u = 32768 with ev 1 gives about 1.00002
            // and so 65535.
            for (int green = 0; green < 2; ++green)
                for (int u = 0; u < 65536; ++u) {
                    const float v = step(u * (1.0f / 65535.0f), green != 0);
                    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
                    table[(size_t(green) << 16) + size_t(u)] = uint16_t(c * 65535.0f + 0.5f);
                }
            const uint16_t* other = table.data();
            const uint16_t* greens = table.data() + 65536;
            parallelRows(base.height, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    const auto* s = reinterpret_cast<const uint16_t*>(base.row(y));
                    auto* o = reinterpret_cast<uint16_t*>(out.mutableRowUnshared(y));
                    for (int x = 0; x < base.width; ++x) {
                        o[3 * x] = other[s[3 * x]];
                        o[3 * x + 1] = greens[s[3 * x + 1]];
                        o[3 * x + 2] = other[s[3 * x + 2]];
                    }
                }
            });
        }
    }
    out.colorSpace = ColorProfiles::linearColorSpace(3);
    // 6. sharpening: unsharp mask against a 3 x 3 box blur, amount 0.6
    if (p.sharpening && out.width >= 3 && out.height >= 3) {
        // src shares out's pixels and is only read while results go to the separate sharp buffer,
        // so every output pixel sees unsharpened neighbours.
        const PixelData src = out;
        PixelData sharp = PixelData::allocateUninitialized(out.width, out.height, 3, out.sampleType);
        if (!sharp.isNull()) {
            sharp.colorSpace = out.colorSpace;
            parallelRows(out.height, [&](int y0, int y1) {
                for (int y = y0; y < y1; ++y) {
                    uchar* dst = sharp.mutableRowUnshared(y);
                    for (int x = 0; x < out.width; ++x)
                        for (int c = 0; c < 3; ++c) {
                            float sum = 0.0f;
                            // Edge pixels reuse the nearest row or column, so the 3 x 3 mean
                            // exists everywhere. Example: v0 0.5 with mean 0.4 gives 0.5 + 0.6 *
                            // 0.1 = 0.56.
                            for (int dy = -1; dy <= 1; ++dy)
                                for (int dx = -1; dx <= 1; ++dx)
                                    sum += src.sample(std::clamp(x + dx, 0, out.width - 1),
                                                      std::clamp(y + dy, 0, out.height - 1), c);
                            const float v0 = src.sample(x, y, c);
                            float v = v0 + 0.6f * (v0 - sum / 9.0f);
                            const size_t i = size_t(x) * 3 + size_t(c);
                            // Float output is only kept non-negative; 16-bit output is clamped to
                            // 0..1 and rounded to the full range.
                            if (isFloat) {
                                v = std::max(v, 0.0f);
                                std::memcpy(dst + i * 4, &v, 4);
                            } else {
                                v = std::clamp(v, 0.0f, 1.0f);
                                reinterpret_cast<uint16_t*>(dst)[i] = uint16_t(v * 65535.0f + 0.5f);
                            }
                        }
                }
            });
            // When sharp cannot be allocated, out stays unsharpened.
            out = sharp;
        }
    }
    // 7. orientation
    if (!p.ignoreOrientation) out = PixelTransform::applyOrientation(out, d->info.orientation);
    // Orientation was applied last, so scaling and sharpening work in the sensor's layout, and
    // outputSize's swap for orientations 5 to 8 describes this result.
    return out;
}

bool RawDecoder::isRawData(const QByteArray& data) {
    ImageInfo info;
    return readRawInfo(data, info, nullptr, nullptr);
}

bool RawDecoder::readRawInfo(const QByteArray& data, ImageInfo& info, QVariantMap* metadata, QString* error) {
    if (data.size() < 16) return false;
    auto lib = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    configure(*lib, false);
    // open_buffer takes a non-const pointer, hence the cast; data outlives lib within this
    // function. Unlike decodeRawData, describing takes no decode slot.
    const int rc = lib->open_buffer(const_cast<char*>(data.constData()), size_t(data.size()));
    return describeOpened(*lib, rc, info, metadata, error);
}

PixelData RawDecoder::decodeRawData(const QByteArray& data, bool halfSize, QString* error) {
    decodeSlots().acquire();
    struct Release {
        ~Release() { decodeSlots().release(); }
    } release;
    auto lib = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    configure(*lib, halfSize);
    const int rc = lib->open_buffer(const_cast<char*>(data.constData()), size_t(data.size()));
    if (rc != LIBRAW_SUCCESS) {
        if (error) *error = QStringLiteral("RAW: ") + QString::fromLatin1(libraw_strerror(rc));
        return {};
    }
    ++g_decodes;
    // "(data)" names the source in log messages where a path would otherwise go.
    return processOpened(*lib, QStringLiteral("(data)"), error);
}

void RawDecoder::clearCache() {
    // Only finished entries go; decodes still pending insert their result when they complete.
    std::lock_guard<std::mutex> lock(cache().mutex);
    cache().entries.clear();
}

int RawDecoder::decodeCount() {
    // A running total since start, read atomically.
    return g_decodes.load();
}

} // namespace vorla::imageio
