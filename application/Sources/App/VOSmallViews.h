#pragma once
// Small pieces of the document window's interface: the dark background of HUD panels, the
// engraved one-line separator, and the value transformer that shows localised texts.
#include "JXLocalizeStringTransformer.h"

#include <QWidget>

// A rectangle with corners of radius 10, inset by 1.5: black at 0.65, stroked white at 0.8.
class VOHUDBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit VOHUDBackgroundView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A light row (white at 0.2) over a dark row (black at 0.2) across the middle. Rows are counted
// y up from the bottom of the view: the light row at y = round(height / 2), the dark one at y + 1.
class VOHudSeparator : public QWidget {
    Q_OBJECT
public:
    explicit VOHudSeparator(QWidget* parent = nullptr);
    // The light row, y up (halves away from zero).
    static int lightRow(double height) { return int(std::lround(height * 0.5)); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The interface files' localised texts: a key becomes its text from the "translate" table.
class VOLocalizeStringTransformer : public JXLocalizeStringTransformer {
public:
    // Registers a shared instance under "VOLocalizeStringTransformer".
    static void registerByName();
};
