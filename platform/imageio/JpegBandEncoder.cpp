#include "platform/imageio/JpegBandEncoder.h"
#include "platform/imageio/JpegCodec.h"
#include "platform/imageio/JpegSupport.h"

#include "platform/core/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <thread>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace vorla::imageio {

namespace {

using jpeg::ErrorManager;
using jpeg::errorText;

// What one band makes: its own compressed stream, and where its entropy-coded data starts.
struct Band {
    const PixelData* pixels = nullptr; // the rows to encode, from sourceRow on
    int sourceRow = 0;
    int rows = 0;
    int restartOffset = 0;           // restart intervals (MCU rows) of the picture above this band
    unsigned char* buffer = nullptr; // malloc'd; the band's whole stream
    size_t capacity = 0;
    size_t size = 0;
    size_t dataStart = 0; // just after the SOS segment
    size_t frameAt = 0;   // the SOF marker (band 0)
    bool ok = false;
    bool cancelled = false;
    QString error;
};

struct Job {
    int quality = 0;
    const QByteArray* iccProfile = nullptr;
    double dpiX = 0;
    double dpiY = 0;
    int mcuHeight = 0;
    bool whole = false; // one encoder for the whole picture: optimised tables, no restart markers
};

// Collects a band's stream in a buffer of its own that grows as needed. (The buffer lives in the Band,
// so that it is found and freed whatever way the encoder leaves.)
struct Destination {
    jpeg_destination_mgr pub;
    Band* band;
};

void initDestination(j_compress_ptr) {}

boolean emptyDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    Band& band = *dest->band;
    const size_t used = band.capacity; // the library asks only when the buffer is full
    const size_t next = used * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(band.buffer, next));
    if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    band.buffer = grown;
    band.capacity = next;
    dest->pub.next_output_byte = grown + used;
    dest->pub.free_in_buffer = next - used;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
    dest->band->size = dest->band->capacity - dest->pub.free_in_buffer;
}

void freeBuffer(Band& band) {
    std::free(band.buffer);
    band.buffer = nullptr;
    band.capacity = 0;
    band.size = 0;
}

uint16_t bigEndian16(const unsigned char* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

// Walks the band's header segments up to the SOS segment, and checks that the stream ends with EOI.
bool locateData(Band& band) {
    const unsigned char* p = band.buffer;
    const size_t size = band.size;
    if (size < 4 || p[0] != 0xFF || p[1] != 0xD8 || p[size - 2] != 0xFF || p[size - 1] != 0xD9) return false;
    size_t at = 2;
    bool frame = false;
    while (at + 4 <= size) {
        if (p[at] != 0xFF) return false;
        const unsigned char marker = p[at + 1];
        const size_t length = bigEndian16(p + at + 2);
        if (length < 2 || at + 2 + length > size - 2) return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 8) return false;
            band.frameAt = at;
            frame = true;
        }
        at += 2 + length;
        if (marker == 0xDA) {
            band.dataStart = at;
            return frame;
        }
    }
    return false;
}

// Entropy-coded data escapes every 0xFF byte as 0xFF 0x00, so a 0xFF followed by 0xD0..0xD7 is a
// restart marker. Each is renumbered to count on from the intervals of the bands above (mod 8).
void renumberRestarts(Band& band) {
    const int offset = band.restartOffset & 7;
    if (offset == 0) return;
    unsigned char* p = band.buffer + band.dataStart;
    unsigned char* const end = band.buffer + band.size - 2;
    while (p < end) {
        auto* ff = static_cast<unsigned char*>(std::memchr(p, 0xFF, size_t(end - p)));
        if (!ff || ff + 1 >= end) break;
        const unsigned char next = ff[1];
        if (next >= 0xD0 && next <= 0xD7) ff[1] = (unsigned char)(0xD0 + ((next - 0xD0 + offset) & 7));
        p = ff + 2;
    }
}

