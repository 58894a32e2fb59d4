#pragma once
// The two histograms of a document in the inspector: the merged HDR image's in the upper half (an
// exposure-value scale from -12 to +12) and the developed preview's in the lower half (0 to 255),
// both drawn logarithmically.
//
// Each view owns one worker thread. A request (setDocument, every VODisplayedImageDidChange) sets a
// pending flag and wakes the worker, which runs the renderer's updateHistogramIfNeeded (the main
// thread only makes the picture's recipe; the pixels are counted on the worker's side and the counts
// reach the main thread as a queued call, posted before the redisplay) and then hands a redisplay to
// the main thread as a queued call on the view; requests made meanwhile coalesce into one further
// update. A view hidden in a shown window (its pane out of the stack) keeps its requests until it
// is shown. The worker's state is shared by the view and the thread: destroying the view sets the
// stop flag and returns at once (never waiting for the worker, which may itself be waiting for the
// main thread), and a
// redisplay that arrives after the view is gone is dropped with the view's queued calls.
//
// Geometry (HDRRect, LDRRect, coordinateFromEv, label positions) is in view coordinates with the
// origin at the lower left and y up; painting flips it once.
#include "platform/graphics/Geometry.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QVSampledFunction;
class VODocumentAbstraction;
class VORenderer;

class VOHistogramView : public QWidget {
    Q_OBJECT

public:
    using Bins = std::array<std::uint64_t, 256>;
    // What the worker runs for one pass; the default is the renderer's updateHistogramIfNeeded.
    using UpdateFunction = std::function<void(VORenderer& renderer)>;

    explicit VOHistogramView(QWidget* parent = nullptr);
    ~VOHistogramView() override;

    // The same document changes nothing; otherwise moves the observation of VODisplayedImageDidChange
    // to the new document's centre and requests an update. Null detaches.
    void setDocument(VODocumentAbstraction* document);
    VODocumentAbstraction* document() const { return m_document; }

    // Asks the worker for an update (cheap; coalesces while an update runs). While the view is
    // hidden in a shown window the update waits until the view is shown.
    void requestBinUpdate();
    bool isBinUpdateDeferred() const { return m_binUpdateDeferred; }
    // Marks the view for redisplay (what the worker hands to the main thread after each update).
    void requestNeedsDisplay();

    vorla::Rect HDRRect() const;
    vorla::Rect LDRRect() const;
    // Horizontal position of an exposure value on the HDR scale.
    double coordinateFromEv(float ev) const;
    float evDisplayStart() const { return m_evDisplayStart; }
    float evDisplayRange() const { return m_evDisplayRange; }

    static QColor fillColor();
    static QColor strokeColor() { return fillColor(); }

    // Bin i = first component of sample i x the preview's pixel count, clamped to [0, 2^64 - 1]
    // (negative and NaN give 0). False (bins untouched) unless the function has 256 samples.
    static bool binsFromHistogram(const QVSampledFunction* function, const vorla::Size& previewSize, Bins& bins);
    // The renderer's HDR (hdr true) or developed-preview histogram as bins, copied while holding the
    // renderer's pipeline lock. False with "Anormal histogram size" in the system log when there is
    // no histogram of 256 samples.
    static bool readBins(const VORenderer& renderer, bool hdr, const vorla::Size& previewSize, Bins& bins);

    // One label of the scales: its text and the lower-left corner of its text box (y up). A label
    // whose place would put part of its text outside the view (the scales' ends, in a font wider
    // than the scale's spacing allows for) is moved inwards until it lies kLabelMargin inside.
    static constexpr double kLabelMargin = 2;
    struct Label {
        QString text;
        vorla::Point origin;
    };
    QList<Label> labels() const;
    // The labels' font: the system font at 9 points.
    QFont labelFont() const;

    // The function every worker runs for an update (process-wide; empty restores the default).
    static void setUpdateFunction(UpdateFunction function);
    // Updates the worker has completed (or abandoned by an exception) for this view.
    std::uint64_t completedUpdates() const;
    // The workers of all views that have not ended yet (a gone view's worker ends after its pass).
    // The program waits for none before it ends, handling events meanwhile.
    static int runningWorkerCount();

signals:
    // Emitted on the main thread when a worker pass has ended and the redisplay arrived.
    void binUpdateDidFinish();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct WorkerState;
    static void workerMain(std::shared_ptr<WorkerState> state);
    void displayedImageDidChange();
    bool isHiddenInShownWindow() const;

    std::shared_ptr<WorkerState> m_state;
    VODocumentAbstraction* m_document = nullptr;
    quint64 m_observer = 0;
    bool m_binUpdateDeferred = false;
    float m_evDisplayStart = -12.0f;
    float m_evDisplayRange = 24.0f;
};
