/*
 * Makes the scroll area the batch window's drop target: local files dropped on it go to the
 * manager as new jobs. An overlay child kept over the viewport shows a blue border while a drag of
 * local files hovers and a centred hint while the list is empty. The hint follows the manager's
 * jobsChanged and importingChanged signals, and the overlay's geometry follows the viewport on
 * each resize and each border or hint change.
 */
#include "VOBatchScrollView.h"

#include "VOBatchManager.h"
#include "VODocumentStrings.h"

#include "JXDebug.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

VOBatchScrollView::VOBatchScrollView(QWidget* parent) : QScrollArea(parent) {
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Lets the collection widget fill the viewport's width.
    setWidgetResizable(true);
    // The border lies over the collection, which covers the viewport.
    m_border = new BorderOverlay(this);
    // The overlay lets the mouse through to the collection under it.
    m_border->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VOBatchScrollView::setBatchManager(VOBatchManager* manager) {
    // Switching managers drops every connection from the old one.
    if (m_manager) disconnect(m_manager, nullptr, this, nullptr);
    m_manager = manager;
    if (manager) {
        connect(manager, &VOBatchManager::jobsChanged, this, &VOBatchScrollView::showEmptyHint);
        connect(manager, &VOBatchManager::importingChanged, this, &VOBatchScrollView::showEmptyHint);
    }
    showEmptyHint();
}

QString VOBatchScrollView::emptyHint() const {
    return m_border->hint;
}

void VOBatchScrollView::showEmptyHint() {
    // Not while dropped photographs are being read into jobs.
    const bool empty = m_manager && m_manager->jobs().empty() && !m_manager->importing();
    m_border->hint = empty ? VODocumentStrings::localized(QStringLiteral("batch_empty_hint")) : QString();
    // The overlay is placed over the viewport and raised each time, so it stays above the
    // collection.
    m_border->setGeometry(viewport()->geometry());
    m_border->raise();
    m_border->update();
}

namespace {
QString urlsText(const QList<QUrl>& urls) {
    QStringList texts;
    for (const QUrl& url : urls) texts << url.toDisplayString();
    return texts.join(QStringLiteral(", "));
}
} // namespace

// Only local file URLs with a non-empty path count; null data or data without URLs gives an empty
// list.
QList<QUrl> VOBatchScrollView::localFileURLs(const QMimeData* data) {
    QList<QUrl> urls;
    if (!data || !data->hasUrls()) return urls;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) urls << url;
    return urls;
}

void VOBatchScrollView::setBorderWidth(double width) {
    // An equal width returns early, so borderWidthChanged fires only on a change.
    if (width == m_borderWidth) return;
    m_borderWidth = width;
    m_border->width = width;
    m_border->setGeometry(viewport()->geometry());
    m_border->raise();
    m_border->update();
    emit borderWidthChanged();
}

void VOBatchScrollView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag carrying no local file is refused; any URLs it carries are logged.
    if (localFileURLs(event->mimeData()).isEmpty()) {
        if (event->mimeData() && event->mimeData()->hasUrls())
            JXLogWarning("drag of {} refused: not local files", urlsText(event->mimeData()->urls()));
        event->ignore();
        return;
    }
    // A 5-pixel border shows while an acceptable drag hovers; dragLeaveEvent and dropEvent set it
    // back to 0.
    setBorderWidth(5);
    // Reports a link action to the drag source, not a copy or a move.
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void VOBatchScrollView::dragMoveEvent(QDragMoveEvent* event) {
    // Each move checks the data again and accepts or refuses on its own.
    if (localFileURLs(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void VOBatchScrollView::dragLeaveEvent(QDragLeaveEvent* event) {
    setBorderWidth(0);
    event->accept();
}

void VOBatchScrollView::dropEvent(QDropEvent* event) {
    setBorderWidth(0);
    const QMimeData* data = event->mimeData();
    const QList<QUrl> urls = localFileURLs(data);
    QStringList names;
    for (const QUrl& url : urls) names << url.toLocalFile();
    JXLogVerbose("dropped:{}", names.join(QStringLiteral(", ")));
    // Each URL that is not a local file is logged on its own line; the local ones still go in.
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (!urls.contains(url)) JXLogWarning("drop of {} refused: not a local file", url.toDisplayString());
    // No local files, or no manager, refuses the whole drop.
    if (urls.isEmpty() || !m_manager) {
        JXLogWarning("drop refused: no local files or folders");
        event->ignore();
        return;
    }
    m_manager->addJobsFromURLs(urls);
    event->setDropAction(Qt::LinkAction);
    event->accept();
}

void VOBatchScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    m_border->setGeometry(viewport()->geometry());
    m_border->raise();
}

void VOBatchScrollView::BorderOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!hint.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRectF(rect()).adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap, hint);
    }
    // With width 0 only the hint is drawn.
    if (width <= 0) return;
    painter.setPen(QPen(QColor(90, 150, 230), width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // An inset of half the pen width keeps the whole stroke inside the overlay: a 5-pixel pen is
    // inset 2.5 on each side.
    const double inset = width / 2;
    painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}
