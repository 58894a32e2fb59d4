#pragma once
// A two-line separator for dark panels: a faint light line over a darker one, across the middle
// of the view.

#include <QWidget>

class JXHudSeparator : public QWidget {
    Q_OBJECT
public:
    explicit JXHudSeparator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(100, 2); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
