/*
 * Connects adapters to OpenCV matrices and to IplImage headers. imageAdapterWithCVMat and
 * imageAdapterWithIplImage build adapters that view the OpenCV data through imageAdapterWithData.
 * qv_cvMat, getSharedIplImage and jx_getSharedIplImage build OpenCV headers over existing bytes,
 * the last two through fillHeader. readFromIplImage is the only function here that copies pixels.
 */
#include "QVImageAdapter+OpenCV.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/graphics/BitmapImageRep.h"

#include <opencv2/core/core_c.h>

#include <climits>
#include <cstring>

using vorla::Exception;

namespace {

// cvSize and cvSetData take int values, so larger values give false before OpenCV is called. An
// OpenCV error thrown as cv::Exception also becomes false, so callers see a single failure path.
bool fillHeader(IplImage* res, std::uint64_t width, std::uint64_t height, int depth, int channels,
                std::uint64_t bytesPerRow, void* data) {
    if (width > std::uint64_t(INT_MAX) || height > std::uint64_t(INT_MAX) ||
        bytesPerRow > std::uint64_t(INT_MAX))
        return false;
    try {
        // The header is initialised with top-left origin and alignment 4. cvSetData then sets the
        // row step to the adapter's bytes per row and points the header at data without copying.
        if (!cvInitImageHeader(res, cvSize(int(width), int(height)), depth, channels, IPL_ORIGIN_TL, 4))
            return false;
        cvSetData(res, data, int(bytesPerRow));
    } catch (const cv::Exception&) {
        return false;
    }
    return true;
}

} // namespace

// The format is taken as given and not checked against the matrix type. The matrix's data must
// outlive the adapter.
QVImageAdapterRef imageAdapterWithCVMat(const cv::Mat* mat, QVImageFormat format) {
    if (mat == nullptr) vorla::Exception::raiseInvalidArgument("mat == __null");
    if (mat->dims != 2 || mat->data == nullptr) vorla::Exception::raiseInvalidArgument("1");
    // step[0] is the row step in bytes, and elemSize1() × 8 gives the bits of one channel. For
    // example, CV_8UC3 gives 8 bits per component and 3 components per pixel.
    return QVImageAdapter::imageAdapterWithData(
        mat->data, std::uint64_t(mat->cols), std::uint64_t(mat->rows), std::uint64_t(mat->step[0]),
        std::uint64_t(mat->elemSize1() * 8), std::uint64_t(mat->channels()), format);
}

// The element depth follows bits per component. 16 bits is half float for 16HLUM and 32HBR and
// unsigned otherwise, and 32 bits is always float. For example, 32RGBA (8 bits, 4 components)
// becomes CV_8UC4.
cv::Mat qv_cvMat(const QVImageAdapter& self) {
    const std::uint64_t bpc = self.bitsPerComponent(), cpp = self.componentsPerPixel();
    int depth = -1;
    if (bpc == 8)
        depth = CV_8U;
    else if (bpc == 16)
        depth =
            self.format() == kQVImageFormat_16HLUM || self.format() == kQVImageFormat_32HBR ? CV_16F : CV_16U;
    else if (bpc == 32)
        depth = CV_32F;
    // CV_MAKETYPE accepts 1 to 4 channels here, and the matrix takes int rows and columns.
    if (depth < 0 || cpp < 1 || cpp > 4 || self.width() > std::uint64_t(INT_MAX) ||
        self.height() > std::uint64_t(INT_MAX))
        vorla::Exception::raiseInvalidArgument("1");
    // The matrix wraps imageData with the adapter's bytes per row as its step. It holds no
    // reference, so the adapter's bytes must outlive it.
    return cv::Mat(int(self.height()), int(self.width()), CV_MAKETYPE(depth, int(cpp)), self.imageData(),
                   size_t(self.bytesPerRow()));
}

