#pragma once
// A view that accepts drops through a delegate and frames itself while an accepted drag hovers
// over it. Each change of the dragging state is posted on the process-wide notification centre
// as "FEDropViewDropDraggingChangedNotification" with the view as object.
//
// The delegate is any QObject (held weakly) declaring either of the invokable methods
//     int dropViewDraggingEntered(FEDropView* view, const QMimeData* data)   // a Qt::DropActions value; 0
//     refuses bool dropViewPerformDragOperation(FEDropView* view, const QMimeData* data)

#include <QMargins>
#include <QPointer>
#include <QWidget>

class QMimeData;

inline const QString FEDropViewDropDraggingChangedNotification =
    QStringLiteral("FEDropViewDropDraggingChangedNotification");

class FEDropView : public QWidget {
    Q_OBJECT
public:
    explicit FEDropView(QWidget* parent = nullptr);

    QObject* delegate() const { return _delegate; }
    void setDelegate(QObject* delegate) { _delegate = delegate; }

    bool isDragging() const { return _dragging; }
    // On change: stores, redraws and posts the notification.
    void setDragging(bool dragging);

    // Area left free around the drag frame: top, left, bottom, right in QMargins' fields.
    QMargins contentInsets() const { return _contentInsets; }
    void setContentInsets(const QMargins& insets); // redraws when any value differs

    // The drag steps, callable without a drag in progress. draggingEntered answers the delegate's
    // operation (0 without a delegate that decides); performDragOperation the delegate's answer.
    int draggingEntered(const QMimeData* data);
    void draggingExited() { setDragging(false); }
    bool performDragOperation(const QMimeData* data);

    // The window's content insets as they fall on this view (zeros without a window).
    QMargins windowContentInsets() const;
    // The rectangle stroked while dragging: the bounds less the larger of the view's and the
    // window's insets, inset by 1 on each side.
    QRectF dragFrameRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPointer<QObject> _delegate;
    bool _dragging = false;
    QMargins _contentInsets;
    int _acceptedOperation = 0;
};
