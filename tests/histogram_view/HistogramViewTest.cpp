// The histogram view on a real document of a generated bracket and the real renderer: the worker's
// coalescing and teardown, the bins read under the renderer's lock, the layout and the drawing.
#include "VODocument.h"
#include "VOHistogramView.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOTestBracket.h"
#include "VOTestWindowSide.h"

#include "QVSampledFunction.h"
#include "platform/core/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QWidget>
#include <QFontMetricsF>
#include <QImage>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Runs the main loop until the condition holds or a minute has passed (a guard against a hang; a
// busy machine may take seconds).
bool spinUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // After a minute the loop gives up and returns false, so the caller's ASSERT fails instead
        // of the test hanging.
        if (timer.elapsed() > 60000) return false;
        // Runs queued events for at most 5 ms. This is how signals the worker posts to the main
        // thread, such as binUpdateDidFinish, get delivered while the test waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A short sleep keeps the wait from spinning a core at full speed.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Counts the worker's updates and holds them at a latch, then runs the real renderer's update.
struct CountingUpdate {
    std::mutex mutex;
    std::condition_variable condition;
    bool held = false;
    // The number of times the update was entered, counted before the latch, so a call parked in
    // the latch is already counted.
    std::atomic<int> calls{0};
    // The number of calls between entry and the latch's release. Tests wait for it to reach 1 to
    // know the worker is parked inside an update.
    std::atomic<int> inside{0};
    // fetch_sub returns the old value, so with throwsLeft = 1 the first call sees 1 and throws,
    // and the second sees 0 and runs the real update; later calls drive the count negative and
    // never throw.
    std::atomic<int> throwsLeft{0};

    void install() {
        // The update function is static, so it applies to every view. The lambda captures this, so
        // the destructor must reset it before the object goes away.
        VOHistogramView::setUpdateFunction([this](VORenderer& renderer) {
            ++calls;
            ++inside;
            {
                std::unique_lock lock(mutex);
                // The predicate covers spurious wakeups and a release() that came before the wait
                // began.
                condition.wait(lock, [&] { return !held; });
            }
            --inside;
            // The throw comes after the latch and before the renderer is touched, so a failing
            // call leaves the histograms as they were.
            if (throwsLeft.fetch_sub(1) > 0) throw std::runtime_error("update failed");
            // The real renderer update still runs, so the tests that read histograms see real
            // data.
            renderer.updateHistogramIfNeeded();
        });
    }
    // Must be called before a view is given a document, so that the first update parks in the
    // latch.
    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        // Notifying after the lock is dropped lets the woken worker take the mutex at once.
        condition.notify_all();
    }
    ~CountingUpdate() {
        // Releasing first lets a worker still parked in the latch finish. Clearing the function
        // afterwards stops later views from calling into this destroyed object.
        release();
        VOHistogramView::setUpdateFunction({});
    }
};

class HistogramViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's bracket is built with two images, and every test below relies on both
        // being imported.
        ASSERT_EQ(bracket.paths().size(), 2);
        document = new VODocument(false);
        document->addImagesWithPathsRunningEventLoop(bracket.paths());
        ASSERT_EQ(document->matcher()->imageCount(), 2);
        // The sink's list is only touched under logMutex, so logged() and clearLog() may run while
        // messages arrive.
        vorla::setSystemLogSink([this](const QString& message) {
            std::lock_guard lock(logMutex);
            log.append(message);
        });
    }
    void TearDown() override {
        // The sink is cleared before the document is torn down, so nothing calls the lambda, which
        // holds this, after the fixture ends.
        vorla::setSystemLogSink({});
        // A test that deleted the document itself sets the pointer to null, so it is not deleted
        // twice.
        if (document) {
            // Same order as in the destruction test: prepareForDeallocation, then delete.
            document->prepareForDeallocation();
            delete document;
        }
    }
    int logged(const QString& message) {
        std::lock_guard lock(logMutex);
        return int(log.count(message));
    }
    void clearLog() {
        std::lock_guard lock(logMutex);
        log.clear();
    }

    // Declared first, so it is built before the bracket and document and destroyed after them.
    VOScopedTestWindowSide side;
    VOTestBracket bracket{2};
    VODocument* document = nullptr;
    std::mutex logMutex;
    QStringList log;
};

