/*
 * Holds the photographs of a bracket and the reference points that tie their positions together,
 * and keeps the document informed of edits to either. Image-list edits adopt or release
 * photographs and drop points whose position counts no longer fit. They then re-sort brightest
 * first, rename by letter with the reference image marked, and recompute exposure steps. Point
 * edits pass through setReferencePoints, which makes the matcher each point's change delegate and
 * trims the selection. Each image's landmarks are derived from the points against the reference
 * image and feed the per-point deviations. Exposures can be estimated from pixels when EXIF data
 * are missing or inconsistent.
 */
#include "VOMatcher.h"

#include "JXDebug.h"
#include "NSString+QuorBase.h"
#include "QVSampledFunction.h"
#include "VODocumentAbstraction.h"
#include "VOImage.h"
#include "VONotifications.h"

#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/SystemLog.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {
const QString kReferencePointsKey = QStringLiteral("VO_referencePoints");
const QString kReferenceImageIndexKey = QStringLiteral("VO_referenceImageIndex");
// Above this many points, updatePointDeviations leaves the deviation list empty, so every
// description shows a deviation of 0.00.
constexpr qint64 kMaxPointsWithDeviations = 127;
// A fitted slope at black must exceed this for the fallback exposure estimate to use it.
constexpr double kMinimumSlope = 1e-6;
} // namespace

VOMatcher::VOMatcher() {
    initCommon();
}

// Only points whose delegate is still this matcher are detached. A point delegating elsewhere
// keeps its delegate.
VOMatcher::~VOMatcher() {
    JXLogVerbose("VOMatcher dealloc");
    for (auto& point : _referencePoints)
        if (point && point->changeDelegate() == this) point->setChangeDelegate(nullptr);
    _document = nullptr;
}

// Resets the matcher to empty: no images, no points, no selection, reference index 0. decode calls
// this too, so a decoded matcher starts from these values before the archive's points and index
// are applied.
void VOMatcher::initCommon() {
    registerArchiveClass();
    observeSelectedPoint();
    _images.clear();
    _referencePoints.clear();
    _selectedPointIndexes.clear();
    _referenceImageIndex = 0;
    _pointDeviations.clear();
    _pointDescriptionsCache.clear();
    _autoMatchDensity = 1;
    _addedPointCount = 0;
}

// std::call_once makes registration happen once per process, however many matchers are built. The
// point class is registered before the matcher class.
void VOMatcher::registerArchiveClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        VOSmartPoint::registerArchiveClass();
        vorla::KeyedUnarchiver::registerClass(className(), [] { return std::make_shared<VOMatcher>(); });
    });
}

// ---- document

void VOMatcher::setDocument(VODocumentAbstraction* document) {
    // Every photograph is handed the same document, so images and matcher always report to one
    // place.
    _document = document;
    for (auto& image : _images)
        image->setDocument(document);
}

// Null without a document; callers check before posting.
vorla::NotificationCenter* VOMatcher::notificationCenter() const {
    return _document ? _document->notificationCenter() : nullptr;
}

void VOMatcher::markDocumentChanged() {
    // The photographs and the reference points are stored with the document: a plain edit.
    if (_document) _document->recordEdit(QStringLiteral("matcher"), this);
}

void VOMatcher::didChange() {
    if (_document) _document->didChange();
}

// ---- image list

void VOMatcher::applyColorTemperatureToAll(const std::shared_ptr<VOImage>& source) {
    // Each photograph records its change; changes made together are one undo step.
    if (!source) return;
    // The source is compared by pointer identity and skipped. Null entries are skipped too.
    const double kelvin = source->colorTemperature();
    for (const std::shared_ptr<VOImage>& other : images())
        if (other && other != source) other->setColorTemperature(kelvin);
}

// The readable helpers pass over null entries as well as unreadable photographs.
// firstReadableImage and lastReadableImage return null when none qualifies.
VOMatcher::ImageList VOMatcher::readableImages() const {
    ImageList readable;
    for (const auto& image : _images)
        if (image && !image->isUnreadable()) readable.push_back(image);
    return readable;
}

std::shared_ptr<VOImage> VOMatcher::firstReadableImage() const {
    for (const auto& image : _images)
        if (image && !image->isUnreadable()) return image;
    return nullptr;
}

std::shared_ptr<VOImage> VOMatcher::lastReadableImage() const {
    for (auto it = _images.rbegin(); it != _images.rend(); ++it)
        if (*it && !(*it)->isUnreadable()) return *it;
    return nullptr;
}

// An out-of-range index yields null rather than failing, so referenceImage() is null whenever
// _referenceImageIndex lies outside the list.
std::shared_ptr<VOImage> VOMatcher::imageAt(qint64 index) const {
    if (index < 0 || index >= imageCount()) return nullptr;
    return _images[size_t(index)];
}

