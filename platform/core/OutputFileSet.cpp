#include "platform/core/OutputFileSet.h"

#include "platform/core/FileUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vorla::files {

namespace {

// The registered temporary files. The signal thread holds the lock from the moment it starts removing
// them until the process ends, so no rename can follow a removal. Both are never destroyed: the
// signal thread lives on while the process exits, and a signal then still walks the list.
std::mutex& registryMutex() {
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::vector<QByteArray>& pendingOutputs() {
    static auto* files = new std::vector<QByteArray>;
    return *files;
}

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void removeFromRegistry(const QByteArray& name) {
    auto& files = pendingOutputs();
    files.erase(std::remove(files.begin(), files.end(), name), files.end());
}

// Blocks the termination signals in the calling thread for its lifetime.
class SignalBlocker {
public:
    SignalBlocker() {
        const sigset_t set = terminationSignals();
        pthread_sigmask(SIG_BLOCK, &set, &m_old);
    }
    ~SignalBlocker() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }

private:
    sigset_t m_old;
};

} // namespace

void registerTemporaryFile(const QString& path) {
    std::lock_guard lock(registryMutex());
    pendingOutputs().push_back(QFile::encodeName(path));
}

void unregisterTemporaryFile(const QString& path) {
    std::lock_guard lock(registryMutex());
    removeFromRegistry(QFile::encodeName(path));
}

unsigned fileCreationMask() {
    // Read from the kernel's status of the process where it says it, since finding it out through
    // umask() means setting it for a moment, during which a file another thread creates would get
    // every permission.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok && mask <= 0777) return mask;
            break;
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return unsigned(mask);
}

QString createRegisteredTemporaryFile(const QString& folder) {
    std::lock_guard lock(registryMutex());
    const QString temporary =
        createExclusiveTemporaryFile(QStringLiteral(".vorla-"), QStringLiteral(".tmp"), folder);
    if (!temporary.isEmpty()) pendingOutputs().push_back(QFile::encodeName(temporary));
    return temporary;
}

namespace {

// The write end of the pipe through which the handler hands a signal's number to the signal thread;
// -1 until the thread runs.
std::atomic<int> g_signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

// The only work done inside the handler, in whichever thread the kernel chose: one write(), which is
// async-signal-safe, of the signal's number. errno is kept for the interrupted code.
extern "C" void forwardTerminationSignal(int signal) {
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    const int fd = g_signalPipe.load(std::memory_order_relaxed);
    if (fd >= 0 && ::write(fd, &number, 1) != 1) {
        // Nothing to be done here: a byte already waiting ends the process all the same.
    }
    errno = savedErrno;
}

// Removes the registered temporary files and ends the process with the signal's own status. Runs on
// the signal thread, outside any handler.
[[noreturn]] void endByTerminationSignal(int signal) {
    registryMutex().lock(); // kept: no rename may follow
    for (const QByteArray& name : pendingOutputs())
        ::unlink(name.constData());
    pendingOutputs().clear();
    // The signal's default action, delivered to this thread, where it is not blocked.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

} // namespace

bool startTerminationSignalThread() {
    static bool started = false;
    static std::once_flag once;
    std::call_once(once, [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        // The handler must never wait: a full pipe (signals faster than they are read) drops the byte,
        // and the first one read ends the process anyway.
        ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);

        // Threads started from here on inherit the blocked signals, so the kernel sends the signals to
        // the signal thread rather than interrupting their work.
        const sigset_t set = terminationSignals();
        sigset_t old;
        if (pthread_sigmask(SIG_BLOCK, &set, &old) != 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        const int readEnd = fds[0];
        try {
            std::thread([set, readEnd] {
                pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
                unsigned char number = 0;
                for (;;) {
                    const ssize_t n = ::read(readEnd, &number, 1);
                    if (n == 1) break;
                    if (n < 0 && errno == EINTR) continue;
                    return; // the pipe is gone: nothing can arrive any more
                }
                endByTerminationSignal(number);
            }).detach();
        } catch (const std::system_error&) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        g_signalPipe.store(fds[1]);

        // A handler for each signal the process was not started ignoring (a program run under nohup
        // keeps ignoring SIGHUP). It runs in whichever thread the kernel delivers the signal to: the
        // signal thread, the one thread of ours that takes them, or a thread that a library started
        // before main() with no signal blocked.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = forwardTerminationSignal;
            action.sa_mask = set;
            action.sa_flags = SA_RESTART;
            ::sigaction(signal, &action, nullptr);
        }
        started = true;
    });
    return started;
}

OutputFileSet::~OutputFileSet() {
    discard();
}

QString OutputFileSet::temporaryPathFor(const QString& target, QString* error) {
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    auto record = std::make_unique<WriteRecord>(info.absoluteFilePath());
    const QString temporary = createRegisteredTemporaryFile(folder);
    if (temporary.isEmpty()) {
        if (error)
            *error = QStringLiteral("cannot create a temporary file in %1: %2")
                         .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    struct stat st {};
    const mode_t mode = ::stat(QFile::encodeName(target).constData(), &st) == 0 ? (st.st_mode & 07777)
                                                                                : (0666 & ~mode_t(fileCreationMask()));
    ::chmod(QFile::encodeName(temporary).constData(), mode);
    record->setTemporary(temporary);
    m_entries.push_back({info.absoluteFilePath(), temporary, std::move(record)});
    return temporary;
}

bool OutputFileSet::commit(QString* error) {
    bool ok = true;
    {
        SignalBlocker blocked;
        std::lock_guard lock(registryMutex());
        for (const Entry& entry : m_entries) {
            const QByteArray temporary = QFile::encodeName(entry.temporary);
            if (ok && ::rename(temporary.constData(), QFile::encodeName(entry.target).constData()) != 0) {
                if (error)
                    *error = QStringLiteral("cannot replace %1: %2")
                                 .arg(entry.target, QString::fromLocal8Bit(std::strerror(errno)));
                ok = false;
            }
            if (!ok) ::unlink(temporary.constData());
            removeFromRegistry(temporary);
        }
    }
    // Make the renames durable.
    QStringList folders;
    for (const Entry& entry : m_entries) {
        const QString folder = QFileInfo(entry.target).absolutePath();
        if (folders.contains(folder)) continue;
        folders << folder;
        files::syncFolder(folder);
    }
    m_entries.clear();
    return ok;
}

void OutputFileSet::discard() {
    if (m_entries.empty()) return;
    std::lock_guard lock(registryMutex());
    for (const Entry& entry : m_entries) {
        const QByteArray temporary = QFile::encodeName(entry.temporary);
        ::unlink(temporary.constData());
        removeFromRegistry(temporary);
    }
    m_entries.clear();
}

QStringList OutputFileSet::targets() const {
    QStringList list;
    for (const Entry& entry : m_entries)
        list << entry.target;
    return list;
}

bool canCreateFilesIn(const QString& folder, QString* error) {
    const QFileInfo info(folder);
    QString why;
    if (!info.exists()) {
        why = QStringLiteral("no such folder");
    } else if (!info.isDir()) {
        why = QStringLiteral("not a folder");
    } else {
        const QString probe =
            createExclusiveTemporaryFile(QStringLiteral(".vorla-"), QStringLiteral(".probe"), folder);
        if (!probe.isEmpty()) {
            ::unlink(QFile::encodeName(probe).constData());
            return true;
        }
        why = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (error) *error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder), why);
    return false;
}

} // namespace vorla::files