TEST_F(HistogramViewTest, RequestsMadeDuringAnUpdateGiveExactlyOneMore) {
    CountingUpdate update;
    update.install();
    update.hold();
    VOHistogramView view;
    view.setDocument(document);
    // Waits until the first update, started by setDocument, is parked in the latch; the requests
    // below then all arrive during that update.
    ASSERT_TRUE(spinUntil([&] { return update.inside == 1; }));
    view.requestBinUpdate();
    view.requestBinUpdate();
    view.requestBinUpdate();
    update.release();
    // The three requests collapse into exactly one more update, which makes two in total.
    ASSERT_TRUE(spinUntil([&] { return view.completedUpdates() == 2; }));
    // Nothing more comes by itself.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Two calls to the function confirm that nothing else started during the 200 ms settle.
    EXPECT_EQ(update.calls, 2);
    EXPECT_EQ(view.completedUpdates(), 2u);
}

TEST_F(HistogramViewTest, AViewHiddenInAShownWindowUpdatesOnceWhenShownAgain) {
    CountingUpdate update;
    update.install();
    QWidget window;
    window.resize(300, 300);
    auto* pane = new QWidget(&window);
    auto* view = new VOHistogramView(pane);
    view->setDocument(document);
    window.show();
    // Showing the window gives the first completed update.
    ASSERT_TRUE(spinUntil([&] { return view->completedUpdates() == 1; }));
    const auto settle = [] {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // The pane out of the stack: develop steps ask, nothing is counted.
    pane->hide();
    // With the pane hidden, requests are held back rather than run, and the view reports them as
    // deferred.
    for (int step = 0; step < 3; ++step) view->requestBinUpdate();
    settle();
    EXPECT_EQ(update.calls, 1);
    EXPECT_TRUE(view->isBinUpdateDeferred());
    // Shown again: one update brings it up to date.
    pane->show();
    // Showing the pane again runs one update for all three held requests.
    ASSERT_TRUE(spinUntil([&] { return view->completedUpdates() == 2; }));
    settle();
    EXPECT_EQ(update.calls, 2);
    EXPECT_FALSE(view->isBinUpdateDeferred());
    // A view that is not in a shown window (a window of its own, not shown) still counts.
    VOHistogramView alone;
    alone.setDocument(document);
    EXPECT_TRUE(spinUntil([&] { return alone.completedUpdates() == 1; }));
}

TEST_F(HistogramViewTest, AnExceptionInTheUpdateIsSwallowedAndTheNextRequestRetries) {
    CountingUpdate update;
    // Set before install(), so the very first update, started by setDocument, is the one that
    // throws.
    update.throwsLeft = 1;
    update.install();
    VOHistogramView view;
    int finished = 0;
    QObject::connect(&view, &VOHistogramView::binUpdateDidFinish, [&] { ++finished; });
    view.setDocument(document);
    // binUpdateDidFinish still fires after the exception, and the view stays usable.
    ASSERT_TRUE(spinUntil([&] { return finished == 1; }));
    view.requestBinUpdate();
    ASSERT_TRUE(spinUntil([&] { return finished == 2; }));
    EXPECT_EQ(update.calls, 2);
    // Only the second, non-throwing call reached updateHistogramIfNeeded, so the LDR histogram
    // here comes from the retry.
    EXPECT_TRUE(document->renderer()->ldrHistogram()) << "the retry ran the real update";
}

TEST_F(HistogramViewTest, DestroyingTheViewDuringAnUpdateReturnsAtOnceEvenWhenTheDocumentGoes) {
    CountingUpdate update;
    update.install();
    update.hold();
    auto* view = new VOHistogramView;
    view->setDocument(document);
    ASSERT_TRUE(spinUntil([&] { return update.inside == 1; }));
    // The worker is parked in the latch, yet delete returns at once.
    delete view; // the worker sits in the update: this must not wait for it
    // The document goes too while the worker still holds its renderer for the pass; the renderer
    // is then released on the main thread once the pass ends.
    std::weak_ptr<VORenderer> renderer = document->renderer();
    std::atomic<bool> destroyedOnMainThread{false};
    QThread* mainThread = QThread::currentThread();
    // The renderer is its own context object, and the connection is direct, so the lambda runs on
    // whichever thread destroys the renderer and records whether that is the main thread.
    QObject::connect(renderer.lock().get(), &QObject::destroyed, renderer.lock().get(),
                     [&] { destroyedOnMainThread = QThread::currentThread() == mainThread; }, Qt::DirectConnection);
    document->prepareForDeallocation();
    delete document;
    document = nullptr;
    bool timerFired = false;
    // The timer firing proves the main loop ran while the worker was still parked.
    QTimer::singleShot(10, [&] { timerFired = true; });
    ASSERT_TRUE(spinUntil([&] { return timerFired; })) << "the main loop keeps running";
    // Lets the worker finish its pass and drop its reference to the renderer.
    update.release();
    ASSERT_TRUE(spinUntil([&] { return update.inside == 0 && update.calls == 1; }));
    // The redisplay the worker would hand over is dropped with the view.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(update.calls, 1);
    // The renderer expires only after the worker has let go of it.
    ASSERT_TRUE(spinUntil([&] { return renderer.expired(); }));
    EXPECT_TRUE(destroyedOnMainThread);
}

TEST(HistogramBins, FirstComponentTimesThePreviewPixelCountClamped) {
    struct Case {
        float value;
        std::uint64_t count;
    };
    // The preview is 1000 x 500 = 500000 pixels, so 0.001 gives 500. Zero, negative and NaN give
    // 0. Infinity and 1e30 (5e35 pixels' worth) clamp to the uint64 maximum.
    const Case cases[] = {
        {0.001f, 500},
        {0.0f, 0},
        {-0.5f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), std::numeric_limits<std::uint64_t>::max()},
        {1e30f, std::numeric_limits<std::uint64_t>::max()},
    };
    for (const Case& c : cases) {
        // 256 samples of 4 floats each. Sample 128's first component sits at index 512.
        QVSampledFunction function(256, 4);
        function.sampleValues()[128 * 4] = c.value;
        function.sampleValues()[128 * 4 + 1] = 7.0f; // other components are not read
        VOHistogramView::Bins bins;
        // Every bin starts at 99, so bins[127] reading 0 shows that bins without a value are
        // overwritten too.
        bins.fill(99);
        ASSERT_TRUE(VOHistogramView::binsFromHistogram(&function, vorla::Size(1000, 500), bins));
        EXPECT_EQ(bins[128], c.count) << c.value;
        EXPECT_EQ(bins[127], 0u);
    }
    // 255 samples are refused, as is a null function below.
    QVSampledFunction shortFunction(255, 4);
    VOHistogramView::Bins bins;
    bins.fill(99);
    EXPECT_FALSE(VOHistogramView::binsFromHistogram(&shortFunction, vorla::Size(1000, 500), bins));
    EXPECT_FALSE(VOHistogramView::binsFromHistogram(nullptr, vorla::Size(1000, 500), bins));
    // A refused call returns false before writing any bin.
    EXPECT_EQ(bins[0], 99u) << "bins are left alone when refused";
}