QVImageAdapterRef imageAdapterWithIplImage(const IplImage* im, QVImageFormat format) {
    if (im == nullptr) vorla::Exception::raiseInvalidArgument("im == ((void*)0)");
    if (im->imageData == nullptr) vorla::Exception::raiseInvalidArgument("im->imageData == ((void*)0)");
    // The IPL depth carries a sign bit for signed types. Masking it off leaves the bit count, so
    // IPL_DEPTH_16S gives 16.
    const std::uint64_t bpc = std::uint64_t(unsigned(im->depth) & ~unsigned(IPL_DEPTH_SIGN));
    if (bpc != 8 && bpc != 16 && bpc != 32) vorla::Exception::raiseInvalidArgument("bpc != 8 && bpc != 16 && bpc != 32");
    // Negative fields are rejected here because casting them to uint64 below would turn them into
    // huge sizes.
    if (im->width < 0 || im->height < 0 || im->widthStep < 0 || im->nChannels < 1) vorla::Exception::raiseInvalidArgument("1");
    return QVImageAdapter::imageAdapterWithData(im->imageData, std::uint64_t(im->width),
                                                std::uint64_t(im->height), std::uint64_t(im->widthStep), bpc,
                                                std::uint64_t(im->nChannels), format);
}

// Only one-channel 8-bit images of exactly the adapter's size are accepted. Each row copies width
// bytes using each side's own stride, so padding on both sides is untouched.
bool readFromIplImage(QVImageAdapter& self, const IplImage* im) {
    if (im == nullptr || im->imageData == nullptr) vorla::Exception::raiseInvalidArgument("1");
    if (im->nChannels != 1 || (unsigned(im->depth) & ~unsigned(IPL_DEPTH_SIGN)) != 8) vorla::Exception::raiseInvalidArgument("1");
    if (self.componentsPerPixel() != 1 || self.bitsPerComponent() != 8) vorla::Exception::raiseInvalidArgument("1");
    if (std::uint64_t(im->width) != self.width() || std::uint64_t(im->height) != self.height()) vorla::Exception::raiseInvalidArgument("1");
    for (std::uint64_t y = 0; y < self.height(); ++y)
        std::memcpy(static_cast<unsigned char*>(self.imageData()) + y * self.bytesPerRow(),
                    im->imageData + y * std::uint64_t(im->widthStep), size_t(self.width()));
    return true;
}

bool getSharedIplImage(const QVImageAdapter& self, IplImage* res) {
    if (res == nullptr) vorla::Exception::raiseInvalidArgument("res == nil");
    const std::uint64_t cpp = self.componentsPerPixel(), bpc = self.bitsPerComponent();
    int depth = 0, channels = 0;
    // Three-channel and other 8-bit layouts fall through to the raise. Only these four (channels,
    // depth) pairs are given a header.
    if (bpc == 8 && (cpp == 1 || cpp == 2 || cpp == 4)) {
        depth = IPL_DEPTH_8U;
        channels = int(cpp);
    } else if (bpc == 32 && cpp == 1) {
        depth = IPL_DEPTH_32F;
        channels = 1;
    } else {
        JXLogVerbose("nc={} bpr={} bpc={}", cpp, self.bytesPerRow(), bpc);
        vorla::Exception::raiseInvalidArgument("1");
    }
    return fillHeader(res, self.width(), self.height(), depth, channels, self.bytesPerRow(),
                      self.imageData());
}

// The representation's rows must carry no padding: bytesPerRow equal to the width for 8-bit, or 4
// × width for 32-bit float. Anything else raises before the header is filled.
bool jx_getSharedIplImage(vorla::BitmapImageRep& self, IplImage* res) {
    if (res == nullptr) vorla::Exception::raiseInvalidArgument("res == nil");
    const int bpp = self.bitsPerPixel();
    const int w = self.pixelsWide();
    int depth = 0;
    if (self.samplesPerPixel() == 1 && bpp == 8 && self.bytesPerRow() == w)
        depth = IPL_DEPTH_8U;
    else if (self.samplesPerPixel() == 1 && bpp == 32 && self.bytesPerRow() == qsizetype(4) * w)
        depth = IPL_DEPTH_32F;
    else
        vorla::Exception::raiseInvalidArgument("1");
    return fillHeader(res, std::uint64_t(w), std::uint64_t(self.pixelsHigh()), depth, 1,
                      std::uint64_t(self.bytesPerRow()), self.bitmapData());
}