// Encodes the band's rows into its own buffer. The library leaves by longjmp, so everything written
// after setjmp lives in *band, and no local with a destructor is live across library calls.
void encodeBand(const Job& job, bool first, const std::atomic<bool>& cancel, Band* band) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = &err.pub;
    jpeg::installErrorManager(err);
    Destination dest;
    dest.pub.init_destination = initDestination;
    dest.pub.empty_output_buffer = emptyDestination;
    dest.pub.term_destination = termDestination;
    dest.band = band;
    jpeg_create_compress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        freeBuffer(*band);
        band->ok = false;
        band->error = errorText(err.message);
        return;
    }
    // A first guess of a fraction of the raw size; untouched pages of a large block cost nothing.
    const PixelData& pixels = *band->pixels;
    band->capacity = size_t(band->rows) * size_t(pixels.width) * size_t(pixels.channels) / 8 + 16384;
    band->buffer = static_cast<unsigned char*>(std::malloc(band->capacity));
    if (!band->buffer) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 11);
    dest.pub.next_output_byte = band->buffer;
    dest.pub.free_in_buffer = band->capacity;
    cinfo.dest = &dest.pub;
    cinfo.image_width = JDIMENSION(pixels.width);
    cinfo.image_height = JDIMENSION(band->rows);
    JpegBandEncoder::applySettings(cinfo, pixels.channels, job.quality, job.dpiX, job.dpiY);
    cinfo.optimize_coding = job.whole ? TRUE : FALSE;
    if (!job.whole) cinfo.restart_in_rows = 1;
    jpeg_start_compress(&cinfo, TRUE);
    if (cinfo.max_v_samp_factor * DCTSIZE != job.mcuHeight) {
        std::strcpy(err.message, "unexpected sampling factors");
        std::longjmp(err.jump, 1);
    }
    if (first && !job.iccProfile->isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(job.iccProfile->constData()),
                               unsigned(job.iccProfile->size()));
    constexpr int kRowsPerWrite = 16;
    JSAMPROW rows[kRowsPerWrite];
    while (cinfo.next_scanline < cinfo.image_height) {
        if (cancel.load(std::memory_order_relaxed)) {
            jpeg_destroy_compress(&cinfo);
            freeBuffer(*band);
            band->cancelled = true;
            return;
        }
        const int y = int(cinfo.next_scanline);
        const int count = std::min(kRowsPerWrite, band->rows - y);
        for (int i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(pixels.row(band->sourceRow + y + i));
        if (jpeg_write_scanlines(&cinfo, rows, JDIMENSION(count)) == 0) {
            std::strcpy(err.message, "encoder made no progress");
            std::longjmp(err.jump, 1);
        }
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    if (!locateData(*band)) {
        freeBuffer(*band);
        band->error = errorText("unexpected encoder output");
        return;
    }
    renumberRestarts(*band);
    band->ok = true;
}

} // namespace

bool JpegBandEncoder::isWorthwhile(const PixelData& pixels) {
    return isWorthwhile(pixels.width, pixels.height);
}

bool JpegBandEncoder::isWorthwhile(int width, int height) {
    return qint64(width) * height >= minimumPixels && width <= JPEG_MAX_DIMENSION &&
           height <= JPEG_MAX_DIMENSION;
}

int JpegBandEncoder::defaultBandCount() {
    const unsigned threads = std::thread::hardware_concurrency();
    return int(std::clamp<unsigned>(threads, 1, maxBands));
}

void JpegBandEncoder::applySettings(jpeg_compress_struct& cinfo, int channels, int quality, double dpiX,
                                    double dpiY) {
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality < 0 ? 0 : (quality > 100 ? 100 : quality), TRUE);
    if (dpiX > 0 && dpiY > 0 && dpiX < 65536 && dpiY < 65536) {
        cinfo.write_JFIF_header = TRUE;
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(dpiX + 0.5);
        cinfo.Y_density = UINT16(dpiY + 0.5);
    }
}

int JpegBandEncoder::rowMultiple(int channels) {
    // The default sampling: 2x2 luma blocks per chroma block for colour, one block for grey.
    return channels == 1 ? DCTSIZE : 2 * DCTSIZE;
}