std::shared_ptr<VOImage> VOMatcher::referenceImage() const {
    return imageAt(_referenceImageIndex);
}

void VOMatcher::adoptImage(const std::shared_ptr<VOImage>& image) {
    image->setDocument(_document);
}

void VOMatcher::releaseImage(const std::shared_ptr<VOImage>& image) {
    image->prepareForDeallocation();
    image->setDocument(nullptr);
}

// Delegates are detached before the list is cleared. Both signals are emitted even when the list
// was already empty.
void VOMatcher::dropAllPoints() {
    for (auto& point : _referencePoints)
        if (point->changeDelegate() == this) point->setChangeDelegate(nullptr);
    _referencePoints.clear();
    _selectedPointIndexes.clear();
    emit referencePointsChanged();
    emit selectedPointIndexesChanged();
}

// Keeps only points with exactly one position per image. With three images and points of 3, 3 and
// 2 positions, the last point is dropped and the selection cleared. When nothing is dropped, the
// method returns early: no signal, and the selection is untouched.
void VOMatcher::dropPointsNotMatchingImages(const char* context) {
    const qint64 count = imageCount();
    PointList kept;
    for (const auto& point : _referencePoints)
        if (point && point->stackCount() == count) kept.push_back(point);
    if (kept.size() == _referencePoints.size()) return;
    JXLogWarning("{}: dropping {} reference points whose positions do not match the {} images", context,
                 qint64(_referencePoints.size() - kept.size()), count);
    for (auto& point : _referencePoints)
        if (point && point->stackCount() != count && point->changeDelegate() == this)
            point->setChangeDelegate(nullptr);
    _referencePoints = std::move(kept);
    _selectedPointIndexes.clear();
    emit referencePointsChanged();
    emit selectedPointIndexesChanged();
}

// Null entries are filtered out. The previous photographs are not released, and no sorting happens
// here. hasImagesChanged fires only when the list flips between empty and non-empty.
void VOMatcher::replaceImages(const ImageList& images) {
    const bool hadImages = hasImages();
    ImageList list;
    for (const auto& image : images)
        if (image) list.push_back(image);
    _images = std::move(list);
    for (auto& image : _images)
        adoptImage(image);
    emit imagesChanged();
    if (hadImages != hasImages()) emit hasImagesChanged();
}

// A fresh list is re-sorted and its reference set to the middle image.
void VOMatcher::setImages(const ImageList& images) {
    replaceImages(images);
    imagesUpdated();
    // Points come from the archive; points that do not have one position per image cannot be used.
    dropPointsNotMatchingImages("setImages");
}

// A restored list keeps its order and reference index. The index is recentred only when it is out
// of range: with 5 images it becomes 2, with 4 it becomes 1.
void VOMatcher::restoreImages(const ImageList& images) {
    replaceImages(images);
    if (_referenceImageIndex < 0 || _referenceImageIndex >= imageCount())
        setReferenceImageIndex((imageCount() - 1) / 2);
    imagesRenamed();
    dropPointsNotMatchingImages("restoreImages");
}

// Every point is dropped on any addition, because existing points carry one position per old
// image. The new photographs are then sorted into place by imagesUpdated.
void VOMatcher::addImages(const ImageList& images) {
    const bool hadImages = hasImages();
    for (const auto& image : images) {
        if (!image) continue;
        adoptImage(image);
        _images.push_back(image);
    }
    if (_images.size() > 7)
        JXLogWarning("the matcher holds {} images; brackets have at most seven", imageCount());
    dropAllPoints();
    emit imagesChanged();
    if (hadImages != hasImages()) emit hasImagesChanged();
    imagesUpdated();
    didChange();
}

void VOMatcher::addImage(const std::shared_ptr<VOImage>& image) {
    if (!image) return;
    addImages({image});
}

// The channel name given here is replaced by a letter once addImage reaches imagesRenamed.
bool VOMatcher::addImageWithPath(const QString& path) {
    auto image = VOImage::imageWithChannelName(QStringLiteral("temp"), path);
    if (!image) return false;
    addImage(image);
    return true;
}

// index may equal imageCount() to append. imagesUpdated then re-sorts, so the photograph's final
// position follows its brightness, not this index.
void VOMatcher::insertObject(const std::shared_ptr<VOImage>& image, qint64 index) {
    VORLA_REQUIRE_ARGUMENT(image != nullptr);
    VORLA_REQUIRE_ARGUMENT(index >= 0 && index <= imageCount());
    JXLogVerbose("insert image !!!");
    const bool hadImages = hasImages();
    adoptImage(image);
    _images.insert(_images.begin() + index, image);
    dropAllPoints();
    emit imagesChanged();
    if (hadImages != hasImages()) emit hasImagesChanged();
    imagesUpdated();
    didChange();
    markDocumentChanged();
}

