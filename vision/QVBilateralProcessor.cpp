/*
 * Wraps float RGBA adapters as grid views, checking each adapter's layout first, and runs the
 * bilateral grid once from source to destination.
 */
#include "QVBilateralProcessor.h"

#include "Image_filter.h"
#include "LBF_Image4.h"

#include "platform/core/Exception.h"

namespace {

LBF_Image4 gridView(QVImageAdapter& adapter) {
    const uint64_t w = adapter.width();
    const uint64_t bpr = adapter.bytesPerRow();
    // The view takes only width and height, so rows must be packed: width 100 needs exactly 1600
    // bytes a row.
    if (bpr != 16 * w)
        vorla::Exception::raise(vorla::InternalInconsistencyException, QStringLiteral("bpr != 16*w"));
    // Floats of four components only; another layout would be read past its rows.
    if (adapter.bitsPerComponent() != 32 || adapter.componentsPerPixel() != 4)
        vorla::Exception::raise(vorla::InternalInconsistencyException, QStringLiteral("1"));
    return LBF_Image4(w, adapter.height(), static_cast<float*>(adapter.imageData()));
}

} // namespace

void QVBilateralProcessor::processSourceAdapter(QVImageAdapter& source, QVImageAdapter& destination) const {
    LBF_Image4 src = gridView(source);
    LBF_Image4 dst = gridView(destination);
    // The source view is passed as both signal and edges, so component 0 is smoothed against
    // itself.
    Image_filter::fast_LBF<LBF_Image4, LBF_Image4, float>(src, src, m_spatialSigma, m_valueSigma, false, &dst,
                                                          &dst);
}
