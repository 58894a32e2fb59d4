/*
 * Computes the HUD panel's geometry in y-up panel coordinates and paints it into a y-down painter,
 * passing every frame through flipped() first. Each setter stores its state and calls changed(),
 * which runs the owner's needsDisplay callback so the owner repaints. The static geometry
 * functions take the title size and state as arguments, and the instance wrappers feed them the
 * stored title size, state and size_. The spinner exists only while indeterminate; its own repaint
 * requests are forwarded through changed(). size_ starts at 0 x 0, so the frames only become
 * meaningful once the owner calls setSize().
 */
#include "FEActivityHUDLayer.h"

#include "FESpinningProgressIndicatorLayer.h"
#include "NSBundle+QuorBase.h"
#include "platform/core/Bundle.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {
// Rounding of the panel sizes is done in single precision.
double roundf_(double v) {
    // Rounds through float, with halves going away from zero: 96.5 becomes 97.
    return double(std::roundf(float(v)));
}

// Uses the bundled image when the bundle exists, the path is non-empty and the file decodes;
// otherwise it falls through to the drawn 40 x 40 replacement.
QImage loadCancelImage() {
    if (auto bundle = jx_bundleNamed(QStringLiteral("JXBaseResources"))) {
        const QString path = bundle->pathForResource(QStringLiteral("HUDCloseButton"), QStringLiteral("png"));
        if (!path.isEmpty()) {
            QImage image(path);
            if (!image.isNull()) return image;
        }
    }
    // Drawn in place of a missing resource: a light disc with a dark cross.
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 230, 230));
    p.drawEllipse(QRectF(1, 1, 38, 38));
    p.setPen(QPen(QColor(40, 40, 40), 5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(13, 13), QPointF(27, 27));
    p.drawLine(QPointF(27, 13), QPointF(13, 27));
    return image;
}
} // namespace

// indicatorBuilt_ is still false here, so this call gets past setIndeterminate's early return even
// though indeterminate_ is already false. needsDisplay is empty at this point, so its changed()
// does nothing.
FEActivityHUDLayer::FEActivityHUDLayer() {
    setIndeterminate(false); // a new panel holds a progress bar
    value_ = 0;
}

FEActivityHUDLayer::~FEActivityHUDLayer() = default;

double FEActivityHUDLayer::indicatorHeight(bool indeterminate) {
    return indeterminate ? 40.0 : 20.0;
}

// Width is the rounded title width plus 96, at least 200. Height is the indicator, a 30 margin, a
// 14 gap, the title and another 30, plus 10 when the cancel button shows. A 150 x 18 title with a
// bar and no cancel button gives 246 x 112 (122 with the button); an empty title gives 200 x 94.
QSizeF FEActivityHUDLayer::sizeToFit(const QSizeF& titleSize, bool indeterminate, bool showsCancelButton) {
    const double w = std::max(roundf_(titleSize.width()) + 96.0, 200.0);
    double h = indicatorHeight(indeterminate) + 30 + 14 + roundf_(titleSize.height()) + 30;
    if (showsCancelButton) h += 10;
    return {w, h};
}

// The bar spans the width less 24 on each side. Its y-up origin puts its upper edge 30 below the
// panel's top. For W = 246 and H = 112 this gives {24, 62, 198, 20}, which flips to y = 30.
QRectF FEActivityHUDLayer::progressBarFrame(const QSizeF& panelSize, bool indeterminate) {
    const double ih = indicatorHeight(indeterminate);
    return {24, panelSize.height() - 30 - ih, roundf_(panelSize.width() - 48), ih};
}

// The slider is the bar inset by 5 on every side. Its width is value percent of the inset width,
// but never less than the inset height, so the rounded fill is at least a circle, and never more
// than the inset width. For a 198 x 20 bar the inset is 188 x 10; value 0 gives width 10, 50 gives
// 94 and 100 gives 188.
QRectF FEActivityHUDLayer::sliderFrame(const QRectF& barFrame, double value) {
    QRectF inset = barFrame.adjusted(5, 5, -5, -5);
    const double insetWidth = std::max(inset.width(), 0.0);
    const double insetHeight = std::max(inset.height(), 0.0);
    const double w = std::min(std::max(value / 100.0 * insetWidth, insetHeight), insetWidth);
    return {inset.x(), inset.y(), w, insetHeight};
}

// The spinner is a square of the indicator height, centred horizontally, in the same vertical band
// as the bar.
QRectF FEActivityHUDLayer::spinnerFrame(const QSizeF& panelSize, bool indeterminate) {
    const double side = indicatorHeight(indeterminate);
    return {roundf_(panelSize.width() / 2 - side / 2), panelSize.height() - 30 - side, side, side};
}

// The y-up origin is 10, so after flipping the 20 x 20 image sits 10 above the panel's bottom
// edge, centred horizontally.
QRectF FEActivityHUDLayer::cancelImageFrame(const QSizeF& panelSize) {
    return {roundf_(panelSize.width() / 2 - 10), 10, 20, 20};
}

// In y-up terms the title lies 14 beneath the bar's lower edge. On screen it therefore falls 14
// below the bar, centred on the panel.
QRectF FEActivityHUDLayer::titleFrame(const QSizeF& panelSize, const QSizeF& titleSize, bool indeterminate) {
    const QRectF bar = progressBarFrame(panelSize, indeterminate);
    return {roundf_(panelSize.width() / 2 - titleSize.width() / 2), bar.y() - 14 - titleSize.height(),
            titleSize.width(), titleSize.height()};
}

