/*
 * Draws two histograms of the document's renderer, HDR above LDR in y-up coordinates, with EV and
 * 0–255 labels. The counting runs on one detached worker thread per view. requestBinUpdate stores
 * the renderer and a pending flag in the shared WorkerState under its mutex and wakes the worker.
 * The worker runs the installed update function (or the renderer's updateHistogramIfNeeded) and
 * posts a repaint and binUpdateDidFinish back to the view. paintEvent reads the bins under the
 * renderer's pipeline lock and draws them into an offscreen premultiplied bitmap. WorkerState is
 * shared, so view and worker may end in either order; shouldStopBinUpdateThread ends the worker.
 */
#include "VOHistogramView.h"

#include "VODocumentAbstraction.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "JXHistogram.h"
#include "QVSampledFunction.h"
#include "platform/core/ProgramThreads.h"
#include "platform/core/SystemLog.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

using vorla::Rect;

namespace {

std::mutex& updateFunctionMutex() {
    static std::mutex mutex;
    return mutex;
}
VOHistogramView::UpdateFunction& updateFunctionSlot() {
    static VOHistogramView::UpdateFunction function;
    return function;
}
// A copy is returned, so the worker calls the function without holding the mutex, and
// setUpdateFunction never waits on a running pass.
VOHistogramView::UpdateFunction currentUpdateFunction() {
    std::lock_guard lock(updateFunctionMutex());
    return updateFunctionSlot();
}

// Halves away from zero.
double nearestWhole(double value) {
    return std::round(value);
}

} // namespace

namespace {
// Counts workers started and not yet ended; runningWorkerCount reads it.
std::atomic<int> g_runningWorkers{0};
} // namespace

// Shared by the view and its worker; outlives whichever ends first.
struct VOHistogramView::WorkerState {
    std::mutex mutex;
    std::condition_variable condition;
    bool pendingBinUpdate = false;
    bool shouldStopBinUpdateThread = false;
    std::weak_ptr<VORenderer> renderer; // of the current document; locked for one pass
    VOHistogramView* view = nullptr;    // null once the view is gone
    std::atomic<std::uint64_t> completed{0};
};

VOHistogramView::VOHistogramView(QWidget* parent) : QWidget(parent), m_state(std::make_shared<WorkerState>()) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_state->view = this;
    // Counted before the launch, because the worker's own decrement could otherwise run first; a
    // failed launch takes it back below.
    g_runningWorkers.fetch_add(1);
    // The view does not wait for its worker (a pass may be under way when it goes); the program
    // joins it once it is over, and stops it when the program ends with the view still there.
    const std::weak_ptr<WorkerState> weak = m_state;
    // The third element is called to stop the worker at the program's end. It holds only a weak
    // reference, so it does nothing once the state is gone.
    const bool started = vorla::runDetached([state = m_state] { workerMain(state); },
                                            {QStringLiteral("histogram"), 0, [weak] {
                                                 if (const auto state = weak.lock()) {
                                                     {
                                                         std::lock_guard lock(state->mutex);
                                                         state->shouldStopBinUpdateThread = true;
                                                     }
                                                     state->condition.notify_all();
                                                 }
                                             }});
    if (!started) g_runningWorkers.fetch_sub(1);
}

VOHistogramView::~VOHistogramView() {
    JXLogVerbose("VOHistogramView dealloc");
    // Removes the notification observer, whose callback captures this, before the view is
    // destroyed.
    setDocument(nullptr);
    {
        std::lock_guard lock(m_state->mutex);
        // Cleared under the lock the worker takes before posting, so a pass ending after this
        // posts nothing to the view.
        m_state->view = nullptr;
        m_state->shouldStopBinUpdateThread = true;
    }
    m_state->condition.notify_all();
    JXLogVerbose("VOHistogramView dealloc - done");
}

int VOHistogramView::runningWorkerCount() {
    return g_runningWorkers.load();
}

