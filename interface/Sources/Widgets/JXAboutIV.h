#pragma once
// The about panel's image view: a click ends the panel's modal loop.

#include <QLabel>

class JXAboutIV : public QLabel {
    Q_OBJECT
public:
    explicit JXAboutIV(QWidget* parent = nullptr) : QLabel(parent) {}

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