// The document's image selection is cleared before the photograph is released and erased.
// hasImagesChanged fires only when the last photograph goes.
void VOMatcher::removeObjectFromImagesAtIndex(qint64 index) {
    VORLA_REQUIRE_ARGUMENT(index >= 0 && index < imageCount());
    if (_document) _document->clearImageSelection(this);
    JXLogVerbose("removeObject in images !!!");
    auto image = _images[size_t(index)];
    releaseImage(image);
    _images.erase(_images.begin() + index);
    dropAllPoints();
    emit imagesChanged();
    if (!hasImages()) emit hasImagesChanged();
    imagesUpdated();
    didChange();
    markDocumentChanged();
}

// The reference index returns to 0 after the list empties.
void VOMatcher::removeAllImages(const void* /*sender*/) {
    if (_document) _document->clearImageSelection(this);
    const bool hadImages = hasImages();
    for (auto& image : _images)
        releaseImage(image);
    _images.clear();
    dropAllPoints();
    emit imagesChanged();
    if (hadImages) emit hasImagesChanged();
    setReferenceImageIndex(0);
    didChange();
    markDocumentChanged();
}

// No signal is emitted when the index is unchanged.
void VOMatcher::setReferenceImageIndex(qint64 index) {
    if (index == _referenceImageIndex) return;
    _referenceImageIndex = index;
    emit referenceImageIndexChanged();
}

// stable_sort keeps photographs that compare equal in their previous relative order. The reference
// becomes the middle photograph: with 3 images, index 1, named "B•" by imagesRenamed.
void VOMatcher::imagesUpdated() {
    if (!_images.empty()) {
        // Brightest first, by the median green level of each preview.
        std::stable_sort(_images.begin(), _images.end(),
                         [](const std::shared_ptr<VOImage>& a, const std::shared_ptr<VOImage>& b) {
                             return a->compareMeanLuminanceInverse(*b) < 0;
                         });
        emit imagesChanged();
    }
    setReferenceImageIndex((imageCount() - 1) / 2);
    imagesRenamed();
}

// Names run A, B, C… by position. The reference image gets a bullet (U+2022) appended. Every
// rename also empties the document's undo stack.
void VOMatcher::imagesRenamed() {
    for (qint64 i = 0; i < imageCount(); ++i) {
        const QChar letter = QChar(char16_t(u'A' + i));
        _images[size_t(i)]->setChannelName(i == _referenceImageIndex ? QString(letter) + QChar(0x2022)
                                                                     : QString(letter));
    }
    emit imageNamesChanged();
    exposuresChanged();
    if (_document)
        if (vorla::UndoManager* undo = _document->undoManager()) undo->removeAllActions();
}

// Each photograph's deltaEV is its exposure value minus that of the photograph before it; the
// first gets 0. Values 0, -2, -4 give deltas 0, -2, -2.
void VOMatcher::exposuresChanged() {
    double previous = 0;
    for (size_t i = 0; i < _images.size(); ++i) {
        const double value = _images[i]->exposureValue();
        _images[i]->setDeltaEV(i == 0 ? 0.0 : value - previous);
        previous = value;
    }
}

