/*
 * Sends each system-log message either to the sink that tests install or, when no sink is set, to
 * syslog and to standard error. The sink runs while the mutex is held, so it receives one message
 * at a time, and a later setSystemLogSink call waits for it to finish.
 */
#include "platform/core/SystemLog.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace vorla {
namespace {
std::mutex g_sinkMutex;
std::function<void(const QString&)> g_sink;

QByteArray processName() {
    // Without a QCoreApplication it reads the executable's path from the /proc/self/exe link;
    // fileName() then drops the directories, so "/opt/x/bin/app" gives "app".
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                      : QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).fileName().toLocal8Bit();
}
} // namespace

void systemLog(const QString& message) {
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        if (g_sink) {
            g_sink(message);
            return;
        }
    }
    const QByteArray text = message.toUtf8();
    // The message is passed as an argument to "%s" so that any '%' in it is printed as is rather
    // than read as a format directive.
    syslog(LOG_USER | LOG_NOTICE, "%s", text.constData());
    std::fprintf(stderr, "%s: %s\n", processName().constData(), text.constData());
}

void setSystemLogSink(std::function<void(const QString&)> sink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

} // namespace vorla
