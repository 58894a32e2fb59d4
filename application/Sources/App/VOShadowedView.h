#pragma once
// A transparent overlay that darkens chosen edges of the editor with an inner shadow. The shadow
// picture (256 x 256, black at 0.5 blurred by 8 along the sides that are on) is made on the first
// paint after a side changes and drawn stretched into the bounds with caps of 100 (corners kept,
// the middle stretched). Mouse events pass through. While a drop is offered the editor shows a
// white border of dropBorderWidth points here, above the picture.
#include <QImage>
#include <QWidget>

class VOShadowedView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool left READ left WRITE setLeft)
    Q_PROPERTY(bool right READ right WRITE setRight)
    Q_PROPERTY(bool top READ top WRITE setTop)
    Q_PROPERTY(bool bottom READ bottom WRITE setBottom)

public:
    static constexpr int PictureSize = 256;
    static constexpr int CapSize = 100;

    explicit VOShadowedView(QWidget* parent = nullptr);

    bool left() const { return m_left; }
    bool right() const { return m_right; }
    bool top() const { return m_top; }
    bool bottom() const { return m_bottom; }
    void setLeft(bool on) { setSide(m_left, on); }
    void setRight(bool on) { setSide(m_right, on); }
    void setTop(bool on) { setSide(m_top, on); }
    void setBottom(bool on) { setSide(m_bottom, on); }

    double dropBorderWidth() const { return m_dropBorderWidth; }
    void setDropBorderWidth(double width);

    // The 256 x 256 shadow picture for these sides (premultiplied ARGB).
    static QImage shadowPicture(bool left, bool right, bool top, bool bottom);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setSide(bool& side, bool on);

    bool m_left = true;
    bool m_right = true;
    bool m_top = true;
    bool m_bottom = true;
    double m_dropBorderWidth = 0;
    QImage m_shadowImage;
};
