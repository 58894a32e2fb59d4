// The clock: the fake clock's delayed calls run in order at their own times, owners that are
// gone stop their calls on both clocks, and file times answer creation (else modification).

#include "platform/core/Clock.h"

#include "tests/support/FakeClock.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vorla;
using namespace vorla::test;
using namespace std::chrono_literals;

TEST(FakeClock, DelayedCallsRunInOrderOfTheirTimesEachSeeingItsOwnTime) {
    FakeClock clock;
    ASSERT_EQ(&Clock::current(), &clock);
    const QDateTime start = clock.now();
    std::vector<std::pair<QString, qint64>> ran; // name, milliseconds after start
    auto record = [&](const QString& name) {
        return [&, name] { ran.emplace_back(name, start.msecsTo(Clock::current().now())); };
    };
    auto owner = std::make_unique<QObject>();
    auto shared = std::make_shared<int>(0);

    Clock::current().callAfter(300ms, record("c"));
    Clock::current().callAfter(100ms, [&] {
        record("a")();
        Clock::current().callAfter(50ms, record("a+50")); // falls due within the same advance
    });
    Clock::current().callAfter(200ms, record("b1"));
    Clock::current().callAfter(200ms, record("b2")); // same time: in the order scheduled
    Clock::current().callAfter(-5ms, record("now"));
    auto cancelled = Clock::current().callAfter(250ms, record("cancelled"));
    Clock::current().callAfter(120ms, owner.get(), record("object owner gone"));
    Clock::current().callAfter(130ms, std::weak_ptr<const void>(shared), record("shared owner alive"));
    Clock::current().callAfter(140ms, std::weak_ptr<const void>(shared), record("shared owner gone"));
    cancelled->cancel();
    EXPECT_FALSE(cancelled->isPending());
    owner.reset();

    clock.advance(135ms);
    shared.reset(); // after its 130 ms call, before its 140 ms one
    EXPECT_EQ(clock.nextDueTime(), start.addMSecs(140));
    clock.advance(115ms);
    const std::vector<std::pair<QString, qint64>> expected = {
        {"now", 0}, {"a", 100}, {"shared owner alive", 130}, {"a+50", 150}, {"b1", 200}, {"b2", 200}};
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(start.msecsTo(clock.now()), 250);
    EXPECT_EQ(clock.pendingCount(), 1);
    clock.advance(50ms);
    EXPECT_EQ(ran.back(), (std::pair<QString, qint64>{"c", 300}));
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST(FakeClock, AnswersFileDatesItWasGivenAndRestoresTheSystemClock) {
    QTemporaryDir dir;
    const QString path = dir.filePath("command.vorlacmd");
    {
        FakeClock clock;
        const QDateTime created = clock.now().addSecs(-3);
        clock.setFileDates(path, created, created.addSecs(1));
        EXPECT_EQ(Clock::current().fileCreationDate(path), created);
        EXPECT_EQ(Clock::current().fileModificationDate(path), created.addSecs(1));
        EXPECT_FALSE(Clock::current().fileCreationDate(dir.filePath("other")).isValid());
    }
    EXPECT_EQ(&Clock::current(), &Clock::system());
}

TEST(SystemClock, FileTimesAreCreationElseModificationAndInvalidWhenMissing) {
    QTemporaryDir dir;
    const QString path = dir.filePath("new.txt");
    EXPECT_FALSE(Clock::system().fileCreationDate(path).isValid());
    EXPECT_FALSE(Clock::system().fileModificationDate(path).isValid());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QDateTime now = Clock::system().now();
    EXPECT_EQ(now.timeSpec(), Qt::UTC);
    const QDateTime created = Clock::system().fileCreationDate(path);
    ASSERT_TRUE(created.isValid());
    EXPECT_LE(qAbs(created.secsTo(now)), 5);
    // A modification time set far back leaves the creation time (where the file system keeps
    // one) or follows it (where it does not): either way the answer is a real time of the file.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(now.addDays(-2), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_LE(qAbs(Clock::system().fileModificationDate(path).secsTo(now.addDays(-2))), 1);
    const QDateTime after = Clock::system().fileCreationDate(path);
    EXPECT_TRUE(qAbs(after.secsTo(now)) <= 5 || qAbs(after.secsTo(now.addDays(-2))) <= 1);
}

TEST(SystemClock, DelayedCallsRunOnTheEventLoopUnlessCancelledOrTheirOwnerIsGone) {
    int ran = 0, ownerGone = 0, sharedGone = 0, cancelled = 0;
    auto owner = std::make_unique<QObject>();
    auto shared = std::make_shared<int>(0);
    Clock::system().callAfter(10ms, [&] { ++ran; });
    Clock::system().callAfter(10ms, owner.get(), [&] { ++ownerGone; });
    Clock::system().callAfter(10ms, std::weak_ptr<const void>(shared), [&] { ++sharedGone; });
    auto call = Clock::system().callAfter(10ms, [&] { ++cancelled; });
    owner.reset();
    shared.reset();
    call->cancel();
    EXPECT_EQ(ran, 0); // never inline
    EXPECT_TRUE(spinUntil([&] { return ran == 1; }));
    spinFor(30);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ownerGone + sharedGone + cancelled, 0);
}
