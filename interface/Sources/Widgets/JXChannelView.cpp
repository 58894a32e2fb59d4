/*
 * Plots animation channels as curves over a time/value window and edits the keyframes of a
 * key-framed primary channel with the mouse, keyboard and clipboard. Free functions at the top do
 * the grid and mapping arithmetic, and drawContents calls them on each paint to lay out the grid,
 * time cursor, secondary curves, primary curve, key cells and coordinate label in a flipped y-up
 * space. A mouse press picks a Gesture from the editing mode, the modifiers and hit tests, and
 * records the press point and the window as anchors. Move events dispatch on that gesture, and
 * release ends it. Key cells are rebuilt by drawKeys on each paint, so a press hit-tests the
 * geometry of the last paint, while the "channel" and "currentTime" bindings reach the view
 * through applyBinding.
 */
#include "JXChannelView.h"

#include "JXDebug.h"
#include "NSArray+JXDeepCopy.h"

#include "platform/core/BindingRegistry.h"
#include "platform/core/Bundle.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelDataImage.h"
#include "NSBundle+QuorBase.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <limits>

// Names posted to observers, and the clipboard type from which pasteboardMimeType builds the MIME
// type that copy, paste and the paste check all share.
const QString JXChannelKeySelectionChangedNotification = QStringLiteral("JXChannelKeySelectionChangedNotification");
const QString JXChannelCurrentTimeChangedNotification = QStringLiteral("JXChannelCurrentTimeChangedNotification");
const QString JXKeyframedChannelPBoardType = QStringLiteral("JXKeyframedChannelPBoardType");

namespace {

// The only binding names bind accepts and exposedBindings reports; any other name passed to bind
// is ignored.
const QString kChannelBinding = QStringLiteral("channel");
const QString kCurrentTimeBinding = QStringLiteral("currentTime");

// The clipboard format under which a key-framed channel travels.
QString pasteboardMimeType() {
    // Prefixes the pasteboard type with "application/x-", giving
    // "application/x-JXKeyframedChannelPBoardType".
    return QStringLiteral("application/x-") + JXKeyframedChannelPBoardType;
}

// True only for an increasing range whose ends and width are all finite. For example (-FLT_MAX,
// FLT_MAX) fails because the width overflows to infinity, so the grid, the curves and the time
// cursor are skipped for such a window.
bool finiteRange(float minimum, float maximum) {
    return std::isfinite(minimum) && std::isfinite(maximum) && maximum > minimum && std::isfinite(maximum - minimum);
}

// Pointer images beyond this are clamped so the raster engine never sees absurd coordinates.
constexpr double kFarCoordinate = 1.0e6;

// A NaN coordinate comes back unchanged because both comparisons fail; callers that care test for
// finiteness first.
double clampCoordinate(double c) {
    return std::clamp(c, -kFarCoordinate, kFarCoordinate);
}

// |x| taken to the nearest integer (halves away from zero), kept in double so that huge
// deviations of extreme ranges stay comparable.
double roundedDeviation(double x) {
    return std::fabs(std::round(x));
}

} // namespace

// ---- Pure geometry --------------------------------------------------------------------------

float JXChannelViewLinearMap(float x, float sourceMinimum, float sourceSpan, float targetMinimum, float targetSpan) {
    // Maps x linearly from [sourceMinimum, sourceMinimum + sourceSpan] onto the target range. For
    // example x = 5 with source 0 and span 10, onto target 100 and span 200, gives 5 × 20 + 100 =
    // 200. A zero source span yields infinity or NaN, which callers filter with isfinite.
    return (x - sourceMinimum) * (targetSpan / sourceSpan) + targetMinimum;
}

// Picks a grid spacing that gives about `wanted` divisions of [minimum, maximum]. Mode 1 returns
// the power of ten p, mode 2 chooses between p and p/2, and mode 3 chooses among p, p/2 and p/5,
// whichever division count r/step lies nearest to n. Any other mode, and any empty or non-finite
// range, gives 1.
float JXChannelViewGridStep(int mode, unsigned wanted, float minimum, float maximum) {
    // A wanted count of 0 is treated as 1.
    const float n = float(std::max(1u, wanted));
    const float r = maximum - minimum;
    if (!std::isfinite(r) || r <= 0.0f) return 1.0f;
    // p is the smallest power of ten at or above r/n. For r = 7 and n = 5, log10(1.4) ≈ 0.15
    // rounds up to 1, so p = 10.
    const float p = float(std::pow(10.0, std::ceil(std::log10(double(r) / double(n)))));
    if (!std::isfinite(p) || p <= 0.0f) return 1.0f;
    if (mode == 0 || mode > 3 || mode < 0) return 1.0f;
    if (mode == 1) return p;
    // Each deviation is how far a step's division count lies from n. With r = 7, n = 5 and p = 10,
    // the counts 0.7, 1.4 and 3.5 give deviations 4, 4 and 2 (−1.5 rounds away from zero to −2),
    // so mode 3 returns p/5 = 2.
    const double d1 = roundedDeviation(double(r / p - n));
    const double d2 = roundedDeviation(double(2.0f * r / p - n));
    if (mode == 2) return d2 > d1 ? p : p / 2.0f;
    const double d5 = roundedDeviation(double(5.0f * r / p - n));
    // When d2 equals d1 this test fails and the function compares d5 with d2; ties therefore fall
    // to the finer step.
    if (d2 > d1) return d5 > d1 ? p : p / 5.0f;
    return d5 > d2 ? p / 2.0f : p / 5.0f;
}

// Returns the smallest multiple of b that is not below a. For a = −0.3 and b = 0.25, ceil(−1.2) =
// −1, which gives −0.25.
float JXChannelViewCeilToStep(float a, float b) {
    return std::ceil(a / b) * b;
}

// Turns a resolution into a line count of resolution × 40 + 1, so 0.5 gives 21. The result is
// capped at one million so the conversion to unsigned stays defined.
unsigned JXChannelViewWantedCountForResolution(float resolution) {
    const double wanted = double(resolution) * 40.0 + 1.0;
    if (!(wanted >= 1.0)) return 1; // NaN and negative resolutions
    return unsigned(std::min(wanted, 1000000.0));
}

qint64 JXChannelViewLabelInterval(float minimum, float maximum, float step) {
    const double interval = double((maximum - minimum) / step / 5.0f);
    if (!(interval >= 1.0)) return 1;
    return qint64(std::min(interval, 1.0e15));
}

// Lines start at the first multiple of step at or above minimum and continue while they stay
// strictly below maximum, up to JXChannelViewMaximumGridLines. Labels are chosen by each line's
// global index k0 + i rather than by i, so labelled values stay put while the window scrolls.
std::vector<JXChannelViewGridLine> JXChannelViewAutomaticGridLines(float minimum, float maximum, float step,
                                                                   bool skipFirstLabel) {
    std::vector<JXChannelViewGridLine> lines;
    if (!finiteRange(minimum, maximum) || !std::isfinite(step) || step <= 0.0f) return lines;
    const float first = JXChannelViewCeilToStep(minimum, step);
    if (!std::isfinite(first) || first + step == first) return lines; // step below the float resolution
    const double firstIndex = std::trunc(double(first / step));
    // Bounds the index so the conversion to qint64 is defined.
    if (!(std::fabs(firstIndex) < 1.0e15)) return lines;
    const qint64 k0 = qint64(firstIndex);
    const qint64 interval = JXChannelViewLabelInterval(minimum, maximum, step);
    for (int i = 0; i < JXChannelViewMaximumGridLines; ++i) {
        const float t = first + float(i) * step;
        if (!(maximum > t)) break;
        JXChannelViewGridLine line;
        line.value = t;
        // Continuing the 0.3..10 example with step 0.5, first = 0.5 and k0 = 1, so with interval 3
        // the lines at 1.5, 3.0 and 4.5 are labelled. A multiple of interval leaves remainder 0
        // even when the index is negative.
        line.labelled = (k0 + i) % interval == 0 && !(skipFirstLabel && i == 0);
        lines.push_back(line);
    }
    return lines;
}

