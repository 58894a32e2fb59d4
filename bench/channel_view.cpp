// Speed of the channel views: painting a 1600 x 400 curve editor (grid, legends, two-level lines,
// a 200-key Hermite primary, four secondaries) into an image, dragging 50 selected keys through
// 200 pointer steps, and painting a time ruler 3000 points wide.
// Run by hand: build/bin/channel_view. Prints one line per figure.

#include "JXChannelView.h"
#include "JXConstantChannel.h"
#include "JXKeyFramedChannel.h"
#include "JXTimeLine.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// Wall seconds from start to now on the steady clock, which never jumps back; each figure below
// divides a count by one such total, e.g. 500 paints in 2 s print 250 paints/s and 4.00 ms each.
double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The event carries the widget point p and its screen position mapped from it, and is delivered
// synchronously, so the view has handled it when send returns; buttons is the state after the
// event, held during a move and empty on release.
void send(QWidget& view, QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, p, view.mapToGlobal(p), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&view, &event);
}

} // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the benchmark run without a display; a platform already set in
    // the environment is kept, and the variable must be set before QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    JXChannelView view;
    view.resize(1600, 400);
    view.setShowsGrid(true);
    view.setShowsLegend(true);
    view.setShowsTwoLevelGrid(true);
    view.setDisplayedBounds({0, -2, 20, 4});
    auto primary = std::make_shared<JXKeyFramedChannel>("primary");
    // Keys every 0.1 s from 0 to 19.9 s, with values sin(0.3 i) between -1 and 1.
    for (int i = 0; i < 200; ++i) primary->setValueForKeyframe(float(std::sin(i * 0.3)), JXTime(i * 0.1f));
    view.setPrimaryChannel(primary);
    for (int s = 0; s < 4; ++s) {
        auto secondary = std::make_shared<JXKeyFramedChannel>(QStringLiteral("s%1").arg(s));
        for (int i = 0; i < 40; ++i) secondary->setValueForKeyframe(float(std::cos(i * 0.2 + s)), JXTime(i * 0.5f));
        view.addSecondaryChannel(secondary);
    }
    view.setCurrentTime(7.5f);

    QImage image(1600, 400, QImage::Format_ARGB32_Premultiplied);
    constexpr int paints = 500;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < paints; ++i) {
        // A new painter per paint, so each timed paint also begins and ends painting on the image.
        QPainter painter(&image);
        view.drawContents(painter);
    }
    const double paintSeconds = seconds(start);
    std::printf("curve editor 1600x400: %.1f paints/s (%.2f ms each)\n", paints / paintSeconds,
                paintSeconds * 1000.0 / paints);

    // Select the first 50 keys (0 .. 4.9 s) with a band, then drag them.
    view.show();
    {
        QPainter painter(&image);
        view.drawContents(painter);
    }
    // 4.95 s lies between the primary's keys at 4.9 s and 5.0 s, so the band from x 0 to here, 1.5
    // to 398.5 down the 400-point height, stops short of the key at 5.0 s.
    const double xEnd = view.coordFromTime(4.95);
    send(view, QEvent::MouseButtonPress, {0.0, 1.5}, Qt::LeftButton, Qt::LeftButton);
    send(view, QEvent::MouseMove, {xEnd, 398.5}, Qt::NoButton, Qt::LeftButton);
    send(view, QEvent::MouseButtonRelease, {xEnd, 398.5}, Qt::LeftButton, Qt::NoButton);
    std::printf("selected keys: %zu\n", view.selectedKeys().size());
    const auto& cell = *view.keyCells().front();
    // The control point's frame counts y up from the bottom, so its centre becomes a widget point
    // by subtracting y from the 400-point height.
    const QPointF keyPoint(cell.controlPointFrame().center().x(), 400 - cell.controlPointFrame().center().y());
    constexpr int steps = 200;
    start = std::chrono::steady_clock::now();
    send(view, QEvent::MouseButtonPress, keyPoint, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        // The offset cycles through -19 to 19 and then -20 (i = 1 gives -19, i = 20 gives 0, i =
        // 40 gives -20), so the drag swings up and down about the key instead of drifting off the
        // view.
        send(view, QEvent::MouseMove, keyPoint + QPointF(0.0, (i % 40) - 20.0), Qt::NoButton, Qt::LeftButton);
        QPainter painter(&image);
        view.drawContents(painter);
    }
    send(view, QEvent::MouseButtonRelease, keyPoint, Qt::LeftButton, Qt::NoButton);
    // Read after the release, so the figure covers the press, the 200 moves with their repaints,
    // and the release.
    const double dragSeconds = seconds(start);
    std::printf("key drag of 50 keys with repaint: %.1f steps/s (%.2f ms each)\n", steps / dragSeconds,
                dragSeconds * 1000.0 / steps);

    JXTimeLine ruler;
    ruler.resize(3000, 40);
    QImage rulerImage(3000, 40, QImage::Format_ARGB32_Premultiplied);
    constexpr int rulerPaints = 200;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < rulerPaints; ++i) ruler.render(&rulerImage);
    const double rulerSeconds = seconds(start);
    std::printf("time ruler 3000x40: %.1f paints/s (%.2f ms each)\n", rulerPaints / rulerSeconds,
                rulerSeconds * 1000.0 / rulerPaints);
    return 0;
}
