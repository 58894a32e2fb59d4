#pragma once
// The thumbnail of one built-in preset in the inspector's preset collection. A click marks the
// thumbnail and picks its preset through its click target; every click first clears the mark of
// all the thumbnails of the same window (through "presetClicked" on the process-wide centre, whose
// object is the window), so at most one thumbnail of a window stays marked. The border widens while
// the pointer is over the thumbnail (in the active window) or while it is marked.
//
// The preset grid that holds the thumbnails marks one of them current while it has the keyboard
// focus: that thumbnail draws a focus ring in the palette's highlight colour around its card.
//
// The picture is a QImage, or an engine image (the renderer's lazy thumbnail) that is rendered
// into one when the thumbnail is first drawn, at its extent's pixels, and kept while it stays the
// same image.

#include "platform/core/NotificationCenter.h"
#include "platform/image/CIImage.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class VOPresetCollectionItem;

// Name of the process-wide notification a thumbnail posts when clicked; object: its window.
extern const QString VOPresetClickedNotification;

class VOPresetThumbView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool mouseInside READ mouseInside NOTIFY displayStateChanged)
    Q_PROPERTY(bool clicked READ clicked NOTIFY displayStateChanged)
public:
    explicit VOPresetThumbView(QWidget* parent = nullptr);
    ~VOPresetThumbView() override;

    // The picture drawn: the QImage set, or the engine image rendered (null until it is drawn,
    // and when it cannot be rendered).
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // An engine image to draw, rendered when drawn; a null image clears the picture.
    void setImage(const vorla::CIImage& image);
    vorla::CIImage engineImage() const { return m_engineImage; }

    bool mouseInside() const { return m_mouseInside; }
    bool clicked() const { return m_clicked; }
    // Whether the focus ring shows (the grid's current thumbnail while the grid has the keys).
    bool showsFocusRing() const { return m_focusRing; }
    void setShowsFocusRing(bool shows);

    // What a click does: marks this thumbnail (clearing the marks of the window's others) and
    // picks its preset through the click target.
    void pick();

    // Receives pickPreset() on a click (not owned).
    VOPresetCollectionItem* clickTarget() const;
    void setClickTarget(VOPresetCollectionItem* target);

    // The border width the thumbnail draws with: 3 when hovered or marked, else 2.
    double borderWidth() const { return m_mouseInside || m_clicked ? 3.0 : 2.0; }

    // The square of the image that is drawn: the largest centred square, inset by 2 on every side.
    static QRectF sourceSquare(const QSize& imageSize);
    // The white card the picture sits on: the largest square centred in the view, inset by 4 on
    // every side, so that the square of the image is drawn undistorted whatever the cell's shape.
    static QRectF cardRect(const QSizeF& viewSize);
    // Where the picture is drawn: the card inset by the border width.
    QRectF pictureRect() const;

signals:
    void displayStateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void handleClickedNotif(const vorla::Notification& notification);
    void setMouseInside(bool inside);
    // Renders the engine image into m_image when it is not rendered yet.
    void renderEngineImage();

    QImage m_image;
    vorla::CIImage m_engineImage;
    bool m_engineImageRendered = false;
    bool m_mouseInside = false;
    bool m_clicked = false;
    bool m_focusRing = false;
    QPointer<VOPresetCollectionItem> m_clickTarget;
    vorla::ObserverToken m_clickObserver = 0;
};