namespace {

bool encodable(const PixelData& pixels, QString* error) {
    if (pixels.isNull() || pixels.sampleType != SampleType::UInt8 ||
        (pixels.channels != 1 && pixels.channels != 3)) {
        if (error) *error = errorText("needs 8-bit grey or RGB pixels");
        return false;
    }
    return true;
}

// The encoded bands, top first, joined into one stream of a picture `height` rows high: the first
// band's headers with the frame height set to the picture's, each band's entropy-coded data, a restart
// marker between consecutive bands, and the end marker. Empty with *error when memory is short.
QByteArray joinBands(const std::vector<const Band*>& bands, int height, QString* error) {
    const Band& head = *bands.front();
    qsizetype total = qsizetype(head.dataStart) + 2 * qsizetype(bands.size() - 1) + 2;
    for (const Band* band : bands)
        total += qsizetype(band->size - 2 - band->dataStart);
    QByteArray out;
    try {
        out = QByteArray(total, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
    }
    if (out.size() != total) {
        if (error) *error = errorText("out of memory");
        return {};
    }
    auto* d = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(d, head.buffer, head.dataStart);
    // The frame header: FF Cn, length, precision, then the height.
    d[head.frameAt + 5] = (unsigned char)(height >> 8);
    d[head.frameAt + 6] = (unsigned char)(height & 0xFF);
    d += head.dataStart;
    for (size_t k = 0; k < bands.size(); ++k) {
        const Band& band = *bands[k];
        if (k > 0) {
            *d++ = 0xFF;
            *d++ = (unsigned char)(0xD0 + ((band.restartOffset - 1) & 7));
        }
        const size_t length = band.size - 2 - band.dataStart;
        std::memcpy(d, band.buffer + band.dataStart, length);
        d += length;
    }
    *d++ = 0xFF;
    *d++ = 0xD9;
    return out;
}

} // namespace

QByteArray JpegBandEncoder::encodeWhole(const PixelData& pixels, int quality, const QByteArray& iccProfile,
                                        double dpiX, double dpiY, QString* error) {
    if (!encodable(pixels, error)) return {};
    Band band;
    band.pixels = &pixels;
    band.rows = pixels.height;
    Job job{quality, &iccProfile, dpiX, dpiY, rowMultiple(pixels.channels)};
    job.whole = true;
    const std::atomic<bool> cancel{false};
    encodeBand(job, true, cancel, &band);
    if (!band.ok) {
        freeBuffer(band);
        if (error) *error = band.error;
        return {};
    }
    QByteArray out;
    try {
        out = QByteArray(reinterpret_cast<const char*>(band.buffer), qsizetype(band.size));
    } catch (const std::bad_alloc&) {
        if (error) *error = errorText("out of memory");
    }
    freeBuffer(band);
    return out;
}

QByteArray JpegBandEncoder::encode(const PixelData& pixels, int quality, const QByteArray& iccProfile,
                                   double dpiX, double dpiY, int bands, QString* error) {
    if (!encodable(pixels, error)) return {};
    const int mcuHeight = rowMultiple(pixels.channels);
    const int mcuRows = (pixels.height + mcuHeight - 1) / mcuHeight;
    int count = bands > 0 ? bands : defaultBandCount();
    // A picture taller than the format allows is given to one encoder whole, which reports it (the
    // joined frame header could not hold its height).
    if (pixels.height > JPEG_MAX_DIMENSION) count = 1;
    count = std::clamp(count, 1, mcuRows);

    std::vector<Band> results(static_cast<size_t>(count));
    std::vector<const Band*> order;
    for (int k = 0; k < count; ++k) {
        const int firstMcuRow = int(qint64(mcuRows) * k / count);
        const int endMcuRow = int(qint64(mcuRows) * (k + 1) / count);
        Band& band = results[size_t(k)];
        band.pixels = &pixels;
        band.sourceRow = firstMcuRow * mcuHeight;
        band.rows = std::min(endMcuRow * mcuHeight, pixels.height) - band.sourceRow;
        band.restartOffset = firstMcuRow;
        order.push_back(&band);
    }
    const Job job{quality, &iccProfile, dpiX, dpiY, mcuHeight};
    const bool ok = jpeg::runBandsUntilOneFails(
        results.size(),
        [&](size_t k, const std::atomic<bool>& cancel) {
            Band& band = results[k];
            encodeBand(job, k == 0, cancel, &band);
            return jpeg::BandOutcome{band.ok, band.cancelled, band.error};
        },
        "encode cancelled", error);
    QByteArray out = ok ? joinBands(order, pixels.height, error) : QByteArray();
    for (Band& band : results)
        freeBuffer(band);
    return out;
}

// One band of the stream: its rows (kept until they are encoded), its encoder's output and the thread
// that encodes it.
struct JpegBandStream::Item {
    PixelData rows;
    Band band;
    std::thread thread;
};

JpegBandStream::JpegBandStream(int width, int height, int channels, int quality, const QByteArray& iccProfile,
                               double dpiX, double dpiY)
    : width_(width), height_(height), channels_(channels), quality_(quality), iccProfile_(iccProfile),
      dpiX_(dpiX), dpiY_(dpiY), banded_(JpegBandEncoder::isWorthwhile(width, height)) {}

JpegBandStream::~JpegBandStream() {
    cancel_.store(true, std::memory_order_relaxed);
    waitForBands();
    for (auto& item : items_)
        freeBuffer(item->band);
}

void JpegBandStream::waitForBands() {
    for (auto& item : items_)
        if (item->thread.joinable()) item->thread.join();
    joined_ = items_.size();
    running_ = 0;
}

void JpegBandStream::waitForRoom() {
    // Pieces are of one size and start in order, so the oldest one still coding is the one to wait for.
    const size_t limit = std::max<size_t>(1, parallelForThreads());
    while (running_ >= limit && joined_ < items_.size()) {
        std::thread& thread = items_[joined_++]->thread;
        if (!thread.joinable()) continue;
        thread.join();
        --running_;
    }
}

bool JpegBandStream::fail(const QString& why, QString* error) {
    if (failure_.isEmpty()) failure_ = why;
    if (error) *error = why;
    cancel_.store(true, std::memory_order_relaxed);
    return false;
}

bool JpegBandStream::addRows(const PixelData& rows, QString* error) {
    if (!failure_.isEmpty()) return fail(failure_, error);
    if (width_ < 1 || height_ < 1 || (channels_ != 1 && channels_ != 3))
        return fail(errorText("needs 8-bit grey or RGB pixels"), error);
    if (rows.isNull() || rows.sampleType != SampleType::UInt8 || rows.channels != channels_ ||
        rows.width != width_)
        return fail(errorText("rows do not match the picture's width and pixel format"), error);
    const int end = nextRow_ + rows.height;
    if (end > height_) return fail(errorText("more rows than the picture holds"), error);
    const int multiple = JpegBandEncoder::rowMultiple(channels_);
    if (end < height_ && rows.height % multiple != 0)
        return fail(errorText("a band that does not end the picture must hold a multiple of %1 rows")
                        .arg(multiple),
                    error);

    if (!banded_) {
        // Encoded whole at the end, as the one-shot encoder codes a picture of this size.
        if (whole_.isNull()) {
            whole_ = PixelData::allocateUninitialized(width_, height_, channels_, SampleType::UInt8);
            if (whole_.isNull()) return fail(errorText("out of memory"), error);
        }
        const size_t rowBytes = size_t(width_) * size_t(channels_);
        for (int y = 0; y < rows.height; ++y)
            std::memcpy(whole_.mutableRowUnshared(nextRow_ + y), rows.row(y), rowBytes);
        nextRow_ = end;
        return true;
    }

    // The band is coded in pieces on threads of their own, so that the last band, whose coding nothing
    // overlaps, takes a fraction of its single-threaded time where cores are free; no more pieces are
    // coded at once than the shared workers number.
    const int pieceRows = multiple * kMcuRowsPerPiece;
    for (int top = 0; top < rows.height; top += pieceRows) {
        waitForRoom();
        auto item = std::make_unique<Item>();
        item->rows = rows; // shared, not copied
        Band& band = item->band;
        band.pixels = &item->rows;
        band.sourceRow = top;
        band.rows = std::min(pieceRows, rows.height - top);
        band.restartOffset = (nextRow_ + top) / multiple;
        const bool first = nextRow_ + top == 0;
        Item* const raw = item.get();
        // Kept before its thread starts, so that the destructor always finds the thread to join.
        items_.push_back(std::move(item));
        // Counted as being coded from here, before its thread starts, to the end of its coding.
        mostCoding_.store(std::max(mostCoding_.load(), ++coding_));
        auto run = [this, raw, first] {
            const Job job{quality_, &iccProfile_, dpiX_, dpiY_, JpegBandEncoder::rowMultiple(channels_)};
            encodeBand(job, first, cancel_, &raw->band);
            raw->rows = PixelData(); // the rows are let go as soon as every piece is coded
            --coding_;
        };
        try {
            raw->thread = std::thread(run);
            ++running_;
        } catch (const std::exception&) { // no thread to be had: coded here
            run();
        }
    }
    nextRow_ = end;
    return true;
}

QByteArray JpegBandStream::finish(QString* error) {
    waitForBands();
    QByteArray out;
    if (failure_.isEmpty() && nextRow_ != height_)
        fail(errorText("the picture's rows did not all arrive"), nullptr);
    if (failure_.isEmpty() && !banded_) {
        QString why;
        out = JpegCodec::encode(whole_, quality_, iccProfile_, dpiX_, dpiY_, &why);
        if (out.isEmpty()) fail(why, nullptr);
        whole_ = PixelData();
    }
    if (failure_.isEmpty() && banded_) {
        // The first band that failed on its own says why; bands that only stopped say less.
        std::vector<const Band*> order;
        for (const auto& item : items_)
            if (!item->band.ok && !item->band.cancelled) {
                fail(item->band.error, nullptr);
                break;
            }
        for (const auto& item : items_) {
            if (failure_.isEmpty() && !item->band.ok) fail(errorText("encode cancelled"), nullptr);
            order.push_back(&item->band);
        }
        if (failure_.isEmpty()) {
            QString why;
            out = joinBands(order, height_, &why);
            if (out.isEmpty()) fail(why, nullptr);
        }
        for (auto& item : items_)
            freeBuffer(item->band);
        items_.clear();
    }
    if (!failure_.isEmpty()) {
        if (error) *error = failure_;
        return {};
    }
    // A second call finds no rows: the stream is used once.
    failure_ = errorText("the picture was already encoded");
    return out;
}

} // namespace vorla::imageio
