/*
 * Counts 8-bit samples into 256 bins held in heap storage reached through _bins, and recomputes
 * the mean bin, fullest bin and its count whenever updateFromRep or setBins replaces the bins.
 * cumulativeHistogram turns the counts into running sums from the top bin down, and
 * monotonicReverseSearch inverts such sums into a fractional bin position. pathInRect scales every
 * bin against the stored maximum count, so a drawing reflects the statistics of the last
 * recomputation.
 */
#include "JXHistogram.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/core/KeyValueObserving.h"

#include <cmath>
#include <cstring>

using namespace vorla;

// Every method reads and writes the counts through _bins, which points into storage owned by this
// object and freed with it.
JXHistogram::JXHistogram(QObject* parent)
    : QObject(parent), _binStorage(std::make_unique<std::array<uint64_t, BinCount>>()) {
    _binStorage->fill(0);
    _bins = _binStorage->data();
}

JXHistogram::JXHistogram(const BitmapImageRep* rep, QObject* parent) : JXHistogram(parent) {
    if (rep) updateFromRep(*rep);
}

std::unique_ptr<JXHistogram> JXHistogram::initWithImageRep(const BitmapImageRep* rep) {
    return std::make_unique<JXHistogram>(rep);
}

void JXHistogram::updateFromRep(const BitmapImageRep& rep) {
    // Counting reads bitsPerSample x samples bytes per pixel; anything but one 8-bit sample would count
    // unrelated bytes (or read past a row), so it is refused.
    if (rep.bitsPerSample() != 8 || rep.samplesPerPixel() != 1 ||
        (rep.bitmapFormat() & BitmapImageRep::FloatingPoint))
        throw Exception(QStringLiteral("Unsupported format"), QString());
    // Counts go into a local array first, so the bins change only once the whole bitmap has been
    // read; a bitmap without data yields all-zero counts.
    std::array<uint64_t, BinCount> counts{};
    const uchar* data = rep.bitmapData();
    const int width = rep.pixelsWide();
    const int height = rep.pixelsHigh();
    const qsizetype rowBytes = rep.bytesPerRow();
    if (data) {
        for (int y = 0; y < height; ++y) {
            // Rows are stepped by bytesPerRow, so padding at the end of a row is never counted.
            const uchar* row = data + qsizetype(y) * rowBytes;
            for (int x = 0; x < width; ++x)
                ++counts[row[x]];
        }
    }
    std::memcpy(_bins, counts.data(), sizeof(uint64_t) * BinCount);
    updateStatistics();
}

void JXHistogram::setBins(const uint64_t* bins) {
    VORLA_REQUIRE_ARGUMENT(bins != nullptr);
    std::memcpy(_bins, bins, sizeof(uint64_t) * BinCount);
    updateStatistics();
}

void JXHistogram::getBins(uint64_t* bins) const {
    VORLA_REQUIRE_ARGUMENT(bins != nullptr);
    std::memcpy(bins, _bins, sizeof(uint64_t) * BinCount);
}

void JXHistogram::updateStatistics() {
    uint64_t total = 0;
    uint64_t weighted = 0;
    uint64_t maxCount = 0;
    int maxBin = 0;
    // The strict comparison keeps the lowest bin on ties, and the mean is truncated: one sample in
    // bin 10 and one in bin 11 give 21 / 2 = 10.
    for (int i = 0; i < BinCount; ++i) {
        const uint64_t count = _bins[i];
        total += count;
        weighted += uint64_t(i) * count;
        if (count > maxCount) {
            maxCount = count;
            maxBin = i;
        }
    }
    // With no samples there is no mean, so the previous statistics stay and nothing is announced.
    if (total == 0) return;
    const uint64_t mean = weighted / total;
    KeyValueObserving::willChangeValueForKey(this, QStringLiteral("meanValue"));
    _meanValue = uint8_t(mean);
    _maxVal = uint8_t(maxBin);
    _maxCount = maxCount;
    emit meanValueChanged();
    JXLogVerbose("histogram mean {}, max count {} at bin {}", int(_meanValue), _maxCount, int(_maxVal));
}

std::unique_ptr<JXHistogram> JXHistogram::cumulativeHistogram() const {
    auto result = std::make_unique<JXHistogram>();
    uint64_t sum = 0;
    // Summing from bin 255 downward makes bin i hold the samples at i or above: 3 in bin 254 and 2
    // in bin 255 give 2 at 255 and 5 at 254. The result's statistics are not recomputed.
    for (int i = BinCount - 1; i >= 0; --i) {
        sum += _bins[i];
        result->_bins[i] = sum;
    }
    return result;
}

double JXHistogram::monotonicReverseSearch(uint64_t n) const {
    uint64_t above = 0; // C(i + 1)
    for (int i = BinCount - 1; i >= 0; --i) {
        const uint64_t here = _bins[i]; // C(i)
        // This finds the bin where the running count steps past n and interpolates inside it: with
        // C(200) = 10, C(201) = 4 and n = 6 the result is 200 + 4 / 6, about 200.67. The divisor
        // is never 0, because above <= n < here.
        if (above <= n && n < here) return double(i) + double(here - n) / double(here - above);
        above = here;
    }
    return 0.0;
}

Path JXHistogram::pathInRect(const Rect& rect, bool useLog) const {
    const double x0 = rect.origin.x;
    const double y0 = rect.origin.y;
    const double w = rect.size.width;
    const double h = rect.size.height;
    const auto value = [useLog](uint64_t count) {
        // The log curve is shifted so that a count of 0 maps to 0 and a count of 9000 maps to
        // log10(10000) - 3 = 1.
        return useLog ? std::log10(double(count) + 1000.0) - 3.0 : double(count);
    };
    const double scale = value(_maxCount);
    // Vertices sit on pixel centres, and bin i lies at x0 + i x w / 256, so a 256-wide rect gives
    // one pixel per bin.
    const Point start(std::floor(x0) + 0.5, std::floor(y0) + 0.5);
    Path path;
    path.moveTo(start);
    for (int i = 0; i < BinCount; ++i) {
        // An empty histogram has nothing to scale by: its curve lies on the bottom edge.
        const double v = scale > 0.0 ? value(_bins[i]) / scale : 0.0;
        path.lineTo(Point(std::floor(x0 + i * w / BinCount) + 0.5, std::floor(y0 + h * v) + 0.5));
    }
    path.lineTo(Point(std::floor(x0 + w) + 0.5, std::floor(y0) + 0.5));
    path.lineTo(start);
    return path;
}

void JXHistogram::drawInRect(BitmapContext& context, const Rect& rect, bool useLog, const Color* strokeColor,
                             const Color* fillColor) const {
    const Path path = pathInRect(rect, useLog);
    if (fillColor) {
        context.setFillColor(*fillColor);
        context.fillPath(path);
    }
    if (strokeColor) {
        context.setStrokeColor(*strokeColor);
        context.strokePath(path);
    }
}

void JXHistogram::drawInRect(BitmapContext& context, const Rect& rect, bool useLog) const {
    const Color stroke = Color::gray(1.0);
    const Color fill = Color::gray(2.0 / 3.0);
    drawInRect(context, rect, useLog, &stroke, &fill);
}

QString JXHistogram::description() const {
    QString text = QStringLiteral("JXHistogram 0x%1\n").arg(quintptr(this), 0, 16);
    for (int i = 0; i < BinCount; ++i)
        text += QStringLiteral("bin[%1] = %2\n").arg(i).arg(qlonglong(_bins[i]));
    return text;
}
