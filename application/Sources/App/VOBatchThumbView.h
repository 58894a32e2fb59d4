#pragma once
// One stamp of a batch job: a small picture of one photograph. The stamp's menu button is the
// sibling widget whose tag is the stamp's tag plus 100; it shows only while the pointer is over the
// stamp (in the active window) and hides with the stamp. The button may lie over the stamp: moving
// onto it keeps it shown, since the pointer is still within the stamp's bounds.
//
// Tags are the widgets' "tag" property (see viewWithTag).
//
// Threads: the main thread.

#include <QImage>
#include <QVariantMap>
#include <QWidget>

class VOBatchThumbView : public QWidget {
    Q_OBJECT
public:
    // A stamp's menu button carries the stamp's tag plus this offset (the collection item tags it).
    static constexpr int menuButtonTagOffset = 100;

    explicit VOBatchThumbView(QWidget* parent = nullptr);

    int tag() const;
    void setTag(int tag);
    QImage image() const { return m_image; }
    void setImage(const QImage& image);

    // The menu button beside the stamp (tag + 100 among the stamp's siblings); null when none.
    QWidget* menuButton() const;
    // The child of parent with that tag; null when none.
    static QWidget* viewWithTag(const QWidget* parent, int tag);

    // The tracking of the stamp's bounds: {"type": "main"}, made again whenever the stamp moves,
    // resizes or shows; the menu button then follows where the pointer is.
    QVariantMap trackingUserInfo() const { return m_trackingUserInfo; }
    void updateTrackingAreas();
    // Whether the pointer is within the stamp's bounds now.
    bool pointerInside() const;

    void setVisible(bool visible) override;
    QSize sizeHint() const override { return QSize(68, 68); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showMenuButton(bool show);
    void watchMenuButton();

    QImage m_image;
    QVariantMap m_trackingUserInfo;
    QWidget* m_watchedButton = nullptr;
};
