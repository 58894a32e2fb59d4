// Automatic alignment: speed and accuracy on a hand-held night bracket and on a 24-megapixel
// bracket made from a photograph with known shifts, rotations and exposures; and, when Hugin's
// align_image_stack is installed, the same files aligned by it for comparison.
//
//   align [--no-peer] [--verbose] [--keep DIR]
//
// Prints, per bracket: load time (decode and previews), match time, the corner error against
// the known homographies in preview pixels (synthetic bracket), and the residual: the median
// normalised cross-correlation of edge strength between each image, warped into the reference
// image's frame, and the reference image (1 is perfect).
#include "JXDebug.h"
#include "VODocumentAbstraction.h"
#include "VOImage.h"
#include "VOMatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <vector>

namespace {

// A headless document: the services the matcher asks for.
class BenchDocument : public VODocumentAbstraction {
public:
    // The headless document owns the notification centre, so any pointer the matcher keeps to it
    // is only good while this document lives.
    vorla::NotificationCenter* notificationCenter() override { return &m_center; }
    // There is no undo here: undoManager gives null, and undo registration, change marking and
    // selection clearing do nothing.
    vorla::UndoManager* undoManager() override { return nullptr; }
    void registerCoalescedUndoOperation(vorla::UndoBlock, const QString&, const void*) override {}
    void markAsChanged() override {}
    void didChange() override {}
    VOEditingMode editingMode() const override { return VOEditingModeImage; }
    void setEditingMode(VOEditingMode) override {}
    std::shared_ptr<VOMatcher> matcher() const override { return m_matcher; }
    // This is false until m_matcher is set, so both render sizes below then give an empty Size.
    bool hasImages() const override { return m_matcher && m_matcher->hasImages(); }
    vorla::Size hiresRenderSize() const override {
        // The full-size render size is the first image's size. The matcher's images are assumed to
        // share one size.
        return hasImages() ? m_matcher->images().front()->size() : vorla::Size();
    }
    vorla::Size loresRenderSize() const override {
        return hasImages() ? m_matcher->images().front()->previewSize() : vorla::Size();
    }
    void clearImageSelection(const void*) override {}
    VOEditorServices* previewEditor() const override { return nullptr; }
    bool usesInteractiveAlignment() const override { return false; }
    // The document lock is recursive, so a thread that already holds it may take it again without
    // deadlock.
    std::recursive_mutex& documentLock() override { return m_lock; }