TEST_F(HistogramViewTest, TheReadWaitsForThePipelineLockAndCopiesTheRefilledSamples) {
    std::shared_ptr<VORenderer> renderer = document->renderer();
    renderer->updateHdrHistogramFromMainThread();
    ASSERT_TRUE(renderer->hdrHistogram());
    ASSERT_EQ(renderer->hdrHistogram()->sampleCount(), 256u);
    std::atomic<bool> locked{false};
    // The holder takes the pipeline lock, sleeps 150 ms, then rewrites the HDR samples, all while
    // still holding the lock.
    std::thread holder([&] {
        auto lock = renderer->lockPipeline();
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        float* samples = renderer->hdrHistogram()->sampleValues();
        for (int i = 0; i < 256; ++i) samples[i * 4] = 0.0f;
        samples[40 * 4] = 0.5f;
    });
    while (!locked) std::this_thread::yield();
    VOHistogramView::Bins bins{};
    ASSERT_TRUE(VOHistogramView::readBins(*renderer, true, vorla::Size(10, 10), bins));
    holder.join();
    // Only the rewritten samples appear, so the read waited for the lock. 0.5 times the 10 x 10 =
    // 100 preview pixels gives 50 in bin 40.
    EXPECT_EQ(bins[40], 50u);
    std::uint64_t total = 0;
    for (std::uint64_t count : bins) total += count;
    // A total of 50 shows every other bin came from the zeroed samples.
    EXPECT_EQ(total, 50u);
}

