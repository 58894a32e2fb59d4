#pragma once
// One entry of a JXStackedView: a label view with a disclosure triangle and a content view shown
// while the item is expanded.

#include <QPointer>
#include <QString>
#include <QWidget>

class JXStackedView;
class JXStackedLabelView;

class JXStackedItem {
public:
    // Keeps the stack and the content view and makes the item's label view (a child of the stack).
    JXStackedItem(JXStackedView* stackedView, QWidget* contentView, const QString& label);
    ~JXStackedItem();
    JXStackedItem(const JXStackedItem&) = delete;
    JXStackedItem& operator=(const JXStackedItem&) = delete;

    // Stores the state, then asks the stack to lay out again.
    void setCollapsed(bool collapsed);
    void toggleCollapsed() { setCollapsed(!_collapsed); }
    bool isCollapsed() const { return _collapsed; }
    void setDrawsSeparator(bool draws) { _drawsSeparator = draws; }
    bool drawsSeparator() const { return _drawsSeparator; }
    QWidget* contentView() const { return _contentView; }
    JXStackedLabelView* labelView() const { return _labelView; }
    JXStackedView* stackedView() const { return _stackedView; }

private:
    JXStackedView* _stackedView;
    QPointer<QWidget> _contentView;
    QPointer<JXStackedLabelView> _labelView;
    bool _collapsed = false;
    bool _drawsSeparator = false;
};
