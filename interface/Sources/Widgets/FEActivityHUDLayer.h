#pragma once
// The drawn panel of the activity HUD: a dark rounded panel with a white title, a spinner or a
// progress bar, and an optional cancel image. Its geometry is computed in the panel's own
// coordinates with y pointing up, as the sizes are specified; paint() turns them into the
// widget's y-down space. The static functions are the geometry for injected title sizes.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class FESpinningProgressIndicatorLayer;
class QPainter;

class FEActivityHUDLayer {
public:
    FEActivityHUDLayer();
    ~FEActivityHUDLayer();

    // ---- Geometry (panel bounds (0, 0, W, H), y up) ----
    static double indicatorHeight(bool indeterminate);
    static QSizeF sizeToFit(const QSizeF& titleSize, bool indeterminate, bool showsCancelButton);
    static QRectF progressBarFrame(const QSizeF& panelSize, bool indeterminate);
    static QRectF sliderFrame(const QRectF& barFrame, double value);
    static QRectF spinnerFrame(const QSizeF& panelSize, bool indeterminate);
    static QRectF cancelImageFrame(const QSizeF& panelSize);
    static QRectF titleFrame(const QSizeF& panelSize, const QSizeF& titleSize, bool indeterminate);
    // A rectangle of y-up panel coordinates in y-down coordinates of a panel of that height.
    static QRectF flipped(const QRectF& rect, double panelHeight);

    // The title font (system font of size 15) and a title's measured size (0 x 0 when empty).
    static QFont titleFont();
    static QSizeF measureTitle(const QString& title);

    // ---- State ----
    QString title() const { return title_; }
    void setTitle(const QString& title);
    double value() const { return value_; }
    void setValue(double value); // clamped to 0..100
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate);
    bool showsCancelButton() const { return showsCancelButton_; }
    void setShowsCancelButton(bool shows);

    // The spinner while indeterminate, else nullptr.
    FESpinningProgressIndicatorLayer* activityIndicatorLayer() const { return spinner_.get(); }
    bool hasCancelButtonLayer() const { return !cancelImage_.isNull(); }
    double cancelOpacity() const { return cancelOpacity_; }
    void setCancelOpacity(double opacity);

    // Current bounds size (set by the owner's layout).
    QSizeF size() const { return size_; }
    void setSize(const QSizeF& size);

    QSizeF sizeToFit() const;
    double indicatorHeight() const { return indicatorHeight(indeterminate_); }
    QRectF progressBarFrame() const { return progressBarFrame(size_, indeterminate_); }
    QRectF sliderFrame() const { return sliderFrame(progressBarFrame(), value_); }
    QRectF activityIndicatorFrame() const;
    QRectF cancelImageFrame() const { return cancelImageFrame(size_); }

    // Draws the panel into (0, 0, W, H) of the painter (y-down).
    void paint(QPainter& painter) const;

    // Called after every visible change (the owner repaints).
    std::function<void()> needsDisplay;

private:
    void changed() const;
    void layoutSublayers();

    QString title_;
    QSizeF titleSize_{0, 0};
    double value_ = 0;
    bool indeterminate_ = false;
    bool indicatorBuilt_ = false;
    bool showsCancelButton_ = false;
    double cancelOpacity_ = 1.0;
    QImage cancelImage_;
    QSizeF size_{0, 0};
    std::unique_ptr<FESpinningProgressIndicatorLayer> spinner_;
};
