#pragma once
// VORenderer: the per-document engine of the HDR pipeline.
//
// It holds every parameter of the development (exposure, shadows, highlights, tone mapping, glow,
// vignetting, frame, nine scoped sets of adjustments, colour probes), of the merge (alignment,
// automatic ghost repair, ghost zones and their softness), of the crop and of the output, and turns
// them into images on request. A setter never does image work: it stores the value and sets dirty
// flags; the images are rebuilt lazily when asked for.
//
// The renderer is a QObject: every property has a change signal (so the key-value layer and the
// views can observe it by name) and the class is archivable (keyed archive, class "VORenderer").
//
// Threads: the model side (setters, selections, notification handlers) runs on the thread that owns
// the document (the main thread). Heavy engine work runs on the renderer's one software-rendering
// thread with its own engine context; work reaches it through performOnSoftwareThread(), which fails
// fast (answers false, runs nothing) once the thread has been stopped.
//
// Layout of this header: the state part first, then two sections written by the image-pipeline and
// output sides of the renderer (marked below); each section may add public declarations, private
// members and signals.
#include "VODocumentAbstraction.h"
#include "platform/core/Exception.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/graphics/Geometry.h"
#include "platform/image/CIFormat.h"
#include "platform/image/CIImage.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QThread;
class VOMatcher;
class VOImage;
class VOMerger;
class VOGhostZone;
class VODevelopProbe;
class VODevelopFilter;
class VOScopedDevelopFilterInput;
class QVSampledFunction;

namespace vorla {
class CIContext;
class RunLoopThread;
class KeyedUnarchiver;
namespace imageio {
class ImageDestination;
} // namespace imageio
} // namespace vorla

using VOIndexSet = std::set<qint64>;

class VORenderer : public QObject, public vorla::Archivable {
    Q_OBJECT
    Q_CLASSINFO("weakProperties", "document")
    Q_PROPERTY(double exposure READ exposure WRITE setExposure NOTIFY exposureChanged)
    Q_PROPERTY(double shadows READ shadows WRITE setShadows NOTIFY shadowsChanged)
    Q_PROPERTY(double highlights READ highlights WRITE setHighlights NOTIFY highlightsChanged)
    Q_PROPERTY(bool hasToneMapping READ hasToneMapping WRITE setHasToneMapping NOTIFY hasToneMappingChanged)
    Q_PROPERTY(bool hasGlow READ hasGlow WRITE setHasGlow NOTIFY hasGlowChanged)
    Q_PROPERTY(bool hasVignetting READ hasVignetting WRITE setHasVignetting NOTIFY hasVignettingChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame WRITE setHasFrame NOTIFY hasFrameChanged)
    Q_PROPERTY(quint64 indexOfSelectedScopedFilterInput READ indexOfSelectedScopedFilterInput WRITE
                   setIndexOfSelectedScopedFilterInput NOTIFY indexOfSelectedScopedFilterInputChanged)
    Q_PROPERTY(float previewExposureAmplitude READ previewExposureAmplitude WRITE setPreviewExposureAmplitude
                   NOTIFY previewExposureAmplitudeChanged)
    Q_PROPERTY(float previewExposure READ previewExposure NOTIFY previewExposureAmplitudeChanged)
    Q_PROPERTY(bool hasImageAlignment READ hasImageAlignment WRITE setHasImageAlignment NOTIFY
                   hasImageAlignmentChanged)
    Q_PROPERTY(
        bool usesGhostAutofix READ usesGhostAutofix WRITE setUsesGhostAutofix NOTIFY usesGhostAutofixChanged)
    Q_PROPERTY(bool usesGhostZones READ usesGhostZones WRITE setUsesGhostZones NOTIFY usesGhostZonesChanged)
    Q_PROPERTY(float ghostMaskSoftness READ ghostMaskSoftness WRITE setGhostMaskSoftness NOTIFY
                   ghostMaskSoftnessChanged)
    Q_PROPERTY(bool cropped READ cropped WRITE setCropped NOTIFY croppedChanged)
    Q_PROPERTY(double cropWidth READ cropWidth WRITE setCropWidth NOTIFY cropFrameChanged)
    Q_PROPERTY(double cropHeight READ cropHeight WRITE setCropHeight NOTIFY cropFrameChanged)
    Q_PROPERTY(qint32 outputType READ outputType WRITE setOutputType NOTIFY outputTypeChanged)
    Q_PROPERTY(qint32 outputSizing READ outputSizing WRITE setOutputSizing NOTIFY outputSizingChanged)
    Q_PROPERTY(QString outputPath READ outputPath WRITE setOutputPath NOTIFY outputPathChanged)
    Q_PROPERTY(QString requestedOutputPath READ requestedOutputPath WRITE setRequestedOutputPath NOTIFY
                   requestedOutputPathChanged)
    Q_PROPERTY(bool isBatch READ isBatch NOTIFY requestedOutputPathChanged)
    Q_PROPERTY(QString outputName READ outputName WRITE setOutputName NOTIFY outputNameChanged)
    Q_PROPERTY(
        QString renderingStatus READ renderingStatus WRITE setRenderingStatus NOTIFY renderingStatusChanged)
    Q_PROPERTY(bool isRendering READ isRendering WRITE setIsRendering NOTIFY isRenderingChanged)
    Q_PROPERTY(bool shouldAbortRendering READ shouldAbortRendering WRITE setShouldAbortRendering NOTIFY
                   shouldAbortRenderingChanged)
    Q_PROPERTY(bool forcesHiresFormat READ forcesHiresFormat WRITE setForcesHiresFormat NOTIFY
                   forcesHiresFormatChanged)
    Q_PROPERTY(qint32 forcedHiresFormat READ forcedHiresFormat WRITE setForcedHiresFormat NOTIFY
                   forcedHiresFormatChanged)
    Q_PROPERTY(QVariantList presetShells READ presetShells WRITE setPresetShells NOTIFY presetShellsChanged)
    Q_PROPERTY(bool displayContextDisabled READ displayContextDisabled WRITE setDisplayContextDisabled NOTIFY
                   displayContextDisabledChanged)
    Q_PROPERTY(bool outputNeedsUpdate READ outputNeedsUpdate WRITE setOutputNeedsUpdate NOTIFY
                   outputNeedsUpdateChanged)
    Q_PROPERTY(bool hiresOutputNeedsUpdate READ hiresOutputNeedsUpdate WRITE setHiresOutputNeedsUpdate NOTIFY
                   hiresOutputNeedsUpdateChanged)
    Q_PROPERTY(bool mergedImageNeedsUpdate READ mergedImageNeedsUpdate WRITE setMergedImageNeedsUpdate NOTIFY
                   mergedImageNeedsUpdateChanged)
    Q_PROPERTY(bool canAddProbe READ canAddProbe NOTIFY probesChanged)
    // Keys the views observe (VORenderer+Observation.cpp). The object-valued selections have signals
    // of their own that fire whenever their answer changes, so key paths through them
    // ("renderer.selectedProbe.distanceTolerance") re-attach to a new selection.
    Q_PROPERTY(QRectF cropFrame READ cropFrameValue NOTIFY cropFrameChanged)
    Q_PROPERTY(QList<QObject*> probes READ probeObjects NOTIFY probesChanged)
    Q_PROPERTY(QList<qint64> selectedProbeIndexes READ selectedProbeIndexList NOTIFY selectedProbeIndexesChanged)
    Q_PROPERTY(QObject* selectedProbe READ selectedProbeObject NOTIFY selectedProbeChanged)
    Q_PROPERTY(QList<QObject*> ghostZones READ ghostZoneObjects NOTIFY ghostZonesChanged)
    Q_PROPERTY(QList<qint64> selectedGhostZoneIndexes READ selectedGhostZoneIndexList NOTIFY
                   selectedGhostZoneIndexesChanged)
    Q_PROPERTY(QObject* selectedGhostZone READ selectedGhostZoneObject NOTIFY selectedGhostZoneChanged)
    Q_PROPERTY(QObject* selectedScopedFilterInput READ selectedScopedFilterInputObject NOTIFY
                   selectedScopedFilterInputChanged)

public:
    // The scope keys in inspector order: "overall", "dark", "bright", "red", "green", "blue", "probe0",
    // "probe1", "probe2".
    static const QStringList& scopeKeys();
    static constexpr int numberOfColorScopes = 6;
    static constexpr int maximumNumberOfProbes = 3;