// Emits lines every step/subCount across the sub-indices floor(min/step)·sub to
// ceil(max/step)·sub; every sub-th line is major, and values outside [gridMin, gridMax] are
// dropped. With includeLast the final index is replaced by gridMax itself and marked major. For
// example min 0.2, max 2.7, step 1 and sub 4 give indices 0..12 at 0, 0.25, …, with index 12 drawn
// at gridMax.
std::vector<JXChannelViewGridLine> JXChannelViewFixedGridLines(float minimum, float maximum, float step,
                                                               unsigned subCount, float gridMin, float gridMax,
                                                               bool includeLast) {
    std::vector<JXChannelViewGridLine> lines;
    if (!finiteRange(minimum, maximum) || !std::isfinite(step) || step <= 0.0f) return lines;
    // A subCount of 0 is treated as 1.
    const unsigned sub = std::max(1u, subCount);
    const double start = std::trunc(double(std::floor(minimum / step)) * sub);
    const double end = std::trunc(double(std::ceil(maximum / step)) * sub);
    if (!(std::fabs(start) < 1.0e15) || !(std::fabs(end) < 1.0e15)) return lines;
    const qint64 iStart = qint64(start);
    const qint64 iEnd = qint64(end);
    const float subStep = step / float(sub);
    const qint64 last = includeLast ? iEnd : iEnd - 1;
    for (qint64 i = iStart; i <= last && lines.size() < size_t(JXChannelViewMaximumGridLines); ++i) {
        const bool isLast = includeLast && i == iEnd;
        const float value = isLast ? gridMax : float(i) * subStep;
        if (value < gridMin || value > gridMax) continue;
        JXChannelViewGridLine line;
        line.value = value;
        line.major = isLast || i % qint64(sub) == 0;
        lines.push_back(line);
    }
    return lines;
}

// True when zero lies inside the value window, with both ends included.
bool JXChannelViewShowsZeroLine(float vMin, float vMax) {
    return vMax >= 0.0f && vMin <= 0.0f;
}

// Places the label's bottom-left (y-up) 16 px right of the point and 16 px plus the label height
// below it, at least 2 px from the left and bottom edges. It is then pulled back to fit within
// bounds, and that clamp runs last. For example point (10, 20) with a 50×14 label gives x = 26 and
// y = max(−10, 2) = 2.
QPointF JXChannelViewLabelOrigin(QPointF point, QSizeF label, QSizeF bounds) {
    double x = std::max(point.x() + 16.0, 2.0);
    double y = std::max(point.y() - (16.0 + label.height()), 2.0);
    x = std::min(x, bounds.width() - label.width());
    y = std::min(y, bounds.height() - label.height());
    return {x, y};
}

// One segment per two pixels of width, at least 1 and at most 100000. A width of 640 gives 320
// segments, sampled at 321 points.
unsigned JXChannelViewCurveSegments(double width) {
    const double half = width * 0.5;
    if (!(half >= 1.0)) return 1;
    return unsigned(std::min(half, 100000.0));
}

// ---- Key cells ------------------------------------------------------------------------------

namespace {
// Colours shared by every key cell in the process and changed only through the static setters;
// drawContents overwrites all three on each paint.
struct KeyCellColors {
    QColor border = Qt::black;
    QColor interior = Qt::white;
    QColor selectedInterior = Qt::white;
};
KeyCellColors& keyCellColors() {
    static KeyCellColors colors;
    return colors;
}
} // namespace

JXKeyCell::JXKeyCell() : m_time(JXTimeValueZero()) {}