TEST_F(HistogramViewTest, LabelsSitAtTheirExposureValues) {
    VOHistogramView view;
    view.resize(300, 160);
    // Inset by 10: 280 points for 24 EV.
    const int expected[] = {10, 57, 103, 150, 197, 243};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(view.coordinateFromEv(float(-12 + 4 * k)), expected[k]) << k;
    EXPECT_EQ(view.coordinateFromEv(12.0f), 290);
    const QList<VOHistogramView::Label> labels = view.labels();
    QStringList texts;
    for (const auto& label : labels) texts.append(label.text);
    // Six EV numbers on the HDR scale, the EV unit, then the LDR scale's 0 and 255.
    EXPECT_EQ(texts, (QStringList{"-12", "-8", "-4", "0", "4", "8", "EV", "0", "255"}));
    EXPECT_DOUBLE_EQ(labels[6].origin.x, 282);
    EXPECT_DOUBLE_EQ(labels[6].origin.y, view.HDRRect().origin.y + 15);
    EXPECT_DOUBLE_EQ(labels[7].origin.y, view.LDRRect().origin.y + 15);
    // r = 80: both halves reach 8 below their half.
    EXPECT_EQ(view.HDRRect(), vorla::Rect(0, 72, 300, 80));
    EXPECT_EQ(view.LDRRect(), vorla::Rect(0, -8, 300, 80));
    view.resize(300, 161); // 80.5 rounds away from zero
    EXPECT_EQ(view.HDRRect(), vorla::Rect(0, 73, 300, 81));
}

// Pixels of the histogram colour in rows [top, bottom) of the grab (y down), labels' rows excluded.
int histogramPixels(const QImage& image, int top, int bottom) {
    // A pixel counts when each channel is within 3 of the fill colour and alpha is above 200.
    // Columns within 30 of either edge are skipped.
    const QColor colour = VOHistogramView::fillColor();
    int n = 0;
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y)
        for (int x = 30; x < image.width() - 30; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= 3 && std::abs(c.green() - colour.green()) <= 3 &&
                std::abs(c.blue() - colour.blue()) <= 3 && c.alpha() > 200)
                ++n;
        }
    return n;
}

TEST_F(HistogramViewTest, OnlyTheLowerHalfIsDrawnBeforeTheHdrHistogramExists) {
    std::shared_ptr<VORenderer> renderer = document->renderer();
    // The HDR histogram has to be absent for this case, so the test is skipped if the import
    // already made one.
    if (renderer->hdrHistogram()) GTEST_SKIP() << "the import already made the HDR histogram";
    renderer->updateHistogramIfNeeded();
    ASSERT_TRUE(renderer->ldrHistogram());
    VOHistogramView view;
    view.resize(300, 200);
    view.setDocument(document);
    clearLog();
    const QImage image = view.grab().toImage();
    // The missing HDR histogram is logged exactly once during the paint.
    EXPECT_EQ(logged(QStringLiteral("Anormal histogram size")), 1);
    // y down: the HDR half drawing area is rows [8 + 10, 100 - 22); the LDR one [108 + 10, 200 - 22).
    EXPECT_EQ(histogramPixels(image, 18, 78), 0);
    EXPECT_GT(histogramPixels(image, 118, 178), 0);
}

