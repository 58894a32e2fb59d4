/*
 * Turns an image and an options map into a CISampler. The affine matrix, if any, is applied to the
 * image first, then the clamp wrap mode, so clamping extends the edges of the transformed image.
 * The filter mode is chosen last.
 */
#include "platform/image/CISampler.h"

#include "platform/image/CIVector.h"

namespace vorla {

const QString kCISamplerFilterMode = QStringLiteral("CISamplerFilterMode");
const QString kCISamplerFilterNearest = QStringLiteral("nearest");
const QString kCISamplerFilterLinear = QStringLiteral("linear");
const QString kCISamplerWrapMode = QStringLiteral("CISamplerWrapMode");
const QString kCISamplerWrapClamp = QStringLiteral("clamp");
const QString kCISamplerWrapBlack = QStringLiteral("black");
const QString kCISamplerAffineMatrix = QStringLiteral("CISamplerAffineMatrix");

CISampler CISampler::samplerWithImage(const CIImage& image, const QVariantMap& options) {
    CIImage img = image;
    const QVariant matrix = options.value(kCISamplerAffineMatrix);
    // Only a value stored as an AffineTransform takes this branch.
    if (matrix.canConvert<AffineTransform>() && matrix.userType() == qMetaTypeId<AffineTransform>()) {
        img = img.imageByApplyingTransform(matrix.value<AffineTransform>());
    } else if (matrix.userType() == qMetaTypeId<CIVector>()) {
        // A CIVector is read as a, b, c, d, tx, ty, with missing components as 0: the four values
        // 1, 0, 0, 1 give the identity.
        const CIVector v = matrix.value<CIVector>();
        img = img.imageByApplyingTransform({v.valueAtIndex(0), v.valueAtIndex(1), v.valueAtIndex(2),
                                            v.valueAtIndex(3), v.valueAtIndex(4), v.valueAtIndex(5)});
    }
    // Any other wrap value, including black or none, leaves the image transparent outside its
    // extent.
    if (options.value(kCISamplerWrapMode).toString() == kCISamplerWrapClamp)
        img = img.imageByClampingToExtent();
    // Only the exact string nearest selects nearest filtering; an absent or unknown value gives
    // linear.
    const FilterMode mode = options.value(kCISamplerFilterMode).toString() == kCISamplerFilterNearest
                                ? FilterMode::Nearest
                                : FilterMode::Linear;
    return CISampler(img, mode);
}

} // namespace vorla