// Fills the frame, then outlines it with a 0.5 px pen; the fill depends on the cell's selected
// flag.
void JXKeyCell::drawWithFrame(QPainter& painter, const QRectF& frame) const {
    const KeyCellColors& colors = keyCellColors();
    painter.fillRect(frame, m_selected ? colors.selectedInterior : colors.interior);
    painter.setPen(QPen(colors.border, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(frame);
}

QColor JXKeyCell::borderColor() { return keyCellColors().border; }
QColor JXKeyCell::interiorColor() { return keyCellColors().interior; }
QColor JXKeyCell::selectedInteriorColor() { return keyCellColors().selectedInterior; }
void JXKeyCell::setBorderColor(const QColor& color) { keyCellColors().border = color; }
void JXKeyCell::setInteriorColor(const QColor& color) { keyCellColors().interior = color; }
void JXKeyCell::setSelectedInteriorColor(const QColor& color) { keyCellColors().selectedInterior = color; }

// ---- The view: state ------------------------------------------------------------------------

JXChannelView::JXChannelView(QWidget* parent)
    : QWidget(parent),
      m_tGridMin(-FLT_MAX),
      m_tGridMax(FLT_MAX),
      m_vGridMin(-FLT_MAX),
      m_vGridMax(FLT_MAX),
      m_backgroundColor(QColor::fromRgbF(0.1f, 0.0f, 0.3f, 1.0f)),
      m_gridColor(QColor::fromRgbF(0.35f, 0.35f, 0.5f, 1.0f)),
      m_subGridColor(m_gridColor),
      m_primaryColor(Qt::white),
      m_secondaryColor(Qt::white) {
    // Strong focus lets the view receive Delete and Backspace in keyPressEvent. The fixed-grid
    // bounds start at ±FLT_MAX, so the fixed grid is unbounded until they are set.
    setFocusPolicy(Qt::StrongFocus);
    // drawContents fills the whole rectangle, so Qt may skip painting what lies beneath only when
    // the background is fully opaque; setBackgroundColor keeps this flag in step.
    setAttribute(Qt::WA_OpaquePaintEvent, m_backgroundColor.alphaF() >= 1.0f);
    // Every grid setter emits gridSettingsChanged, and this connection turns each emission into a
    // repaint.
    connect(this, &JXChannelView::gridSettingsChanged, this, qOverload<>(&QWidget::update));
}

JXChannelView::~JXChannelView() {
    // The key-value observation is dropped before the bindings are unbound; callbacks from both
    // hold a QPointer to this view.
    m_validObservation.reset();
    vorla::BindingRegistry::unbindAll(static_cast<QObject*>(this));
}

// Sets select mode before the cursor images exist, then refreshes the cursor once they are loaded,
// so the images take effect.
void JXChannelView::awakeFromNib() {
    setEditingMode(JXChannelViewModeSelect);
    // Looks for "<name>.tiff" first in the main bundle and then in JXBaseResources, and decodes
    // only its first frame. Any miss returns a null image, and updateCursorShape then falls back
    // to a standard cursor.
    const auto load = [](const QString& name) -> QImage {
        QString path;
        if (auto main = vorla::Bundle::mainBundle()) path = main->pathForResource(name, QStringLiteral("tiff"));
        if (path.isEmpty())
            if (auto resources = jx_bundleNamed(QStringLiteral("JXBaseResources")))
                path = resources->pathForResource(name, QStringLiteral("tiff"));
        if (path.isEmpty()) return {};
        auto source = vorla::imageio::ImageSource::createWithPath(path);
        if (!source || source->count() == 0) return {};
        return vorla::imageio::PixelDataImage::bitmapImageWithPixelData(source->image(0)).toQImage();
    };
    m_addImage = load(QStringLiteral("arrow_add"));
    m_handImage = load(QStringLiteral("hand"));
    updateCursorShape();
}

// Reports the window as an origin plus spans; the four ends are floats, so bounds set and read
// back may differ by rounding.
_JXRect JXChannelView::displayedBounds() const {
    return {m_tMin, m_vMin, double(m_tMax - m_tMin), double(m_vMax - m_vMin)};
}

// Stores the ends rather than the spans, and only repaints; no gridSettingsChanged is emitted.
void JXChannelView::setDisplayedBounds(const _JXRect& bounds) {
    m_tMin = float(bounds.originTime);
    m_tMax = float(bounds.originTime + bounds.timeSpan);
    m_vMin = float(bounds.originValue);
    m_vMax = float(bounds.originValue + bounds.valueSpan);
    update();
}

// Maps pixel x to seconds across the widget width. With width 400 and window 2..6 s, x = 100 gives
// 3 s.
double JXChannelView::timeFromCoord(double x) const {
    return JXChannelViewLinearMap(float(x), 0.0f, float(width()), m_tMin, m_tMax - m_tMin);
}

double JXChannelView::coordFromTime(double seconds) const {
    return JXChannelViewLinearMap(float(seconds), m_tMin, m_tMax - m_tMin, 0.0f, float(width()));
}

// Uses the plot rectangle recorded by the last paint (m_yMin/m_yMax), unlike coordFromTime, which
// reads width() directly.
float JXChannelView::valueY(float value) const {
    return JXChannelViewLinearMap(value, m_vMin, m_vMax - m_vMin, m_yMin, m_yMax - m_yMin);
}

// Pads the keys' bounding rectangle by a tenth of its span on each side, so keys spanning 0..10 s
// give a window of −1..11 s. A zero span leaves both ends equal.
void JXChannelView::fitChannel() {
    auto channel = keyFramedPrimary();
    if (!channel) return;
    const _JXRect r = channel->boundingRectInUserUnit();
    m_tMin = float(r.originTime - r.timeSpan / 10.0);
    m_tMax = float(r.originTime + r.timeSpan + r.timeSpan / 10.0);
    m_vMin = float(r.originValue - r.valueSpan / 10.0);
    m_vMax = float(r.originValue + r.valueSpan + r.valueSpan / 10.0);
    update();
}

void JXChannelView::setCurrentTime(float seconds) {
    // NaN never compares equal, so equality is tested only when both values are numbers; a NaN on
    // either side always stores the value and repaints.
    const bool same = !std::isnan(seconds) && !std::isnan(m_currentTime) && seconds == m_currentTime;
    if (same) return;
    m_currentTime = seconds;
    update();
}

void JXChannelView::setGridMode(int mode) {
    m_gridMode = mode;
    emit gridSettingsChanged();
}
void JXChannelView::setTStep(float step) {
    m_tStep = step;
    emit gridSettingsChanged();
}
void JXChannelView::setVStep(float step) {
    m_vStep = step;
    emit gridSettingsChanged();
}
void JXChannelView::setTSubCount(unsigned count) {
    m_tSubCount = count;
    emit gridSettingsChanged();
}
void JXChannelView::setVSubCount(unsigned count) {
    m_vSubCount = count;
    emit gridSettingsChanged();
}

void JXChannelView::setXGridCount(int count) {
    // Negative counts become 0, which JXChannelViewGridStep treats as 1.
    m_xGridWanted = unsigned(std::max(count, 0));
    update();
}
void JXChannelView::setYGridCount(int count) {
    m_yGridWanted = unsigned(std::max(count, 0));
    update();
}
void JXChannelView::setXGridResolution(float resolution) {
    // For example, a resolution of 0.25 asks for 11 lines.
    m_xGridWanted = JXChannelViewWantedCountForResolution(resolution);
    update();
}
void JXChannelView::setYGridResolution(float resolution) {
    m_yGridWanted = JXChannelViewWantedCountForResolution(resolution);
    update();
}
void JXChannelView::setGridResolution(float resolution) {
    setXGridResolution(resolution);
    setYGridResolution(resolution);
}

// Stores the coordinate label's point without repainting. The value is in channel units;
// drawPointCoordinates converts it to user units, and the label shows only while m_showPointCoords
// is set.
void JXChannelView::setPointTime(float seconds, float value) {
    m_spTime = seconds;
    m_spValue = value;
}

void JXChannelView::setBackgroundColor(const QColor& color) {
    m_backgroundColor = color;
    // This setter does not repaint.
    setAttribute(Qt::WA_OpaquePaintEvent, color.alphaF() >= 1.0f);
}

void JXChannelView::addSecondaryChannel(const JXChannelPtr& channel) {
    // Rejects null and duplicate channels; insertion order is also drawing order.
    if (channel && !isSecondaryChannel(channel)) m_secondaryChannels.push_back(channel);
}

void JXChannelView::removeSecondaryChannel(const JXChannelPtr& channel) {
    // Removes every entry holding the same pointer.
    std::erase(m_secondaryChannels, channel);
}

bool JXChannelView::isSecondaryChannel(const JXChannelPtr& channel) const {
    return std::find(m_secondaryChannels.begin(), m_secondaryChannels.end(), channel) != m_secondaryChannels.end();
}

// Empty when there is no primary channel or it is not key-framed. Key editing, copy, paste and
// fitting all go through this check.
std::shared_ptr<JXKeyFramedChannel> JXChannelView::keyFramedPrimary() const {
    return std::dynamic_pointer_cast<JXKeyFramedChannel>(m_primaryChannel);
}

// ---- Drawing --------------------------------------------------------------------------------

void JXChannelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Painting goes through drawContents, which saves and restores its painter state.
    drawContents(painter);
}

void JXChannelView::drawContents(QPainter& painter) {
    // Resets the shared key-cell colours on every paint, so colours set elsewhere last only until
    // the next repaint.
    JXKeyCell::setBorderColor(QColor::fromRgbF(1, 1, 1, 1));
    JXKeyCell::setInteriorColor(QColor::fromRgbF(0, 0, 0, 1));
    JXKeyCell::setSelectedInteriorColor(QColor::fromRgbF(0.7f, 0, 0, 1));
    // Records the plot rectangle that valueY, drawGrid and drawPointCoordinates read afterwards.
    m_xMin = 0.0f;
    m_yMin = 0.0f;
    m_xMax = float(width());
    m_yMax = float(height());

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // y-up: value coordinates grow upwards from the bottom edge.
    painter.setTransform(QTransform(1, 0, 0, -1, 0, m_yMax), true);

    painter.fillRect(QRectF(m_xMin, m_yMin, m_xMax - m_xMin, m_yMax - m_yMin), m_backgroundColor);
    if (m_showsGrid) drawGrid(painter);

    // Time cursor.
    if (finiteRange(m_tMin, m_tMax) && std::isfinite(m_currentTime)) {
        // Places the cursor on a pixel centre. For window 0..10 s, width 500 and time 3.2 s,
        // floor(160) + 0.5 gives 160.5.
        const double x = std::floor(double(m_currentTime - m_tMin) * (m_xMax - m_xMin) / double(m_tMax - m_tMin)) + 0.5;
        // The cursor is still drawn up to 16 px outside the view, so its 8 px triangles stay
        // visible at the edges.
        if (x > -16.0 && x < m_xMax + 16.0) {
            const QColor color = QColor::fromRgbF(0.3f, 0.5f, 0.7f, 1.0f);
            const double yT = std::floor(m_yMax) + 0.5;
            const double yB = std::floor(m_yMin) + 0.5;
            painter.setPen(QPen(color, 1.0));
            painter.drawLine(QPointF(x, yB), QPointF(x, yT));
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            // Triangles point inward from the top and bottom edges.
            const QPointF top[3] = {{x, yT - 8}, {x - 8, yT}, {x + 8, yT}};
            const QPointF bottom[3] = {{x, yB + 8}, {x - 8, yB}, {x + 8, yB}};
            painter.drawPolygon(top, 3);
            painter.drawPolygon(bottom, 3);
            painter.setBrush(Qt::NoBrush);
        }
    }

    // Secondary curves.
    const auto delegate = m_delegate.lock();
    for (const JXChannelPtr& channel : m_secondaryChannels) {
        if (!channel) continue;
        // The default is translucent purple. A colour from the delegate wins, with its alpha
        // forced to 0.5; otherwise a forced secondary colour applies at its own alpha.
        QColor color = QColor::fromRgbF(0.3f, 0.1f, 0.5f, 0.5f);
        if (delegate) {
            if (auto answered = delegate->colorForChannel(*channel)) {
                color = answered->toRgb();
                color.setAlphaF(0.5f);
            } else if (m_forcesChannelColor) {
                color = m_secondaryColor.toRgb();
            }
        } else if (m_forcesChannelColor) {
            color = m_secondaryColor.toRgb();
        }
        painter.setPen(QPen(color, 1.5));
        drawCurve(painter, *channel);
    }

    // Primary curve and its keys.
    if (m_primaryChannel) {
        // The primary curve is drawn after the secondaries, so it lies on top, and it uses a
        // thicker 2.5 px pen.
        const QColor color = (m_forcesChannelColor ? m_primaryColor : m_primaryChannel->channelColor()).toRgb();
        painter.setPen(QPen(color, 2.5));
        drawCurve(painter, *m_primaryChannel);
    }
    // Runs even without a primary channel so that stale key cells are cleared.
    drawKeys(painter);
    if (m_showPointCoords) drawPointCoordinates(painter);

    if (m_selecting) {
        painter.setPen(QPen(QColor::fromRgbF(0.9f, 0.9f, 1.0f, 1.0f), 0.5));
        painter.setBrush(QColor::fromRgbF(0.7f, 0.7f, 0.9f, 0.2f));
        // The band is in y-up coordinates because the press point went through yUpPoint.
        painter.drawRect(m_selectionRect.normalized());
        painter.setBrush(Qt::NoBrush);
    }
    if (m_drawsBorders) {
        painter.setPen(QPen(Qt::gray, 1.0));
        // Inset by half a pixel so the 1 px border lies on pixel centres.
        painter.drawRect(QRectF(m_xMin + 0.5, m_yMin + 0.5, m_xMax - m_xMin - 1.0, m_yMax - m_yMin - 1.0));
    }
    painter.restore();
}

void JXChannelView::drawTextAt(QPainter& painter, const QString& text, QPointF yUpOrigin, const QFont& font,
                               const QColor& color) {
    // Text is laid out top-down: undo the flip for it, keeping its bottom-left at the origin.
    const QFontMetricsF metrics(font);
    // A huge layout rectangle means the text breaks only at explicit newlines.
    const QRectF box = metrics.boundingRect(QRectF(0, 0, 1.0e6, 1.0e6), Qt::AlignLeft | Qt::AlignTop, text);
    painter.save();
    painter.resetTransform();
    painter.setFont(font);
    painter.setPen(color);
    // Converts the y-up bottom-left into a widget top-left: top = height − y − box height.
    const QPointF topLeft(clampCoordinate(yUpOrigin.x()), clampCoordinate(m_yMax - yUpOrigin.y() - box.height()));
    painter.drawText(QRectF(topLeft, box.size()), Qt::AlignLeft | Qt::AlignTop, text);
    painter.restore();
}

void JXChannelView::drawGrid(QPainter& painter) {
    // Every gridMode other than 1 draws the automatic labelled grid; mode 1 draws the fixed grid
    // with its bounds and subdivisions.
    if (!finiteRange(m_tMin, m_tMax) || !finiteRange(m_vMin, m_vMax)) return;
    // Double versions of the linear map keep precision for far-off values.
    const auto xOf = [&](double t) { return (t - m_tMin) * (m_xMax - m_xMin) / double(m_tMax - m_tMin) + m_xMin; };
    const auto yOf = [&](double v) { return (v - m_vMin) * (m_yMax - m_yMin) / double(m_vMax - m_vMin) + m_yMin; };

    if (m_gridMode != 1) {
        const float tS = JXChannelViewGridStep(m_stepMode, m_xGridWanted, m_tMin, m_tMax);
        const float vS = JXChannelViewGridStep(m_stepMode, m_yGridWanted, m_vMin, m_vMax);
        QFont font = QApplication::font();
        font.setPointSizeF(10.0);
        const QColor labelColor = QColor::fromRgbF(2.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1.0);
        for (const JXChannelViewGridLine& line : JXChannelViewAutomaticGridLines(m_tMin, m_tMax, tS, false)) {
            // A half-pixel offset puts each line on pixel centres.
            const double x = std::floor(xOf(line.value)) + 0.5;
            // Ordinary lines use a quarter of the grid width; with the two-level grid, labelled
            // lines use three quarters.
            double width = m_gridLineWidth * 0.25;
            if (line.labelled) {
                if (m_showsLegend)
                    drawTextAt(painter, QString::asprintf("%.4g", line.value), QPointF(xOf(line.value), 0.0), font,
                               labelColor);
                if (m_showsTwoLevelGrid) width = m_gridLineWidth * 0.75;
            }
            painter.setPen(QPen(m_gridColor, width));
            painter.drawLine(QPointF(x, std::floor(m_yMin) + 0.5), QPointF(x, std::floor(m_yMax) + 0.5));
        }
        // Passing true means the lowest value line is never labelled.
        for (const JXChannelViewGridLine& line : JXChannelViewAutomaticGridLines(m_vMin, m_vMax, vS, true)) {
            const double y = std::floor(yOf(line.value)) + 0.5;
            double width = m_gridLineWidth * 0.25;
            if (line.labelled) {
                if (m_showsLegend)
                    drawTextAt(painter, QString::asprintf("%.4g", line.value), QPointF(3.0, yOf(line.value)), font,
                               labelColor);
                if (m_showsTwoLevelGrid) width = m_gridLineWidth * 0.75;
            }
            painter.setPen(QPen(m_gridColor, width));
            painter.drawLine(QPointF(std::floor(m_xMin) + 0.5, y), QPointF(std::floor(m_xMax) + 0.5, y));
        }
        if (JXChannelViewShowsZeroLine(m_vMin, m_vMax)) {
            const double y0 = yOf(0.0);
            painter.setPen(QPen(QColor::fromRgbF(0.7f, 0.7f, 1.0f, 0.5f), 1.0));
            painter.drawLine(QPointF(m_xMin, y0), QPointF(m_xMax, y0));
        }
        return;
    }

    // Fixed grid: no labels and no zero line.
    const double yLow = std::max<double>(m_yMin, clampCoordinate(yOf(m_vGridMin)));
    const double yHigh = std::min<double>(m_yMax, clampCoordinate(yOf(m_vGridMax)));
    const double xLow = std::max<double>(m_xMin, clampCoordinate(xOf(m_tGridMin)));
    const double xHigh = std::min<double>(m_xMax, clampCoordinate(xOf(m_tGridMax)));
    const auto penFor = [&](bool major) {
        // Major lines take the grid colour at full width; minor lines take the sub-grid colour at
        // half width.
        return major ? QPen(m_gridColor, m_gridLineWidth) : QPen(m_subGridColor, m_gridLineWidth * 0.5);
    };
    for (const JXChannelViewGridLine& line :
         JXChannelViewFixedGridLines(m_tMin, m_tMax, m_tStep, m_tSubCount, m_tGridMin, m_tGridMax, true)) {
        const double x = xOf(line.value);
        if (!(std::fabs(x) < kFarCoordinate)) continue; // outside the view (an unbounded grid end)
        painter.setPen(penFor(line.major));
        const double px = std::floor(x) + 0.5;
        painter.drawLine(QPointF(px, std::floor(yLow) + 0.5), QPointF(px, std::floor(yHigh) + 0.5));
    }
    for (const JXChannelViewGridLine& line :
         JXChannelViewFixedGridLines(m_vMin, m_vMax, m_vStep, m_vSubCount, m_vGridMin, m_vGridMax, false)) {
        const double y = yOf(line.value);
        if (!(std::fabs(y) < kFarCoordinate)) continue;
        painter.setPen(penFor(line.major));
        const double py = std::floor(y) + 0.5;
        painter.drawLine(QPointF(std::floor(xLow) + 0.5, py), QPointF(std::floor(xHigh) + 0.5, py));
    }
}

void JXChannelView::drawCurve(QPainter& painter, const JXChannel& channel) {
    if (!finiteRange(m_tMin, m_tMax) || !finiteRange(m_vMin, m_vMax)) return;
    // Samples the channel a + 1 times evenly across the window; a width of 600 gives a = 300, one
    // sample every 2 px.
    const unsigned a = JXChannelViewCurveSegments(double(m_xMax - m_xMin));
    JXTime time(0.0f);
    // Runs of finite samples (a gap where the channel has no number), drawn as separate
    // flat-capped segments: the raster engine draws plain segments directly, several times
    // faster than stroking a joined path, and at two points a segment the joins do not show.
    QPen pen = painter.pen();
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    std::vector<QPointF> run;
    std::vector<QLineF> segments;
    run.reserve(a + 1);
    segments.reserve(a);
    const auto flush = [&] {
        for (size_t k = 1; k < run.size(); ++k) segments.emplace_back(run[k - 1], run[k]);
        run.clear();
    };
    for (unsigned i = 0; i <= a; ++i) {
        const float t = m_tMin + (m_tMax - m_tMin) * float(i) / float(a);
        const double x = m_xMin + double(m_xMax - m_xMin) * i / a;
        time.setTime(t);
        // A NaN value makes y non-finite and breaks the run, so a lone finite sample between two
        // gaps draws nothing.
        const float value = channel.valueInUserUnitForTime(time);
        const double y = double(m_yMin) + double(value - m_vMin) * (m_yMax - m_yMin) / double(m_vMax - m_vMin);
        if (!std::isfinite(y)) {
            flush();
            continue;
        }
        // y is clamped only after the finiteness test, so infinities split runs instead of being
        // pinned to the edge.
        run.emplace_back(x, clampCoordinate(y));
    }
    flush();
    // All segments go out in one batched call.
    if (!segments.empty()) painter.drawLines(segments.data(), int(segments.size()));
}

void JXChannelView::drawKeys(QPainter& painter) {
    // Rebuilds one cell per key inside the time window on every paint; each cell keeps the frame
    // that mouse presses hit-test.
    m_keyCells.clear();
    auto channel = keyFramedPrimary();
    if (!channel) return;
    for (const JXTimePtr& key : channel->keyframesBetween(JXTime(m_tMin), JXTime(m_tMax))) {
        auto cell = std::make_unique<JXKeyCell>();
        const bool selected = std::any_of(m_selectedKeys.begin(), m_selectedKeys.end(),
                                          [&](const JXTimePtr& s) { return s && *s == *key; });
        cell->setSelected(selected);
        cell->setTime(*key);
        cell->setValue(channel->convertValueToUserUnit(channel->valueForKeyframe(*key)));
        m_keyCells.push_back(std::move(cell));
    }
    for (const auto& cell : m_keyCells) {
        const double x = coordFromTime(cell->time().seconds());
        const double y = valueY(cell->value());
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        // A 7×7 square centred on the key, with edges on half pixels.
        const QRectF frame(std::floor(clampCoordinate(x) - 3.5) + 0.5, std::floor(clampCoordinate(y) - 3.5) + 0.5, 7, 7);
        cell->setControlPointFrame(frame);
        cell->drawWithFrame(painter, frame);
    }
}

void JXChannelView::drawPointCoordinates(QPainter& painter) {
    // Label text comes from the delegate when it answers both strings; otherwise "Time:" and
    // "Value:" lines in %g format.
    const float userValue = m_primaryChannel ? m_primaryChannel->convertValueToUserUnit(m_spValue) : m_spValue;
    QString text;
    const auto delegate = m_delegate.lock();
    std::optional<QString> timeText, valueText;
    if (delegate) {
        timeText = delegate->timeStringForTime(m_spTime);
        valueText = delegate->valueStringForValue(userValue);
    }
    if (timeText && valueText)
        text = *timeText + QLatin1Char('\n') + *valueText;
    else
        text = QStringLiteral("Time: %1\nValue: %2").arg(QString::asprintf("%g", m_spTime),
                                                          QString::asprintf("%g", userValue));
    QFont font = QApplication::font();
    const QSizeF size = QFontMetricsF(font).boundingRect(QRectF(0, 0, 1.0e6, 1.0e6), Qt::AlignLeft | Qt::AlignTop, text).size();
    const QPointF point(clampCoordinate(coordFromTime(m_spTime)), clampCoordinate(valueY(userValue)));
    const QPointF origin = JXChannelViewLabelOrigin(point, size, QSizeF(m_xMax - m_xMin, m_yMax - m_yMin));
    drawTextAt(painter, text, origin, font, Qt::gray);
}

// ---- Interaction ----------------------------------------------------------------------------

void JXChannelView::setEditingMode(int mode) {
    // The editing mode decides how mousePressEvent interprets a press and which cursor is shown.
    m_channelViewMode = mode;
    updateCursorShape();
}

void JXChannelView::updateCursorShape() {
    // The add arrow uses hotspot (1,1) and the hand uses (8,8); unknown modes unset the cursor.
    switch (m_channelViewMode) {
    case JXChannelViewModeSelect:
        setCursor(Qt::ArrowCursor);
        break;
    case JXChannelViewModeAdd:
        if (!m_addImage.isNull())
            setCursor(QCursor(QPixmap::fromImage(m_addImage), 1, 1));
        else
            setCursor(Qt::CrossCursor);
        break;
    case JXChannelViewModeScroll:
        if (!m_handImage.isNull())
            setCursor(QCursor(QPixmap::fromImage(m_handImage), 8, 8));
        else
            setCursor(Qt::OpenHandCursor);
        break;
    default:
        unsetCursor();
        break;
    }
}

QPointF JXChannelView::yUpPoint(QPointF widgetPoint) const {
    // Flips into the y-up space used by drawing, key cells and the gestures, using the current
    // height.
    return {widgetPoint.x(), double(height()) - widgetPoint.y()};
}

void JXChannelView::tellSelectionChanged() {
    // The delegate is held weakly; without one, no selection notice is sent.
    if (auto delegate = m_delegate.lock())
        delegate->selectionDidChange(vorla::Notification{JXChannelKeySelectionChangedNotification, this, {}});
}

JXKeyCell* JXChannelView::findKeyCellForMouseLocation(QPointF point) const {
    // Returns the first cell in key order whose frame holds the point, so overlapping cells
    // resolve to the earliest key.
    for (const auto& cell : m_keyCells)
        if (cell->controlPointFrame().contains(point)) return cell.get();
    return nullptr;
}

// Maps the press point back to a time and value, converting the value to channel units before
// writing the key. The time is returned even when the primary is not key-framed, in which case
// nothing is written.
JXTimePtr JXChannelView::createKeyForMouseLocation(QPointF point) {
    const double w = width(), h = height();
    const float t = m_tMin + float((point.x() - 0.0) * double(m_tMax - m_tMin) / w);
    const float v = m_vMin + float((point.y() - 0.0) * double(m_vMax - m_vMin) / h);
    JXTimePtr time = JXTime::timeWithReal(t);
    if (auto channel = keyFramedPrimary()) channel->setValueForKeyframe(channel->convertValueFromUserUnit(v), *time);
    return time;
}

void JXChannelView::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    // Only a left press starts a gesture, and only while no other gesture is active.
    if (event->button() != Qt::LeftButton || m_gesture != Gesture::None) return;
    if (width() <= 0 || height() <= 0) return; // every map would divide by zero
    const QPointF point = yUpPoint(event->position());
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    // d is the press's pixel distance from the time cursor; under 5 px grabs the cursor.
    const double d = std::fabs(point.x() - coordFromTime(m_currentTime));
    // Drag handlers compute from these anchors and the press point, not from the previous move, so
    // movements do not accumulate rounding.
    m_tMinAnchor = m_tMin;
    m_tMaxAnchor = m_tMax;
    m_vMinAnchor = m_vMin;
    m_vMaxAnchor = m_vMax;
    m_pressPoint = point;
    m_pressShift = shift;

    // Add mode writes a key and starts dragging it within the same press. Scroll mode pans, or
    // zooms with Shift. Unknown modes can only grab the time cursor. Select mode falls through to
    // a key hit test, then the cursor, then a rubber band.
    switch (m_channelViewMode) {
    case JXChannelViewModeAdd: {
        JXTimePtr time = createKeyForMouseLocation(point);
        m_selectedKeys = {time};
        update();
        if (keyFramedPrimary()) startKeyDrag();
        return;
    }
    case JXChannelViewModeScroll:
        m_gesture = shift ? Gesture::Zoom : Gesture::Scroll;
        return;
    case JXChannelViewModeSelect:
        break;
    default:
        if (d < 5.0) m_gesture = Gesture::TimeCursor;
        return;
    }

    if (JXKeyCell* cell = findKeyCellForMouseLocation(point)) {
        if (!keyFramedPrimary()) return;
        const JXTime time = cell->time();
        const bool selected = std::any_of(m_selectedKeys.begin(), m_selectedKeys.end(),
                                          [&](const JXTimePtr& s) { return s && *s == time; });
        // Pressing an already selected key keeps the whole selection, so the drag moves all of it;
        // Shift adds an unselected key instead of replacing the selection.
        if (!selected) {
            if (shift)
                m_selectedKeys.push_back(time.copy());
            else
                m_selectedKeys = {time.copy()};
            tellSelectionChanged();
            update();
        }
        startKeyDrag();
        return;
    }
    if (d < 5.0) {
        m_gesture = Gesture::TimeCursor;
        return;
    }
    // Rubber band.
    m_gesture = Gesture::RubberBand;
    // The band keeps the selection from before the press so Shift can extend it; without Shift the
    // selection is emptied at once.
    m_bandBaseSelection = m_selectedKeys;
    m_selecting = true;
    m_selectionRect = QRectF(point, QSizeF(0, 0));
    if (!shift) m_selectedKeys.clear();
    update();
}