// Unreadable photographs are skipped. The first readable one anchors the running value at its EXIF
// exposure. Each later readable photograph adds a step measured against the previous readable one,
// so estimates form a chain down the list.
bool VOMatcher::estimateAndSetExposuresIfNeeded() {
    double running = 0;
    // Photographs without pixels are passed over: each estimate is a step from the last readable one.
    VOImage* previous = nullptr;
    for (size_t i = 0; i < _images.size(); ++i) {
        VOImage& image = *_images[i];
        if (image.isUnreadable()) continue;
        if (!previous) {
            previous = &image;
            running = image.exifExposure();
            image.setEstimatedExposure(running);
            continue;
        }
        // brighter takes the previous readable photograph while previous moves on to this one. The
        // list is brightest first, so the earlier image is the brighter.
        VOImage& brighter = *std::exchange(previous, &image);
        // The linear ratio of the two previews' equal quantiles, where both are neither clipped nor
        // in the shadows' noise.
        int samples = 0;
        double estimated = std::numeric_limits<double>::quiet_NaN();
        try {
            estimated = image.exposureStepFromImage(brighter, &samples);
        } catch (const vorla::Exception& e) {
            JXLogWarning("exposure estimate of image {} failed: {} {}", qint64(i), e.name(), e.reason());
        }
        if (std::isfinite(estimated)) {
            JXLogVerbose("Estimated exposure delta for image {}: {} from {} quantiles", qint64(i), estimated,
                         qint64(samples));
            running += estimated;
            image.setEstimatedExposure(running);
            continue;
        }
        // Too little of the two previews is usable (nearly all clipped or black): the slope of their
        // brightness transfer function at black.
        double product = 1;
        int count = 0;
        try {
            std::shared_ptr<QVSampledFunction> transfer =
                image.brightnessTransferFunctionToImage(brighter, true);
            if (transfer && transfer->sampleCount() >= 12) {
                // The fit covers the first quarter of the samples, the dark end. At least 12
                // samples guarantees at least 3 points for the fit. Up to three components
                // contribute.
                const std::uint64_t length = transfer->sampleCount() / 4;
                const std::uint64_t components = std::min<std::uint64_t>(3, transfer->componentCount());
                for (std::uint64_t component = 0; component < components; ++component) {
                    double coefs[3] = {0, 0, 0};
                    if (!transfer->fitSampleRange(0, length, component, 2, coefs)) continue;
                    JXLogVerbose("Fit gave origin derivative of {}", coefs[1]);
                    // A slope of numerical noise (the fit of a constant) is no exposure ratio.
                    if (coefs[1] > kMinimumSlope) {
                        product *= coefs[1];
                        ++count;
                    }
                }
            } else {
                JXLogWarning("no brightness transfer function between images {} and {}", qint64(i),
                             qint64(i - 1));
            }
        } catch (const vorla::Exception& e) {
            JXLogWarning("exposure estimate of image {} failed: {} {}", qint64(i), e.name(), e.reason());
        }
        // The mean of log2 of the accepted slopes, i.e. log2 of their geometric mean. Slopes 4 and
        // 4 give log2(16) / 2 = 2 EV. With no accepted slope, the step defaults to 2 EV.
        const double step = count > 0 ? std::log2(product) / count : 2.0;
        JXLogVerbose("Estimated exposure delta for image {}: {}", qint64(i), step);
        running += step;
        image.setEstimatedExposure(running);
    }
    return false;
}

// Returns whether any overridden exposure was set or changed. When an estimate is used, message
// receives a text naming the photographs affected.
bool VOMatcher::estimateExposuresIfUnreliable(QString* message) {
    if (message) message->clear();
    if (_images.empty()) return false;
    // Neighbours (in the brightest-first list) whose EXIF exposures differ by less than this count as
    // equal; neighbours whose estimates differ by at least kClearlyDifferent are clearly not equal.
    constexpr double kEqual = 0.01;
    constexpr double kClearlyDifferent = 1.0;
    constexpr double kLargestStep = 10.0;

    std::vector<size_t> withExif;
    std::vector<size_t> withoutExif;
    size_t readable = 0;
    for (size_t i = 0; i < _images.size(); ++i) {
        if (_images[i]->isUnreadable()) continue; // no pixels to estimate from, no EXIF read
        ++readable;
        (_images[i]->missingExif() ? withoutExif : withExif).push_back(i);
    }
    // Nothing can be checked or estimated without at least one EXIF value or two readable
    // photographs.
    if (withExif.empty() && readable < 2) return false;

    estimateAndSetExposuresIfNeeded();
    bool inconsistent = false;
    // Checks consecutive EXIF-bearing photographs in list order. EXIF exposure must not fall by
    // more than kEqual from one photograph to the next. It must not jump by more than
    // kLargestStep. Two EXIF values that are equal must not hide a measured step of
    // kClearlyDifferent or more.
    for (size_t k = 1; k < withExif.size() && !inconsistent; ++k) {
        const VOImage& brighter = *_images[withExif[k - 1]];
        const VOImage& darker = *_images[withExif[k]];
        const double exifStep = darker.exifExposure() - brighter.exifExposure();
        const double estimatedStep = darker.estimatedExposure() - brighter.estimatedExposure();
        if (exifStep < -kEqual || std::abs(exifStep) > kLargestStep ||
            (std::abs(exifStep) <= kEqual && estimatedStep >= kClearlyDifferent))
            inconsistent = true;
    }
    // If the check fails, every readable photograph takes its estimate. Otherwise only those
    // without EXIF do.
    std::vector<size_t> replaced = inconsistent ? std::vector<size_t>() : withoutExif;
    if (inconsistent)
        for (size_t i = 0; i < _images.size(); ++i)
            if (!_images[i]->isUnreadable()) replaced.push_back(i);
    if (replaced.empty()) return false;

    // The estimates start from the first image's EXIF value; when only some images are replaced, they are
    // moved onto the scale of the EXIF values kept (the mean difference over those images).
    double offset = 0;
    // Worked example: EXIF 0 and 2 against estimates 0 and 1.8 give an offset of (0 + 0.2) / 2 =
    // 0.1, so a photograph estimated at 3.0 receives 3.1.
    if (!inconsistent && !withExif.empty()) {
        for (size_t i : withExif)
            offset += _images[i]->exifExposure() - _images[i]->estimatedExposure();
        offset /= double(withExif.size());
    }
    bool changed = false;
    QStringList names;
    for (size_t i : replaced) {
        VOImage& image = *_images[i];
        const double value = image.estimatedExposure() + offset;
        // A non-finite estimate is skipped and left out of the message.
        if (!std::isfinite(value)) continue;
        const QString path = image.sourcePath();
        names << (path.isEmpty() ? image.channelName() : QFileInfo(path).fileName());
        // The estimate flag is set on every replaced photograph. changed turns true only when the
        // override is new or its value differs.
        image.setUsesExposureEstimate(true);
        if (!image.overridesExposure() || image.overriddenExposure() != value) {
            image.setOverriddenExposure(value);
            changed = true;
        }
    }
    // Deltas are recomputed even when nothing changed.
    exposuresChanged();
    // Only the images that took an estimate are named; without any, there is nothing to say.
    if (names.isEmpty()) return changed;
    const QString text =
        QStringLiteral("exposure data missing or inconsistent for %1; using estimates").arg(names.join(", "));
    JXLogWarning("{}", text);
    if (message) *message = text;
    return changed;
}