    explicit VORenderer(QObject* parent = nullptr);
    ~VORenderer() override;

    // ---- Links and teardown ----------------------------------------------------------------------
    VODocumentAbstraction* document() const { return m_document; }
    // Under the old document's lock: stops observing the old document's centre, stores the new one
    // (not owned) and observes its centre (points moved/changed/moving, images imported, input filter
    // and exposure changed). Null registers nothing.
    void setDocument(VODocumentAbstraction* document);
    std::shared_ptr<VOMatcher> matcher() const { return m_matcher; }
    void setMatcher(std::shared_ptr<VOMatcher> matcher);
    // Stops the software-rendering thread and waits for it, stops observing the matcher and sets the
    // document to null. The renderer refuses to start a new thread afterwards until asked again
    // through softwareContext() (a fresh context and thread).
    void prepareForDeallocation();

    // ---- Develop parameters ----------------------------------------------------------------------
    double exposure() const { return m_exposure; }
    void setExposure(double exposure);
    double shadows() const { return m_shadows; }
    void setShadows(double shadows);
    double highlights() const { return m_highlights; }
    void setHighlights(double highlights);
    bool hasToneMapping() const { return m_hasToneMapping; }
    void setHasToneMapping(bool hasToneMapping);
    bool hasGlow() const { return m_hasGlow; }
    void setHasGlow(bool hasGlow);
    bool hasVignetting() const { return m_hasVignetting; }
    void setHasVignetting(bool hasVignetting);
    bool hasFrame() const { return m_hasFrame; }
    void setHasFrame(bool hasFrame);

    // The nine scoped inputs by scope key (owned by the renderer).
    const QMap<QString, std::shared_ptr<VOScopedDevelopFilterInput>>& scopedFilterInputs() const {
        return m_scopedFilterInputs;
    }
    std::shared_ptr<VOScopedDevelopFilterInput> scopedFilterInputForKey(const QString& key) const;
    quint64 indexOfSelectedScopedFilterInput() const { return m_indexOfSelectedScopedFilterInput; }
    // Coupled with the probe selection: a colour scope deselects the probe; a probe scope selects
    // its probe while a probe is selected.
    void setIndexOfSelectedScopedFilterInput(quint64 index);
    // Null for an index above 8.
    std::shared_ptr<VOScopedDevelopFilterInput> selectedScopedFilterInput() const;
    // Localised titles of the six colour scopes, then one per probe ("Probe A" ...).
    QStringList scopedFilterInputNames() const;
    quint64 indexOfFirstProbeScope() const;

    const std::vector<std::shared_ptr<VODevelopProbe>>& probes() const { return m_probes; }
    const VOIndexSet& selectedProbeIndexes() const { return m_selectedProbeIndexes; }
    // A non-empty set selects the scope 6 + its first index.
    void setSelectedProbeIndexes(const VOIndexSet& indexes);
    std::shared_ptr<VODevelopProbe> selectedProbe() const;
    bool canAddProbe() const { return m_probes.size() < size_t(maximumNumberOfProbes); }
    // Adds a probe at the centre of the reference image, selects it and its scope. The interface
    // enables the action through canAddProbe(); the renderer does not refuse a fourth probe itself.
    void addProbe(const void* sender = nullptr);
    // Removes the selected probes (nothing without a selection); the probes after a removed one move
    // down a position and are developed by the scoped input of their new position.
    void removeProbe(const void* sender = nullptr);

    float previewExposureAmplitude() const { return m_previewExposureAmplitude; }
    void setPreviewExposureAmplitude(float amplitude);
    // 0.5 x span x (1 - amplitude), span = evSpanOfDynamicRange().
    float previewExposure() const;

    // Exposure range of the bracket (matcher images in order, brightest first).
    double evSpanOfDynamicRange() const;           // last EV - first EV; 0 below two images
    double evOffsetToCenterOfDynamicRange() const; // -0.5 x span
    double evOffsetToZeroExposure() const;         // max(0, -2.75 - median EV), capped at the span
    // The three EV statistics of the HDR histogram (minimum, median, maximum), NaN until the first
    // histogram; the histogram code of the pipeline section stores them.
    double hdrEVStatistic(int index) const;
    void setHdrEVStatistics(double minimum, double median, double maximum);

