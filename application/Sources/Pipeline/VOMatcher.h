#pragma once
// The ordered list of a document's source exposures (brightest first) and the reference points
// that tie them together, with the point selection. Names the exposures ("A".."G", the reference
// image's letter followed by "•"), picks the middle one as the reference image, keeps exposure
// differences, estimates exposures from brightness transfer functions, turns points into each
// image's landmarks and homography, and aligns a bracket automatically (match()).
//
// Driven by the thread that drives its document. The back pointer to the document is plain; the
// document clears it (setDocument(nullptr)) before it goes away.
#include "JXMatrix3.h"
#include "JXPicking.h"
#include "VOLandmark.h"
#include "VOSmartPoint.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/NotificationCenter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class VOImage;
class VODocumentAbstraction;

// A feature position on the preview pixel grid: origin at the top-left pixel, y down.
struct VOFeaturePoint {
    float x = 0;
    float y = 0;
};

// The landmarks of a pair of images: source (image a) and destination (image b), one per point.
struct VOLandmarkPairs {
    VOLandmarkArray src;
    VOLandmarkArray dst;
};

class VOMatcher : public QObject,
                  public JXPicking,
                  public VOSmartPointDelegate,
                  public vorla::Archivable,
                  public std::enable_shared_from_this<VOMatcher> {
    Q_OBJECT
    Q_PROPERTY(bool hasImages READ hasImages NOTIFY hasImagesChanged)
    Q_PROPERTY(qint64 imageCount READ imageCount NOTIFY imagesChanged)
    Q_PROPERTY(qint64 pointCount READ pointCount NOTIFY referencePointsChanged)
    Q_PROPERTY(qint64 referenceImageIndex READ referenceImageIndex WRITE setReferenceImageIndex NOTIFY
                   referenceImageIndexChanged)
    Q_PROPERTY(qint64 selectedPointIndex READ selectedPointIndex NOTIFY selectedPointIndexesChanged)
    Q_PROPERTY(bool showsAlignmentWarning READ showsAlignmentWarning NOTIFY showsAlignmentWarningChanged)
    Q_PROPERTY(qint64 autoMatchDensity READ autoMatchDensity WRITE setAutoMatchDensity)
    // Keys the views observe (VOMatcher+Observation.cpp): the images (std::shared_ptr<VOImage>
    // values), the points, the point selection and the selected point, whose signal fires whenever
    // its answer changes (a new selection, or the selected point removed).
    Q_PROPERTY(QVariantList images READ imageValues NOTIFY imagesChanged)
    Q_PROPERTY(QList<QObject*> referencePoints READ referencePointObjects NOTIFY referencePointsChanged)
    Q_PROPERTY(QList<qint64> selectedPointIndexes READ selectedPointIndexList NOTIFY selectedPointIndexesChanged)
    Q_PROPERTY(QObject* selectedPoint READ selectedPointObject NOTIFY selectedPointChanged)

public:
    using ImageList = std::vector<std::shared_ptr<VOImage>>;
    using PointList = std::vector<std::shared_ptr<VOSmartPoint>>;

    VOMatcher();
    ~VOMatcher() override;

    // ---- document
    VODocumentAbstraction* document() const { return _document; }
    // Also sets the document of every image held.
    void setDocument(VODocumentAbstraction* document);
    // The document's centre; null without a document.
    vorla::NotificationCenter* notificationCenter() const override;

    // ---- image list
    const ImageList& images() const { return _images; }
    // Gives every other image the colour temperature of `source` (one of the images).
    void applyColorTemperatureToAll(const std::shared_ptr<VOImage>& source);
    qint64 imageCount() const { return qint64(_images.size()); }
    bool hasImages() const { return !_images.empty(); }
    std::shared_ptr<VOImage> referenceImage() const;
    std::shared_ptr<VOImage> imageA() const { return imageAt(0); }
    std::shared_ptr<VOImage> imageB() const { return imageAt(1); }
    std::shared_ptr<VOImage> imageC() const { return imageAt(2); }
    std::shared_ptr<VOImage> imageD() const { return imageAt(3); }
    std::shared_ptr<VOImage> imageAt(qint64 index) const; // null outside the list
    // The images with pixels, in order: those whose file could not be read are left out.
    ImageList readableImages() const;
    // The first (last) of readableImages(); null when there is none.
    std::shared_ptr<VOImage> firstReadableImage() const;
    std::shared_ptr<VOImage> lastReadableImage() const;

    // Replaces the list; the points stay (they are checked against the new list, see the source).
    void setImages(const ImageList& images);
    // The images of a saved document, in their saved order under their saved reference image
    // (kept when it is one of them): nothing is sorted again, so a photograph that could not be
    // read keeps its place and its letter. The points stay, as with setImages.
    void restoreImages(const ImageList& images);
    // Appends, drops all points, re-sorts and renames, then didChange.
    void addImages(const ImageList& images);
    void addImage(const std::shared_ptr<VOImage>& image);
    // An image named "temp" read from the file, added when it could be read; false otherwise.
    bool addImageWithPath(const QString& path);
    void insertObject(const std::shared_ptr<VOImage>& image, qint64 index);
    void removeObjectFromImagesAtIndex(qint64 index);
    void removeAllImages(const void* sender);

    // Sort, reference index, names, exposure differences, undo reset.
    void imagesUpdated();
    // Letters, reference mark, exposure steps and undo after the list changed, without sorting.
    void imagesRenamed();
    // Every image's deltaEV: its exposure value minus the previous image's (0 for the first).
    void exposuresChanged();
    // Every image's estimatedExposure from brightness transfer functions. Always false.
    bool estimateAndSetExposuresIfNeeded();
    // Replaces exposure data that cannot be trusted by the estimates of estimateAndSetExposuresIfNeeded:
    // the exposure of every image without EXIF exposure (missingExif), and of every image when the EXIF
    // exposures of the images that have them contradict the brightness order of the list (a brighter
    // image with a higher or, while brightness says otherwise, an equal exposure value) or two neighbours
    // lie more than 10 EV apart. Estimates of a partly missing bracket are put on the scale of the EXIF
    // values that are kept. Logs (and puts in *message) "exposure data missing or inconsistent for
    // <file names>; using estimates" and answers true when it changed an exposure; answers false and
    // leaves everything as it is when the data is sound or there is nothing to estimate from.
    bool estimateExposuresIfUnreliable(QString* message = nullptr);

    qint64 referenceImageIndex() const { return _referenceImageIndex; }
    void setReferenceImageIndex(qint64 index);

    // ---- points
    const PointList& referencePoints() const { return _referencePoints; }
    qint64 pointCount() const { return qint64(_referencePoints.size()); }
    void setReferencePoints(const PointList& points);
    const std::set<qint64>& selectedPointIndexes() const { return _selectedPointIndexes; }
    void setSelectedPointIndexes(const std::set<qint64>& indexes);
    // The point when exactly one is selected and its index exists, else null.
    std::shared_ptr<VOSmartPoint> selectedPoint() const;
    // The first selected index, -1 when nothing is selected.
    qint64 selectedPointIndex() const;

    // A new point at the normalised position, valid in every image, selected.
    void addReferencePoint(double x, double y);
    // A point placed by hand at (x, y) of the amplitude space: added, and valid in every image (the
    // user put it where it belongs). Null, and nothing added, for a point that is not finite.
    std::shared_ptr<VOSmartPoint> addReferencePointValidInAllImages(double x, double y);
    void addReferencePoint(const double* coords) { addReferencePoint(coords[0], coords[1]); }
    // addReferencePoint at (0.5 + k, 0.5 - k), k = (points added so far this way modulo 20) x 0.025.
    void addPoint(const void* sender);
    // Selects exactly that point; a point not in the list raises "Does not contain point".
    void selectPoint(const std::shared_ptr<VOSmartPoint>& point);
    void selectPoint(const VOSmartPoint* point);
    // The point's reference position copied into that image's stack; posts VOPointMovedNotification.
    void resetPointAtIndex(qint64 pointIndex, qint64 imageIndex);
    void removeAllPoints(const void* sender);
    void removeSelectedPoints(const void* sender);

    // ---- landmarks, homographies, deviations
    // That image's (or, for -1, every image's) landmarks and homography, then the deviations.
    void updateLandmarksForStack(qint32 imageIndex);
    // Landmarks of image a (src) and image b (dst) of every point, in the orientation's frame.
    // An orientation outside 1..8 raises "orientation < 1 || orientation > 8".
    VOLandmarkPairs getLandmarksFrom(qint64 a, qint64 b, int orientation) const;
    void updatePointDeviations();
    const std::vector<float>& pointDeviations() const { return _pointDeviations; }
    // Per point: "name", "xcoord", "ycoord", "deviation".
    QList<QVariantMap> pointDescriptions();
    // Some image has fewer than 4 points valid in it and in the reference image.
    bool showsAlignmentWarning() const;

    qint64 autoMatchDensity() const { return _autoMatchDensity; }
    void setAutoMatchDensity(qint64 density) { _autoMatchDensity = density; }

    // ---- automatic alignment
    // Places four points in every exposure from tracked corner features; false when the alignment
    // failed or did not start (the points are then unchanged).
    bool match();

    // Sends the document didChange.
    void didChange();

    // ---- point delegate
    void pointDidChange(VOSmartPoint* point) override;
    bool answersStackValidChanges() const override { return true; }
    void stackValidWillChange(VOSmartPoint* point) override;
    void stackValidDidChange(VOSmartPoint* point) override;
    vorla::ArchivablePtr archivableDelegate() override;

    // ---- picking
    static quint32 pickName() { return 27; }
    QObject* childObjectWithPickName(quint32 pickName, qint32 index) const override;

    // ---- archiving: "VO_referencePoints", "VO_referenceImageIndex"
    static QString className() { return QStringLiteral("VOMatcher"); }
    // Registers the matcher and the point classes with the unarchiver's class registry.
    static void registerArchiveClass();
    QString archiveClassName() const override { return className(); }
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;

signals:
    void imagesChanged();
    // The images took their letters anew (after a sort or a change of the reference image).
    void imageNamesChanged();
    void hasImagesChanged();
    void referencePointsChanged();
    void referenceImageIndexChanged();
    void selectedPointIndexesChanged();
    void pointDeviationsChanged();
    void showsAlignmentWarningChanged();
    void selectedPointChanged();

private:
    void initCommon();
    // Observable keys (VOMatcher+Observation.cpp).
    QVariantList imageValues() const;
    QList<QObject*> referencePointObjects() const;
    QList<qint64> selectedPointIndexList() const;
    QObject* selectedPointObject() const;
    void observeSelectedPoint();
    const VOSmartPoint* _announcedSelectedPoint = nullptr;
    void dropAllPoints();
    void adoptImage(const std::shared_ptr<VOImage>& image);
    // The images replaced by the non-null ones of the list, adopted, with the change signals.
    void replaceImages(const ImageList& images);
    void releaseImage(const std::shared_ptr<VOImage>& image);
    void markDocumentChanged();
    void dropPointsNotMatchingImages(const char* context);
    std::shared_ptr<VOSmartPoint> newPoint(double x, double y) const;

    VODocumentAbstraction* _document = nullptr;
    ImageList _images;
    PointList _referencePoints;
    std::set<qint64> _selectedPointIndexes;
    qint64 _referenceImageIndex = 0;
    std::vector<float> _pointDeviations;
    QList<QVariantMap> _pointDescriptionsCache;
    qint64 _autoMatchDensity = 1;
    qint64 _addedPointCount = 0;
    std::recursive_mutex _lock;
};