// Mirrors vertically: y = 10 and height 20 in a panel of height 112 becomes y = 82.
QRectF FEActivityHUDLayer::flipped(const QRectF& rect, double panelHeight) {
    return {rect.x(), panelHeight - rect.y() - rect.height(), rect.width(), rect.height()};
}

QFont FEActivityHUDLayer::titleFont() {
    QFont font = QApplication::font();
    font.setPointSizeF(15);
    return font;
}

QSizeF FEActivityHUDLayer::measureTitle(const QString& title) {
    if (title.isEmpty()) return {0, 0};
    const QFontMetricsF metrics(titleFont());
    return {metrics.horizontalAdvance(title), metrics.height()};
}

// An unchanged title neither re-measures nor notifies.
void FEActivityHUDLayer::setTitle(const QString& title) {
    if (title == title_) return;
    title_ = title;
    titleSize_ = measureTitle(title);
    changed();
}

void FEActivityHUDLayer::setValue(double value) {
    // NaN would pass through std::clamp unchanged, because every comparison with it is false, so
    // it is set to 0 first. After that, -5 becomes 0 and 150 becomes 100.
    if (std::isnan(value)) value = 0;
    value = std::clamp(value, 0.0, 100.0);
    if (value == value_) return;
    value_ = value;
    changed();
}

void FEActivityHUDLayer::setIndeterminate(bool indeterminate) {
    // indicatorBuilt_ forces the first call to build the indicator even when the flag already
    // matches.
    if (indicatorBuilt_ && indeterminate == indeterminate_) return;
    indeterminate_ = indeterminate;
    // A discarded spinner stops its timer (its destructor does so), so it never runs on unseen.
    spinner_.reset();
    if (indeterminate) {
        spinner_ = std::make_unique<FESpinningProgressIndicatorLayer>();
        spinner_->setColor(Qt::white);
        // The spinner's repaint requests become this layer's changed(). The spinner is owned
        // through spinner_, so it never outlives the captured this.
        spinner_->needsDisplay = [this] { changed(); };
        spinner_->startProgressAnimation();
    }
    indicatorBuilt_ = true;
    layoutSublayers();
    changed();
}

void FEActivityHUDLayer::setShowsCancelButton(bool shows) {
    if (shows == showsCancelButton_) return;
    showsCancelButton_ = shows;
    // The image is loaded only while the button shows, and each toggle resets its opacity to 1.
    cancelImage_ = shows ? loadCancelImage() : QImage();
    cancelOpacity_ = 1.0;
    changed();
}

// There is no equality check, so every call notifies.
void FEActivityHUDLayer::setCancelOpacity(double opacity) {
    cancelOpacity_ = opacity;
    changed();
}

// Re-lays the spinner, whose bounds depend on the panel size.
void FEActivityHUDLayer::setSize(const QSizeF& size) {
    size_ = size;
    layoutSublayers();
    changed();
}

QSizeF FEActivityHUDLayer::sizeToFit() const {
    return sizeToFit(titleSize_, indeterminate_, showsCancelButton_);
}

QRectF FEActivityHUDLayer::activityIndicatorFrame() const {
    return indeterminate_ ? spinnerFrame(size_, true) : progressBarFrame();
}

// Converts the spinner frame to y-down before handing it over, because the spinner draws in its
// owner's y-down coordinates.
void FEActivityHUDLayer::layoutSublayers() {
    if (spinner_) spinner_->setBounds(flipped(spinnerFrame(size_, true), size_.height()));
}

// Paints in layer order: background, title, indicator, then cancel image, each over the earlier
// ones. save()/restore() returns the painter to the caller unchanged.
void FEActivityHUDLayer::paint(QPainter& painter) const {
    const double h = size_.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), size_), 14, 14);

    if (!title_.isEmpty()) {
        const QRectF frame = flipped(titleFrame(size_, titleSize_, indeterminate_), h);
        painter.setFont(titleFont());
        // The shadow is drawn first, one point lower, so the white text lands on top of it.
        painter.setPen(QColor::fromRgbF(0, 0, 0, 0.9f)); // shadow, offset one point down
        painter.drawText(frame.translated(0, 1), Qt::AlignHCenter | Qt::AlignTop, title_);
        painter.setPen(Qt::white);
        painter.drawText(frame, Qt::AlignHCenter | Qt::AlignTop, title_);
        painter.setPen(Qt::NoPen);
    }

    // The spinner draws inside the y-down bounds that layoutSublayers gave it, so no flip is
    // needed here.
    if (spinner_) {
        spinner_->paint(painter);
    } else {
        const QRectF bar = flipped(progressBarFrame(), h);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 3));
        // The border lies inside the bar's frame, as a layer border does.
        const QRectF border = bar.adjusted(1.5, 1.5, -1.5, -1.5);
        painter.drawRoundedRect(border, bar.height() / 2 - 1.5, bar.height() / 2 - 1.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        const QRectF slider = flipped(sliderFrame(), h);
        painter.drawRoundedRect(slider, slider.height() / 2, slider.height() / 2);
    }

    if (!cancelImage_.isNull()) {
        // Multiplies rather than replaces the painter's opacity; restore() undoes it.
        painter.setOpacity(painter.opacity() * cancelOpacity_);
        painter.drawImage(flipped(cancelImageFrame(), h), cancelImage_);
    }
    painter.restore();
}

// Without a callback, changes are stored silently.
void FEActivityHUDLayer::changed() const {
    if (needsDisplay) needsDisplay();
}
