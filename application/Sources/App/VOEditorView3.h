#pragma once
// The editor: the document window's main editing surface. It shows the image of the document's
// editing mode through its image view, with the navigator, the inner-shadow overlay, the hint
// message box, the drop target, the zoom model and the background around the picture.
//
// Children, bottom to top: the image view (filling the editor), the probe panel (made on first use),
// the navigator, the shadowed view (filling the editor). The editor observes its document (Qt
// properties through vorla::KeyValueObserving and five notifications on the document's own centre),
// attaching once per document and detaching exactly what it attached.
//
// Zoom: logZoom is the base-2 logarithm of the image view's scale, kept within minLogZoom (the
// fitted view) and maxLogZoom. Every delay (messages, navigator flash, live resize) reads
// vorla::Clock::current(). Modifiers: Alt zooms with the wheel. Main thread only.
#include "VOEditorServices.h"
#include "VOTrackingAreas.h"

#include "platform/core/Clock.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/NotificationCenter.h"
#include "platform/image/CIImage.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "VODocument.h"
class VOCropHandleItem;
class VOGhostToolbarViewController;
class VOMarkerItem;
class VOShapeItem;
class VOImageNavigationView;
class VOImageView;
class VOShadowedView;
class VOMessageBoxItem;
class QGraphicsObject;
class QGraphicsOpacityEffect;
class QPropertyAnimation;

class VOEditorView3 : public QWidget, public VOEditorServices {
    Q_OBJECT
    Q_PROPERTY(float logZoom READ logZoom WRITE setLogZoom NOTIFY logZoomChanged)
    Q_PROPERTY(
        bool flashingExtremes READ flashingExtremes WRITE setFlashingExtremes NOTIFY flashingExtremesChanged)

public:
    // The inset of the zoom limits' fitted view, on every side.
    static constexpr double ZoomInset = 64;
    static constexpr std::chrono::milliseconds NavigationFadeDuration{250};

    explicit VOEditorView3(QWidget* parent = nullptr);
    ~VOEditorView3() override;

    // Builds the children and the layers; a second call writes "setupLayers again" to the system
    // log and raises "Can't setup layers twice".
    void setupLayers();
    // What loading the window does: set up the layers, attach the document, hide the navigator.
    void awakeFromNib();

    // Detaches the observations of the old document and attaches them to the new one (null:
    // detach only). The same document again changes nothing.
    void setDocument(VODocument* document);
    VODocument* document() const { return m_document; }
    VOImageView* imageView() const { return m_imageView; }
    VOImageNavigationView* navigationView() const { return m_navigationView; }
    VOShadowedView* shadowedView() const { return m_shadowedView; }
    QWidget* probeView();
    // Observations attached to the document now (key paths and notifications).
    int documentObservationCount() const { return int(m_observations.size() + m_notificationTokens.size()); }

    void setImageForCurrentMode();
    void updateOverlayImage();
    void imagesDidChange();
    // Slides the ghost-zone toolbar in (ghost mode with ghost zones on) or out.
    void updateSubviews();
    VOGhostToolbarViewController* ghostToolbar() const { return m_ghostToolbar; }
    bool flashingExtremes() const { return m_flashingExtremes; }
    void setFlashingExtremes(bool flashing);

    // ---- Zoom ----
    float minLogZoom() const;
    float maxLogZoom() const;
    float logZoom() const { return m_logZoom; }
    float zoom() const;
    void setLogZoom(float logZoom);
    void zoomToMinimum() { setLogZoom(minLogZoom()); }
    void zoomToMaximum() { setLogZoom(maxLogZoom()); }
    void zoomIn() { setLogZoom(m_logZoom + 0.5f); }
    void zoomOut() { setLogZoom(m_logZoom - 0.5f); }
    void zoomToActualSize() { setLogZoom(0); }
    // The pure rule: −|log2(fitted scale)| of an image (W, H) in an inset (w, h); NaN when not finite.
    static float minLogZoomFor(double insetWidth, double insetHeight, double imageWidth, double imageHeight);

    // ---- Navigator ----
    void showNavigationFrame();
    void hideNavigationFrame();
    bool navViewForceHide() const;
    // The navigator's layer opacity target (1 shown, 0 hidden).
    double navigationOpacity() const { return m_navigationOpacity; }
    // Resize events keep coming, each within 0.1 s of the one before, the last one 0.1 s ago at most.
    bool inLiveResize() const;

    // ---- Messages ----
    void showMessage(const QString& message, double duration) { showMessages({message}, duration); }
    QString messageText() const;
    // Whether the box is shown (its opacity target is 1).
    bool isMessageShown() const;
    // The box's rectangle in the image view's coordinates (y down).
    QRectF messageBoxRect() const;
    QGraphicsObject* messageBox() const;

    // ---- Drops ----
    double dropBorderWidth() const;
    // Whether a drop of this data would be accepted now.
    bool acceptsDrop(const class QMimeData* data) const;

    // ---- Focus frame ----
    // The visible part in full-size image coordinates and the device pixels per image pixel.
    struct FocusRequest {
        QRectF frame;
        double displayScale = 0;
    };
    FocusRequest focusFrameRequest() const;