void JXChannelView::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    // Moves matter only while the left button is held.
    if (!event->buttons().testFlag(Qt::LeftButton)) return;
    const QPointF point = yUpPoint(event->position());
    switch (m_gesture) {
    case Gesture::TimeCursor: dragTimeCursor(point); break;
    case Gesture::Scroll: dragScroll(point); break;
    case Gesture::Zoom: dragZoom(point); break;
    case Gesture::RubberBand: dragRubberBand(point); break;
    case Gesture::KeyDrag: dragKeys(point); break;
    case Gesture::None: break;
    }
}

void JXChannelView::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // A key drag is ended by endKeyDrag, which resets the gesture itself. A rubber band updates
    // the selection while moving but announces it only here on release.
    if (m_gesture == Gesture::KeyDrag) {
        endKeyDrag();
        return;
    }
    const Gesture gesture = m_gesture;
    m_gesture = Gesture::None;
    if (gesture == Gesture::RubberBand) {
        m_selecting = false;
        update();
        tellSelectionChanged();
    }
}

void JXChannelView::dragTimeCursor(QPointF point) {
    // The time change is posted through the default notification center, unlike selection changes,
    // which go to the delegate.
    m_currentTime = float(timeFromCoord(point.x()));
    vorla::NotificationCenter::defaultCenter().post(JXChannelCurrentTimeChangedNotification, this);
    update();
}