// ---- points

std::shared_ptr<VOSmartPoint> VOMatcher::newPoint(double x, double y) const {
    // The new point has one position per current image, all at (x, y), all valid.
    auto point = VOSmartPoint::smartPointWithCoords(x, y, qint32(imageCount()));
    point->setAllStacksValid(true);
    return point;
}

// Outgoing points are detached only when they are absent from the new list, so a point kept across
// the call keeps the matcher as its delegate. Nulls are dropped. Selected indexes past the new
// count are removed: {1, 4} with three points becomes {1}. The alignment-warning change is
// announced before the list is replaced and signalled after.
void VOMatcher::setReferencePoints(const PointList& points) {
    for (auto& point : _referencePoints)
        if (point->changeDelegate() == this && std::find(points.begin(), points.end(), point) == points.end())
            point->setChangeDelegate(nullptr);
    PointList list;
    for (const auto& point : points)
        if (point) {
            point->setChangeDelegate(this);
            list.push_back(point);
        }
    vorla::KeyValueObserving::willChangeValueForKey(this, QStringLiteral("showsAlignmentWarning"));
    _referencePoints = std::move(list);
    std::set<qint64> selection;
    for (qint64 index : _selectedPointIndexes)
        if (index < pointCount()) selection.insert(index);
    const bool selectionChanged = selection != _selectedPointIndexes;
    _selectedPointIndexes = std::move(selection);
    emit referencePointsChanged();
    emit showsAlignmentWarningChanged();
    if (selectionChanged) emit selectedPointIndexesChanged();
}

void VOMatcher::setSelectedPointIndexes(const std::set<qint64>& indexes) {
    if (indexes == _selectedPointIndexes) return;
    _selectedPointIndexes = indexes;
    emit selectedPointIndexesChanged();
}

std::shared_ptr<VOSmartPoint> VOMatcher::selectedPoint() const {
    // Null unless exactly one point is selected.
    if (_selectedPointIndexes.size() != 1) return nullptr;
    const qint64 index = *_selectedPointIndexes.begin();
    if (index < 0 || index >= pointCount()) return nullptr;
    return _referencePoints[size_t(index)];
}

qint64 VOMatcher::selectedPointIndex() const {
    // std::set is ordered, so this is the lowest selected index. It is -1 when nothing is
    // selected.
    return _selectedPointIndexes.empty() ? -1 : *_selectedPointIndexes.begin();
}

std::shared_ptr<VOSmartPoint> VOMatcher::addReferencePointValidInAllImages(double x, double y) {
    // Non-finite coordinates are refused with null. Otherwise addReferencePoint appends, so back()
    // is the new point.
    if (!std::isfinite(x) || !std::isfinite(y)) return nullptr;
    addReferencePoint(x, y);
    if (_referencePoints.empty()) return nullptr;
    const std::shared_ptr<VOSmartPoint> point = _referencePoints.back();
    point->setAllStacksValid(true);
    return point;
}

void VOMatcher::addReferencePoint(double x, double y) {
    // The list is copied and passed through setReferencePoints so the new point gets the delegate
    // and the selection is trimmed. Landmarks are then rebuilt for all images, and the new point
    // is selected.
    auto point = newPoint(x, y);
    PointList points = _referencePoints;
    points.push_back(point);
    setReferencePoints(points);
    updateLandmarksForStack(-1);
    selectPoint(point);
    didChange();
    markDocumentChanged();
}

