#pragma once
// The thumbnail of one built-in preset in the inspector's preset collection. A click marks the
// thumbnail and picks its preset through its click target; every click first clears the mark of
// all the thumbnails of the same window (through "presetClicked" on the process-wide centre, whose
// object is the window), so at most one thumbnail of a window stays marked. The border widens while
// the pointer is over the thumbnail (in the active window) or while it is marked.

#include "platform/core/NotificationCenter.h"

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

    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    bool mouseInside() const { return m_mouseInside; }
    bool clicked() const { return m_clicked; }

    // Receives pickPreset() on a click (not owned).
    VOPresetCollectionItem* clickTarget() const;
    void setClickTarget(VOPresetCollectionItem* target);

    // The border width the thumbnail draws with: 3 when hovered or marked, else 2.
    double borderWidth() const { return m_mouseInside || m_clicked ? 3.0 : 2.0; }

    // The square of the image that is drawn: the largest centred square, inset by 2 on every side.
    static QRectF sourceSquare(const QSize& imageSize);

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

    QImage m_image;
    bool m_mouseInside = false;
    bool m_clicked = false;
    QPointer<VOPresetCollectionItem> m_clickTarget;
    vorla::ObserverToken m_clickObserver = 0;
};
