#pragma once
// The label row of a stacked item: a disclosure triangle (pointing right when collapsed, down when
// expanded) and the label in the bold small system font; a click on the triangle toggles the item.

#include <QFont>
#include <QRectF>
#include <QWidget>

class JXStackedItem;

class JXStackedLabelView : public QWidget {
    Q_OBJECT
public:
    // Frame (0, 0, 100, 100). There is no constructor without a label and an item.
    JXStackedLabelView(const QString& label, JXStackedItem* item, QWidget* parent = nullptr);

    QString label() const { return _label; }
    JXStackedItem* item() const { return _item; }

    // The geometry of the label text and of the triangle in the view's bounds.
    QRectF frameForLabel() const;
    QRectF frameForTriangle() const;

    // The font shared by every label view and its default line height.
    static const QFont& labelFont();
    static qreal labelLineHeight();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString _label;
    JXStackedItem* _item;
};
