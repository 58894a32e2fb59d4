#pragma once
// The activity HUD: a dark rounded panel with a title, a spinner or a progress bar and an
// optional cancel button, laid as an overlay over a parent view. It pops in (scale 1.5, 0.94,
// 1 while fading in, 0.3 s) and swells out while fading (0.3 s). Main thread only.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class FEActivityHUDLayer;
class FEActivityHUDWindow;
class FEAXProgressView;
class QAbstractButton;
class QPainter;
class QVariantAnimation;
class QWidget;

class FEActivityHUDController : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnimationMilliseconds = 300;

    explicit FEActivityHUDController(QWidget* parentView, QObject* parent = nullptr);
    ~FEActivityHUDController() override; // stops animations, timers and the parent observation

    QString title() const { return title_; }
    void setTitle(const QString& title);
    double progressValue() const { return progressValue_; }
    void setProgressValue(double value); // clamped to 0..100
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate);
    bool showsCancelButton() const { return showsCancelButton_; }
    void setShowsCancelButton(bool shows);
    std::function<void()> cancellationBlock() const { return cancellationBlock_; }
    void setCancellationBlock(std::function<void()> block) { cancellationBlock_ = std::move(block); }

    QWidget* parentView() const { return parentView_; }
    FEActivityHUDWindow* window() const { return window_; }
    FEActivityHUDLayer* popupLayer() const { return popupLayer_.get(); }
    qint64 appearingAnimationCounter() const { return appearingAnimationCounter_; }
    bool isDisappearing() const { return disappearing_; }
    QPointF popupOffset() const { return popupOffset_; }
    QAbstractButton* axCancelButton() const { return axCancelButton_; }
    FEAXProgressView* axProgressView() const { return axProgressView_; }

    // The HUD window is ordered in (the panel may still be animating).
    bool isShown() const;
    // The panel's frame in the HUD window's coordinates (y-down).
    QRectF popupFrame() const { return popupFrame_; }
    // The panel's presented scale and opacity.
    double presentedScale() const { return scale_; }
    double presentedOpacity() const { return opacity_; }

    void presentAnimated(bool animated);
    void presentAnimated(bool animated, QWidget* centeredInView);
    // Offset of the panel's centre from the parent view's centre, in the view's (y-down) axes.
    void presentAnimated(bool animated, const QPointF& offset);
    void dismissAnimated(bool animated);
    // The cancel button's action: runs the cancellation closure when one is set.
    void clickBtn();

    // Internal steps, public for the window and for tests.
    void setNeedslayoutPopupLayer();
    void setNeedslayoutWindow(bool display);
    void layoutAXElements();
    void removeAllAnimations();
    void mouseDown(const QPointF& point);
    void mouseUp(const QPointF& point);
    void paintPanel(QPainter& painter) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finishDismiss();
    void observeParent(bool observe);
    void redisplay();

    QString title_;
    double progressValue_ = 0;
    bool indeterminate_ = false;
    bool showsCancelButton_ = false;
    std::function<void()> cancellationBlock_;
    QPointer<QWidget> parentView_;
    QPointer<FEActivityHUDWindow> window_;
    std::unique_ptr<FEActivityHUDLayer> popupLayer_;
    qint64 appearingAnimationCounter_ = 0;
    bool disappearing_ = false;
    QPointF popupOffset_;
    QRectF popupFrame_;
    QAbstractButton* axCancelButton_ = nullptr;
    FEAXProgressView* axProgressView_ = nullptr;
    double scale_ = 1.0;
    double opacity_ = 1.0;
    QPointer<QVariantAnimation> appearAnimation_;
    QPointer<QVariantAnimation> disappearAnimation_;
    bool observing_ = false;
};