    void resetGamma();             // setExposure(0)
    void resetDevelopTonemapper(); // shadows 0.5, highlights 0, glow/vignetting/frame off, scopes reset
    void resetToneMappingParams(const void* sender = nullptr);

    // ---- Merge parameters ------------------------------------------------------------------------
    bool hasImageAlignment() const { return m_hasImageAlignment; }
    void setHasImageAlignment(bool hasImageAlignment);
    bool usesGhostAutofix() const { return m_usesGhostAutofix; }
    void setUsesGhostAutofix(bool usesGhostAutofix);
    bool usesGhostZones() const { return m_usesGhostZones; }
    void setUsesGhostZones(bool usesGhostZones);
    float ghostMaskSoftness() const { return m_ghostMaskSoftness; }
    // Values outside 0..1 are clamped; NaN keeps the current softness.
    void setGhostMaskSoftness(float softness);
    const std::vector<std::shared_ptr<VOGhostZone>>& ghostZones() const { return m_ghostZones; }
    void setGhostZones(std::vector<std::shared_ptr<VOGhostZone>> zones);
    const VOIndexSet& selectedGhostZoneIndexes() const { return m_selectedGhostZoneIndexes; }
    void setSelectedGhostZoneIndexes(const VOIndexSet& indexes);
    std::shared_ptr<VOGhostZone> selectedGhostZone() const;
    // Path in full-size image coordinates (y up).
    void addGhostZoneWithBezierPath(const QPainterPath& path);
    // The index of the first zone whose path (filled with the winding rule) contains the point of
    // the image, or -1.
    qint64 indexOfGhostZoneAtPoint(const QPointF& imagePoint) const;
    // A stroke drawn by hand becomes a zone when it is long enough (more than kMinimumGhostZoneStrokePoints
    // points after its start): closed, added and selected; a shorter one only clears the selection.
    // Answers whether a zone was added.
    static constexpr int kMinimumGhostZoneStrokePoints = 5;
    bool addGhostZoneFromStroke(const QPainterPath& stroke, int strokePoints);
    void removeGhostZonesAtIndexes(const VOIndexSet& indexes);
    std::shared_ptr<QVSampledFunction> cameraResponse() const { return m_cameraResponse; }
    void setCameraResponse(std::shared_ptr<QVSampledFunction> cameraResponse);

    // ---- Crop ------------------------------------------------------------------------------------
    bool cropped() const { return m_cropped; }
    void setCropped(bool cropped);
    vorla::Rect cropFrame() const { return m_cropFrame; }
    // Clamped to sides of 50 .. the reference image's size, intersected with its extent, made integral.
    void setCropFrame(const vorla::Rect& frame);
    double cropWidth() const { return m_cropFrame.size.width; }
    void setCropWidth(double width);
    double cropHeight() const { return m_cropFrame.size.height; }
    void setCropHeight(double height);
    // Binding validation: a number below 50 becomes 50; always accepts.
    bool validateCropWidth(QVariant& value, QString* error = nullptr) const;
    bool validateCropHeight(QVariant& value, QString* error = nullptr) const;
    // The reference image's full-size extent; the zero rectangle without one.
    vorla::Rect referenceExtent() const;

    // ---- Output settings -------------------------------------------------------------------------
    qint32 outputType() const { return m_outputType; }
    void setOutputType(qint32 type);
    qint32 outputSizing() const { return m_outputSizing; }
    void setOutputSizing(qint32 sizing);
    QString outputPath() const { return m_outputPath; }
    void setOutputPath(const QString& path);
    QString requestedOutputPath() const { return m_requestedOutputPath; }
    void setRequestedOutputPath(const QString& path);
    void setBatchOutputPath(const QString& path) { setRequestedOutputPath(path); }
    bool isBatch() const { return !m_requestedOutputPath.isNull(); }
    QString outputName() const { return m_outputName; }
    void setOutputName(const QString& name);
    // The source names' common prefix and their differing tails joined by "_", then "_vorla";
    // the requested output path's base name when set; "Vorla" without images. A joined name that would
    // not fit a file name (kMaximumOutputNameBytes of UTF-8) is the first name, "_and_<count of the
    // others>_more" and "_vorla", the first name cut at a character boundary when even that is too long.
    void updateOutputName();
    // The longest base name whose file name, with any output type's extension, fits the file system's
    // limit of 255 bytes.
    static constexpr int kMaximumOutputNameBytes = 255 - 5;
    // Why the last hiresRender() wrote nothing; empty after a file was written.
    QString outputErrorString() const { return m_outputError; }
    QString renderingStatus() const;
    void setRenderingStatus(const QString& status);
    bool isRendering() const { return m_isRendering; }
    void setIsRendering(bool rendering);
    bool shouldAbortRendering() const { return m_shouldAbortRendering; }
    // Also tells the software context to abort its current render (YES only).
    void setShouldAbortRendering(bool abort);
    bool forcesHiresFormat() const { return m_forcesHiresFormat; }
    void setForcesHiresFormat(bool forces);
    qint32 forcedHiresFormat() const { return m_forcedHiresFormat; }
    void setForcedHiresFormat(qint32 format);
    QVariantList presetShells() const { return m_presetShells; }
    void setPresetShells(const QVariantList& shells);
    bool displayContextDisabled() const { return m_displayContextDisabled; }
    void setDisplayContextDisabled(bool disabled);

    // "jpg", "tiff", "tiff", "exr", "hdr" for 0..4; anything else raises "Unsupported output type".
    static QString extensionForOutputType(qint32 type);
    static QString utiForOutputType(qint32 type);
    // The Pictures and Desktop folders, made when missing (the home folder when they cannot be).
    static QString pathToPicturesFolder();
    static QString pathToDesktopFolder();

