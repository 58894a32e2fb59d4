#pragma once
// Small helpers shared by the suites.

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <pthread.h>

#include <algorithm>
#include <functional>

namespace vorla::test {

// The stack size of the calling thread, as the system gave it.
inline size_t currentThreadStackSize() {
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

// Spins the calling thread's event loop until the predicate holds or the time runs out;
// answers the predicate's last value. The time is a guard against a hang, not a measure: a busy
// machine may take seconds for what an idle one does at once.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for the given time (for "nothing happens" checks), and for at least a few
// turns however late the thread gets to run: what the events posted before the call post in turn
// (an undo group closed on the next turn, a notification posted when idle) is handled too.
inline void spinFor(int ms) {
    constexpr int kLeastTurns = 10;
    QDeadlineTimer deadline(ms);
    for (int turn = 0; turn < kLeastTurns || !deadline.hasExpired(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Whether an animation the object owns (directly or through its children) is running: wait for
// `!animationRunning(window)` to see a slide or fade end, however long a busy machine takes.
inline bool animationRunning(const QObject* owner) {
    const QList<QAbstractAnimation*> animations = owner->findChildren<QAbstractAnimation*>();
    return std::any_of(animations.begin(), animations.end(),
                       [](const QAbstractAnimation* a) { return a->state() == QAbstractAnimation::Running; });
}

// The folder of the small fixtures checked in under tests/data.
inline QString dataPath(const QString& relative) {
    return QStringLiteral(VORLA_TEST_DATA_DIR "/") + relative;
}

// The folder of the shared real photographs beside the checkout (may be absent).
inline QString sharedDataPath(const QString& relative) {
    return QStringLiteral(VORLA_SHARED_TESTDATA_DIR "/") + relative;
}

// The bracket bundled with the repository as its sample (three camera JPEGs with EXIF):
// samplePath("kebun_samsung_note9/9.jpg").
inline QString samplePath(const QString& relative) {
    return QDir::cleanPath(QStringLiteral(VORLA_TEST_DATA_DIR "/../../samples/") + relative);
}

// HOME (and XDG_CONFIG_HOME under it) pointing at a fresh empty folder for the object's lifetime;
// both are put back as they were when it goes, also when a test ends early.
class ScopedHome {
public:
    ScopedHome() : m_oldHome(qgetenv("HOME")), m_oldConfig(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
    }
    ~ScopedHome() {
        qputenv("HOME", m_oldHome);
        if (m_oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;
    bool isValid() const { return m_home.isValid(); }
    QString filePath(const QString& name) const { return m_home.filePath(name); }

private:
    QTemporaryDir m_home;
    const QByteArray m_oldHome, m_oldConfig;
};

} // namespace vorla::test

// Skips the calling test when a file or folder of the shared photographs is absent, as in a clone of
// the repository alone, naming what is missing; GoogleTest counts the test as skipped.
#define VORLA_SKIP_WITHOUT_SHARED_DATA(relative)                                                           \
    do {                                                                                                 \
        const QString vorlaSharedPath_ = ::vorla::test::sharedDataPath(relative);                        \
        if (!QFileInfo::exists(vorlaSharedPath_))                                                        \
            GTEST_SKIP() << "shared test photographs absent: no "                                        \
                         << QDir::cleanPath(vorlaSharedPath_).toStdString();                             \
    } while (false)