void JXChannelView::dragScroll(QPointF point) {
    const double w = width(), h = height();
    // The scroll mode can lock one axis. The window moves opposite to the pointer, so content
    // follows it: with width 400, an 8 s span and a 50 px drag right, the window moves 1 s
    // earlier.
    const double dx = m_scrollMode == JXChannelScrollModeValue ? 0.0 : point.x() - m_pressPoint.x();
    const double dy = m_scrollMode == JXChannelScrollModeTime ? 0.0 : point.y() - m_pressPoint.y();
    const double tSpan = double(m_tMax - m_tMin), vSpan = double(m_vMax - m_vMin);
    m_tMin = float(m_tMinAnchor - tSpan * dx / w);
    m_tMax = float(m_tMaxAnchor - tSpan * dx / w);
    m_vMin = float(m_vMinAnchor - vSpan * dy / h);
    m_vMax = float(m_vMaxAnchor - vSpan * dy / h);
    update();
}

void JXChannelView::dragZoom(QPointF point) {
    // The factor is 1 + delta/100, so a 100 px drag right gives 2 and halves the span; past 99 px
    // left it clamps at 0.01, widening the span a hundredfold.
    const auto factor = [](double delta) {
        const double f = delta / 100.0 + 1.0;
        return std::clamp(f, 0.01, double(FLT_MAX));
    };
    double fx = factor(point.x() - m_pressPoint.x());
    double fy = factor(point.y() - m_pressPoint.y());
    if (m_scrollMode == JXChannelScrollModeTime) fy = 1.0;
    if (m_scrollMode == JXChannelScrollModeValue) fx = 1.0;
    const double w = width(), h = height();
    // T and V are the time and value under the press point; scaling about them keeps that point
    // fixed on screen.
    const double T = m_tMinAnchor + m_pressPoint.x() * double(m_tMaxAnchor - m_tMinAnchor) / w;
    const double V = m_vMinAnchor + m_pressPoint.y() * double(m_vMaxAnchor - m_vMinAnchor) / h;
    m_tMin = float(T + (m_tMinAnchor - T) / fx);
    m_tMax = float(T + (m_tMaxAnchor - T) / fx);
    m_vMin = float(V + (m_vMinAnchor - V) / fy);
    m_vMax = float(V + (m_vMaxAnchor - V) / fy);
    update();
}