    // ---- Dirty flags -----------------------------------------------------------------------------
    bool outputNeedsUpdate() const { return m_outputNeedsUpdate; }
    // Whatever the argument: the document redraws, and the preview-output, full-size-output and
    // LDR-histogram flags are set. The preparations clear them with clearOutputNeedsUpdate() and
    // setHiresOutputNeedsUpdate(false).
    void setOutputNeedsUpdate(bool needsUpdate = true);
    void clearOutputNeedsUpdate();
    bool hiresOutputNeedsUpdate() const { return m_hiresOutputNeedsUpdate; }
    void setHiresOutputNeedsUpdate(bool needsUpdate);
    bool mergedImageNeedsUpdate() const { return m_mergedImageNeedsUpdate; }
    void setMergedImageNeedsUpdate(bool needsUpdate);
    bool baseImageNeedsUpdate() const { return m_baseImageNeedsUpdate; }
    void setBaseImageNeedsUpdate(bool needsUpdate) { m_baseImageNeedsUpdate = needsUpdate; }
    bool ghostMasksNeedUpdate() const { return m_ghostMasksNeedUpdate; }
    void setGhostMasksNeedUpdate(bool needsUpdate) { m_ghostMasksNeedUpdate = needsUpdate; }
    bool ldrHistogramNeedsUpdate() const { return m_ldrHistogramNeedsUpdate; }
    void setLdrHistogramNeedsUpdate(bool needsUpdate) { m_ldrHistogramNeedsUpdate = needsUpdate; }
    // Index of the source image whose point is dragged; -1 after the points change; starts at 0.
    qint64 focusImageIndex() const { return m_focusImageIndex; }
    void setFocusImageIndex(qint64 index) { m_focusImageIndex = index; }

    // The two mergers, created with the renderer: the preview merger (lores) and the full-size one.
    std::shared_ptr<VOMerger> loresMerger() const { return m_loresMerger; }
    std::shared_ptr<VOMerger> hiresMerger() const { return m_hiresMerger; }

    // ---- Document notifications ------------------------------------------------------------------
    void pointsChanged(const vorla::Notification& notification);
    void pointsMoving(const vorla::Notification& notification);
    void didImportImages(const vorla::Notification& notification);
    // A photograph's decoding settings or exposure changed: both mergers are handed the bracket
    // again, and the merge, base layer and histograms are marked for rebuilding.
    void inputImageParamsDidChanged(const vorla::Notification& notification);

    // ---- Presets ---------------------------------------------------------------------------------
    // The develop settings as a preset dictionary ("use_tone_mapping", "has_glow", "has_vignetting",
    // "has_frame", "exposure", "shadows", "highlights", "scopedInputs").
    QVariantMap presetFromCurrentConfiguration() const;
    // Applies a preset through the setters. Not a dictionary: raises "Bad preset object" (empty
    // reason) and changes nothing. Values of the wrong kind are ignored (the setting keeps its value).
    void setFromPreset(const QVariant& preset);
    // Fills a develop filter from a preset without touching the renderer's settings.
    void setupDevelopFilter(VODevelopFilter& filter, const QVariantMap& preset) const;

    // ---- Keyed archive ---------------------------------------------------------------------------
    QString archiveClassName() const override { return QStringLiteral("VORenderer"); }
    void encode(vorla::KeyedArchiver& archiver) const override;
    // Every value is type- and range-checked; a value of the wrong type raises
    // "NSInvalidUnarchiveOperationException" from the unarchiver, an out-of-range one is clamped.
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    // Registers "VORenderer" (and the classes it archives) with the unarchiver's registry.
    static void registerArchiveClass();
    // Classes a renderer archive may contain.
    static QStringList archiveClassNames();

    // ---- Software-rendering thread ---------------------------------------------------------------
    // Created together, once, under a private lock, on first use (also after prepareForDeallocation).
    // The context is made on a helper thread (the first one in a process starts the graphics
    // driver, a noticeable fraction of a second): softwareContextThread() starts the thread and that
    // work and returns at once, so work that needs only the thread (reading files, previews made on
    // the CPU) goes on meanwhile; softwareContext() waits for the context.
    std::shared_ptr<vorla::CIContext> softwareContext();
    QThread* softwareContextThread();
    // Runs `work` on the software-rendering thread (inline when called on it) and waits for it;
    // an exception thrown by `work` is rethrown. Answers false and runs nothing when the thread is
    // not running (never started, or stopped): work never waits on a stopped thread.
    bool performOnSoftwareThread(std::function<void()> work);
    // The context and thread as they are, without creating them (null when absent).
    std::shared_ptr<vorla::CIContext> existingSoftwareContext() const;
    bool hasSoftwareContextThread() const;
    // Stops the thread and waits for it; the context is released on it. Safe to call repeatedly.
    void stopSoftwareContextThread();

    // ---- Ghost masks -----------------------------------------------------------------------------
    // Repaints the mask bitmaps when the zones changed, the image count grew, or the full-size render
    // size changed. Serialised: never runs on two threads at once.
    void prepareGhostMasks();
    // A copy of image i's bitmap (created with every missing one up to i / 3) and its channel's paint
    // colour (opaque red, green or blue for i mod 3). Null image for a negative index.
    QImage ghostMaskRep(qint64 imageIndex, QColor* color = nullptr);
    // The mask of source image i in full-size coordinates: white where excluded; constant opaque black
    // with ghost zones off.
    vorla::CIImage ghostMaskForImageAtIndex(qint64 imageIndex);
    // One mask per source image of the matcher, in its order.
    QList<vorla::CIImage> ghostMasks();
    int ghostMaskBitmapCount() const;
    // How many times the bitmaps were repainted (for observers and tests of the repaint rule).
    quint64 ghostMaskRepaintCount() const { return m_ghostMaskRepaintCount; }

    // Each section below starts in the public part and may open private parts or signals of its own.
public:
    // ---- pipeline section begin ----
    // Image pipeline: merges, the merged cache and base layer, develop and post-processing, focus
    // tiles, histograms, comparison and mean images, probe images and preset thumbnails. Every image
    // is in full-size image coordinates unless said otherwise. Engine graphs are built on the calling
    // thread; only pixel reads (bakes, the bilateral grid, colour captures, histograms) run on the
    // software-rendering thread while the caller waits.

    // Hand the bracket to the preview merger when the preview-output flag is set and images exist.
    void loresPrepareOutput();
    // Clears the abort request, then hands the bracket to the full-size merger when its flag is set.
    void hiresPrepareOutput();
    vorla::CIImage loresMergedImage(); // loresPrepareOutput, then the preview merger's output
    vorla::CIImage mergedImage();      // hiresPrepareOutput, then the full-size merger's output
    vorla::CIImage hiresHdrOutput() { return mergedImage(); }
    // Without preparing: the preview merger's output with several images, the single image's preview
    // with one, null without images.
    vorla::CIImage loresHdrOutput() const;
    // A blend of the preview-size warped images (image k dissolved over the blend at 1 / (k + 1)).
    vorla::CIImage loresMixedWarpedImage() const;
    // The developed picture at full size and at preview size: the develop filter and post-processing
    // once a base layer exists; before that the linear merge (tone mapping on) or the merge re-exposed
    // by the zero-exposure offset plus the exposure (tone mapping off).
    vorla::CIImage developedImage();
    vorla::CIImage loresDevelopedImage();

