#pragma once
// The inspector's grid of built-in preset thumbnails (VOPresetCollectionItem cells, laid out by the
// grid's QGridLayout), reached with the keyboard as one stop of the Tab chain. While the grid has
// the keyboard focus one of its presets is current and its thumbnail shows a focus ring; the arrow
// keys move the current preset (left and right through the presets in order, up and down by a
// row), Home and End go to the first and the last, and Space or Return picks the current preset
// as a click on its thumbnail does (the thumbnail is marked, and the preset is one undo step). The
// current preset is the one last clicked, else the first, and a scroll area around the grid keeps
// it in view.

#include <QList>
#include <QWidget>

class VOPresetCollectionItem;

class VOPresetGrid : public QWidget {
    Q_OBJECT
public:
    explicit VOPresetGrid(QWidget* parent = nullptr);
    ~VOPresetGrid() override;

    // The cells in the order of the layout (row by row); the number of columns of a row.
    QList<VOPresetCollectionItem*> items() const;
    int columnCount() const;

    // The current cell's index in items(); -1 while there is none (no cells, or the grid has
    // never had the focus nor a click).
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int index);
    VOPresetCollectionItem* currentItem() const;

    // The cells were replaced: the current index keeps its place among the new ones, and a click
    // on a new thumbnail makes its cell current.
    void itemsChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The focus ring on the current cell only, and only while the grid has the focus.
    void showCurrent();

    int m_current = -1;
};