void JXChannelView::dragRubberBand(QPointF point) {
    const double dx = point.x() - m_pressPoint.x();
    const double dy = point.y() - m_pressPoint.y();
    // The band rectangle stays in y-up pixels; below it is converted to a time/value rectangle in
    // channel units for the channel's search.
    m_selectionRect = QRectF(m_pressPoint, QSizeF(dx, dy));
    if (auto channel = keyFramedPrimary()) {
        const double w = width(), h = height();
        const double x0 = m_pressPoint.x() + std::min(dx, 0.0);
        const double y0 = m_pressPoint.y() + std::min(dy, 0.0);
        _JXRect rect;
        rect.originTime = timeFromCoord(x0);
        rect.timeSpan = std::fabs(dx) * double(m_tMax - m_tMin) / w;
        const double valueOrigin = m_vMin + y0 * double(m_vMax - m_vMin) / h;
        const double valueSpan = std::fabs(dy) * double(m_vMax - m_vMin) / h;
        rect.originValue = channel->convertValueFromUserUnit(float(valueOrigin));
        // Both value edges are converted and subtracted, rather than converting the span alone.
        rect.valueSpan = channel->convertValueFromUserUnit(float(valueOrigin + valueSpan)) - rect.originValue;
        const std::vector<JXTimePtr> found = channel->keyframesForBoundingRect(rect);
        if (!m_pressShift) {
            // Without Shift the band's keys replace the selection; with Shift they are merged into
            // the pre-press selection, skipping times already present.
            m_selectedKeys = rlDeepCopy(found);
        } else {
            m_selectedKeys = m_bandBaseSelection;
            for (const JXTimePtr& key : found) {
                const bool known = std::any_of(m_selectedKeys.begin(), m_selectedKeys.end(),
                                               [&](const JXTimePtr& s) { return s && *s == *key; });
                if (!known) m_selectedKeys.push_back(key->copy());
            }
        }
    }
    update();
}

