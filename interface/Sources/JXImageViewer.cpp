/*
 * Holds the viewer's named images and a current index. Every read of the current entry goes
 * through currentImageName, which bounds-checks the index, and every index change goes through
 * setCurrentImageIndex, which emits the one notify signal shared by all the derived properties.
 * showImage only validates its arguments, and showCIImage wraps a CIImage as an image rendered on
 * demand before handing it to showImage.
 */
#include "JXImageViewer.h"

#include "platform/core/Exception.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"

#include <cmath>

using namespace vorla;

JXImageViewer::JXImageViewer(QObject* parent) : QObject(parent) {}

JXImageViewer* JXImageViewer::sharedImageViewer() {
    // Made once on the first call and never deleted, so the pointer stays valid for the whole
    // process.
    static JXImageViewer* viewer = new JXImageViewer();
    return viewer;
}

void JXImageViewer::showImage(const std::shared_ptr<MultiRepImage>& image, const QString& name) {
    if (!image) throw Exception(InvalidArgumentException, QStringLiteral("image == nil"));
    if (name.isNull()) throw Exception(InvalidArgumentException, QStringLiteral("name == nil"));
}

void JXImageViewer::showCIImage(const CIImage& image, const QString& name) {
    if (image.isNull()) return;
    const Rect extent = image.extent();
    // An infinite extent yields a side of 0 rather than an infinite one.
    const double width = std::isfinite(extent.size.width) ? extent.size.width : 0.0;
    const double height = std::isfinite(extent.size.height) ? extent.size.height : 0.0;
    const Size size(width, height);
    auto shown = std::make_shared<MultiRepImage>(size);
    shown->addLazyRepresentation(
        [image, extent]() -> BitmapImage {
            auto context = CIContext::context();
            if (!context) return BitmapImage();
            const ColorSpaceRef space = ColorSpace::genericRGB();
            const CIContext::Bitmap bitmap = context->createBitmap(image, extent, kCIFormatRGBA8, space);
            if (bitmap.isNull()) return BitmapImage();
            return BitmapImage::create(bitmap.width, bitmap.height, 8, 32, bitmap.bytesPerRow, space,
                                       BitmapInfo(AlphaInfo::PremultipliedLast), bitmap.data);
        },
        size);
    showImage(shown, name);
}

void JXImageViewer::next(QObject*) {
    if (nextImageAvailable()) setCurrentImageIndex(_currentImageIndex + 1);
}

void JXImageViewer::previous(QObject*) {
    if (previousImageAvailable()) setCurrentImageIndex(_currentImageIndex - 1);
}

void JXImageViewer::clear(QObject*) {
    // The index is reset before the lists are emptied, so observers notified by the signal already
    // read an empty name and a null image.
    setCurrentImageIndex(-1);
    _images.clear();
    _names.clear();
}

std::shared_ptr<MultiRepImage> JXImageViewer::currentImage() const {
    const QString name = currentImageName();
    if (name.isNull()) return nullptr;
    return _images.value(name);
}

QString JXImageViewer::currentImageName() const {
    if (_currentImageIndex < 0 || _currentImageIndex >= _names.size()) return QString();
    return _names.at(_currentImageIndex);
}

bool JXImageViewer::previousImageAvailable() const {
    return _currentImageIndex > 0;
}

bool JXImageViewer::nextImageAvailable() const {
    // Compared as unsigned numbers, so a negative index (nothing current) never has a next image; an
    // empty list has none either (its count - 1 would wrap around to the largest number).
    if (_names.isEmpty()) return false;
    // With three names, index 1 has a next image (1 < 2) and index 2 does not; an index of -1
    // converts to the largest number and fails the test.
    return quint64(_currentImageIndex) < quint64(_names.size()) - 1;
}

void JXImageViewer::setCurrentImageIndex(qint64 index) {
    // Any index is accepted without a bounds check, and setting the current value again emits
    // nothing.
    if (index == _currentImageIndex) return;
    _currentImageIndex = index;
    emit currentImageIndexChanged();
}
