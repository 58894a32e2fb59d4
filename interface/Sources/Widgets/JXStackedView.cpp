/*
 * Owns the stacked items and lays them out from the top. Each item takes its label row, then its
 * content at the content's own height while expanded, then 4 of spacing, and the stack resizes
 * itself to the total. Collapsed content views are hidden and taken out of the stack, so they live
 * without a parent until the item expands or the stack is destroyed. An event filter on the
 * current parent keeps the stack as wide as its parent.
 */
#include "JXStackedView.h"

#include "JXStackedLabelView.h"

#include "platform/core/Exception.h"

#include <QEvent>

JXStackedView::JXStackedView(QWidget* parent) : QWidget(parent) {
    watchParent();
}

JXStackedView::~JXStackedView() {
    if (_watchedParent) _watchedParent->removeEventFilter(this);
    // Collapsed items' content views were taken out of the stack; they go with it.
    for (const auto& item : _items)
        if (QWidget* content = item->contentView(); content && !content->parentWidget()) delete content;
}

void JXStackedView::addViewNoUpdate(QWidget* view, const QString& label) {
    _items.push_back(std::make_unique<JXStackedItem>(this, view, label));
    // Every item but the first draws a separator.
    _items.back()->setDrawsSeparator(_items.size() > 1);
}

void JXStackedView::addView(QWidget* view, const QString& label) {
    addViewNoUpdate(view, label);
    updateLayout();
}

void JXStackedView::addViews(const QList<QWidget*>& views, const QStringList& labels) {
    if (labels.size() < views.size())
        throw vorla::Exception(vorla::RangeException, QStringLiteral("labels.count < views.count"));
    for (qsizetype i = 0; i < views.size(); ++i)
        addViewNoUpdate(views[i], labels[i]);
    updateLayout();
}

JXStackedItem* JXStackedView::itemAtIndex(int index) const {
    if (index < 0 || index >= viewCount())
        throw vorla::Exception(vorla::RangeException, QStringLiteral("index %1 out of range").arg(index));
    return _items[static_cast<size_t>(index)].get();
}

void JXStackedView::toggleViewAtIndex(int index) {
    itemAtIndex(index)->toggleCollapsed();
}

bool JXStackedView::isCollapsedAtIndex(int index) const {
    return itemAtIndex(index)->isCollapsed();
}

void JXStackedView::updateLayout() {
    // Example: two expanded items with 20-high rows and 100-high contents stack to
    // 20+100+4+20+100+4 = 248.
    const int Ws = width();
    int y = 0;
    for (const auto& item : _items) {
        JXStackedLabelView* label = item->labelView();
        if (label) {
            const int labelHeight = static_cast<int>(label->frameForLabel().height());
            label->setGeometry(0, y, Ws, labelHeight);
            y += labelHeight;
            if (label->parentWidget() != this) label->setParent(this);
            label->show();
        }
        QWidget* content = item->contentView();
        if (content) {
            if (item->isCollapsed()) {
                if (content->parentWidget() == this) {
                    content->hide();
                    // Clearing the parent takes the view out of the stack without deleting it; the
                    // destructor deletes views left in this state.
                    content->setParent(nullptr);
                }
            } else {
                // The content keeps its own x and height; the stack sets only its top and its
                // width.
                content->setGeometry(content->x(), y, Ws, content->height());
                if (content->parentWidget() != this) content->setParent(this);
                content->show();
                y += content->height();
            }
        }
        y += 4;
    }
    // The stack's height becomes the running total, including the spacing after the last item.
    resize(width(), y);
    update();
}

void JXStackedView::resizeStackedViews() {
    for (const auto& item : _items) {
        for (QWidget* view : {static_cast<QWidget*>(item->labelView()), item->contentView()}) {
            if (!view) continue;
            view->setGeometry(view->x(), view->y(), width(), view->height());
            view->update();
        }
    }
}

void JXStackedView::resizeWithOldSuperviewSize() {
    // The flag stops this method from running again while its own resize is still in progress.
    if (!parentWidget() || _resizing) return;
    _resizing = true;
    resize(parentWidget()->width(), height());
    resizeStackedViews();
    _resizing = false;
}

void JXStackedView::watchParent() {
    // Called at construction and on each parent change, so the filter moves from the old parent to
    // the new one and is never installed twice.
    if (_watchedParent == parentWidget()) return;
    if (_watchedParent) _watchedParent->removeEventFilter(this);
    _watchedParent = parentWidget();
    if (_watchedParent) _watchedParent->installEventFilter(this);
}

bool JXStackedView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _watchedParent && event->type() == QEvent::Resize) resizeWithOldSuperviewSize();
    return QWidget::eventFilter(watched, event);
}

bool JXStackedView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) watchParent();
    return QWidget::event(event);
}