    // Rebuilds the merged cache (the full-size merge baked to linear float) when missing or dirty.
    void prepareMergedImage();
    // The same, one at a time with base preparations (for callers off the preparation queue).
    void prepareMergedImageSerially();
    // The merged cache or base layer is missing, or its flag is set.
    bool prepareBaseImageNeeded() const;
    // Starts the base preparation on the renderer's serial base queue and returns; the completion
    // (may be empty) runs on the main thread once the caches are stored. Preparations run one after
    // another, the later one storing last.
    void prepareBaseImageWithCompletionHandler(std::function<void()> completion);
    // The same, waiting until the completion has run. On the main thread it runs inline.
    void prepareBaseImage();
    // Whether a base preparation also makes what only the editor shows: the preview-size copy of the
    // base layer, the thumbnail copies of the merge and base layer, and the preset thumbnails (true by
    // default). A program that only writes files turns it off; a preview asked for then is developed
    // from the full-size layers. The develop itself is the same either way: the preview-size merge is
    // baked and the HDR histogram and EV statistics (which place the develop's exposure) are counted
    // from it on every base preparation.
    bool preparesEditorLayers() const { return m_preparesEditorLayers; }
    void setPreparesEditorLayers(bool prepares) { m_preparesEditorLayers = prepares; }
    // The caches (null until the first base preparation). The mini ones lie in their own small pixel
    // coordinates (longer side at most 192).
    vorla::CIImage mergedCache() const;
    // The baked full-size merge when it is current (null when a merge is due).
    vorla::CIImage currentMergedCache() const;
    vorla::CIImage baseLayer() const;
    vorla::CIImage loresMergedCache() const;
    vorla::CIImage loresBaseLayer() const;
    vorla::CIImage miniMergedCache() const;
    vorla::CIImage miniBaseLayer() const;

    // Configures the full-size and the preview develop filters from the current state.
    void prepareDevelopFilter();
    std::shared_ptr<VODevelopFilter> hiresDevelopFilter() const;
    std::shared_ptr<VODevelopFilter> loresDevelopFilter() const;
    static vorla::CIImage lumImageFromImage(const vorla::CIImage& image);    // grey luminance
    static vorla::CIImage chromaImageFromImage(const vorla::CIImage& image); // the chroma filter's output
    // The preview caches with the focus tiles laid over them.
    vorla::CIImage possiblyFocusedLoresMergedImage() const;
    vorla::CIImage possiblyFocusedLoresBaseImage() const;
    // Post-processing: glow, vignetting and frame, each when switched on. Their sizes (the glow's
    // radius, the frame's width) are in full-size pixels; pixelScale gives them for an image of
    // another scale (the preview's: preview width / full width), so that the preview is
    // post-processed at its own size and looks like the full-size result scaled down.
    // includesGlow false leaves the glow out (the preview makes its own).
    vorla::CIImage postprocessedImageFromImage(const vorla::CIImage& image, double pixelScale = 1.0,
                                               bool includesGlow = true) const;
    static vorla::CIImage glowingImageFromImage(const vorla::CIImage& image, double pixelScale = 1.0);
    static vorla::CIImage framedImageFromImage(const vorla::CIImage& image, double pixelScale = 1.0);

    // ---- Focus tiles ----
    // Discards the tiles, stores the request and (re)starts a 0.3 s delay on the calling thread's
    // event loop after which updateFocusFrame runs: a burst of requests renders once, the last frame.
    void requestFocusFrameUpdate(const vorla::Rect& frame, double displayScale);
    // Waits for the previous tile render, then queues one for the requested frame on the focus queue.
    void updateFocusFrame();
    void discardFocusFrame();
    bool focusedImageReady() const;
    vorla::CIImage focusBaseImage() const;
    vorla::CIImage focusMergedImage() const;
    vorla::Rect requestedFocusFrame() const;

    // ---- Histograms ----
    // The HDR histogram (desaturated preview merge + 6 EV, binned in EV from -12 to +12 on linear
    // values) and the three EV statistics at 5 %, 50 % and 95 %. The median places the develop's
    // exposure (evOffsetToZeroExposure), so every base preparation computes them, on every road.
    void updateHdrHistogramFromMainThread();
    // The developed preview's histogram when images exist and the LDR-histogram flag is set. On the
    // main thread it is counted inline. From another thread the caller waits only while the main
    // thread makes the picture's recipe; the pixels are counted on the caller's side and the counts
    // are stored by a queued call on the main thread, after this returns. A count started before the
    // one already stored is dropped.
    void updateHistogramIfNeeded();
    // Filled under the pipeline lock; read them under lockPipeline() from other threads.
    std::shared_ptr<QVSampledFunction> hdrHistogram() const;
    std::shared_ptr<QVSampledFunction> ldrHistogram() const;
    std::unique_lock<std::recursive_mutex> lockPipeline() const {
        return std::unique_lock<std::recursive_mutex>(m_pipelineLock);
    }

    // ---- Comparison and mean images ----
    vorla::CIImage localComparisonImageForPointIndex(qint64 pointIndex);
    vorla::CIImage activeComparisonImage();
    vorla::CIImage loresActiveComparisonImage();
    // Running mean of provider(0 .. count - 1) over the matcher's images: each weighs 1 / count.
    vorla::CIImage meanImageWithImageProvider(const std::function<vorla::CIImage(qint64)>& provider) const;
    vorla::CIImage localMeanImageForPointIndex(qint64 pointIndex, bool hires);
    vorla::CIImage meanImageHires(bool hires);
    // The rectangle of the image moved to the origin and baked to linear float on the rendering
    // thread; null when the thread cannot run it or the rectangle is empty.
    vorla::CIImage bakedRect(const vorla::Rect& rect, const vorla::CIImage& image);

