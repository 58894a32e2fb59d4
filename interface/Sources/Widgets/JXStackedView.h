#pragma once
// A vertical stack of collapsible, labelled views. The stack sets its own height to what its
// items need and follows its parent's width.

#include "JXStackedItem.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class JXStackedView : public QWidget {
    Q_OBJECT
public:
    explicit JXStackedView(QWidget* parent = nullptr);
    ~JXStackedView() override;

    // Appends one item and lays out.
    void addView(QWidget* view, const QString& label);
    // Appends one item per view (label i for view i) and lays out once. Raises a range exception
    // when there are fewer labels than views.
    void addViews(const QList<QWidget*>& views, const QStringList& labels);
    int viewCount() const { return static_cast<int>(_items.size()); }
    // Index out of range raises a range exception.
    void toggleViewAtIndex(int index);
    bool isCollapsedAtIndex(int index) const;
    JXStackedItem* itemAtIndex(int index) const;

    // Stacks the items from the top and sets the stack's own height.
    void updateLayout();
    // Gives every label and content view the stack's width.
    void resizeStackedViews();
    // Follows the superview's width (called when the parent is resized).
    void resizeWithOldSuperviewSize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void addViewNoUpdate(QWidget* view, const QString& label);
    void watchParent();

    std::vector<std::unique_ptr<JXStackedItem>> _items;
    QWidget* _watchedParent = nullptr;
    bool _resizing = false;
};
