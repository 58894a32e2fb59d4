/*
 * Wraps a copy of an image in a WSImage with left and top cap sizes, refusing an image whose copy
 * has no representations.
 */
#include "NSImage+WSStretchableImageExtensions.h"

std::shared_ptr<WSImage> stretchableImageWithLeftCapWidth(const vorla::MultiRepImage& self,
                                                          double leftCapWidth, double topCapHeight) {
    auto image = std::make_shared<WSImage>(self);
    if (image->representations().empty()) return nullptr;
    image->setLeftCapWidth(leftCapWidth);
    image->setTopCapHeight(topCapHeight);
    return image;
}
