#pragma once
// A 256-bin histogram of 8-bit samples, with its statistics (mean bin, fullest bin and its count) and
// its drawing as a filled curve. `meanValue` is a read-only property observable by key-value
// observing: every recomputation that finds samples announces it (will-change, then the notify
// signal), even when the value stays the same.

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class JXHistogram : public QObject {
    Q_OBJECT
    Q_PROPERTY(int meanValue READ meanValueAsInt NOTIFY meanValueChanged)

public:
    static constexpr int BinCount = 256;

    // A histogram with all counts and statistics 0.
    explicit JXHistogram(QObject* parent = nullptr);
    // Filled from an 8-bit single-sample bitmap by updateFromRep(); a null bitmap leaves it empty.
    explicit JXHistogram(const vorla::BitmapImageRep* rep, QObject* parent = nullptr);
    static std::unique_ptr<JXHistogram> initWithImageRep(const vorla::BitmapImageRep* rep);

    // Replaces the counts with the bitmap's histogram and recomputes the statistics. Raises
    // "Unsupported format" for a bitmap that is not 8-bit single-sample.
    void updateFromRep(const vorla::BitmapImageRep& rep);
    // Copies 256 counts in and recomputes the statistics.
    void setBins(const uint64_t* bins);
    // Copies the 256 counts out.
    void getBins(uint64_t* bins) const;
    uint64_t binAtIndex(uint8_t index) const { return _bins[index]; }

    // A new histogram whose bin i holds the sum of bins i..255 of this one (statistics left at 0).
    std::unique_ptr<JXHistogram> cumulativeHistogram() const;
    // For a cumulative histogram: the fractional bin position above which `n` samples lie, linear within
    // the bin; 0 when no bin qualifies.
    double monotonicReverseSearch(uint64_t n) const;

    uint8_t meanValue() const { return _meanValue; }
    uint8_t maxValue() const { return _maxVal; }    // the bin holding the largest count (lowest on ties)
    uint64_t maxCount() const { return _maxCount; } // the largest count

    // The outline drawn by drawInRect: along the bottom edge, up through every bin, back to the start.
    // With a maximum count of 0 every bin lies on the bottom edge.
    vorla::Path pathInRect(const vorla::Rect& rect, bool useLog) const;
    // Fills the outline with the fill colour, then strokes it with the stroke colour; a null colour skips
    // that step.
    void drawInRect(vorla::BitmapContext& context, const vorla::Rect& rect, bool useLog,
                    const vorla::Color* strokeColor, const vorla::Color* fillColor) const;
    // White stroke, light grey fill.
    void drawInRect(vorla::BitmapContext& context, const vorla::Rect& rect, bool useLog) const;

    // "JXHistogram 0x<address>" then one line "bin[i] = count" per bin.
    QString description() const;

signals:
    void meanValueChanged();

private:
    int meanValueAsInt() const { return _meanValue; }
    void updateStatistics();

    std::unique_ptr<std::array<uint64_t, BinCount>> _binStorage;
    uint64_t* _bins = nullptr;
    uint8_t _meanValue = 0;
    uint8_t _maxVal = 0;
    uint64_t _maxCount = 0;
};
