#pragma once
// A view that fills itself with its background colour (white after creation).

#include <QColor>
#include <QWidget>

class FEVibrantView : public QWidget {
    Q_OBJECT
public:
    explicit FEVibrantView(QWidget* parent = nullptr);
    QColor backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(const QColor& color); // on change: stores and redraws

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _backgroundColor = Qt::white;
};