    // ---- Probe images ----
    vorla::CIImage probeImageForProbe(const std::shared_ptr<VODevelopProbe>& probe, bool lores);
    vorla::CIImage probeImageInLores(bool lores);
    // Probe k's selection in channel k (k < 3), alpha 1; opaque black without probes.
    vorla::CIImage probesWeightImageInLores(bool lores);
    // The same over the preview merge at the preview size (in preview pixels); null without one.
    vorla::CIImage previewSizeProbesWeightImage();

    // ---- Preset thumbnails ----
    // Rebuilds presetShells from the built-in presets over the mini caches: each shell holds "image"
    // (the lazy thumbnail, a vorla::CIImage of the mini base layer's size), "name" and "preset".
    // Raises "miniBaseImage == nil" / "miniMergedImage == nil" without the mini caches.
    void updatePresetShells();
    // The built-in preset list the thumbnails are made from; empty means the application's list.
    void setBuiltinPresetsOverride(const QVariantList& presets);

private:
    struct PipelineWork; // the focus and base queues and their bookkeeping

    // Teardown: cancels the delayed focus request, stops in-flight focus and base work from doing
    // more, and waits for both queues to drain. The renderer's teardown calls it before it stops
    // the software-rendering thread (and the destructor before members go).
    void cancelPipelineWork();
    // The queues and timer, made on first use.
    std::shared_ptr<PipelineWork> pipelineWork();
    // The software context (created on demand through the locked getter) and the thread's run.
    bool runOnSoftwareThread(const std::function<void(const std::shared_ptr<vorla::CIContext>&)>& work);
    vorla::CIImage bakeOnSoftwareThread(const vorla::CIImage& image);
    void renderFocusTiles(const vorla::Rect& frame, double scale, quint64 generation);
    // The HDR histogram and EV statistics counted from this preview-size merge (baked, in full-size
    // coordinates); the preview merge itself when it is null.
    void updateHdrHistogramFromPreviewMerge(const vorla::CIImage& previewMerge);
    // Stores a base preparation's results on the main thread and computes the EV statistics from
    // the preview-size merge; that merge is kept as the preview's cache, and the preset thumbnails
    // made, only when the editor's layers were prepared.
    void storeBaseResults(const vorla::CIImage& merged, const vorla::CIImage& base,
                          const vorla::CIImage& loresMerged, const vorla::CIImage& loresBase,
                          const vorla::CIImage& miniMerged, const vorla::CIImage& miniBase, bool editorLayers);
    void runBasePreparation(std::function<void()> completion, quint64 generation);
    void configureDevelopFilter(VODevelopFilter& filter, const vorla::CIImage& base,
                                const vorla::CIImage& merged, const vorla::CIImage& probesWeight) const;
    void fillLdrHistogram();
    vorla::CIImage previewSizeDevelopedImage(const vorla::CIImage& weights, double* pixelScale) const;
    vorla::CIImage focusScaleDevelopedImage() const;
    vorla::CIImage previewGlowingImage(const vorla::CIImage& developed, double pixelScale);
    vorla::CIImage probeImageForProbe(const std::shared_ptr<VODevelopProbe>& probe, const vorla::CIImage& input,
                                      vorla::Size positionScale);
    vorla::CIImage probesWeightImage(const std::function<vorla::CIImage(const std::shared_ptr<VODevelopProbe>&)>& selection);
    // The developed preview, sRGB-encoded, desaturated and scaled to a tenth: what the LDR histogram
    // counts (null when there is nothing to count). Main thread.
    vorla::CIImage ldrHistogramSource();
    void storeLdrHistogram(const std::shared_ptr<QVSampledFunction>& counted, quint64 ticket);

    mutable std::recursive_mutex m_pipelineLock; // the renderer's own lock: caches, tiles, filters
    std::mutex m_basePreparationLock;            // one base preparation at a time
    std::atomic<int> m_basePreparationsQueued{0}; // queued or running on the base queue
    vorla::CIImage m_mergedCache, m_baseLayer, m_loresMergedCache, m_loresBaseLayer;
    vorla::CIImage m_miniMergedCache, m_miniBaseLayer;
    vorla::CIImage m_focusBaseImage, m_focusMergedImage;
    // The preview's last glow: the developed preview it was made from (its recipe is compared, not
    // its pixels), the preview's scale and the glowing picture. The editor, the histogram and a
    // glow switched off and on again reuse it while the develop stays the same.
    struct PreviewGlow {
        vorla::CIImage developed;
        double pixelScale = 0;
        vorla::CIImage glowing;
    } m_previewGlow;
    double m_focusTileScale = 1.0; // the scale the focus tiles were baked at
    vorla::Rect m_requestedFocusFrame = vorla::Rect::null();
    double m_requestedFocusScale = 1.0;
    std::shared_ptr<VODevelopFilter> m_hiresDevelopFilter, m_loresDevelopFilter;
    std::shared_ptr<QVSampledFunction> m_hdrHistogram, m_ldrHistogram;
    QVariantList m_builtinPresetsOverride;
    std::atomic<quint64> m_pipelineGeneration{0};
    std::shared_ptr<PipelineWork> m_pipelineWork;

signals:
    // Emitted on the main thread when new focus tiles are stored (besides the notification).
    void focusedImageAvailable();

public:
    // ---- pipeline section end ----

public:
    // ---- output section begin ----
    // Final render and output files. A full-size render crops (cropFrame when cropped, else the last
    // image's extent), frames, limits the size (outputSizing: 640, 1280, 2048 or full; never enlarged)
    // and renders once on the software-rendering thread into a bitmap of the output type's format; a
    // developed JPEG is drawn in horizontal bands instead, each encoded while the next draws.
    // Files are written beside the target and renamed into place only when complete: a cancelled or
    // failed render answers false and leaves no file (and an existing file untouched).

    // Writes the output file at outputPath() (defaultOutputPath() when null). True when written.
    bool hiresRender();

