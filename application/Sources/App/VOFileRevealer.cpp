#include "VOFileRevealer.h"

#include "JXDebug.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/WorkerPool.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>

// GIO declares struct members named "signals", which Qt's keyword macro would rewrite.
#ifdef signals
#undef signals
#endif
#include <gio/gio.h>

namespace {

constexpr int kDefaultBusTimeoutMs = 3000;
std::atomic<int> g_busTimeoutMs{kDefaultBusTimeoutMs};

VOFileRevealer::Launcher& installedLauncher() {
    static VOFileRevealer::Launcher launcher;
    return launcher;
}

// One reveal on its way through the bus.
struct Request {
    QString path;
    VOFileRevealer::Completion done;
};

// GIO runs the callbacks in the main thread's default GLib context. The event loop of the main
// thread iterates that context when it is built on GLib (the usual case); otherwise a timer does
// while requests are on their way.
class ContextPump {
public:
    static void requestStarted() {
        if (++pending() == 1 && !loopIteratesGLib()) {
            if (!timer()) timer() = makeTimer();
            if (timer()) timer()->start();
        }
    }
    static void requestEnded() {
        if (--pending() == 0 && timer()) timer()->stop();
    }

private:
    static int& pending() {
        static int count = 0;
        return count;
    }
    static QPointer<QTimer>& timer() {
        static QPointer<QTimer> pump;
        return pump;
    }
    static bool loopIteratesGLib() {
        const QAbstractEventDispatcher* dispatcher =
            QAbstractEventDispatcher::instance(QThread::currentThread());
        return dispatcher && QByteArray(dispatcher->metaObject()->className()).contains("Glib");
    }
    static QTimer* makeTimer() {
        if (!QCoreApplication::instance()) return nullptr;
        auto* pump = new QTimer(QCoreApplication::instance());
        pump->setInterval(10);
        QObject::connect(pump, &QTimer::timeout, [] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        });
        return pump;
    }
};

// Starting a program forks the whole process and waits until the program runs: tens of
// milliseconds for a large process on a busy machine. xdg-open is started on a thread of its own.
vorla::WorkerPool& launchers() {
    // Never destroyed; the program's end lets its threads go once their launches are done, and
    // joins them.
    static auto* pool = new vorla::WorkerPool(QStringLiteral("launcher"));
    return *pool;
}

// Ends a request: the outcome to its caller (on the main thread), the containing folder opened
// when the file manager did not answer.
void finish(std::unique_ptr<Request> request, bool shown) {
    ContextPump::requestEnded();
    if (shown) {
        if (request->done) request->done(VOFileRevealer::Outcome::ShownByFileManager);
        return;
    }
    launchers().start([folder = VOFileRevealer::containingFolder(request->path), done = request->done] {
        const bool started = QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
        if (!started) JXLogError("could not open the folder {}", folder);
        if (!done) return;
        vorla::performOnMainThread(
            [done, started] {
                done(started ? VOFileRevealer::Outcome::FolderOpened : VOFileRevealer::Outcome::Failed);
            },
            false);
    });
}

void showItemsAnswered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        JXLogVerbose("the file manager did not answer: {}", QString::fromUtf8(error ? error->message : ""));
        g_clear_error(&error);
        finish(std::move(request), false);
        return;
    }
    g_variant_unref(reply);
    finish(std::move(request), true);
}

void busReached(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        JXLogVerbose("no session bus: {}", QString::fromUtf8(error ? error->message : ""));
        g_clear_error(&error);
        finish(std::move(request), false);
        return;
    }
    // GIO's shared session connection would end the whole program with SIGTERM when the bus goes
    // away; a file manager's absence must not.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    const QByteArray uri = QUrl::fromLocalFile(request->path).toEncoded();
    const gchar* uris[] = {uri.constData(), nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, VOFileRevealer::busTimeout(), nullptr,
                           showItemsAnswered, request.release());
    g_object_unref(bus);
}

} // namespace

void VOFileRevealer::reveal(const QString& path) {
    if (path.isEmpty()) return;
    if (const Launcher& launcher = installedLauncher())
        launcher(path);
    else
        revealOnDesktop(path);
}

void VOFileRevealer::setLauncher(Launcher launcher) {
    installedLauncher() = std::move(launcher);
}

void VOFileRevealer::setBusTimeout(int milliseconds) {
    g_busTimeoutMs = milliseconds > 0 ? milliseconds : kDefaultBusTimeoutMs;
}

int VOFileRevealer::busTimeout() {
    return g_busTimeoutMs;
}

QString VOFileRevealer::containingFolder(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).absolutePath();
}

void VOFileRevealer::revealOnDesktop(const QString& path, Completion done) {
    ContextPump::requestStarted();
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, busReached, new Request{path, std::move(done)});
}