void JXChannelView::startKeyDrag() {
    auto channel = keyFramedPrimary();
    if (!channel) return;
    // Deleting keys leaves their times in the selection; a drag moves only keys that exist, or
    // it would write a key at a stale time and remove whatever key later sits there.
    std::erase_if(m_selectedKeys, [&](const JXTimePtr& key) { return !key || !channel->isKeyframe(*key); });
    if (m_selectedKeys.empty()) return;
    // Paired with stopManipulating in endKeyDrag.
    channel->startManipulating();
    m_gesture = Gesture::KeyDrag;
    KeyDrag& drag = m_keyDrag;
    drag = KeyDrag();
    // Snap steps come from the mode-3 grid step of the window at the time of the press.
    drag.tSnap = JXChannelViewGridStep(3, m_xGridWanted, m_tMin, m_tMax);
    drag.vSnap = JXChannelViewGridStep(3, m_yGridWanted, m_vMin, m_vMax);

    // The coordinate label appears during a drag only when transient display is enabled.
    m_showPointCoords = m_showTransient;
    m_spTime = m_selectedKeys.front()->seconds();
    m_spValue = channel->valueForKeyframe(*m_selectedKeys.front());
    update();

    // The channel bounds how far the selection may shift in time; with clamping on, the grid
    // bounds narrow that range further.
    const _RLKeyMoveRange range = channel->moveRangeForSelectedKeyframes(m_selectedKeys);
    float lo = range.minimum, hi = range.maximum;
    if (m_clampsValues) {
        float earliest = FLT_MAX, latest = -FLT_MAX;
        for (const JXTimePtr& key : m_selectedKeys) {
            earliest = std::min(earliest, key->seconds());
            latest = std::max(latest, key->seconds());
        }
        lo = std::max(lo, m_tGridMin - earliest);
        hi = std::min(hi, m_tGridMax - latest);
    }
    // pt is seconds per pixel; each limit is pulled in by one pixel, and a limit within one pixel
    // becomes 0. For window 0..4 s at width 400, pt = 0.01, so lo = −1 becomes −0.99 and lo =
    // −0.005 becomes 0.
    const float pt = (m_tMax - m_tMin) / float(width());
    drag.lower = lo < -pt ? lo + pt : 0.0f;
    drag.upper = hi > pt ? hi - pt : 0.0f;

    // previousKeys tracks where the keys currently sit and is removed before each step; baseKeys,
    // baseValues and baseHermite record the press state that every step starts from.
    drag.previousKeys = rlDeepCopy(m_selectedKeys);
    drag.baseKeys = rlDeepCopy(m_selectedKeys);
    drag.baseValues = channel->valuesForKeyframes(drag.baseKeys);
    drag.baseHermite = channel->hermiteValuesForKeyframes(drag.baseKeys);
}

// Each move rebuilds from the press state: it removes the keys at their last positions and writes
// the base values shifted by dt and dv.
void JXChannelView::dragKeys(QPointF point) {
    auto channel = keyFramedPrimary();
    if (!channel) return;
    KeyDrag& drag = m_keyDrag;
    const double w = width(), h = height();
    float dt = float((point.x() - m_pressPoint.x()) * double(m_tMax - m_tMin) / w);
    // Clamps dt into [lower, upper].
    dt = dt < drag.lower ? drag.lower : std::min(drag.upper, dt);
    const float dv = float(double(m_vMax - m_vMin) * (point.y() - m_pressPoint.y()) / h);

    // Change notices are off across the remove and set, and a single didChange follows.
    channel->setNotifiesChanges(false);
    channel->removeValuesForKeyframes(drag.previousKeys);
    std::vector<JXTimePtr> keys = rlDeepCopy(drag.baseKeys);
    std::vector<float> values(keys.size());
    const float subdivs = float(std::max(1u, m_snapSubdivs));
    for (size_t i = 0; i < keys.size(); ++i) {
        const float base = drag.baseKeys[i]->seconds();
        float t = base + dt;
        float v = channel->convertValueToUserUnit(i < drag.baseValues.size() ? drag.baseValues[i] : 0.0f) + dv;
        if (m_snaps) {
            const float ts = drag.tSnap / subdivs, vs = drag.vSnap / subdivs;
            // Snapping rounds absolute times and values to multiples of step/subdivs. With tSnap
            // 0.5 and subdivs 2 the step is 0.25, so 1.37 becomes 1.25.
            t = std::nearbyint(t / ts) * ts;
            v = std::nearbyint(v / vs) * vs;
        }
        const float shift = t - base;
        // A snapped time is used only if its shift from the base stays within bounds; otherwise
        // the key keeps its base time, while its value still moves.
        if (shift >= drag.lower && shift <= drag.upper) keys[i]->setTime(t);
        values[i] = channel->convertValueFromUserUnit(v);
    }
    std::vector<QByteArray> hermite(drag.baseHermite.begin(), drag.baseHermite.end());
    try {
        channel->setValues(values, hermite, keys);
    } catch (const std::exception& error) {
        JXLogWarning("key drag not applied: {}", error.what());
    }
    channel->setNotifiesChanges(true);
    channel->didChange();
    m_selectedKeys = rlDeepCopy(keys);
    if (!keys.empty()) {
        m_spTime = keys.front()->seconds();
        m_spValue = values.front();
    }
    // This step's positions become the ones removed by the next step.
    drag.previousKeys = std::move(keys);
    update();
}