    // ---- Background ----
    // The process-wide 512 x 512 noise tile (made on first use).
    static QImage noiseTile();

    // ---- Overlay layers ----
    // Point, probe, crop and ghost-zone items, in this order.
    void updateLayers();
    void updatePointLayers();
    void updateProbeLayers();
    void updateCropLayers();
    void updateGhostZoneLayers();
    // The zone being drawn (empty path: hidden).
    void setCurrentZonePath(const QPainterPath& path);
    QPainterPath currentZonePath() const { return m_currentZonePath; }
    void updateCurrentZonePathLayer();
    const std::vector<VOMarkerItem*>& pointLayers() const { return m_pointLayers; }
    const std::vector<VOMarkerItem*>& probeLayers() const { return m_probeLayers; }
    const std::vector<VOShapeItem*>& ghostZoneLayers() const { return m_ghostZoneLayers; }
    const std::vector<VOCropHandleItem*>& cropHandleLayers() const { return m_cropHandleLayers; }
    VOShapeItem* cropDimmerLayer() const { return m_cropDimmerLayer; }
    VOShapeItem* currentZonePathLayer() const { return m_currentZonePathLayer; }
    // The fills of an idle and a highlighted zone.
    static QColor idleGhostZoneFillColor();
    static QColor focusGhostZoneFillColor();
    // A point of the editor (y-down widget points) in normalised image coordinates (0..1, y up).
    QPointF amplitudeFromView(const QPointF& point) const;
    // Whether the pointer is over the editor (enter and leave events write it).
    bool mouseInView() const { return m_mouseInView; }
    void setMouseInView(bool inside);
    // The probe panel's parts: the captured colour, the distance, luminance and colour tolerance
    // sliders (0..2 over the slider's steps) and the remove button.
    class QLabel* probeSwatch() const { return m_probeSwatch; }
    const std::vector<class JXSlider*>& probeSliders() const { return m_probeSliders; }
    class QPushButton* probeRemoveButton() const { return m_probeRemoveButton; }
    // The probe panel's placement taken last (1..8), 0 before any.
    int probePanelCandidate() const { return m_probePanelCandidate; }
    QPointF lastProbePosition() const { return m_lastProbePosition; }
    // The pointer areas: "main" (the editor), one per visible "point", "probe" and "cropHandle".
    const VOTrackingAreas& trackingAreas() const { return m_trackingAreas; }
    void prepareTrackingAreas();
    // Ends the show and hide animations of every marker and handle at once.
    void finishOverlayAnimations();

    // ---- Pointer and keyboard ----
    // What the current press does. Every press starts panning; a release goes back to None.
    enum class TrackingState {
        None = 0,             // nothing to drag (also: the press hit an existing ghost zone)
        DraggingObject = 1,   // a reference point, a develop probe, the crop frame or a crop corner
        Panning = 2,
        MovingProbePanel = 3,
        DrawingGhostZone = 5,
    };
    TrackingState trackingState() const { return m_state; }
    // The marker under a point of the editor, shown or not; null without one.
    std::shared_ptr<class VOSmartPoint> pickSmartPoint(const QPointF& point) const;
    std::shared_ptr<class VODevelopProbe> pickProbe(const QPointF& point) const;
    // Deletes the selected reference points (alignment mode) or ghost zones (ghost mode, zones on).
    void deleteSelection();
    // A menu action kept for the key binding it serves: it writes its name to the verbose log
    // and changes nothing.
    void toggleRenderMode();
    // Whether the editor's commands can run now, from the document's mode and selections:
    // deleting the selection (selected reference points in alignment mode, selected ghost zones in
    // ghost mode with zones on), stepping through the reference points (alignment mode with
    // points), zooming (the document has images). False without a document.
    bool canDeleteSelection() const;
    bool canSelectPoints() const;
    bool canZoom() const;
    // The same by the menu command's name ("delete:", "selectNextPoint:", "selectPreviousPoint:",
    // "zoomIn:", "zoomOut:", "zoomToFit:", "zoomToActualSize:"); true for a command the editor
    // has no rule for.
    bool validateUserInterfaceItem(const QString& action) const;

