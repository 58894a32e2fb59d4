#pragma once
// A view that lays its subviews out in columns of panes. Columns and panes have fixed sizes
// (points) or proportional ones (relative weights that share what the fixed sizes and the spaces
// leave). A border of the interpane space runs around the content and between columns and panes;
// panes run from the top. Hidden columns and panes take part in nothing and their views are
// removed from the layout view.

#include "JXImageBackground.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

// Keys of the column and pane dictionaries answered by JXLayoutView::columns().
inline const QString JXColumnWidthKey = QStringLiteral("JXColumnWidthKey");
inline const QString JXColumnWidthIsPercentKey = QStringLiteral("JXColumnWidthIsPercentKey");
inline const QString JXColumnVisibleKey = QStringLiteral("JXColumnVisibleKey");
inline const QString JXColumnPanesKey = QStringLiteral("JXColumnPanesKey");
inline const QString JXColumnActualOffsetKey = QStringLiteral("JXColumnActualOffsetKey");
inline const QString JXColumnActualWidthKey = QStringLiteral("JXColumnActualWidthKey");
inline const QString JXPaneViewKey = QStringLiteral("JXPaneViewKey");
inline const QString JXPaneHeightKey = QStringLiteral("JXPaneHeightKey");
inline const QString JXPaneHeightIsPercentKey = QStringLiteral("JXPaneHeightIsPercentKey");
inline const QString JXPaneVisibleKey = QStringLiteral("JXPaneVisibleKey");
inline const QString JXPaneActualOffsetKey = QStringLiteral("JXPaneActualOffsetKey");
inline const QString JXPaneActualHeightKey = QStringLiteral("JXPaneActualHeightKey");

class JXLayoutView : public QWidget {
    Q_OBJECT
public:
    explicit JXLayoutView(QWidget* parent = nullptr);
    // Pane views that are hidden (and so have no parent) are deleted with the layout view.
    ~JXLayoutView() override;

    void setInterpaneSpace(int space) { _interpaneSpace = space; } // no layout
    int interpaneSpace() const { return _interpaneSpace; }

    // Appends a visible column without panes and lays out.
    void addColumnWithWidth(float width, bool percent);
    // Appends a visible pane (view may be null) to the column; no layout. Raises a range
    // exception for a column out of range.
    void addPane(QWidget* view, float height, bool percent, int column);
    void finishedAddingPanes() { updateSubviewSizes(); }

    void setImageBackground(std::shared_ptr<JXImageBackground> background) { _bkg = std::move(background); }

    // pane -1 means the column itself. Setting lays out and requests a redraw.
    void setVisible(bool visible, int column, int pane = -1);
    bool isVisibleColumn(int column, int pane = -1) const;
    void toggleVisibleColumn(int column, int pane = -1);

    // The layout pass.
    void updateSubviewSizes();

    // The columns as dictionaries keyed by the constants above ("JXPaneViewKey" holds a QObject*;
    // actual values are absent until laid out while visible).
    QVariantList columns() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Pane {
        QPointer<QWidget> view;
        bool hasView = false;
        float height = 0;
        bool percent = false;
        bool visible = true;
        std::optional<float> actualOffset, actualHeight;
    };
    struct Column {
        float width = 0;
        bool percent = false;
        bool visible = true;
        std::vector<Pane> panes;
        std::optional<float> actualOffset, actualWidth;
    };
    Column& columnAt(int column);
    const Column& columnAt(int column) const;

    std::vector<Column> _columns;
    int _interpaneSpace = 0;
    std::shared_ptr<JXImageBackground> _bkg;
};