void VOHistogramView::workerMain(std::shared_ptr<WorkerState> state) {
    // Counted out as the thread's last act, whatever ends it.
    struct Counted {
        ~Counted() { g_runningWorkers.fetch_sub(1); }
    } counted;
    for (;;) {
        std::shared_ptr<VORenderer> renderer;
        {
            std::unique_lock lock(state->mutex);
            // A stop request wins even when an update is pending.
            state->condition.wait(lock, [&] { return state->pendingBinUpdate || state->shouldStopBinUpdateThread; });
            if (state->shouldStopBinUpdateThread) return;
            // The flag is cleared before the pass, so any number of requests made during it lead
            // to exactly one more pass.
            state->pendingBinUpdate = false;
            // The renderer is locked for this pass only; when it is gone the pass does nothing but
            // is still counted and still posts a repaint.
            renderer = state->renderer.lock();
        }
        if (renderer) {
            try {
                const UpdateFunction function = currentUpdateFunction();
                if (function)
                    function(*renderer);
                else
                    renderer->updateHistogramIfNeeded();
            } catch (...) {
                // The next request retries.
            }
        }
        // The renderer is a main-thread object: when the document went away during the pass, this
        // reference may be the last one, so it is let go on the main thread.
        if (renderer) {
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [held = std::move(renderer)]() mutable { held.reset(); },
                                          Qt::QueuedConnection);
            // Without an application instance, the reference is let go here on the worker thread.
            renderer.reset();
        }
        // Counts every pass, including those without a renderer; completedUpdates reads it.
        state->completed.fetch_add(1);
        std::lock_guard lock(state->mutex);
        if (state->view && !state->shouldStopBinUpdateThread) {
            // Posted while the view cannot go away (its destructor takes this lock); Qt drops the
            // queued call with the view's other posted events if it is destroyed before delivery.
            VOHistogramView* view = state->view;
            QMetaObject::invokeMethod(
                view,
                [view] {
                    view->requestNeedsDisplay();
                    emit view->binUpdateDidFinish();
                },
                Qt::QueuedConnection);
        }
    }
}

void VOHistogramView::setDocument(VODocumentAbstraction* document) {
    if (document == m_document) return;
    {
        // The observer swap and the renderer change happen under the worker's mutex, so a pass
        // never sees a half-changed document.
        std::lock_guard lock(m_state->mutex);
        if (m_document && m_observer) m_document->notificationCenter()->removeObserver(m_observer);
        m_observer = 0;
        m_document = document;
        m_state->renderer = document ? document->renderer() : std::shared_ptr<VORenderer>();
        if (document)
            m_observer = document->notificationCenter()->addObserver(
                VODisplayedImageDidChange, nullptr, [this](const vorla::Notification&) { displayedImageDidChange(); },
                this);
    }
    requestBinUpdate();
    update();
}

void VOHistogramView::displayedImageDidChange() {
    JXLogVerbose("preview image did change");
    requestBinUpdate();
}

bool VOHistogramView::isHiddenInShownWindow() const {
    const QWidget* top = window();
    // A top-level histogram view, or one in a hidden window, never counts as hidden here, so its
    // updates run at once.
    return top && top != this && top->isVisible() && !isVisible();
}

void VOHistogramView::requestBinUpdate() {
    // The document's renderer as it is now (a document may replace its renderer).
    std::shared_ptr<VORenderer> renderer = m_document ? m_document->renderer() : nullptr;
    // A view hidden in a shown window (its pane out of the inspector's stack) counts nothing:
    // its counts would compete with the picture for the processors at every develop step. It asks
    // for one update when it is shown again.
    const bool deferred = isHiddenInShownWindow();
    // Remembered so that showEvent asks once; the renderer is still stored, so the later pass uses
    // the current one.
    m_binUpdateDeferred = deferred;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->renderer = renderer;
        if (!deferred) m_state->pendingBinUpdate = true;
    }
    // Nothing is woken while deferred, and the pending flag is left as it was.
    if (!deferred) m_state->condition.notify_all();
}