void VOMatcher::addPoint(const void* /*sender*/) {
    // Consecutive points step diagonally away from the centre by 0.025: the third call (count 2)
    // places (0.55, 0.45). After 20 calls the offset wraps back to the centre.
    const double k = double(_addedPointCount % 20) * 0.025;
    addReferencePoint(0.5 + k, 0.5 - k);
    ++_addedPointCount;
}

void VOMatcher::selectPoint(const std::shared_ptr<VOSmartPoint>& point) {
    selectPoint(point.get());
}

void VOMatcher::selectPoint(const VOSmartPoint* point) {
    auto it = std::find_if(_referencePoints.begin(), _referencePoints.end(),
                           [point](const std::shared_ptr<VOSmartPoint>& p) { return p.get() == point; });
    // Throws when the point is null or not in the list. The selection then becomes that single
    // index.
    if (!point || it == _referencePoints.end())
        throw vorla::Exception(QStringLiteral("Does not contain point"), QString());
    setSelectedPointIndexes({qint64(it - _referencePoints.begin())});
    didChange();
}

void VOMatcher::resetPointAtIndex(qint64 pointIndex, qint64 imageIndex) {
    // Copies the point's position in the reference image into imageIndex. Only that image's
    // landmarks are rebuilt before the move is posted.
    VORLA_REQUIRE_ARGUMENT(pointIndex >= 0 && pointIndex < pointCount());
    VORLA_REQUIRE_ARGUMENT(imageIndex >= 0 && imageIndex < imageCount());
    auto point = _referencePoints[size_t(pointIndex)];
    VORLA_REQUIRE_CONSISTENT(point->stackCount() == imageCount());
    double coords[2];
    point->getCoords(coords, qint32(_referenceImageIndex));
    point->setCoords(coords, qint32(imageIndex));
    updateLandmarksForStack(qint32(imageIndex));
    if (vorla::NotificationCenter* center = notificationCenter())
        center->post(VOPointMovedNotification, point.get());
}

void VOMatcher::removeAllPoints(const void* /*sender*/) {
    setReferencePoints({});
    setSelectedPointIndexes({});
    if (vorla::NotificationCenter* center = notificationCenter())
        center->post(VOPointsChangedNotification, nullptr);
    didChange();
    markDocumentChanged();
}

void VOMatcher::removeSelectedPoints(const void* /*sender*/) {
    // The selection is cleared before setReferencePoints, so stale indexes are not trimmed onto
    // the remaining points. Afterwards the first remaining point is selected, or none if the list
    // is empty.
    PointList remaining;
    for (qint64 i = 0; i < pointCount(); ++i)
        if (!_selectedPointIndexes.count(i)) remaining.push_back(_referencePoints[size_t(i)]);
    setSelectedPointIndexes({});
    setReferencePoints(remaining);
    setSelectedPointIndexes(remaining.empty() ? std::set<qint64>{} : std::set<qint64>{0});
    if (vorla::NotificationCenter* center = notificationCenter())
        center->post(VOPointsChangedNotification, nullptr);
    didChange();
    markDocumentChanged();
}

// ---- landmarks, homographies, deviations

VOLandmarkPairs VOMatcher::getLandmarksFrom(qint64 a, qint64 b, int orientation) const {
    // Each point becomes a source and destination landmark pair tagged with the point's index.
    // Positions go through the inverse of the orientation transform on a unit square. A pair is
    // enabled only when the point is valid in both images. Points lacking either image still yield
    // disabled pairs, so the arrays stay aligned with the point list.
    if (orientation < 1 || orientation > 8)
        throw vorla::Exception(vorla::InvalidArgumentException,
                               QStringLiteral("orientation < 1 || orientation > 8"));
    const vorla::AffineTransform toImage = vo_transformForImageOrientation(orientation, 1.0, 1.0).inverted();
    VOLandmarkPairs pairs;
    for (qint64 k = 0; k < pointCount(); ++k) {
        const auto& point = _referencePoints[size_t(k)];
        VOLandmark source, destination;
        if (a >= 0 && b >= 0 && a < point->stackCount() && b < point->stackCount()) {
            const vorla::Point pa = toImage.apply(point->pointForStack(qint32(a)));
            const vorla::Point pb = toImage.apply(point->pointForStack(qint32(b)));
            source = VOLandmark(float(pa.x), float(pa.y), 0);
            destination = VOLandmark(float(pb.x), float(pb.y), 0);
            const bool enabled = point->isStackValid(qint32(a)) && point->isStackValid(qint32(b));
            source.setEnabled(enabled);
            destination.setEnabled(enabled);
        } else {
            // A point without a position in one of the images takes no part.
            source.setEnabled(false);
            destination.setEnabled(false);
        }
        source.setTag(qint32(k));
        destination.setTag(qint32(k));
        pairs.src.push_back(source);
        pairs.dst.push_back(destination);
    }
    return pairs;
}