void JXChannelView::keyPressEvent(QKeyEvent* event) {
    // Keys are taken and ignored while a press is tracked, and never passed on.
    event->accept();
    if (m_gesture != Gesture::None) return;
    // Only Backspace and Delete act, removing all selected keys in one call.
    if (event->key() != Qt::Key_Backspace && event->key() != Qt::Key_Delete) return;
    if (auto channel = keyFramedPrimary()) {
        channel->removeValuesForKeyframes(m_selectedKeys);
        m_selectedKeys.clear();
        update();
    }
}

void JXChannelView::removeSelectedKeys() {
    // Removes each selected key separately, repainting per key, and leaves the selection as it
    // was.
    const std::vector<JXTimePtr> selection = m_selectedKeys;
    for (const JXTimePtr& key : selection)
        if (key) deleteKeyForTime(*key);
}

void JXChannelView::deleteKeyForTime(const JXTime& time) {
    if (auto channel = keyFramedPrimary()) {
        channel->removeValueForKeyframe(time);
        update();
    }
}

void JXChannelView::addKeyAtCurrentTime() {
    if (!m_primaryChannel) return;
    const JXTime time(m_currentTime);
    // Writes the channel's own value at the current time back at that time; unlike key editing,
    // this works on any channel type.
    m_primaryChannel->setValue(m_primaryChannel->valueForTime(time), time);
    update();
}

bool JXChannelView::pasteboardHasKeyframedChannel() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(pasteboardMimeType());
}

bool JXChannelView::validateUserInterfaceItem(JXChannelViewAction action) const {
    switch (action) {
    // Copy needs a key-framed primary, and Paste also needs the channel format on the clipboard;
    // every other action is enabled.
    case JXChannelViewAction::Copy: return bool(keyFramedPrimary());
    case JXChannelViewAction::Paste: return keyFramedPrimary() && pasteboardHasKeyframedChannel();
    default: return true;
    }
}

void JXChannelView::copy() {
    auto channel = keyFramedPrimary();
    if (!channel) return;
    auto* data = new QMimeData;
    // Archives the whole primary channel; the clipboard takes ownership of the QMimeData.
    data->setData(pasteboardMimeType(), vorla::KeyedArchiver::archivedData(channel));
    QGuiApplication::clipboard()->setMimeData(data);
}

void JXChannelView::paste() {
    auto channel = keyFramedPrimary();
    if (!channel) return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(pasteboardMimeType())) return;
    const QByteArray bytes = data->data(pasteboardMimeType());
    // The clipboard is outside input: only a key-framed channel (and the parts its checked
    // reader accepts) is decoded; anything else is ignored.
    std::shared_ptr<JXKeyFramedChannel> pasted;
    try {
        pasted = std::dynamic_pointer_cast<JXKeyFramedChannel>(
            vorla::KeyedUnarchiver::unarchivedObject(bytes, {QStringLiteral("JXKeyFramedChannel")}));
    } catch (const std::exception& error) {
        JXLogWarning("clipboard channel ignored: {}", error.what());
        return;
    }
    // A decoded object of another class casts to null and is dropped.
    if (!pasted) return;
    channel->setValuesFromKeyFramedChannel(pasted.get());
    update();
}

// ---- Primary channel and bindings -----------------------------------------------------------

void JXChannelView::endKeyDrag() {
    // Does nothing unless a key drag is active. Because setPrimaryChannel calls it before
    // switching, stopManipulating reaches the channel the drag started on.
    if (m_gesture != Gesture::KeyDrag) return;
    m_gesture = Gesture::None;
    if (m_primaryChannel) m_primaryChannel->stopManipulating();
    m_showPointCoords = false;
    m_keyDrag = KeyDrag();
    update();
}

void JXChannelView::setPrimaryChannel(const JXChannelPtr& channel) {
    // Even when the same channel is set again, the selection is cleared and the delegate notified
    // below.
    if (channel != m_primaryChannel) {
        // A key drag belongs to the channel it started on: it ends (one undo step there) before
        // another channel takes its place, so that later drag steps cannot touch the new one.
        endKeyDrag();
        m_bandBaseSelection.clear();
        m_validObservation.reset();
        m_primaryChannel = channel;
        if (channel) {
            QPointer<JXChannelView> self(this);
            // Repaints whenever the channel's "valid" key changes; the QPointer guard skips a view
            // that is already gone.
            m_validObservation = vorla::KeyValueObserving::observe(
                channel.get(), QStringLiteral("valid"),
                vorla::KeyValueObservingOptions(vorla::KeyValueObservingOption::New) |
                    vorla::KeyValueObservingOption::Old,
                [self](QObject*, const QString&, const QVariantMap&) {
                    if (self) self->update();
                });
        }
    }
    m_selectedKeys.clear();
    tellSelectionChanged();
    update();
}

QStringList JXChannelView::exposedBindings() {
    return {kChannelBinding, kCurrentTimeBinding};
}

// Any name other than "channel" is treated as the current time. Marker values and non-numbers set
// the time to 0, and the view always repaints without posting a time notice.
void JXChannelView::applyBinding(const QString& binding, const QVariant& value) {
    if (binding == kChannelBinding) {
        // A value that cannot convert to a channel clears the primary.
        setPrimaryChannel(value.canConvert<JXChannelPtr>() ? value.value<JXChannelPtr>() : JXChannelPtr());
    } else {
        bool ok = false;
        const float seconds = vorla::BindingRegistry::isMarker(value) ? 0.0f : value.toFloat(&ok);
        m_currentTime = ok ? seconds : 0.0f;
        update();
    }
}

void JXChannelView::bind(const QString& binding, QObject* observable, const QString& keyPath) {
    // Unknown names are ignored. Rebinding a name first unbinds the old observation with a
    // warning, and a null observable or empty key path then leaves the name unbound.
    if (binding != kChannelBinding && binding != kCurrentTimeBinding) return;
    if (m_boundNames.contains(binding)) {
        JXLogWarning("You should invoke unbind: before binding again");
        // The earlier observation goes first, so nothing of it outlives the view.
        vorla::BindingRegistry::unbind(static_cast<QObject*>(this), binding);
        m_boundNames.removeAll(binding);
    }
    if (!observable || keyPath.isEmpty()) return;
    m_boundNames.append(binding);
    QPointer<JXChannelView> self(this);
    // The callback reaches the view only through a QPointer, so it does nothing once the view is
    // destroyed.
    vorla::BindingRegistry::bind(static_cast<QObject*>(this), binding, observable, keyPath, QVariantMap(),
                                 [self, binding](const QVariant& value) {
                                     if (self) self->applyBinding(binding, value);
                                 });
}

void JXChannelView::unbind(const QString& binding) {
    // Unbinding the channel also clears the primary channel; unbinding the time leaves the current
    // time unchanged.
    if (!m_boundNames.contains(binding)) return;
    m_boundNames.removeAll(binding);
    vorla::BindingRegistry::unbind(static_cast<QObject*>(this), binding);
    if (binding == kChannelBinding) setPrimaryChannel(nullptr);
}