    // One file of a set written from the same state: its output type and path, and after the write
    // whether it was written and, if not, why.
    struct OutputFile {
        qint32 type = 0;
        QString path;
        bool written = false;
        QString error;
    };
    // The shared output step: writes every file of the set, as hiresRender() writes one. The files
    // made from the merge alone (OpenEXR) are encoded and written on a thread of their own, from the
    // baked merge shared rather than copied, while the developed files render and encode; so the
    // extra memory is one encoder's and the developed file's bitmap (a few bands of rows for a JPEG). `finished` (optional) is called
    // on this thread as each file is done. True when every file was written; outputType and
    // outputPath are left at the last developed file's (the last file's when none is developed).
    bool hiresRenderFiles(std::vector<OutputFile>& files,
                          const std::function<void(const OutputFile&)>& finished = {});
    // Whether hiresRenderFiles() overlaps the files made from the merge alone with the developed ones
    // (true by default); off, it writes every file in turn, in the order given. The pictures are the
    // same either way.
    bool overlapsOutputFiles() const { return m_overlapsOutputFiles; }
    void setOverlapsOutputFiles(bool overlaps) { m_overlapsOutputFiles = overlaps; }
    // The full-size, cropped, framed and size-limited result, developed (true) or linear (false); null
    // when the render was aborted or there is nothing to render.
    vorla::CIImage hiresRenderedImageIncludingToneMapping(bool includeToneMapping);
    vorla::CIImage hiresRenderedImage() { return hiresRenderedImageIncludingToneMapping(true); }
    // Renders into the destination with outputImageProperties() and finalises it; true when the
    // destination was written. Aborted: the destination is left unfinalised and the answer is false.
    bool hiresRenderToDestination(vorla::imageio::ImageDestination* destination);
    // The linear result as a Radiance RGBE file; true when the file was written.
    bool hiresRenderAsRadianceImageFile(const QString& path);
    // The reference image's properties with orientation 1, the TIFF software text, the copyright
    // (user defaults "setsCopyright" and "copyrightString"), no alpha, and the output type's depth and
    // float flag.
    QVariantMap outputImageProperties() const;
    // "Vorla.<extension of the output type>".
    QString outputFilename() const;
    // The Pictures folder with outputFilename() appended.
    QString defaultOutputPath() const;
    // The longest side allowed by an output sizing (0, 1, 2: 640, 1280, 2048); 0 for full size. Values
    // outside 0..3 are treated as full size.
    static double outputSizeLimit(qint32 sizing);
    // A developed 8-bit JPEG is drawn in about this many horizontal bands, each encoded while the next
    // draws; the file is the one the whole picture drawn at once makes.
    static constexpr int kOutputBands = 6;

    // Camera response: estimates the response curve from the matcher's images' cumulated histograms
    // and stores it as cameraResponse(); nothing with fewer than two images.
    void computeCameraResponseFunction();

private:
    // Why an output was not written when nothing more precise was said: cancelled, or not rendered.
    QString unwrittenReason() const;
    // Renders the whole extent of the image into a new bitmap on the software-rendering thread with
    // the software context (made through its locked getter); null on failure or abort. alphaIgnored:
    // the caller writes no alpha, so a bitmap in memory whose alpha the engine skips can be shared.
    struct OutputBitmap;
    std::shared_ptr<OutputBitmap> renderOutputBitmap(const vorla::CIImage& image, vorla::CIFormat format,
                                                     bool linear, bool alphaIgnored = false);
    // The bitmap of the output type (outputType()) with its properties; null when nothing could be
    // rendered or the render was aborted.
    std::shared_ptr<OutputBitmap> hiresOutputBitmap(const QVariantMap& properties);
    // The format the output type (or the forced format) renders in.
    vorla::CIFormat hiresOutputFormat() const;
    // Draws the image (its whole extent, sRGB, 8-bit RGB) in about kOutputBands horizontal bands, top
    // first, on the software-rendering thread, handing each band to the destination as it is drawn, then
    // finalises it; false (and the reason in `error` when there is one) when nothing was written.
    // Aborted: the destination is left unfinalised.
    bool renderBandsToDestination(const vorla::CIImage& image, vorla::imageio::ImageDestination& destination,
                                  const QVariantMap& properties, QString* error);
    // Adds the bitmap to the destination and finalises it; false (and the reason in `error`) when
    // the destination was not written or rendering was aborted before the file was finalised.
    bool writeOutputBitmap(vorla::imageio::ImageDestination& destination, std::shared_ptr<OutputBitmap> bitmap,
                           const QVariantMap& properties, QString* error) const;

public:
    // ---- output section end ----

signals:
    void exposureChanged();
    void shadowsChanged();
    void highlightsChanged();
    void hasToneMappingChanged();
    void hasGlowChanged();
    void hasVignettingChanged();
    void hasFrameChanged();
    void indexOfSelectedScopedFilterInputChanged();
    void selectedProbeChanged();
    void selectedGhostZoneChanged();
    void selectedScopedFilterInputChanged();
    void probesChanged();
    void selectedProbeIndexesChanged();
    void previewExposureAmplitudeChanged();
    void hasImageAlignmentChanged();
    void usesGhostAutofixChanged();
    void usesGhostZonesChanged();
    void ghostMaskSoftnessChanged();
    void ghostZonesChanged();
    void selectedGhostZoneIndexesChanged();
    void cameraResponseChanged();
    void croppedChanged();
    void cropFrameChanged();
    void outputTypeChanged();
    void outputSizingChanged();
    void outputPathChanged();
    void requestedOutputPathChanged();
    void outputNameChanged();
    void renderingStatusChanged();
    void isRenderingChanged();
    void shouldAbortRenderingChanged();
    void forcesHiresFormatChanged();
    void forcedHiresFormatChanged();
    void presetShellsChanged();
    void displayContextDisabledChanged();
    void outputNeedsUpdateChanged();
    void hiresOutputNeedsUpdateChanged();
    void mergedImageNeedsUpdateChanged();

private:
    struct SubObjectObservation; // connections to one scoped input, probe or zone