void VOHistogramView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_binUpdateDeferred) requestBinUpdate();
}

void VOHistogramView::requestNeedsDisplay() {
    update();
}

void VOHistogramView::mousePressEvent(QMouseEvent* event) {
    update();
    event->accept();
}

std::uint64_t VOHistogramView::completedUpdates() const {
    return m_state->completed.load();
}

void VOHistogramView::setUpdateFunction(UpdateFunction function) {
    std::lock_guard lock(updateFunctionMutex());
    updateFunctionSlot() = std::move(function);
}

QColor VOHistogramView::fillColor() {
    // Also the pen colour of the labels in paintEvent.
    return QColor::fromRgbF(57 / 255.0f, 77 / 255.0f, 100 / 255.0f, 1.0f);
}

Rect VOHistogramView::HDRRect() const {
    // For a height of 75, r = round(37.5) = 38: the HDR rectangle starts at y 30 and the LDR one
    // at −8, both 38 high and full width.
    const double r = nearestWhole(height() * 0.5);
    return Rect(0, r - 8, width(), r);
}

Rect VOHistogramView::LDRRect() const {
    const double r = nearestWhole(height() * 0.5);
    return Rect(0, -8, width(), r);
}

double VOHistogramView::coordinateFromEv(float ev) const {
    const float x = 10.0f;
    const float w = float(width()) - 20.0f;
    // With a width of 220, w = 200; a start of −8 and a range of 16 put EV 0 at 10 + round(8 ×
    // 12.5) = 110.
    return x + std::round((ev - m_evDisplayStart) * (w / m_evDisplayRange));
}

bool VOHistogramView::binsFromHistogram(const QVSampledFunction* function, const vorla::Size& previewSize,
                                        Bins& bins) {
    // Only a 256-sample function is accepted; each bin takes the first component of its sample.
    if (!function || function->sampleCount() != 256 || function->componentCount() < 1 || !function->sampleValues())
        return false;
    const double pixels = double(previewSize.width) * double(previewSize.height);
    const float* samples = function->sampleValues();
    const std::uint64_t components = function->componentCount();
    constexpr double largest = double(std::numeric_limits<std::uint64_t>::max());
    for (int i = 0; i < 256; ++i) {
        // A sample of 0.25 on a 100 × 80 preview gives 0.25 × 8000 = 2000 counts.
        const double count = double(samples[std::uint64_t(i) * components]) * pixels;
        if (!(count > 0))
            bins[i] = 0; // negative, zero and NaN
        else if (count >= largest)
            bins[i] = std::numeric_limits<std::uint64_t>::max();
        else
            bins[i] = std::uint64_t(count);
    }
    return true;
}

bool VOHistogramView::readBins(const VORenderer& renderer, bool hdr, const vorla::Size& previewSize, Bins& bins) {
    bool read = false;
    {
        // The pipeline lock covers only the read and the conversion; the log call below runs after
        // it is released.
        const auto lock = renderer.lockPipeline();
        const std::shared_ptr<QVSampledFunction> function = hdr ? renderer.hdrHistogram() : renderer.ldrHistogram();
        read = binsFromHistogram(function.get(), previewSize, bins);
    }
    // Logged for any rejected function, including a null one.
    if (!read) vorla::systemLog(QStringLiteral("Anormal histogram size"));
    return read;
}

QFont VOHistogramView::labelFont() const {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(9);
    return font;
}

