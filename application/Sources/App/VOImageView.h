#pragma once
// The picture of the editor: one engine image of the current editing mode at any zoom and pan.
//
// The view holds a preview-size image (drawn at once, in sharp preview-pixel blocks unless the
// image is tagged "focusedImage") and an optional full-resolution image, drawn 0.8 s after the last
// change when the user default "fullResolutionPreviewing" is on. Every image is in full-size image
// coordinates (origin lower left, y up): a preview is already scaled up to the full-size extent.
//
// Drawing: the engine renders only the visible part of the image (getSourceRect/targetRect) at
// device-pixel size into a QImage (premultiplied 8-bit, sRGB) on the main thread's engine context,
// and QPainter draws it as the view's background. The view keeps what it rendered: the preview in
// blocks at one pixel per block (a pan or zoom of the same preview renders nothing), and the last
// picture rendered over the visible part (drawn again while nothing that shapes it changes).
// Two parent items follow the picture on screen: imageLayer (image coordinates, y up: its children
// follow zoom and pan) and viewSpaceImageLayer (view points over the picture's rectangle). The view lets every mouse event through to the
// editor under it.
//
// Geometry is kept in y-up view points (origin at the lower left of the view) as pure functions;
// the conversion to Qt's y-down coordinates happens once, when items are placed and pixels drawn.
//
// Delays (the full-resolution pass, flashing) read vorla::Clock::current(). Main thread only.
#include "VOImageViewServices.h"

#include "platform/core/Clock.h"
#include "platform/image/CIFilter.h"
#include "platform/image/CIImage.h"

#include <QGraphicsObject>
#include <QGraphicsView>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <memory>

namespace vorla {
class CIContext;
}

// A container item: no drawing of its own, its bounds are what its owner sets.
class VOLayerItem : public QGraphicsObject {
    Q_OBJECT
public:
    explicit VOLayerItem(QGraphicsItem* parent = nullptr) : QGraphicsObject(parent) {}
    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
    QRectF bounds() const { return m_bounds; }
    void setBounds(const QRectF& bounds);

private:
    QRectF m_bounds;
};

class VOImageView : public QGraphicsView, public VOImageViewServices {
    Q_OBJECT
    Q_PROPERTY(QPointF imageCenter READ imageCenter WRITE setImageCenter NOTIFY imageCenterChanged)
    Q_PROPERTY(double imageScale READ imageScale WRITE setImageScale NOTIFY imageScaleChanged)
    Q_PROPERTY(int displayMode READ displayMode WRITE setDisplayMode NOTIFY displayModeChanged)

public:
    // The delay of the full-resolution pass after the last change.
    static constexpr std::chrono::milliseconds HiresDelay{800};
    // The extent the containers take without an image.
    static QRectF defaultExtent() { return QRectF(0, 0, 640, 480); }

    explicit VOImageView(QWidget* parent = nullptr);
    ~VOImageView() override;

    // ---- Images ----
    // A preview equal to the current one (the same image) changes nothing, not even the
    // full-resolution image; otherwise both are stored and the view redraws in the preview phase.
    void setImage(const vorla::CIImage& image, const vorla::CIImage& hiresImage);
    // The same image: nothing; otherwise stores it and clears the full-resolution image.
    void setImage(const vorla::CIImage& image);
    vorla::CIImage image() const { return m_image; }
    vorla::CIImage hiresImage() const { return m_hiresImage; }
    // Drawn instead of the current image while set (no tint, no flashing of the overlay rule).
    void setTemporaryImage(const vorla::CIImage& image);
    vorla::CIImage temporaryImage() const { return m_temporaryImage; }
    // A mask tinted onto the picture: magenta where white, grey elsewhere.
    void setOverlayImage(const vorla::CIImage& image);
    vorla::CIImage overlayImage() const { return m_overlayImage; }
    // Preview width over full-size width: a preview pixel covers ceil(1 / loresScale) image pixels.
    double loresScale() const { return m_loresScale; }
    void setLoresScale(double scale);

    // A new handle on the image (the cached image others share is left alone) that carries the
    // "focusedImage" flag: a preview drawn without pixel blocks.
    static vorla::CIImage imageTaggedFocused(const vorla::CIImage& image);
    // The engine context of the main thread: made once, shared by every view that draws pictures.
    static vorla::CIContext* mainThreadContext();
    static bool isFocusedImage(const vorla::CIImage& image);
    // The card shown for a photograph whose file could not be read (the strip's red "unreadable"
    // card, drawn at the frame's proportions) over the frame, in full-size image coordinates;
    // the null image for an empty or infinite frame. The same frame answers the same image.
    static vorla::CIImage unreadablePicture(const vorla::Rect& frame);

    // ---- VOImageViewServices ----
    void setDisplayMode(int mode) override;
    int displayMode() const override { return m_displayMode; }
    // The source image's preview at full size (the unreadable card for a photograph without
    // pixels); null clears.
    void setTemporaryImage(std::shared_ptr<VOImage> image) override;

    // ---- Centre and scale (observable) ----
    QPointF imageCenter() const { return m_imageCenter; }
    double imageScale() const { return m_imageScale; }
    // Constrained first; non-finite points are refused.
    void setImageCenter(const QPointF& center);
    // Non-finite or non-positive scales are refused; another scale re-constrains the centre.
    void setImageScale(double scale);
    QPointF constrainedPoint(const QPointF& point) const;