TEST_F(HistogramViewTest, AGrabHasTheHistogramColourInBothHalves) {
    std::shared_ptr<VORenderer> renderer = document->renderer();
    renderer->updateHdrHistogramFromMainThread();
    VOHistogramView view;
    view.resize(300, 200);
    int finished = 0;
    QObject::connect(&view, &VOHistogramView::binUpdateDidFinish, [&] { ++finished; });
    view.setDocument(document);
    ASSERT_TRUE(spinUntil([&] { return finished >= 1; }));
    clearLog();
    const QImage image = view.grab().toImage();
    // With both histograms present, the size message is not logged.
    EXPECT_EQ(logged(QStringLiteral("Anormal histogram size")), 0);
    EXPECT_GT(histogramPixels(image, 18, 78), 0);
    EXPECT_GT(histogramPixels(image, 118, 178), 0);
    // The grab is saved for inspection. The folder is created first because save() does not create
    // it.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QStringLiteral("/histogram_view.png")));
}

TEST_F(HistogramViewTest, EveryLabelIsWholeInsideTheView) {
    std::shared_ptr<VORenderer> renderer = document->renderer();
    renderer->updateHdrHistogramFromMainThread();
    renderer->updateHistogramIfNeeded();
    // The inspector's width, and narrower and wider ones.
    for (const int width : {300, 240, 420}) {
        VOHistogramView view;
        view.resize(width, 160);
        view.setDocument(document);
        const QFontMetricsF metrics(view.labelFont());
        for (const VOHistogramView::Label& label : view.labels()) {
            // Each label's box comes from its origin, its text's advance in the view's label font,
            // and the font's height.
            const QRectF box(label.origin.x, label.origin.y, metrics.horizontalAdvance(label.text),
                             metrics.height());
            EXPECT_GE(box.left(), 0) << label.text.toStdString() << " at width " << width;
            EXPECT_LE(box.right(), width) << label.text.toStdString() << " at width " << width;
        }
        // As drawn: no ink touches the view's left or right edge (the histograms keep 10 points
        // away from them, so only a cut label could).
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Each edge column must be one uniform colour from top to bottom, matching its own top
        // pixel.
        for (const int x : {0, width - 1})
            for (int y = 0; y < image.height(); ++y)
                ASSERT_EQ(image.pixel(x, y), image.pixel(x, 0))
                    << "ink at x " << x << ", y " << y << ", width " << width;
        if (width == 300)
            image.save(QCoreApplication::applicationDirPath() +
                       QStringLiteral("/../test-output/histogram_labels.png"));
    }
    // Labels that fit keep their places on the scale.
    VOHistogramView view;
    view.resize(300, 160);
    const QList<VOHistogramView::Label> labels = view.labels();
    const QFontMetricsF metrics(view.labelFont());
    // The "0" label is centred on EV 0's coordinate.
    EXPECT_DOUBLE_EQ(labels[3].origin.x,
                     view.coordinateFromEv(0) - metrics.horizontalAdvance(QStringLiteral("0")) / 2);
}

TEST_F(HistogramViewTest, AHalfWhoseCountsAreAllZeroDrawsNothing) {
    std::shared_ptr<VORenderer> renderer = document->renderer();
    renderer->updateHdrHistogramFromMainThread();
    renderer->updateHistogramIfNeeded();
    ASSERT_TRUE(renderer->hdrHistogram());
    {
        auto lock = renderer->lockPipeline();
        float* samples = renderer->hdrHistogram()->sampleValues();
        // Odd-numbered samples get -1 and even ones 0 in all four components, so no bin gets a
        // positive count.
        for (int i = 0; i < 256 * 4; ++i) samples[i] = (i / 4) % 2 ? -1.0f : 0.0f; // zeros and negatives
    }
    VOHistogramView view;
    view.resize(300, 200);
    view.setDocument(document);
    clearLog();
    const QImage image = view.grab().toImage();
    // An all-zero histogram is a valid size, unlike a missing one, so no message is logged.
    EXPECT_EQ(logged(QStringLiteral("Anormal histogram size")), 0);
    // The HDR half draws nothing, while the LDR half, left untouched, still draws.
    EXPECT_EQ(histogramPixels(image, 18, 78), 0);
    EXPECT_GT(histogramPixels(image, 118, 178), 0);
}

TEST(HistogramViewWithoutDocument, DrawsNothing) {
    VOHistogramView view;
    view.resize(200, 120);
    QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the background, so any opaque pixel could only come from the
    // view's own painting.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
}

} // namespace