QList<VOHistogramView::Label> VOHistogramView::labels() const {
    QList<Label> labels;
    const QFontMetricsF metrics(labelFont());
    // Keeps a label's text box inside the view: the end labels sit half outside at their places.
    const auto inside = [&](const QString& text, double x) {
        const double right = double(width()) - kLabelMargin - metrics.horizontalAdvance(text);
        // Clamps x between the margin and the last place where the whole text still ends a margin
        // short of the right edge.
        return std::max(kLabelMargin, std::min(x, right));
    };
    const double hdrBottom = HDRRect().origin.y + 15;
    const double end = double(m_evDisplayStart) + double(m_evDisplayRange);
    // int() truncates toward zero: a start of −7.5 gives a first label of −7.
    int e = int(m_evDisplayStart);
    // A number every 4 EV below the end. With a start of −8 and a range of 16 this gives −8, −4, 0
    // and 4; "EV" then sits at 8, shifted 8 left.
    for (; e < end; e += 4) {
        const QString text = QString::number(e);
        labels.append({text, vorla::Point(inside(text, coordinateFromEv(float(e)) -
                                                           metrics.horizontalAdvance(text) / 2),
                                          hdrBottom)});
    }
    const QString ev = QStringLiteral("EV");
    labels.append({ev, vorla::Point(inside(ev, coordinateFromEv(float(e)) - 8), hdrBottom)});
    const Rect ldr = LDRRect();
    const double ldrBottom = ldr.origin.y + 15;
    const QString zero = QStringLiteral("0"), full = QStringLiteral("255");
    // 0 and 255 are centred 10 in from the LDR edges, the same inset as the drawn histogram.
    labels.append({zero, vorla::Point(inside(zero, ldr.origin.x + 10 - metrics.horizontalAdvance(zero) / 2),
                                      ldrBottom)});
    labels.append({full, vorla::Point(inside(full, ldr.origin.x + ldr.size.width - 10 -
                                                       metrics.horizontalAdvance(full) / 2),
                                      ldrBottom)});
    return labels;
}

void VOHistogramView::paintEvent(QPaintEvent*) {
    // Without a document or with an empty size nothing is painted, not even the labels.
    if (!m_document || width() <= 0 || height() <= 0) return;
    const std::shared_ptr<VORenderer> renderer = m_document->renderer();
    // The premultiplied RGBA layout matches the 8-bit PremultipliedLast context drawn over the
    // same bytes; the transparent fill keeps undrawn areas clear.
    QImage canvas(width(), height(), QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::transparent);
    if (renderer) {
        auto context = vorla::BitmapContext::create(canvas.bits(), canvas.width(), canvas.height(), 8,
                                                    canvas.bytesPerLine(), vorla::ColorSpace::genericRGB(),
                                                    vorla::BitmapInfo(vorla::AlphaInfo::PremultipliedLast));
        const vorla::Size preview = m_document->loresRenderSize();
        const vorla::Color colour = vorla::Color::fromQColor(fillColor());
        for (const bool hdr : {true, false}) {
            Bins bins{};
            // A rejected read or an all-zero strip skips only that strip; the labels are still
            // drawn.
            if (!readBins(*renderer, hdr, preview, bins)) continue;
            bool any = false;
            for (const std::uint64_t count : bins) any = any || count != 0;
            if (!any || !context) continue; // the drawing divides by the largest count
            JXHistogram histogram;
            histogram.setBins(bins.data());
            const Rect r = hdr ? HDRRect() : LDRRect();
            // The histogram is inset by 10 on each side, 30 from the rectangle's y origin and 40
            // in height.
            const Rect drawn(r.origin.x + 10, r.origin.y + 30, r.size.width - 20, r.size.height - 40);
            histogram.drawInRect(*context, drawn, true, &colour, &colour);
        }
    }
    QPainter painter(this);
    painter.drawImage(0, 0, canvas);
    painter.setFont(labelFont());
    painter.setPen(fillColor());
    const QFontMetricsF metrics(painter.font());
    for (const Label& label : labels()) {
        // y up to y down: the text box's bottom sits at the label's origin.
        const double bottom = height() - label.origin.y;
        painter.drawText(QPointF(label.origin.x, bottom - metrics.descent()), label.text);
    }
}
