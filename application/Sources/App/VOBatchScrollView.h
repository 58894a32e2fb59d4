#pragma once
// The drop target around the batch window's collection. A drag of local files or folders draws a
// border of 5 points while it is over the view (0 once it leaves or drops) and asks for a link;
// a drop hands the files and folders to the batch manager, which collects the photographs in them.
// Drags without local files (text, remote addresses) are refused with a log line; in a drop of
// both kinds, the remote addresses are left out.
//
// Threads: the main thread.

#include "VOBatchManager.h"

#include <QPointer>
#include <QScrollArea>
#include <QUrl>

class QMimeData;

class VOBatchScrollView : public QScrollArea {
    Q_OBJECT
    Q_PROPERTY(double borderWidth READ borderWidth NOTIFY borderWidthChanged)
public:
    explicit VOBatchScrollView(QWidget* parent = nullptr);

    VOBatchManager* batchManager() const { return m_manager; }
    // The manager whose jobs the view shows; while it has none, the view says what to do.
    void setBatchManager(VOBatchManager* manager);
    // The hint shown while there is no job; empty once there is one.
    QString emptyHint() const;

    double borderWidth() const { return m_borderWidth; }
    // The local files and folders a drag carries, in order; remote addresses are left out.
    static QList<QUrl> localFileURLs(const QMimeData* data);

signals:
    void borderWidthChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct BorderOverlay : QWidget {
        using QWidget::QWidget;
        double width = 0;
        QString hint;
        void paintEvent(QPaintEvent* event) override;
    };
    void showEmptyHint();
    void setBorderWidth(double width);

    BorderOverlay* m_border = nullptr;
    QPointer<VOBatchManager> m_manager;
    double m_borderWidth = 0;
};
