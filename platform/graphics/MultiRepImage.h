#pragma once

#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Geometry.h"

#include <functional>
#include <memory>
#include <vector>

namespace vorla {

// An image made of one or more representations of the same picture at different pixel sizes: bitmap
// representations, and lazy ones that produce their pixels when first asked (an engine image rendered on
// demand). The graphics layer knows nothing of the engine: a lazy representation is a provider function.
class MultiRepImage {
public:
    using ImageProvider = std::function<BitmapImage()>;

    class Representation {
    public:
        explicit Representation(std::shared_ptr<BitmapImageRep> bitmap);
        Representation(ImageProvider provider, Size pixelSize);

        bool isBitmap() const { return bitmap_ != nullptr; }
        std::shared_ptr<BitmapImageRep> bitmap() const { return bitmap_; }
        Size pixelSize() const { return pixelSize_; }
        int pixelsWide() const { return int(pixelSize_.width); }
        int pixelsHigh() const { return int(pixelSize_.height); }
        // The pixels: the bitmap's copy, or the provider's image (asked once, then kept; asked again when it
        // answered a null image).
        BitmapImage image() const;

    private:
        std::shared_ptr<BitmapImageRep> bitmap_;
        ImageProvider provider_;
        Size pixelSize_;
        mutable BitmapImage cached_;
    };

    MultiRepImage() = default;
    explicit MultiRepImage(Size size) : size_(size) {}

    // The size in points: the size given, else the first representation's pixel size, else zero.
    Size size() const;
    void setSize(Size size) { size_ = size; }

    void addRepresentation(std::shared_ptr<BitmapImageRep> bitmap);
    void addLazyRepresentation(ImageProvider provider, Size pixelSize);
    void removeRepresentation(int index);
    const std::vector<std::shared_ptr<Representation>>& representations() const { return reps_; }

    // The representation with the most pixels; ties keep the earlier one; nullptr without representations.
    std::shared_ptr<Representation> biggestRepresentation() const;
    bool isBitmap() const; // the biggest representation is a bitmap
    int pixelsWide() const;
    int pixelsHigh() const;
    Size pixelsSize() const { return Size(pixelsWide(), pixelsHigh()); }
    // The pixels of the biggest representation; null without representations.
    BitmapImage bitmapImage() const;

private:
    Size size_;
    std::vector<std::shared_ptr<Representation>> reps_;
};

} // namespace vorla