void VOMatcher::updateLandmarksForStack(qint32 imageIndex) {
    // imageIndex -1 means every image. Each image's landmarks run from that image to the reference
    // image, with orientation 1.
    if (imageIndex < -1 || imageIndex >= imageCount()) {
        JXLogWarning("no image at index {} for landmarks", imageIndex);
        return;
    }
    const qint64 first = imageIndex == -1 ? 0 : imageIndex;
    const qint64 last = imageIndex == -1 ? imageCount() - 1 : imageIndex;
    for (qint64 i = first; i <= last; ++i) {
        VOLandmarkPairs pairs = getLandmarksFrom(i, _referenceImageIndex, 1);
        _images[size_t(i)]->setSourceLandmarks(pairs.src, pairs.dst);
    }
    updatePointDeviations();
}

// For each point, sums its homography deviation over all images, matching values to points through
// the landmark tags. The sum is then scaled by the hires/lores width ratio: a sum of 0.5 with
// widths 4000 and 1000 becomes 2.0. Without points, or above kMaxPointsWithDeviations, the list is
// emptied.
void VOMatcher::updatePointDeviations() {
    const qint64 n = pointCount();
    std::vector<float> deviations;
    if (n > 0 && n <= kMaxPointsWithDeviations) {
        std::vector<float> sums(size_t(n), 0.0f);
        for (const auto& image : _images) {
            const QVariantList values = image->getHomographyDeviations();
            const VOLandmarkArray sources = image->srcLandmarks();
            const qsizetype count = std::min<qsizetype>(values.size(), qsizetype(sources.size()));
            for (qsizetype j = 0; j < count; ++j) {
                const qint32 tag = sources[size_t(j)].tag();
                if (tag < 0 || tag >= n) continue;
                sums[size_t(tag)] += float(values[j].toDouble());
            }
        }
        double ratio = 1.0;
        if (_document) {
            const double hires = _document->hiresRenderSize().width;
            const double lores = _document->loresRenderSize().width;
            if (hires > 0 && lores > 0) ratio = hires / lores;
        }
        for (float& sum : sums)
            sum = float(double(sum) * ratio);
        deviations = std::move(sums);
    }
    _pointDeviations = std::move(deviations);
    emit pointDeviationsChanged();
}

QList<QVariantMap> VOMatcher::pointDescriptions() {
    // The cache is resized to the point count under the recursive lock. Each entry is rebuilt from
    // the point's reference-image position, scaled to the hires render size.
    std::lock_guard<std::recursive_mutex> guard(_lock);
    const qsizetype n = qsizetype(_referencePoints.size());
    while (_pointDescriptionsCache.size() < n)
        _pointDescriptionsCache.append(QVariantMap());
    while (_pointDescriptionsCache.size() > n)
        _pointDescriptionsCache.removeLast();
    vorla::Size full(0, 0);
    if (_document) full = _document->hiresRenderSize();
    const QString pointText = jx_localizedStringFrom(QStringLiteral("Point"), vorla::Bundle::mainBundle());
    for (qsizetype i = 0; i < n; ++i) {
        const auto& point = _referencePoints[size_t(i)];
        double coords[2] = {0, 0};
        if (_referenceImageIndex >= 0 && _referenceImageIndex < point->stackCount())
            point->getCoords(coords, qint32(_referenceImageIndex));
        const float deviation = size_t(i) < _pointDeviations.size() ? _pointDeviations[size_t(i)] : 0.0f;
        QVariantMap entry;
        // Points are numbered from 1, so index 0 is named "Point 1".
        entry.insert(QStringLiteral("name"), QStringLiteral("%1 %2").arg(pointText).arg(i + 1));
        entry.insert(QStringLiteral("xcoord"), QString::asprintf("%4.1f", coords[0] * full.width));
        entry.insert(QStringLiteral("ycoord"), QString::asprintf("%4.1f", coords[1] * full.height));
        entry.insert(QStringLiteral("deviation"), QString::asprintf("%3.2f", double(deviation)));
        _pointDescriptionsCache[i] = entry;
    }
    return _pointDescriptionsCache;
}