    // ---- Redisplay and the full-resolution phase ----
    // Back to the preview phase; the full-resolution pass is scheduled again.
    void requestRedisplay();
    // Enters the full-resolution phase and redraws (what the delayed pass calls).
    void enterHiresPhase();
    bool isHiresPhase() const { return m_hiresPhase; }
    bool isHiresPassPending() const;

    // ---- Flashing ----
    void flashWithFilter(std::shared_ptr<vorla::CIFilter> filter, double duration, bool repeats);
    void flashToggle();
    void stopFlashing();
    bool flashIn() const { return m_flashIn; }
    bool isFlashing() const { return m_flashTimerRunning; }
    std::shared_ptr<vorla::CIFilter> flashFilter() const { return m_flashFilter; }

    // ---- Containers ----
    VOLayerItem* imageLayer();
    VOLayerItem* viewSpaceImageLayer();
    // The visible part: in image pixels (source) and in y-up device pixels of the view (target).
    void getSourceRect(QRectF* sourceRect, QRectF* targetRect) const;
    // The picture's rectangle on screen in y-up view points (whole points).
    QRectF viewSpaceFrame() const;
    // The backing scale the view draws at (its window's device pixel ratio).
    double backingScaleFactor() const;

    // ---- Pure geometry (y-up view points) ----
    static QPointF constrainedPoint(const QPointF& point, double scale, const QRectF& extent, const QSizeF& viewSize,
                                    bool hasImage);
    // The picture's rectangle on screen: centred at view centre - centre x scale, edges rounded.
    static QRectF viewSpaceFrameFor(const QRectF& extent, const QSizeF& viewSize, const QPointF& center,
                                    double scale);
    // Source rectangle in image pixels and target in y-up device pixels; both empty when nothing
    // of the picture is visible.
    static void sourceAndTargetRects(const QRectF& extent, const QRectF& frame, const QSizeF& viewSize,
                                     double backingScale, QRectF* sourceRect, QRectF* targetRect);

    // ---- What was drawn (announced by pictureDrawn, for tests and benchmarks) ----
    struct Draw {
        bool hires = false;      // the full-resolution image was used
        int pixellateScale = 0;  // 0: no pixel blocks
        bool tinted = false;     // the overlay tint was applied
        bool flashed = false;    // the flash filter was applied
        bool temporary = false;  // the temporary image was drawn
        bool rendered = false;   // the engine rendered for this draw (false: kept pixels redrawn)
        QRectF sourceRect;
        QRectF targetRect;
    };

signals:
    void imageCenterChanged(const QPointF& center);
    void imageScaleChanged(double scale);
    void displayModeChanged(int mode);
    // A draw put a picture on screen; `draw` says how it was made. The view keeps no record of
    // its draws: whoever wants one connects here.
    void pictureDrawn(const VOImageView::Draw& draw);

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void redisplay();
    void prepareLayers();
    void updateLayerPosition();
    QRectF currentExtent() const;
    // The picture of the current state, before nearest-neighbour sampling.
    vorla::CIImage pictureToDraw(Draw& draw, bool pixellateInGraph) const;
    // The picture seen through the transform, sampled nearest-neighbour at the output's pixels.
    static vorla::CIImage sampledNearestThrough(const vorla::CIImage& picture, const vorla::AffineTransform& transform);
    // Renders (or reuses) the preview at one pixel per block; false when it cannot. Sets
    // *rendered when the engine rendered.
    bool previewBlocks(const vorla::CIImage& picture, int blocks, bool* rendered);
    void scheduleFlash();
    void screenDidChange();

    vorla::CIImage m_image;
    vorla::CIImage m_hiresImage;
    vorla::CIImage m_temporaryImage;
    vorla::CIImage m_overlayImage;
    QPointF m_imageCenter;
    double m_imageScale = 1.0;
    double m_loresScale = 1.0;
    int m_displayMode = 0;
    bool m_hiresPhase = false;
    std::shared_ptr<vorla::DelayedCall> m_hiresCall;

    std::shared_ptr<vorla::CIFilter> m_flashFilter;
    std::shared_ptr<vorla::DelayedCall> m_flashCall;
    double m_flashInterval = 0;
    bool m_flashTimerRunning = false;
    bool m_flashIn = false;

    VOLayerItem* m_imageLayer = nullptr;
    VOLayerItem* m_viewSpaceImageLayer = nullptr;
    bool m_layersPrepared = false;
    QPointer<QWindow> m_watchedWindow;
    struct BlocksKey {
        quint64 image = 0, temporary = 0, overlay = 0;
        const void* flash = nullptr;
        int blocks = 0;
        bool operator==(const BlocksKey&) const = default;
    };
    struct {
        BlocksKey key;
        QImage pixels;
    } m_blocks;
    // The last picture rendered over the visible part (the full-resolution image, a focused
    // preview): drawn again while nothing that shapes it changes.
    struct RenderedKey {
        quint64 image = 0, temporary = 0, overlay = 0;
        const void* flash = nullptr;
        bool hires = false;
        int pixellateScale = 0;
        QRectF sourceRect;
        QSize size;
        bool operator==(const RenderedKey&) const = default;
    };
    struct {
        RenderedKey key;
        QImage pixels;
    } m_rendered;
    RenderedKey renderedKey(const Draw& draw, int width, int height) const;
    // The visible part rendered at the target's device pixels; null when it cannot be.
    QImage renderVisible(const vorla::CIImage& picture, Draw& draw, int width, int height);
};
