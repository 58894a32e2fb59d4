/*
 * Keeps several pixel versions of one picture: each Representation either wraps a bitmap rep,
 * taking its pixel size from it, or holds a provider and a declared pixel size, calling the
 * provider only when its pixels are asked for and keeping the result. Pixel queries all go through
 * biggestRepresentation, a linear scan by declared pixel area. size() falls back to the first
 * representation's pixel size.
 */
#include "platform/graphics/MultiRepImage.h"

namespace vorla {

MultiRepImage::Representation::Representation(std::shared_ptr<BitmapImageRep> bitmap)
    : bitmap_(std::move(bitmap)) {
    // A null bitmap leaves the pixel size at zero; addRepresentation never passes one.
    if (bitmap_) pixelSize_ = bitmap_->pixelsSize();
}

MultiRepImage::Representation::Representation(ImageProvider provider, Size pixelSize)
    : provider_(std::move(provider)), pixelSize_(pixelSize) {}

BitmapImage MultiRepImage::Representation::image() const {
    if (bitmap_) return bitmap_->toImage();
    // The cache is mutable so a const call can fill it. A null answer is not kept, so the provider
    // is called again next time.
    if (cached_.isNull() && provider_) cached_ = provider_();
    return cached_;
}

Size MultiRepImage::size() const {
    // A size counts as set when either side is non-zero, so setSize(Size()) brings back the
    // fallback.
    if (size_.width != 0 || size_.height != 0) return size_;
    return reps_.empty() ? Size() : reps_.front()->pixelSize();
}

void MultiRepImage::addRepresentation(std::shared_ptr<BitmapImageRep> bitmap) {
    if (!bitmap) return;
    reps_.push_back(std::make_shared<Representation>(std::move(bitmap)));
}

void MultiRepImage::addLazyRepresentation(ImageProvider provider, Size pixelSize) {
    if (!provider) return;
    reps_.push_back(std::make_shared<Representation>(std::move(provider), pixelSize));
}

void MultiRepImage::removeRepresentation(int index) {
    if (index < 0 || index >= int(reps_.size())) return;
    reps_.erase(reps_.begin() + index);
}

std::shared_ptr<MultiRepImage::Representation> MultiRepImage::biggestRepresentation() const {
    std::shared_ptr<Representation> best;
    // Starting below zero lets a zero-area representation still be chosen. The strict comparison
    // keeps the earlier of equal areas.
    double bestPixels = -1;
    for (const auto& rep : reps_) {
        // For a lazy representation this is the size given when it was added, not the size of the
        // image its provider returns.
        const double pixels = rep->pixelSize().width * rep->pixelSize().height;
        if (pixels > bestPixels) {
            best = rep;
            bestPixels = pixels;
        }
    }
    return best;
}

bool MultiRepImage::isBitmap() const {
    const auto best = biggestRepresentation();
    return best && best->isBitmap();
}

int MultiRepImage::pixelsWide() const {
    const auto best = biggestRepresentation();
    return best ? best->pixelsWide() : 0;
}

int MultiRepImage::pixelsHigh() const {
    const auto best = biggestRepresentation();
    return best ? best->pixelsHigh() : 0;
}

BitmapImage MultiRepImage::bitmapImage() const {
    const auto best = biggestRepresentation();
    return best ? best->image() : BitmapImage();
}

} // namespace vorla
