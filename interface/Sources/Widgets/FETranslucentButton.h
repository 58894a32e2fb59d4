#pragma once
// A flat button that shows a translucent rounded overlay while the pointer is over it, with a
// highlight colour while it is also pressed. Title and image are placed by offsets and padding.

#include <QAbstractButton>
#include <QColor>
#include <QSizeF>

class FETranslucentButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool mouseOver READ isMouseOver WRITE setMouseOver)
public:
    explicit FETranslucentButton(QWidget* parent = nullptr);

    QSizeF contentPadding() const { return _contentPadding; }
    void setContentPadding(QSizeF size);
    QSizeF titleOffset() const { return _titleOffset; }
    void setTitleOffset(QSizeF size);
    QSizeF imageOffset() const { return _imageOffset; }
    void setImageOffset(QSizeF size);
    QColor titleColor() const { return _titleColor; }
    void setTitleColor(const QColor& color);
    QColor titleShadowColor() const { return _titleShadowColor; } // invalid: no shadow
    void setTitleShadowColor(const QColor& color);
    QSizeF titleShadowOffset() const { return _titleShadowOffset; }
    void setTitleShadowOffset(QSizeF size);
    QColor overlayColor() const { return _overlayColor; }
    void setOverlayColor(const QColor& color);
    QColor overlayHighlightColor() const { return _overlayHighlightColor; }
    void setOverlayHighlightColor(const QColor& color);
    QColor overlayBorderColor() const { return _overlayBorderColor; } // invalid: no border
    void setOverlayBorderColor(const QColor& color);
    QColor overlayBorderHighlightColor() const { return _overlayBorderHighlightColor; }
    void setOverlayBorderHighlightColor(const QColor& color);
    double overlayRoundedRadius() const { return _overlayRoundedRadius; }
    void setOverlayRoundedRadius(double radius);
    bool isMouseOver() const { return _mouseOver; }
    void setMouseOver(bool over); // redraws only on change

    // The title is clipped rather than wrapped: the button then has an intrinsic width.
    bool clipsTitle() const { return _clipsTitle; }
    void setClipsTitle(bool clips);
    // When set, the image is painted in the title colour (the tinted form used over vibrant
    // backgrounds). Off by default.
    bool tintsImage() const { return _tintsImage; }
    void setTintsImage(bool tints);

    // Placement in the given bounds (y down), as the cell computes it.
    QRectF imageRectForBounds(const QRectF& bounds) const;
    QRectF titleRectForBounds(const QRectF& bounds) const;
    // Intrinsic width while the title is clipped; -1 (no metric) otherwise.
    qreal intrinsicContentWidth() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setColor(QColor& member, const QColor& color);

    QSizeF _contentPadding, _titleOffset, _imageOffset, _titleShadowOffset;
    QColor _titleColor = Qt::black;
    QColor _titleShadowColor;
    QColor _overlayColor = Qt::white;
    QColor _overlayHighlightColor = QColor(170, 170, 170);
    QColor _overlayBorderColor, _overlayBorderHighlightColor;
    double _overlayRoundedRadius = 0;
    bool _mouseOver = false;
    bool _clipsTitle = false;
    bool _tintsImage = false;
};