bool VOMatcher::showsAlignmentWarning() const {
    // False when the reference index is 0 or there are fewer than two images. Otherwise true as
    // soon as any image, the reference included, shares fewer than four points valid in both it
    // and the reference image.
    if (_referenceImageIndex <= 0 || imageCount() < 2) return false;
    const qint32 reference = qint32(_referenceImageIndex);
    for (qint64 i = 0; i < imageCount(); ++i) {
        int count = 0;
        for (const auto& point : _referencePoints) {
            if (i >= point->stackCount() || reference >= point->stackCount()) continue;
            if (point->isStackValid(qint32(i)) && point->isStackValid(reference)) ++count;
        }
        if (count < 4) return true;
    }
    return false;
}

// ---- point delegate

void VOMatcher::pointDidChange(VOSmartPoint* /*point*/) {
    // Every point edit records a matcher edit and forwards the change to the document.
    markDocumentChanged();
    if (_document) _document->didChange();
}

void VOMatcher::stackValidWillChange(VOSmartPoint* /*point*/) {
    // Paired with stackValidDidChange. Together they bracket a point's validity change, which can
    // flip showsAlignmentWarning.
    vorla::KeyValueObserving::willChangeValueForKey(this, QStringLiteral("showsAlignmentWarning"));
}

void VOMatcher::stackValidDidChange(VOSmartPoint* /*point*/) {
    emit showsAlignmentWarningChanged();
}

vorla::ArchivablePtr VOMatcher::archivableDelegate() {
    // Null when the matcher is not owned by a shared_ptr.
    return weak_from_this().lock();
}

// ---- picking

QObject* VOMatcher::childObjectWithPickName(quint32 pickName, qint32 index) const {
    // Only the point pick name resolves, and only for an index within the point list.
    if (pickName != VOSmartPoint::pickName() || index < 0 || index >= pointCount()) return nullptr;
    return _referencePoints[size_t(index)].get();
}

// ---- archiving

void VOMatcher::encode(vorla::KeyedArchiver& archiver) const {
    // Only the points and the reference index are archived. The photographs are not written here.
    QVariantList points;
    for (const auto& point : _referencePoints)
        points.append(vorla::archivableValue(point));
    archiver.encodeValue(points, kReferencePointsKey);
    archiver.encodeInt64(_referenceImageIndex, kReferenceImageIndexKey);
}

void VOMatcher::decode(vorla::KeyedUnarchiver& unarchiver) {
    initCommon();
    // The archive is refused when any value is not a point, when points disagree on their image
    // count, or when the reference index is negative or not below that count. With no points, any
    // non-negative index is accepted.
    const QVariantList values = unarchiver.decodeArray(kReferencePointsKey, {VOSmartPoint::className()});
    PointList points;
    points.reserve(size_t(values.size()));
    for (const QVariant& value : values) {
        auto point = std::dynamic_pointer_cast<VOSmartPoint>(vorla::archivableFromValue(value));
        if (!point)
            vorla::KeyedUnarchiver::fail(
                QStringLiteral("reference point list holds a value that is not a point"));
        points.push_back(std::move(point));
    }
    // Every point has one position per image of the document: all points agree on the count.
    for (const auto& point : points)
        if (point->stackCount() != points.front()->stackCount())
            vorla::KeyedUnarchiver::fail(QStringLiteral("reference points disagree on the number of images"));
    const qint64 referenceIndex = unarchiver.decodeInt64(kReferenceImageIndexKey);
    const qint64 stacks = points.empty() ? 0 : points.front()->stackCount();
    if (referenceIndex < 0 || (stacks > 0 && referenceIndex >= stacks))
        vorla::KeyedUnarchiver::fail(
            QStringLiteral("reference image index %1 out of range").arg(referenceIndex));
    for (auto& point : points)
        point->setChangeDelegate(this);
    setReferencePoints(points);
    setReferenceImageIndex(referenceIndex);
}

vorla::Size vo_hiresRenderSizeOfMatcher(const VOMatcher* matcher) {
    // Both size functions use the first readable photograph, falling back to the first photograph
    // when none is readable. Both return 0 × 0 without a matcher or images.
    if (!matcher) {
        vorla::systemLog(QStringLiteral("############### matcher not set"));
        return vorla::Size(0, 0);
    }
    if (!matcher->hasImages()) {
        vorla::systemLog(QStringLiteral("############### matcher has no image"));
        return vorla::Size(0, 0);
    }
    // The size of the photographs that have pixels (all of a bracket have one size).
    const std::shared_ptr<VOImage> first = matcher->firstReadableImage();
    return (first ? first : matcher->images().front())->size();
}

vorla::Size vo_loresRenderSizeOfMatcher(const VOMatcher* matcher) {
    if (!matcher || !matcher->hasImages()) return vorla::Size(0, 0);
    const std::shared_ptr<VOImage> first = matcher->firstReadableImage();
    return (first ? first : matcher->images().front())->previewSize();
}