    // ---- VOEditorServices ----
    void showMessages(const QStringList& messages, double duration) override;
    void hideMessage() override;
    void setNeedsDisplay() override;
    void setHidden(bool hidden) override;
    void removeWelcomeLayer() override {}
    void startAnimation() override {}
    void stopAnimation() override {}
    void terminateOpenGL() override;
    void detachDocument() override { setDocument(nullptr); }
    void setTool(VOEditorTool tool) override { m_tool = tool; }
    VOEditorTool tool() const { return m_tool; }
    void selectNextPoint() override;
    void selectPreviousPoint() override;
    void zoomToFit() override { zoomToMinimum(); }
    void updateFocusFrame() override;
    void setNavViewForceHide(bool hide) override;
    void setShadowedViewRight(bool right) override;

signals:
    void logZoomChanged(float logZoom);
    void flashingExtremesChanged(bool flashing);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void attachDocument();
    void detachObservations();
    void setupImageView();
    void setupShadowedView();
    void setupMessageLayers();
    void setupGhostToolbar();
    QRect ghostToolbarFrame(bool shown) const;
    void messageHeartBeat();
    void placeLayersInView();
    void imageViewGeometryDidChange();
    void refreshPictureUnlessDisabled();
    void scheduleImageRefresh();
    void editingModeDidChange();
    bool hasImages() const;
    void setNavigationOpacity(double opacity);
    void magnify(double magnification);
    void press(const QPointF& v, Qt::KeyboardModifiers modifiers, int clickCount);
    // What a press does in each editing mode (the state it starts, the object it takes).
    void pressInAlignment(const QPointF& v, int clickCount);
    void pressInDevelop(const QPointF& v);
    void pressInCropFrame(const QPointF& v);
    void pressInGhostZones(const QPointF& v);
    void drag(const QPointF& v, Qt::KeyboardModifiers modifiers);
    void release();
    void hover(const QPointF& v);
    void dragCropCorner(const QPointF& delta, bool keepRatio);
    // A point of the editor in the image view's scene, and in full-size image coordinates (y up).
    QPointF sceneFromView(const QPointF& point) const;
    QPointF imagePointFromView(const QPointF& point) const;
    void setCursorShape(Qt::CursorShape shape);
    void setupPointLayers();
    void setupProbeLayers();
    void setupGhostZoneLayers();
    void setupCropLayers();
    void placeProbePanel();
    void buildProbePanel();
    // Binds the panel's sliders to the document's selected probe (unbinds without a document).
    void bindProbePanel();
    template <typename Item>
    void prepareKindTrackingAreas(const QString& type, const std::vector<Item*>& items);
    // Image coordinates (y up) to the view-space container, placed on the pixel centre.
    QPointF markerPosition(const QPointF& imagePoint) const;

    QPointer<VODocument> m_document;
    VOImageView* m_imageView = nullptr;
    VOImageNavigationView* m_navigationView = nullptr;
    VOShadowedView* m_shadowedView = nullptr;
    QWidget* m_probeView = nullptr;
    VOGhostToolbarViewController* m_ghostToolbar = nullptr;
    QPropertyAnimation* m_ghostToolbarAnimation = nullptr;
    QGraphicsOpacityEffect* m_navigationEffect = nullptr;
    QPropertyAnimation* m_navigationAnimation = nullptr;
    double m_navigationOpacity = 1.0;
    std::shared_ptr<vorla::DelayedCall> m_navigationHideCall;

    bool m_caReady = false;
    bool m_refreshPending = false;
    vorla::CIImage m_untaggedPreview;
    vorla::CIImage m_taggedPreview;
    bool m_flashingExtremes = false;
    VOEditorTool m_tool = VOEditorTool::PickPoint;
    float m_logZoom = 0.0f;
    QDateTime m_lastResize, m_previousResize;

    std::vector<VOMarkerItem*> m_pointLayers;
    std::vector<VOMarkerItem*> m_probeLayers;
    std::vector<VOShapeItem*> m_ghostZoneLayers;
    std::vector<VOCropHandleItem*> m_cropHandleLayers;
    VOShapeItem* m_cropDimmerLayer = nullptr;
    VOShapeItem* m_currentZonePathLayer = nullptr;
    QPainterPath m_currentZonePath;
    QPropertyAnimation* m_probePanelAnimation = nullptr;
    QPointF m_lastProbePosition;
    int m_probePanelCandidate = 0;
    bool m_mouseInView = false;
    VOTrackingAreas m_trackingAreas;
    class QLabel* m_probeSwatch = nullptr;
    std::vector<class JXSlider*> m_probeSliders;
    class QPushButton* m_probeRemoveButton = nullptr;
    QPointer<QObject> m_probePanelDocument;
    TrackingState m_state = TrackingState::None;
    bool m_dragging = false;
    bool m_pressed = false;
    QPointF m_mouseDown;
    QPointF m_imageCenterDown;
    std::shared_ptr<class VOSmartPoint> m_pickedPoint;
    QPointF m_downProbePosition;
    QPoint m_downProbeViewOrigin;
    qint64 m_downCropHandleIndex = -1;
    QRectF m_downCropFrame;
    double m_downCropFrameRatio = 1;
    bool m_downInCropFrame = false;
    // Held from the press that takes the crop frame or a corner to the release: the frames of one
    // drag are one undo step, which brings back the frame from before the press.
    std::optional<VOContinuousEditScope> m_cropEdit;
    QPointF m_lastZonePoint;
    quint64 m_zonePointCounter = 0;

    std::vector<vorla::KeyValueObservationToken> m_observations;
    std::vector<vorla::ObserverToken> m_notificationTokens;
    // The document whose notification centre (one of its members) holds m_notificationTokens;
    // null when none, or when the document went first and took its centre with it.
    QPointer<VODocument> m_observedDocument;

    VOMessageBoxItem* m_messageBox = nullptr;
    QStringList m_pendingMessages;
    double m_messageDuration = 0;
    std::shared_ptr<vorla::DelayedCall> m_heartbeat;
};
