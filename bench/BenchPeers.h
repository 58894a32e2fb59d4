/*
 * Builds test brackets and times external HDR programs on them for comparison. imagesIn collects a
 * folder's JPEGs, and enlargedBracket writes a resized JPEG copy of each exposure. runPeers puts
 * the middle exposure first and runs each peer through runPeer, which measures the wall time and
 * reads peak memory from a report. The results come back as PeerTimes, where a negative value
 * marks a peer that is not installed or that failed.
 */
#pragma once
// The brackets and peers the whole-road benchmarks share: the bundled and shared brackets, a bracket
// enlarged to 24 megapixels, and the peer programs of the bracket-to-JPEG rows timed on them.

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelData.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>

namespace vorla::bench {

struct Bracket {
    QString name;
    QStringList files; // brightest .. darkest is not required: the matcher sorts
};

// Only files matching the three JPEG patterns are listed, sorted by name; a missing folder, or one
// with no matches, gives an empty list.
inline QStringList imagesIn(const QString& folder) {
    QStringList files;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList({"*.jpg", "*.jpeg", "*.JPG"}, QDir::Files, QDir::Name))
        files << info.absoluteFilePath();
    return files;
}

// The middle exposure first, then the others in order (the peers' convention).
inline QStringList middleFirst(QStringList files) {
    if (files.size() < 3) return files;
    // With five files, index 2 is taken out and put first, giving the order 2,0,1,3,4.
    const QString middle = files.takeAt(files.size() / 2);
    files.prepend(middle);
    return files;
}

// A copy of each exposure enlarged to width x height, written as JPEG with its own metadata.
inline QStringList enlargedBracket(const QStringList& files, int width, int height, const QString& folder) {
    QStringList out;
    for (const QString& file : files) {
        auto source = vorla::imageio::ImageSource::createWithPath(file);
        // An unreadable exposure, a sample type other than 8 bits, or a failed write returns an
        // empty list, so the caller gets every exposure or none.
        if (!source) return {};
        const vorla::imageio::PixelData pixels = source->image();
        if (pixels.isNull() || pixels.sampleType != vorla::imageio::SampleType::UInt8) return {};
        const cv::Mat in(pixels.height, pixels.width, CV_8UC(pixels.channels),
                         const_cast<char*>(pixels.data.constData()), size_t(pixels.bytesPerRow));
        // Stored size: keep the orientation of the source (a rotated source stays rotated).
        const bool turned = source->orientation() >= 5;
        vorla::imageio::PixelData big = vorla::imageio::PixelData::allocate(turned ? height : width, turned ? width : height, pixels.channels,
                                            vorla::imageio::SampleType::UInt8);
        // Wraps the new buffer, and resize receives the matching size, so it writes straight into
        // the buffer without allocating another.
        cv::Mat outMat(big.height, big.width, CV_8UC(big.channels), big.data.data(), size_t(big.bytesPerRow));
        cv::resize(in, outMat, outMat.size(), 0, 0, cv::INTER_LINEAR);
        big.colorSpace = pixels.colorSpace;
        big.iccProfile = pixels.iccProfile;
        const QString path = folder + "/" + QFileInfo(file).fileName();
        auto destination = vorla::imageio::ImageDestination::createWithPath(path, "public.jpeg");
        if (!destination) return {};
        // Starts from the source's own properties, so its metadata carries over to the copy.
        QVariantMap properties = source->properties();
        properties.insert(vorla::imageio::keys::LossyCompressionQuality, 0.92);
        destination->addImage(big, properties);
        if (!destination->finalize()) return {};
        out << path;
    }
    return out;
}

// Runs a shell-free command line, answers wall seconds (negative on failure) and peak memory (MiB)
// through /usr/bin/time when present.
inline double runPeer(const QString& program, const QStringList& arguments, const QString& workDir,
               double* peakMiB) {
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // time is looked for only in /usr/bin; when found, it writes the peak resident size in KiB
    // (%M) to time.txt in workDir.
    const QString timeTool = QStandardPaths::findExecutable("time", {"/usr/bin"});
    const QString report = workDir + "/time.txt";
    QElapsedTimer clock;
    clock.start();
    if (!timeTool.isEmpty())
        process.start(timeTool, QStringList{"-f", "%M", "-o", report, program} + arguments);
    else
        process.start(program, arguments);
    // Waits with no timeout. A program that cannot start also makes waitForFinished fail, so it
    // too gives -1.
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::printf("    %s failed: %s\n", qPrintable(program), process.readAll().right(300).constData());
        return -1;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    *peakMiB = 0;
    QFile file(report);
    if (file.open(QIODevice::ReadOnly)) *peakMiB = file.readAll().trimmed().toDouble() / 1024.0;
    return seconds;
}

// The seconds of each peer on one bracket (negative: not installed or failed).
struct PeerTimes {
    double luminance = -1;
    double fusion = -1;
    // With one value negative, the other is returned as it is, even if it is negative too; for
    // example, luminance -1 and fusion 3.2 give 3.2.
    double best() const { return luminance < 0 ? fusion : fusion < 0 ? luminance : std::min(luminance, fusion); }
};

inline PeerTimes runPeers(const Bracket& bracket, const QString& outFolder) {
    const QStringList files = middleFirst(bracket.files);
    PeerTimes times;
    const QString luminance = QStandardPaths::findExecutable("luminance-hdr-cli");
    if (!luminance.isEmpty()) {
        double peak = 0;
        const double s =
            runPeer(luminance,
                    QStringList{"-a", "AIS", "--hdrResponseCurve", "srgb", "--tmo", "durand", "-q", "95",
                                "-o", outFolder + "/" + bracket.name + "_luminance.jpg"} +
                        files,
                    outFolder, &peak);
        // A failed run is not printed, but its negative value is still stored.
        if (s > 0)
            std::printf("  peer luminance-hdr-cli -a AIS --tmo durand: %.2f s, peak %.0f MiB\n", s, peak);
        times.luminance = s;
    } else {
        std::printf("  peer luminance-hdr-cli: not installed\n");
    }
    const QString ais = QStandardPaths::findExecutable("align_image_stack");
    const QString enfuse = QStandardPaths::findExecutable("enfuse");
    if (!ais.isEmpty() && !enfuse.isEmpty()) {
        // The aligned TIFFs go to a temporary folder that is removed when work goes out of scope;
        // only the fused JPEG is written to outFolder.
        QTemporaryDir work(outFolder + "/ais-XXXXXX");
        double peakA = 0, peakB = 0;
        const double a =
            runPeer(ais, QStringList{"--align-to-first", "-a", "al_"} + files, work.path(), &peakA);
        QStringList aligned;
        for (const QFileInfo& f : QDir(work.path()).entryInfoList({"al_*.tif"}, QDir::Files, QDir::Name))
            aligned << f.absoluteFilePath();
        // enfuse runs only when alignment succeeded. The two runs follow one another, so the
        // reported peak is the larger of the two.
        const double b = a > 0 ? runPeer(enfuse,
                                         QStringList{"--compression=95", "-o",
                                                     outFolder + "/" + bracket.name + "_enfuse.jpg"} +
                                             aligned,
                                         work.path(), &peakB)
                               : -1;
        // fusion stays -1 unless both steps succeed.
        if (a > 0 && b > 0) {
            std::printf("  peer align_image_stack + enfuse: %.2f s, peak %.0f MiB\n", a + b,
                        std::max(peakA, peakB));
            times.fusion = a + b;
        }
    } else {
        std::printf("  peer align_image_stack + enfuse: not installed\n");
    }
    return times;
}

} // namespace vorla::bench