    void initCommonVORenderer();
    // Observable keys (VORenderer+Observation.cpp).
    QRectF cropFrameValue() const;
    QList<QObject*> probeObjects() const;
    QList<qint64> selectedProbeIndexList() const;
    QObject* selectedProbeObject() const;
    QList<QObject*> ghostZoneObjects() const;
    QList<qint64> selectedGhostZoneIndexList() const;
    QObject* selectedGhostZoneObject() const;
    QObject* selectedScopedFilterInputObject() const;
    void observeSelections();
    const QObject* m_announcedSelectedProbe = nullptr;
    const QObject* m_announcedSelectedGhostZone = nullptr;
    const QObject* m_announcedSelectedScopedFilterInput = nullptr;
    // A change of one of the settings the renderer stores, recorded as an edit of its document
    // (VODocumentAbstraction::recordEdit): `inverse`, when given, puts the value from before a burst
    // of changes back, as one undo step named `name`; without it the change is a plain edit.
    void recordEdit(const QString& name, std::function<void(VORenderer&)> inverse = {});
    void switchEditingMode(VOEditingMode from, VOEditingMode to);
    VOEditingMode currentEditingMode() const;
    void postOnDocumentCenter(const QString& name, const void* object, const QVariantMap& userInfo = {});
    void observeMatcher();
    void stopObservingMatcher();
    void matcherImagesChanged();
    void matcherReferencePointsChanged();
    void attachToScopedInput(const std::shared_ptr<VOScopedDevelopFilterInput>& input);
    void detachFromScopedInput(const std::shared_ptr<VOScopedDevelopFilterInput>& input);
    void beginObservingProbe(const std::shared_ptr<VODevelopProbe>& probe);
    void endObservingProbe(const std::shared_ptr<VODevelopProbe>& probe);
    void attachToGhostZone(const std::shared_ptr<VOGhostZone>& zone);
    void detachFromGhostZone(const std::shared_ptr<VOGhostZone>& zone);
    void ghostZoneExclusionsChanged();
    void probeChanged(const VODevelopProbe* probe);
    void applyCropFrame(const vorla::Rect& frame, bool registerUndo);
    // Bitmap of image i, creating the missing ones (caller holds m_ghostMaskLock).
    QImage* ghostMaskBitmapLocked(qint64 imageIndex, QColor* color);

    // Links.
    VODocumentAbstraction* m_document = nullptr;
    std::shared_ptr<VOMatcher> m_matcher;
    std::vector<vorla::ObserverToken> m_documentObservers;
    std::vector<QMetaObject::Connection> m_matcherConnections;
    std::vector<std::shared_ptr<void>> m_matcherObservations;

    // Develop.
    double m_exposure = 0.0;
    double m_shadows = 0.5;
    double m_highlights = 0.0;
    bool m_hasToneMapping = true;
    bool m_hasGlow = false;
    bool m_hasVignetting = false;
    bool m_hasFrame = false;
    QMap<QString, std::shared_ptr<VOScopedDevelopFilterInput>> m_scopedFilterInputs;
    quint64 m_indexOfSelectedScopedFilterInput = 0;
    std::vector<std::shared_ptr<VODevelopProbe>> m_probes;
    VOIndexSet m_selectedProbeIndexes;
    float m_previewExposureAmplitude = 0.0f;
    double m_hdrEVStatistics[3] = {std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::quiet_NaN()};

    // Merge.
    bool m_hasImageAlignment = true;
    bool m_usesGhostAutofix = false;
    bool m_usesGhostZones = false;
    std::atomic<bool> m_preparesEditorLayers{true};
    std::atomic<bool> m_overlapsOutputFiles{true};
    std::vector<std::shared_ptr<VOGhostZone>> m_ghostZones;
    VOIndexSet m_selectedGhostZoneIndexes;
    float m_ghostMaskSoftness = 0.5f;
    std::shared_ptr<QVSampledFunction> m_cameraResponse;
    std::shared_ptr<VOMerger> m_loresMerger;
    std::shared_ptr<VOMerger> m_hiresMerger;
    std::vector<std::pair<const void*, std::shared_ptr<SubObjectObservation>>> m_subObjectObservations;

    // Crop.
    bool m_cropped = false;
    vorla::Rect m_cropFrame = vorla::Rect::null();

    // Output.
    qint32 m_outputType = 0;
    qint32 m_outputSizing = 3;
    QString m_outputPath;
    QString m_requestedOutputPath;
    QString m_outputError;
    QString m_outputName = QStringLiteral("Vorla");
    QString m_renderingStatus = QStringLiteral("");
    mutable std::mutex m_statusLock; // the status is written by the render thread
    std::atomic<bool> m_isRendering{false};
    std::atomic<bool> m_shouldAbortRendering{false};
    bool m_forcesHiresFormat = false;
    qint32 m_forcedHiresFormat = vorla::kCIFormatRGBAf;
    QVariantList m_presetShells;
    std::atomic<bool> m_displayContextDisabled{false};

    // Dirty flags (read and cleared by preparations on other threads).
    std::atomic<bool> m_outputNeedsUpdate{true};
    std::atomic<bool> m_hiresOutputNeedsUpdate{true};
    std::atomic<bool> m_mergedImageNeedsUpdate{false};
    std::atomic<bool> m_baseImageNeedsUpdate{false};
    std::atomic<bool> m_ghostMasksNeedUpdate{false};
    std::atomic<bool> m_ldrHistogramNeedsUpdate{true};
    std::atomic<quint64> m_ldrHistogramTickets{0}; // counts started off the main thread
    quint64 m_storedLdrHistogramTicket = 0;        // the newest stored (under the pipeline lock)
    std::atomic<qint64> m_focusImageIndex{0};

    // Software-rendering thread and its context (guarded by m_softwareContextLock).
    mutable std::mutex m_softwareContextLock;
    std::shared_ptr<vorla::CIContext> m_softwareContext;
    std::shared_ptr<vorla::RunLoopThread> m_softwareContextThread;
    // The context being made (valid until it is adopted), and a count of the stops, so that a
    // context finished after a stop is not adopted.
    std::shared_future<std::shared_ptr<vorla::CIContext>> m_softwareContextReady;
    quint64 m_softwareContextStops = 0;
    void startSoftwareContextLocked();
    // Stopped threads are kept (not running) for the renderer's life, so that a thread pointer handed
    // out earlier stays valid and work sent to it fails fast instead of touching freed memory.
    std::vector<std::shared_ptr<vorla::RunLoopThread>> m_retiredSoftwareContextThreads;
    // Set by setShouldAbortRendering(true); the context's abort handler answers it once (shared with
    // the handler, which may outlive the renderer inside a context handed to a source image).
    std::shared_ptr<std::atomic<bool>> m_contextAbortRequest = std::make_shared<std::atomic<bool>>(false);

    // Ghost-mask bitmaps (guarded by m_ghostMaskLock).
    mutable std::recursive_mutex m_ghostMaskLock;
    std::vector<QImage> m_ghostMaskBitmaps;
    vorla::Size m_ghostMaskBitmapSize;
    quint64 m_ghostMaskRepaintCount = 0;
};
