// The time ruler in a scroll area on real widgets: marks, shading and cursor read back as
// pixels, presses and drags in its top strip, bindings and hostile zooms and durations.
#include "JXTimeLine.h"

#include "platform/core/BindingRegistry.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class TimeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY timeChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    double time() const { return m_time; }
    void setTime(double t) {
        m_time = t;
        ++writes;
        emit timeChanged();
    }
    double duration() const { return m_duration; }
    void setDuration(double d) {
        m_duration = d;
        emit durationChanged();
    }
    bool active() const { return m_active; }
    void setActive(bool a) {
        m_active = a;
        emit activeChanged();
    }
    int writes = 0;
signals:
    void timeChanged();
    void durationChanged();
    void activeChanged();

private:
    double m_time = 0;
    double m_duration = 10;
    bool m_active = true;
};

int level(QRgb pixel) {
    return qGreen(pixel);
}

struct RulerFixture : testing::Test {
    QScrollArea area;
    JXTimeLine* ruler = new JXTimeLine;
    TimeModel model;

    void SetUp() override {
        area.setWidgetResizable(false);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setFrameShape(QFrame::NoFrame);
        ruler->resize(600, 40);
        area.setWidget(ruler);
        area.resize(600, 40);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        ruler->awakeFromNib();
    }
    QImage grab() { return ruler->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, p, ruler->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(ruler, &event);
    }
    void press(QPointF p) { mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void drag(QPointF p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF p) { mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    void bindAll() {
        ruler->bind("currentTime", &model, "time");
        ruler->bind("duration", &model, "duration");
        ruler->bind("enabled", &model, "active");
    }
};

TEST(TimeLineMarks, LabelIntervalsAndPlacement) {
    EXPECT_EQ(JXTimeLineLabelInterval(30), 5);
    EXPECT_EQ(JXTimeLineLabelInterval(100), 1);
    EXPECT_EQ(JXTimeLineLabelInterval(5), 10);
    const auto marks = JXTimeLineMarks(0, 20, 30);
    ASSERT_EQ(marks.size(), 21u);
    EXPECT_TRUE(marks[0].labelled);
    EXPECT_FALSE(marks[1].labelled);
    EXPECT_TRUE(marks[5].labelled);
    EXPECT_EQ(marks[5].x, 150);
    EXPECT_EQ(marks[5].height, 6);
    EXPECT_EQ(marks[1].height, 4);
    // Degenerate input ends at once or within the cap.
    EXPECT_TRUE(JXTimeLineMarks(0, std::numeric_limits<double>::infinity(), 30).empty());
    EXPECT_TRUE(JXTimeLineMarks(0, 10, 0).empty());
    EXPECT_LE(JXTimeLineMarks(0, 6.0e8, 1e-6f).size(), size_t(JXTimeLineMaximumMarks));
}

TEST_F(RulerFixture, DrawsBackgroundStripMarksDurationAndCursor) {
    model.setTime(10);
    model.setDuration(15);
    bindAll();
    const QImage image = grab();
    QDir().mkpath("test-output");
    image.save("test-output/time_ruler.png");
    EXPECT_NEAR(level(image.pixel(7, 30)), 230 - 0, 40); // shaded part below the strip
    EXPECT_NEAR(level(image.pixel(550, 30)), 230, 1);     // past the duration: plain background
    EXPECT_NEAR(level(image.pixel(40, 12)), 242, 1);      // the strip
    EXPECT_NEAR(level(image.pixel(40, 16)), 179, 1);      // the separator row
    // Ticks hang from the top: 6 points at labelled seconds (every 5th), 4 at the others.
    EXPECT_NEAR(level(image.pixel(60, 3)), 89, 1);  // second 2
    EXPECT_NEAR(level(image.pixel(60, 4)), 242, 1);
    EXPECT_NEAR(level(image.pixel(150, 5)), 89, 1); // second 5
    EXPECT_NEAR(level(image.pixel(150, 6)), 242, 1);
    // The duration's end line and the shade before it.
    EXPECT_NEAR(level(image.pixel(450, 30)), 179, 1);
    EXPECT_LT(level(image.pixel(449, 30)), 230);
    // The cursor at 10 s: column 300, full height.
    EXPECT_NEAR(level(image.pixel(300, 30)), 89, 1);
    EXPECT_NEAR(level(image.pixel(300, 39)), 89, 1);
    // Labels: "0" starts at its tick, "5" is centred on its own.
    const auto darkColumns = [&](int from, int to) {
        std::vector<int> columns;
        for (int x = from; x < to; ++x)
            for (int y = 7; y < 16; ++y)
                if (level(image.pixel(x, y)) < 200) {
                    columns.push_back(x);
                    break;
                }
        return columns;
    };
    const auto zero = darkColumns(0, 20);
    ASSERT_FALSE(zero.empty());
    EXPECT_GE(zero.front(), 0);
    EXPECT_LE(zero.front(), 2);
    const auto five = darkColumns(135, 166);
    ASSERT_FALSE(five.empty());
    EXPECT_NEAR((five.front() + five.back()) / 2.0, 150.0, 2.0);
}

TEST_F(RulerFixture, NoDurationLeavesTheShadeEmpty) {
    model.setTime(5);
    ruler->bind("currentTime", &model, "time"); // the cursor away from the end line
    const QImage image = grab();
    EXPECT_NEAR(level(image.pixel(0, 30)), 179, 1); // the end line at 0
    EXPECT_NEAR(level(image.pixel(5, 30)), 230, 1);
}

TEST_F(RulerFixture, PressesInTheStripWriteTheBoundTime) {
    bindAll();
    press({150, 8});
    EXPECT_EQ(ruler->mouseState(), 1);
    EXPECT_DOUBLE_EQ(model.time(), 5.0);
    EXPECT_EQ(ruler->currentTime()->seconds(), 5.0f); // reported back
    drag({185, 30}); // drags follow the press, wherever they are
    EXPECT_NEAR(model.time(), 185.0 / 30.0, 0.001);
    drag({-30, 8}); // times before 0 are not clamped
    EXPECT_NEAR(model.time(), -1.0, 0.001);
    drag({590, 8}); // past the duration: the duration
    EXPECT_DOUBLE_EQ(model.time(), 10.0);
    release({590, 8});
    EXPECT_EQ(ruler->mouseState(), 0);

    // A press below the strip moves nothing, nor do its drags.
    const int writes = model.writes;
    press({100, 25});
    drag({200, 8});
    release({200, 8});
    EXPECT_EQ(model.writes, writes);
}

TEST_F(RulerFixture, UnboundAndDisabledRulersChangeNothing) {
    ruler->bind("duration", &model, "duration");
    press({150, 8});
    drag({200, 8});
    release({200, 8});
    EXPECT_FALSE(ruler->currentTime().has_value());
    EXPECT_EQ(model.writes, 0);

    bindAll();
    model.setActive(false);
    EXPECT_FALSE(ruler->isEnabledRuler());
    const int writes = model.writes;
    press({150, 8});
    release({150, 8});
    EXPECT_EQ(model.writes, writes);
    const QImage image = grab();
    EXPECT_NEAR(level(image.pixel(150, 3)), 242, 1); // no tick
    // Markers leave the value as it was.
    ruler->bind("enabled", &model, "active");
    EXPECT_FALSE(ruler->isEnabledRuler());
}

TEST_F(RulerFixture, HostileZoomsAndDurations) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float zoom : {0.0f, -1.0f, nan, std::numeric_limits<float>::infinity()}) {
        ruler->setZoom(zoom);
        EXPECT_EQ(ruler->zoom(), 30.0f);
    }
    ruler->setZoom(1e-6f);
    EXPECT_FALSE(grab().isNull());
    EXPECT_EQ(ruler->width(), 600);

    ruler->setZoom(1e30f);
    model.setDuration(1);
    ruler->bind("duration", &model, "duration");
    EXPECT_EQ(ruler->width(), QWIDGETSIZE_MAX);
    ruler->setZoom(30);
    model.setDuration(1e30);
    EXPECT_EQ(ruler->width(), QWIDGETSIZE_MAX);
    model.setDuration(2);
    EXPECT_EQ(ruler->width(), 600);
    model.setDuration(40);
    EXPECT_EQ(ruler->width(), 1200);
    // The viewport's resizes keep the ruler at least as wide.
    model.setDuration(1);
    area.resize(800, 40);
    QApplication::processEvents();
    EXPECT_EQ(ruler->width(), 800);
}

} // namespace

#include "TimeLineTests.moc"
