/*
 * Reduces each Y'CbCr frame to a four-component byte image, takes its histogram and cumulated
 * histogram, and from the second frame on links it to the previous frame through two
 * brightness-transfer functions. These are built by combining one frame's inverted cumulated
 * histogram with the other's. Histograms, cumulated histograms and exposure values get one entry
 * per frame. The two transfer lists get one entry per consecutive pair, so their entry i - 1
 * relates frames i - 1 and i. The dump writes these lists as text to a new temporary file.
 */
#include "QVCameraResponseCalculator.h"

#include "QVImageAdapter+CoreVideo.h"

#include "JXDebug.h"
#include "NSURL+QuorBase.h"
#include "platform/core/Exception.h"
#include "platform/core/FileUtilities.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace vorla;

namespace {
// Shared by every collector in the process. It is atomic, so dumps from different threads still
// get distinct numbers.
std::atomic<int> dumpCounter{0};

} // namespace

std::shared_ptr<QVCameraResponseCalculator> QVCameraResponseCalculator::cameraResponseCalculator() {
    return std::make_shared<QVCameraResponseCalculator>();
}

void QVCameraResponseCalculator::addPixelBuffer(const PixelBuffer* pixelBuffer, double exposureValue) {
    if (pixelBuffer == nullptr || pixelBuffer->isNull())
        Exception::raise(InvalidArgumentException, QStringLiteral("pixelBuffer == ((void *)0)"));
    if (!pixelBuffer->isPlanar())
        Exception::raise(InvalidArgumentException, QStringLiteral("!CVPixelBufferIsPlanar(pixelBuffer)"));
    // If the lock fails, the frame is dropped, and no list grows.
    if (!pixelBuffer->lockBaseAddress()) {
        JXLogError("Could not lock pixelBuffer");
        return;
    }
    // Unlocks on every exit after a successful lock, including the early return for a tiny buffer
    // and exceptions from the conversions.
    struct Unlock {
        const PixelBuffer* buffer;
        ~Unlock() { buffer->unlockBaseAddress(); }
    } unlock{pixelBuffer};

    const QVImageAdapterRef lumaPlane = imageAdapterWithPixelBuffer(*pixelBuffer, 0);
    const QVImageAdapterRef chromaPlane = imageAdapterWithPixelBuffer(*pixelBuffer, 1);
    // Half the chroma plane's size, with the luma resampled to twice that. A 960 x 540 chroma
    // plane gives 480 x 270 chroma and 960 x 540 luma. An odd width such as 961 loses a column.
    const uint64_t cw = chromaPlane->width() / 2, ch = chromaPlane->height() / 2;
    if (cw == 0 || ch == 0) {
        JXLogError("pixel buffer of {} x {} pixels is too small to analyse", pixelBuffer->width(),
                   pixelBuffer->height());
        return;
    }
    auto chroma = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(cw, ch, 0, 8, 2, kQVImageFormat_16BR);
    auto luma =
        QVImageAdapter::imageAdapterWithAllocatedDataForWidth(2 * cw, 2 * ch, 0, 8, 1, kQVImageFormat_8LUM);
    auto argb =
        QVImageAdapter::imageAdapterWithAllocatedDataForWidth(2 * cw, 2 * ch, 0, 8, 4, kQVImageFormat_32ARGB);
    QVImageAdapter::resample(*lumaPlane, *luma);
    QVImageAdapter::resample(*chromaPlane, *chroma);
    QVImageAdapter::convertLuma(*luma, *chroma, *argb);
    _addResizedRGBAImage(*argb, exposureValue);
}

void QVCameraResponseCalculator::_addResizedRGBAImage(const QVImageAdapter& image, double exposureValue) {
    const QVSampledFunctionRef h = QVSampledFunction::sampleFunctionWithImageAdapterHistogram(image);
    const QVSampledFunctionRef c = h->integralFunction();
    // The first frame has no predecessor, which keeps the transfer lists one entry shorter than
    // the others.
    if (!m_chistograms.isEmpty()) {
        const QVSampledFunctionRef p = m_chistograms.last();
        const QVSampledFunctionRef bt = c->inverseFunction()->functionByConcatenatingWith(*p);
        const QVSampledFunctionRef ibt = p->inverseFunction()->functionByConcatenatingWith(*c);
        m_btfunctions.append(bt);
        m_ibtfunctions.append(ibt);
    }
    // Appended only after the pairing, so last() above still refers to the previous frame.
    m_histograms.append(h);
    m_chistograms.append(c);
    m_exposureValues.append(exposureValue);
}

QString QVCameraResponseCalculator::dumpText() const {
    QString text;
    for (int i = 0; i < m_histograms.size(); ++i) {
        text += QString::asprintf("ev%d = %f; \n", i, m_exposureValues[i]);
        text += QStringLiteral("hist%1 = %2; \n").arg(i).arg(m_histograms[i]->description());
        text += QStringLiteral("chist%1 = %2; \n").arg(i).arg(m_chistograms[i]->description());
        // Three frames give ev0..ev2 and hist/chist 0..2, plus brt0_1 and brt1_2 from the forward
        // list and brt1_0 and brt2_1 from the inverse list.
        if (i >= 1) {
            text += QString::asprintf("dev%d_%d = %f; \n", i - 1, i,
                                      m_exposureValues[i] - m_exposureValues[i - 1]);
            text += QStringLiteral("brt%1_%2 = %3; \n")
                        .arg(i - 1)
                        .arg(i)
                        .arg(m_btfunctions[i - 1]->description());
            text += QStringLiteral("brt%1_%2 = %3; \n")
                        .arg(i)
                        .arg(i - 1)
                        .arg(m_ibtfunctions[i - 1]->description());
        }
        text += QStringLiteral("% ======================================= \n\n");
    }
    return text;
}

// Both parameters are ignored. fetch_add answers the old value, so the first dump is named
// device_0.m.
QString QVCameraResponseCalculator::computeResponseAsPolynomialOfDegree(long, double*) {
    const QString name = QString::asprintf("%s_%d.m", "device", dumpCounter.fetch_add(1));
    const QUrl url = jx_temporaryFileURLWithName(name);
    if (url.isEmpty()) return {};
    // The old file is removed first so that the exclusive create below does not fail on a leftover
    // of the same name.
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    ::unlink(path.constData());
    // Exclusive and without following links: a name planted in the folder meanwhile is not written through.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        JXLogVerbose("could not create {}: {}", url.toLocalFile(), errno);
        return {};
    }
    const bool ok = vorla::files::writeAllToDescriptor(fd, dumpText().toUtf8());
    ::close(fd);
    if (!ok) {
        JXLogVerbose("could not write {}", url.toLocalFile());
        return {};
    }
    return url.toLocalFile();
}

// Clears all five lists together, which keeps the pairing of entries between them.
void QVCameraResponseCalculator::reset() {
    m_histograms.clear();
    m_chistograms.clear();
    m_btfunctions.clear();
    m_ibtfunctions.clear();
    m_exposureValues.clear();
}
