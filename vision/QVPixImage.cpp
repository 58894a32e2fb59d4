/*
 * Owns one Leptonica Pix, released with pixDestroy when the owner dies; the factory hands owners
 * out through shared pointers.
 */
#include "QVPixImage.h"

#include "platform/core/Exception.h"

#include <leptonica/allheaders.h>

QVPixImage::QVPixImage(Pix* pix) : m_pix(pix) {
    if (pix == nullptr)
        vorla::Exception::raise(vorla::InvalidArgumentException, QStringLiteral("pix == NULL"));
}

QVPixImage::~QVPixImage() {
    pixDestroy(&m_pix);
}

std::shared_ptr<QVPixImage> QVPixImage::pixImageWithPIX(Pix* pix) {
    return std::make_shared<QVPixImage>(pix);
}