// The render sizes a document answers, from its matcher's first image: the oriented full size
// (0 x 0 with the log line "############### matcher not set" or "############### matcher has no
// image" without one) and the preview size (0 x 0 without an image).
vorla::Size vo_hiresRenderSizeOfMatcher(const VOMatcher* matcher);
vorla::Size vo_loresRenderSizeOfMatcher(const VOMatcher* matcher);

// ---- automatic alignment helpers (VOMatcher+AutoAlignment.cpp)

// The homography mapping positions in image l onto image l + 1, from the n features a, their
// tracked positions b and the tracking status (pairs with status 0 are left out), on a preview
// grid of width x height. Null with fewer than 4 pairs, when the robust fit fails or is supported
// by fewer than 8 inliers or by under half of the pairs, when it moves the centre by more than
// 0.3 of the long side, or when it changes the frame's area by more than 10%.
std::optional<JXMatrix3> vo_findHomography(int n, const VOFeaturePoint* a, const VOFeaturePoint* b,
                                           const unsigned char* status, float width, float height);

// Chooses the features nearest the four corners of the central 80% of the frame (in image
// coordinates: top-left, top-right, bottom-right, bottom-left) into indexes[4], sets mask (n bytes)
// to 1 for them and 0 elsewhere. False when a corner has no candidate. When three of the four lie
// on a line, only the two upper ones are kept (indexes 2 and 3 become -1) and the answer is true.
bool vo_selectBestPoints(int n, const VOFeaturePoint* positions, int* indexes, unsigned char* mask,
                         float width, float height);