    // m_matcher is public so alignOurs can set it before it calls setDocument, and matcher() and
    // hasImages() see it from then on.
    std::shared_ptr<VOMatcher> m_matcher;

private:
    vorla::NotificationCenter m_center;
    std::recursive_mutex m_lock;
};

// ---- geometry: 3x3 matrices in pixel coordinates

cv::Matx33d flipY(double height) {
    // flipY maps y to height − y and leaves x alone. Applied twice it gives the identity, so it is
    // its own inverse.
    return cv::Matx33d(1, 0, 0, 0, -1, height, 0, 0, 1);
}

cv::Matx33d poseMatrix(double width, double height, double dx, double dy, double degrees) {
    const double a = degrees * CV_PI / 180.0, c = std::cos(a), s = std::sin(a);
    // The translation column keeps the centre fixed under the rotation and then adds the shift.
    // Check: (cx, cy) maps to (cx + dx, cy + dy). With 0 degrees the matrix is a pure shift by
    // (dx, dy).
    const double cx = width / 2, cy = height / 2;
    // Scene to image (y down): rotate about the centre, then shift.
    return cv::Matx33d(c, -s, cx + dx - c * cx + s * cy, s, c, cy + dy - s * cx - c * cy, 0, 0, 1);
}

cv::Point2d apply(const cv::Matx33d& h, cv::Point2d p) {
    const cv::Vec3d v = h * cv::Vec3d(p.x, p.y, 1);
    // The result is divided by the homogeneous coordinate, so perspective homographies are handled
    // as well as affine ones.
    return {v[0] / v[2], v[1] / v[2]};
}

// The image's homography onto the reference image, in pixels with y down.
cv::Matx33d homographyDown(const VOImage& image) {
    const std::array<double, 9> h = image.homography();
    // The matcher's nine values are read row by row into the matrix.
    const cv::Matx33d up(h.data());
    const double height = image.size().height;
    // Conjugating by flipY turns a y-up homography into a y-down one. A y-down point is flipped
    // up, mapped, then flipped back down.
    return flipY(height) * up * flipY(height);
}

// ---- residual

cv::Mat edgeStrength(const cv::Mat& grey) {
    cv::Mat f, gx, gy, magnitude;
    // Grey levels are scaled to 0..1, so edge magnitudes do not depend on the 8-bit range.
    grey.convertTo(f, CV_32F, 1.0 / 255);
    // A Gaussian blur with sigma 1 (kernel size derived from sigma) damps JPEG noise before
    // differentiation.
    cv::GaussianBlur(f, f, cv::Size(0, 0), 1.0);
    cv::Sobel(f, gx, CV_32F, 1, 0);
    cv::Sobel(f, gy, CV_32F, 0, 1);
    cv::magnitude(gx, gy, magnitude);
    return magnitude;
}

// Median over tiles of the normalised cross-correlation of edge strength; pixels outside the
// warped image or clipped in either image are left out, and so are tiles with too few of them.
double edgeCorrelation(const cv::Mat& reference, const cv::Mat& warped, const cv::Mat& valid) {
    const cv::Mat a = edgeStrength(reference), b = edgeStrength(warped);
    // The mask drops pixels the warp did not cover, plus pixels near black or white (outside
    // 9..246) in either image. An exposure change clips those pixels differently, so their edges
    // would not correspond.
    cv::Mat usable = valid & (reference > 8) & (reference < 247) & (warped > 8) & (warped < 247);
    // Two 3×3 erosions move the mask away from its borders. There the blurred Sobel response mixes
    // in pixels that are out of frame or clipped.
    cv::erode(usable, usable, cv::Mat(), cv::Point(-1, -1), 2);
    std::vector<double> scores;
    // At the 1024-pixel working width a tile is 64 pixels. Tiles that would run past the right or
    // bottom edge are skipped, so a remainder strip is never scored.
    const int tile = std::max(32, reference.cols / 16);
    for (int y = 0; y + tile <= reference.rows; y += tile)
        for (int x = 0; x + tile <= reference.cols; x += tile) {
            const cv::Rect r(x, y, tile, tile);
            const cv::Mat m = usable(r);
            // A tile with fewer than half its pixels usable is skipped; for 64-pixel tiles that
            // means fewer than 2048.
            if (cv::countNonZero(m) < tile * tile / 2) continue;
            cv::Scalar ma, sa, mb, sb;
            cv::meanStdDev(a(r), ma, sa, m);
            cv::meanStdDev(b(r), mb, sb, m);
            // Flat tiles are skipped because a near-zero standard deviation would make the
            // division below blow up.
            if (sa[0] < 1e-3 || sb[0] < 1e-3) continue;
            cv::Mat da, db;
            cv::subtract(a(r), ma, da, m, CV_32F);
            cv::subtract(b(r), mb, db, m, CV_32F);
            const double n = cv::countNonZero(m);
            // meanStdDev gives population deviations over the masked pixels. Dividing the summed
            // product by n and by both deviations gives a correlation in −1..1.
            scores.push_back(da.dot(db) / n / (sa[0] * sb[0]));
        }
    if (scores.empty()) return 0;
    // nth_element picks the middle score without a full sort. For an even count this is the upper
    // of the two middle values.
    std::nth_element(scores.begin(), scores.begin() + long(scores.size() / 2), scores.end());
    return scores[scores.size() / 2];
}

// Working resolution of the residual: long side 1024.
cv::Mat loadGrey(const QString& path, double* scale) {
    cv::Mat image = cv::imread(path.toStdString(), cv::IMREAD_GRAYSCALE);
    // If the image fails to load it is returned empty and *scale is left as the caller set it.
    if (image.empty()) return image;
    *scale = 1024.0 / std::max(image.cols, image.rows);
    // For a 2816×2112 frame the scale is 1024/2816 ≈ 0.364, giving 1024×768.
    cv::resize(image, image, cv::Size(), *scale, *scale, cv::INTER_AREA);
    return image;
}

// Median residual of images warped by the given homographies (full-size pixels, y down).
double residual(const QString& referencePath, const std::vector<QString>& paths,
                const std::vector<cv::Matx33d>& toReference) {
    double scale = 1;
    const cv::Mat reference = loadGrey(referencePath, &scale);
    std::vector<double> scores;
    for (size_t i = 0; i < paths.size(); ++i) {
        double s = 1;
        const cv::Mat image = loadGrey(paths[i], &s);
        // A failed load of either image skips that image, so it adds no score.
        if (image.empty() || reference.empty()) continue;
        const cv::Matx33d S(scale, 0, 0, 0, scale, 0, 0, 0, 1);
        // S·H·S⁻¹ moves the full-size homography to working-resolution pixels. The reference's
        // scale is used for both sides.
        const cv::Matx33d h = S * toReference[i] * S.inv();
        cv::Mat warped, valid;
        // Without WARP_INVERSE_MAP, warpPerspective treats h as mapping image to reference. That
        // matches the direction of toReference.
        cv::warpPerspective(image, warped, h, reference.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
        // An all-255 image warped with nearest-neighbour sampling marks which reference pixels the
        // warped image covers. Uncovered pixels get the border value 0.
        cv::warpPerspective(cv::Mat(image.size(), CV_8U, cv::Scalar(255)), valid, h, reference.size(),
                            cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
        scores.push_back(edgeCorrelation(reference, warped, valid));
    }
    if (scores.empty()) return 0;
    // With three images the median is the middle score; with two it is the larger one.
    std::sort(scores.begin(), scores.end());
    return scores[scores.size() / 2];
}

// ---- our alignment

struct Result {
    // ok is the matcher's own verdict from match(). The other fields are filled even when it is
    // false.
    bool ok = false;
    double loadSeconds = 0;
    double matchSeconds = 0;
    std::vector<QString> ordered; // the matcher's order
    // reference is an index into ordered and homographies, not into the input paths.
    qint64 reference = 0;
    std::vector<cv::Matx33d> homographies; // image onto reference, full-size pixels, y down
    double previewScale = 1;               // preview pixels per full-size pixel
    std::vector<std::shared_ptr<VOImage>> images;
};

Result alignOurs(const std::vector<QString>& paths) {
    Result result;
    BenchDocument document;
    auto matcher = std::make_shared<VOMatcher>();
    document.m_matcher = matcher;
    matcher->setDocument(&document);
    QElapsedTimer timer;
    timer.start();
    VOMatcher::ImageList images;
    // The images of a bracket are independent: they are loaded (decoded, previews made) concurrently,
    // as a document's loading queue may do, and kept in the given order.
    std::vector<std::future<std::shared_ptr<VOImage>>> loading;
    // Each path gets its own thread. Waiting on the futures in order keeps the images in the input
    // order whatever order they finish in.
    for (const QString& path : paths)
        loading.push_back(std::async(std::launch::async, [path] {
            return VOImage::imageWithChannelName(QFileInfo(path).fileName(), path);
        }));
    for (auto& future : loading)
        if (auto image = future.get()) images.push_back(image);
    matcher->addImages(images);
    // The previews are made lazily: make them here so that the match time is the match. A preview
    // made from the decoded pixels is ready once its pixels are; others are rendered by the engine.
    for (const auto& image : matcher->images())
        if (image->loresPreviewPixels().isEmpty()) image->loresNativeImage();
    result.loadSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    // Only the match call is timed here. Load time covers decoding and preview making.
    result.ok = matcher->match();
    result.matchSeconds = timer.nsecsElapsed() / 1e9;
    result.reference = matcher->referenceImageIndex();
    for (const auto& image : matcher->images()) {
        result.ordered.push_back(image->sourcePath());
        result.homographies.push_back(homographyDown(*image));
    }
    // The preview scale comes from the first image's preview width over its full width. It stays 1
    // when the matcher holds no images.
    if (matcher->hasImages())
        result.previewScale =
            matcher->images().front()->previewSize().width / matcher->images().front()->size().width;
    result.images = matcher->images();
    // The matcher is detached before the local document is destroyed on return. The images in the
    // result outlive the document.
    matcher->setDocument(nullptr);
    return result;
}

// ---- the peer

struct PeerResult {
    bool ran = false;
    double seconds = 0;
    double residual = 0;
};

PeerResult alignPeer(const std::vector<QString>& referenceFirst, const QString& workDir) {
    PeerResult result;
    // If align_image_stack is not on the PATH, the result comes back with ran false and the peer
    // is reported as not run.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("align_image_stack"));
    if (tool.isEmpty()) return result;
    // --align-to-first keeps the first file fixed, and -a writes the aligned images with the given
    // prefix. The caller puts our reference first, so both tools share one reference frame.
    QStringList arguments = {QStringLiteral("--align-to-first"), QStringLiteral("-a"),
                             workDir + QStringLiteral("/al_")};
    for (const QString& path : referenceFirst)
        arguments << path;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(tool, arguments);
    // The run is allowed up to 30 minutes. A timeout or a non-zero exit counts as a failure.
    if (!process.waitForFinished(30 * 60 * 1000) || process.exitCode() != 0) {
        // Standard output and error are merged, so the last 400 bytes of whichever was written
        // last are shown.
        std::printf("  align_image_stack failed: %s\n", process.readAll().right(400).constData());
        return result;
    }
    result.seconds = timer.nsecsElapsed() / 1e9;
    result.ran = true;
    std::vector<QString> aligned;
    std::vector<cv::Matx33d> identity;
    for (int i = 1; i < int(referenceFirst.size()); ++i) {
        // The output files are numbered from 0000 in input order. For example, i = 1 gives
        // al_0001.tif.
        aligned.push_back(workDir + QStringLiteral("/al_%1.tif").arg(i, 4, 10, QLatin1Char('0')));
        identity.push_back(cv::Matx33d::eye());
    }
    // The peer's outputs are already in the reference frame, so they are scored with identity
    // homographies against al_0000.tif.
    result.residual = residual(workDir + QStringLiteral("/al_0000.tif"), aligned, identity);
    return result;
}

void report(const char* name, const std::vector<QString>& paths, const QString& workDir, bool peer,
            const std::vector<cv::Matx33d>* truthByPath) {
    std::printf("%s: %zu images\n", name, paths.size());
    const Result ours = alignOurs(paths);
    if (!ours.ok) {
        std::printf("  ours: alignment FAILED (load %.2f s, match %.3f s)\n", ours.loadSeconds,
                    ours.matchSeconds);
        return;
    }
    std::vector<QString> others;
    std::vector<cv::Matx33d> toReference;
    // The reference is left out because it is what every other image is compared against.
    for (size_t i = 0; i < ours.ordered.size(); ++i)
        if (qint64(i) != ours.reference) {
            others.push_back(ours.ordered[i]);
            toReference.push_back(ours.homographies[i]);
        }
    const QString referencePath = ours.ordered[size_t(ours.reference)];
    const double ourResidual = residual(referencePath, others, toReference);
    // Scoring the same images with identity homographies gives the no-alignment baseline for the
    // residual.
    const double unaligned =
        residual(referencePath, others, std::vector<cv::Matx33d>(others.size(), cv::Matx33d::eye()));
    std::printf(
        "  ours: load %.2f s, match %.3f s, total %.2f s; residual %.4f (unaligned %.4f); reference %s\n",
        ours.loadSeconds, ours.matchSeconds, ours.loadSeconds + ours.matchSeconds, ourResidual, unaligned,
        qPrintable(QFileInfo(referencePath).fileName()));
    if (truthByPath) {
        // truthByPath[k]: scene-to-image pose of the k-th input file; errors against the reference's pose.
        const size_t r = size_t(std::find(paths.begin(), paths.end(), referencePath) - paths.begin());
        double worst = 0;
        for (size_t i = 0; i < ours.ordered.size(); ++i) {
            const size_t k = size_t(std::find(paths.begin(), paths.end(), ours.ordered[i]) - paths.begin());
            // Inverting pose k takes an image-k pixel back to the scene, and pose r then takes it
            // into the reference. For the reference itself this gives the identity.
            const cv::Matx33d truth = (*truthByPath)[r] * (*truthByPath)[k].inv();
            const vorla::Size size = ours.images[i]->size();
            for (const cv::Point2d corner :
                 {cv::Point2d(0, 0), cv::Point2d(size.width, 0), cv::Point2d(size.width, size.height),
                  cv::Point2d(0, size.height)}) {
                const cv::Point2d e = apply(truth, corner), g = apply(ours.homographies[i], corner);
                // Corner distances are in full-size pixels; scaling by previewScale converts them
                // to preview pixels. The worst corner over all images is reported.
                worst = std::max(worst, std::hypot(e.x - g.x, e.y - g.y) * ours.previewScale);
            }
        }
        std::printf("  ours: worst corner error %.3f preview pixels\n", worst);
    }
    if (!peer) return;
    // The reference goes first so the peer's --align-to-first uses the same reference frame.
    std::vector<QString> referenceFirst = {referencePath};
    referenceFirst.insert(referenceFirst.end(), others.begin(), others.end());
    const PeerResult theirs = alignPeer(referenceFirst, workDir);
    if (!theirs.ran) {
        std::printf("  align_image_stack: not run (not installed or failed)\n");
        return;
    }
    // The speed ratio divides the peer's time by our load-plus-match total. A value above 1 means
    // ours took less time.
    std::printf("  align_image_stack --align-to-first: %.2f s; residual %.4f; ours is %.1fx faster\n",
                theirs.seconds, theirs.residual, theirs.seconds / (ours.loadSeconds + ours.matchSeconds));
}

// ---- the synthetic 24-megapixel bracket

double decodeSRGB(double v) {
    // This is the standard sRGB transfer function, taking an encoded value in 0..1 to linear
    // light.
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double encodeSRGB(double v) {
    // Clamping makes gained-up values saturate. For example, linear 0.5 at gain 4 becomes 2, which
    // clamps to 1 and encodes to 255.
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

bool makeSyntheticBracket(const QString& photo, const QString& folder, std::vector<QString>& paths,
                          std::vector<cv::Matx33d>& poses) {
    cv::Mat source = cv::imread(photo.toStdString(), cv::IMREAD_COLOR); // applies the EXIF orientation
    if (source.empty()) return false;
    const int width = 5664, height = 4248; // 24 megapixels
    cv::Mat upscaled;
    // 5664 × 4248 is 24,060,672 pixels.
    cv::resize(source, upscaled, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::Mat linear16(upscaled.size(), CV_16UC3);
    {
        std::vector<ushort> table(256);
        for (int v = 0; v < 256; ++v)
            table[size_t(v)] = ushort(std::lround(decodeSRGB(v / 255.0) * 65535));
        // forEach may run in parallel. Each call writes only its own pixel, with pos[0] the row
        // and pos[1] the column.
        upscaled.forEach<cv::Vec3b>([&](const cv::Vec3b& p, const int* pos) {
            linear16.at<cv::Vec3w>(pos[0], pos[1]) = cv::Vec3w(table[p[0]], table[p[1]], table[p[2]]);
        });
    }
    struct Shot {
        double dx, dy, degrees, gain;
    };
    // The first shot has the identity pose at gain 1. The others are shifted, rotated by fractions
    // of a degree, and given a quarter and four times the exposure.
    const Shot shots[3] = {{0, 0, 0, 1.0}, {18.5, -11.2, 0.6, 0.25}, {-14.3, 9.1, -0.45, 4.0}};
    for (int k = 0; k < 3; ++k) {
        const cv::Matx33d pose = poseMatrix(width, height, shots[k].dx, shots[k].dy, shots[k].degrees);
        cv::Mat warped;
        // warpAffine is given the pose's top two rows, so the pose maps scene to image, as report
        // expects. Mirrored content fills the corners uncovered by the shift and rotation.
        cv::warpAffine(linear16, warped, cv::Mat(pose).rowRange(0, 2), linear16.size(), cv::INTER_LINEAR,
                       cv::BORDER_REFLECT);
        std::vector<uchar> table(65536);
        for (int v = 0; v < 65536; ++v)
            table[size_t(v)] = uchar(std::lround(encodeSRGB(v / 65535.0 * shots[k].gain) * 255));
        cv::Mat out(warped.size(), CV_8UC3);
        warped.forEach<cv::Vec3w>([&](const cv::Vec3w& p, const int* pos) {
            out.at<cv::Vec3b>(pos[0], pos[1]) = cv::Vec3b(table[p[0]], table[p[1]], table[p[2]]);
        });
        const QString path = folder + QStringLiteral("/shot%1.jpg").arg(k);
        // On a write failure the function returns false, possibly after earlier shots were already
        // added to paths and poses.
        if (!cv::imwrite(path.toStdString(), out, {cv::IMWRITE_JPEG_QUALITY, 95})) return false;
        paths.push_back(path);
        poses.push_back(pose);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    JXDebugSetup(argc, argv);
    bool peer = true;
    QString keep;
    // Unknown arguments are ignored. --keep without a following directory is ignored as well.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-peer") == 0)
            peer = false;
        else if (std::strcmp(argv[i], "--verbose") == 0)
            JXDebugEnableExtendedLogging();
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            keep = QString::fromLocal8Bit(argv[++i]);
    }
    const QString testdata = QStringLiteral(VORLA_SOURCE_DIR "/../shared/testdata");
    QTemporaryDir temporary;
    // With --keep, the files go to the given directory and outlive the run. Otherwise the
    // temporary directory holds them and is removed when main returns.
    const QString work = keep.isEmpty() ? temporary.path() : keep;
    QDir().mkpath(work + QStringLiteral("/stlouis"));
    QDir().mkpath(work + QStringLiteral("/synthetic"));

    std::vector<QString> stlouis;
    const QDir stlouisDir(testdata + QStringLiteral("/stlouis_canon_s3is"));
    for (const QString& name : stlouisDir.entryList({QStringLiteral("*.jpeg")}, QDir::Files, QDir::Name))
        stlouis.push_back(stlouisDir.filePath(name));
    // The St Louis files are taken in name order. They have no known poses, so report gets no
    // truth for them.
    if (stlouis.empty())
        std::printf("St Louis bracket not found under %s\n", qPrintable(stlouisDir.path()));
    else
        report("St Louis (hand-held, 4 exposures, 2816x2112)", stlouis, work + QStringLiteral("/stlouis"),
               peer, nullptr);

    std::vector<QString> synthetic;
    std::vector<cv::Matx33d> poses;
    const QString photo = testdata + QStringLiteral("/kebun_samsung_note9/7.jpg");
    // The synthetic bracket is rebuilt on every run from a single photograph. Its poses feed the
    // corner error in report.
    if (!makeSyntheticBracket(photo, work + QStringLiteral("/synthetic"), synthetic, poses))
        std::printf("could not make the synthetic bracket from %s\n", qPrintable(photo));
    else
        report("synthetic (3 exposures, 24 MP, known shifts and rotations)", synthetic,
               work + QStringLiteral("/synthetic"), peer, &poses);
    JXDebugFlush();
    return 0;
}
