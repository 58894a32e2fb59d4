#pragma once
// JPEG encoding of large pictures in horizontal bands on several threads.
//
// Every band is encoded by an encoder of its own, with the standard Huffman tables and a restart marker
// after every row of MCUs, so that no coded row depends on another. Band boundaries fall on multiples
// of the MCU height, and the chroma downsampling of the default sampling looks at no row outside its
// MCU row, so a band codes its rows exactly as an encoder of the whole picture would. The bands'
// outputs are then joined: the first band's headers (with the frame height set to the whole picture's),
// each band's entropy-coded data with its restart markers renumbered to run on, a restart marker
// between consecutive bands, and the end marker. The result is byte for byte what one encoder with
// the same settings makes of the whole picture.

#include "platform/imageio/PixelData.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

struct jpeg_compress_struct;

namespace vorla::imageio {

class JpegBandEncoder {
public:
    // Pictures with at least this many pixels are encoded in bands by JpegCodec::encode.
    static constexpr qint64 minimumPixels = qint64(4) << 20;
    static constexpr int maxBands = 8;

    // Whether JpegCodec::encode takes the banded path for these pixels: large enough, and within the
    // format's size limit (an oversized picture is left to the plain encoder, which reports it).
    static bool isWorthwhile(const PixelData& pixels);
    static bool isWorthwhile(int width, int height);
    // The number of bands on this machine: its hardware threads, at most maxBands.
    static int defaultBandCount();
    // The rows of one MCU row: band boundaries fall on multiples of it (16 for colour, 8 for grey).
    static int rowMultiple(int channels);

    // The settings every encode of the codec shares, on a compressor whose image_width and image_height
    // are set: colour space for `channels` (1 grey, 3 RGB), the library's defaults, quality (clamped to
    // 0..100) and the JFIF density when both resolutions are usable.
    static void applySettings(jpeg_compress_struct& cinfo, int channels, int quality, double dpiX,
                              double dpiY);

    // Encodes 8-bit grey or RGB pixels with standard tables and a restart every MCU row, in `bands` bands
    // (0: defaultBandCount(); always at most the number of MCU rows). The profile goes in APP2 when not
    // empty. Empty with *error set on failure (the first failing band's message); never partial output.
    static QByteArray encode(const PixelData& pixels, int quality, const QByteArray& iccProfile, double dpiX,
                             double dpiY, int bands = 0, QString* error = nullptr);
    // The same settings in one encoder on the calling thread, with optimised tables and no restart
    // markers (smaller files; for pictures below the banded size). Empty with *error set on failure.
    static QByteArray encodeWhole(const PixelData& pixels, int quality, const QByteArray& iccProfile,
                                  double dpiX, double dpiY, QString* error = nullptr);
};

// The JPEG encoding of a picture whose rows arrive in horizontal bands, top first: each band is encoded
// on threads of its own (no more at once than the shared workers number; addRows() waits for one
// to end when that many are coding) as soon as it arrives, so that encoding overlaps whatever makes the next rows,
// and the bands are joined at the end. The result is byte for byte what JpegCodec::encode makes of the
// whole picture: pictures it encodes in bands are streamed as above (any band heights give the same
// bytes); smaller ones, which it codes with optimised tables, are collected and encoded whole by it in
// finish(). A stream is used once, from one thread.
class JpegBandStream {
public:
    // 8-bit pixels with `channels` 1 (grey) or 3 (RGB); the other settings as JpegCodec::encode.
    JpegBandStream(int width, int height, int channels, int quality, const QByteArray& iccProfile, double dpiX,
                   double dpiY);
    // Stops the bands still encoding and waits for them.
    ~JpegBandStream();
    JpegBandStream(const JpegBandStream&) = delete;
    JpegBandStream& operator=(const JpegBandStream&) = delete;

    // The next rows of the picture, with its width and channel count, 8 bits. Every band but the one
    // that ends the picture holds a multiple of rowMultiple(channels) rows. The rows are shared, not
    // copied, until encoded: the caller leaves them unchanged. False with *error for rows that do not
    // fit; the stream then fails as a whole.
    bool addRows(const PixelData& rows, QString* error = nullptr);
    // Waits for every band and answers the whole file; empty with *error when rows were refused or
    // missing or a band could not be encoded.
    QByteArray finish(QString* error = nullptr);
    int rowsAdded() const { return nextRow_; }
    // The most pieces of this stream that were being coded at the same moment so far, each counted
    // from when it is handed to its thread to the end of its coding (at most parallelForThreads()).
    int mostPiecesCodedAtOnce() const { return mostCoding_.load(); }

private:
    // Each band is coded in pieces of at most this many MCU rows.
    static constexpr int kMcuRowsPerPiece = 8;
    struct Item;
    bool fail(const QString& why, QString* error);
    void waitForBands();
    // Waits until fewer pieces than parallelForThreads() are being coded.
    void waitForRoom();

    const int width_, height_, channels_, quality_;
    const QByteArray iccProfile_;
    const double dpiX_, dpiY_;
    const bool banded_;
    int nextRow_ = 0;
    QString failure_;
    std::atomic<bool> cancel_{false};
    std::atomic<int> coding_{0};     // pieces being coded now
    std::atomic<int> mostCoding_{0}; // the most of them at once so far (written by addRows)
    std::vector<std::unique_ptr<Item>> items_;
    size_t joined_ = 0;  // items_ before this index have no thread left to join
    size_t running_ = 0; // threads started and not yet joined
    PixelData whole_; // the collected rows of a picture encoded whole
};

} // namespace vorla::imageio
