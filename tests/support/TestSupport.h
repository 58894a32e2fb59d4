#pragma once
// Small helpers shared by the suites.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace vorla::test {

// Spins the calling thread's event loop until the predicate holds or the time runs out;
// answers the predicate's last value.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for the given time (for "nothing happens" checks).
inline void spinFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The folder of the small fixtures checked in under tests/data.
inline QString dataPath(const QString& relative) {
    return QStringLiteral(VORLA_TEST_DATA_DIR "/") + relative;
}

// The folder of the shared real photographs beside the checkout (may be absent).
inline QString sharedDataPath(const QString& relative) {
    return QStringLiteral(VORLA_SHARED_TESTDATA_DIR "/") + relative;
}

} // namespace vorla::test
