#pragma once
// QVDistanceMapMaker: signed distance maps of 8-bit grey images.
//
// For every pixel, the distance to the boundary between the bright and the dark parts of the image,
// positive on the bright side and negative on the dark side. The source is a one-channel 8-bit adapter;
// the destination has the same size and is a one-channel float adapter (kQVImageFormat_32FLUM), or, for
// method 3 only, an 8-bit one (kQVImageFormat_8LUM).
//
// Methods:
//   0  chamfer distance (5 x 5 mask) of the image thresholded at 128 (bright: byte > 128);
//   1  anti-aliased Euclidean distance: grey levels give sub-pixel accuracy;
//   2  fast marching over the whole image (bright: byte >= 128), up to stopLength;
//   3  tiled fast marching: 512 x 512 tiles plus a margin of ceil(stopLength) pixels, at most 8 at a time
//      on a queue of the call's own; reads the options below and can write 8-bit output.
//   Any other value (negative ones included) does nothing.
// Units: methods 0 to 2 give pixel distances multiplied by pixelLength (the length of one pixel in the
// map's unit; <= 0 stands for 1 / sqrt(w^2 + h^2), so that the image diagonal measures 1), and method 2
// compares its stop in that unit. Method 3 works in pixels: it ignores pixelLength, and its stop and
// margin are pixel counts. Pixels the marching did not reach read +-stop (stopLength <= 0 stands for
// 3.4028235e38); pixels without any boundary in reach read +-3.4028235e38 with method 0 and
// +-100000 * pixelLength with method 1.
//
// Options (read by method 3; methods 0 to 2 log "<key> not implemented" for the last two and ignore them):
//   "computationExtent"  rectangle (memory rows), made integral and clipped to the image; nothing is
//                        written when that leaves nothing. Default: the whole image.
//   "negateDistance"     bool: an 8-bit destination maps the range reversed (bright side dark).
//   "gammaTransform"     number >= 0, finite: exponent applied to the grey levels before the threshold.
//   "referenceThreshold" integer: grey level separating dark from bright; only its low byte is used, and
//                        a low byte of 0 raises ("in_threshold < 1"). Default 128.
// An 8-bit destination maps -stop to 0 and +stop to 255 (middle grey on the boundary, clamped outside).
//
// Failures raise vorla::Exception before anything is written, except a failing tile of method 3, whose
// exception is raised on the calling thread once every tile has finished (other tiles are written):
//   invalid-argument "srcA.width != dstA.width || srcA.height != dstA.height";
//   invalid-argument "1" for a source other than one-channel 8-bit;
//   internal-inconsistency "1" for a destination methods 0 to 2 cannot take (other than one-channel float);
//   invalid-argument naming the failed condition for a NaN or infinite pixelLength or stopLength, and for
//   a "gammaTransform" that is not a number, negative, NaN or infinite.
// A failed whole-image march (method 2, out of memory) is logged as an error; what was computed stays.
//
// Threads: methods 0 to 2 run on the calling thread; method 3 blocks the calling thread until its tiles
// are done. Each call is independent; one maker may serve one call at a time.

#include "QVImageAdapter.h"

#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>

namespace vorla {
class BitmapImageRep;
}

class QVDistanceMapMaker {
public:
    QVDistanceMapMaker() = default;

    std::int64_t method() const { return m_method; }
    void setMethod(std::int64_t method) { m_method = method; }
    float pixelLength() const { return m_pixelLength; }
    void setPixelLength(float length) { m_pixelLength = length; }
    float stopLength() const { return m_stopLength; }
    void setStopLength(float length) { m_stopLength = length; }

    void processSourceAdapter(const QVImageAdapter& source, QVImageAdapter& destination,
                              const QVariantMap& options = {});
    // A new one-sample 32-bit float bitmap (device white, rows of 4 * width bytes) of the image's size
    // holding its map, made without options. Raises "srcAdapter == nil" or "dstAdapter == nil"
    // (internal-inconsistency) when either cannot be wrapped, and what processSourceAdapter raises.
    std::shared_ptr<vorla::BitmapImageRep> computeDistanceMapFromImage(vorla::BitmapImageRep& image);

    // Observation of method 3's tiles, for diagnostics: called on the tile's worker thread with the tile's
    // column and row as it starts (finished false) and once it has written its core (finished true). An
    // exception thrown by the observer fails that tile.
    using TileObserver = std::function<void(int column, int row, bool finished)>;
    void setTileObserver(TileObserver observer) { m_tileObserver = std::move(observer); }

private:
    void processTiled(const QVImageAdapter& source, QVImageAdapter& destination, const QVariantMap& options,
                      float stop);

    std::int64_t m_method = 0;
    float m_pixelLength = 0;
    float m_stopLength = 0;
    TileObserver m_tileObserver;
};
