/*
 * Writes a crash report when the process dies of a fatal signal. install opens the log folder,
 * fixes the file name and the header text in static buffers, warms up backtrace, sets an alternate
 * stack and registers crashHandler for the five signals. The handler then uses only those globals,
 * the fixed-buffer formatters and raw system calls, and hands the signal back to its default
 * action. Sanitizer builds install nothing.
 */
#include "VOCrashLog.h"

#include <QFile>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__)
#define VO_CRASH_LOG_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VO_CRASH_LOG_SANITIZED 1
#endif
#endif

namespace {

// Everything the handler reads, prepared at install.
int g_folderFd = -1;
// Filled by strncpy at install with one byte less than their size, so the last zero of these
// zero-initialized buffers always stays and longer texts are cut.
char g_fileName[96] = {};
char g_header[512] = {};
// Set on the first fatal signal, so that a second one raised while reporting writes nothing more
// and goes straight to the default action.
volatile sig_atomic_t g_handling = 0;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* signalName(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

// Appends text to a fixed buffer; answers the new length.
size_t append(char* buffer, size_t length, size_t capacity, const char* text) {
    while (*text && length + 1 < capacity) buffer[length++] = *text++;
    // Stops one byte before capacity so the terminator always fits, dropping the excess; requires
    // length < capacity.
    buffer[length] = '\0';
    return length;
}

// Appends a non-negative number with at least `width` digits.
size_t appendNumber(char* buffer, size_t length, size_t capacity, long long value, int width = 1) {
    // Digits are gathered lowest first and copied out reversed, and negatives are written as 0.
    // Example: 7 with width 2 collects '7' then '0' and appends "07".
    char digits[24];
    int count = 0;
    if (value < 0) value = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 23);
    while (count < width && count < 23) digits[count++] = '0';
    while (count > 0 && length + 1 < capacity) buffer[length++] = digits[--count];
    buffer[length] = '\0';
    return length;
}

// Seconds since the epoch as "yyyy-MM-ddTHH:mm:ssZ" (days to civil date without the C library,
// whose time functions may take locks).
size_t appendTime(char* buffer, size_t length, size_t capacity, long long seconds) {
    // Division truncates toward zero, so -1 second gives days 0 and rest -1, corrected here to the
    // previous day's 86399.
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Counts days from March 1st of year 0, so each leap day ends a year and a 400-year era holds
    // 146097 days. Traced for 0 seconds: days 719468, era 4, dayOfEra 135080, yearOfEra 369,
    // dayOfYear 306, mp 10, giving month 1, day 1, year 369 + 1600 + 1 = 1970.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    length = appendNumber(buffer, length, capacity, year, 4);
    length = append(buffer, length, capacity, "-");
    length = appendNumber(buffer, length, capacity, month, 2);
    length = append(buffer, length, capacity, "-");
    length = appendNumber(buffer, length, capacity, day, 2);
    length = append(buffer, length, capacity, "T");
    length = appendNumber(buffer, length, capacity, rest / 3600, 2);
    length = append(buffer, length, capacity, ":");
    length = appendNumber(buffer, length, capacity, rest / 60 % 60, 2);
    length = append(buffer, length, capacity, ":");
    length = appendNumber(buffer, length, capacity, rest % 60, 2);
    return append(buffer, length, capacity, "Z");
}

void writeAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= size_t(written);
    }
}

void crashHandler(int sig) {
    if (!g_handling) {
        g_handling = 1;
        // The file is created only here, at the crash, under the name fixed at install; O_APPEND
        // adds to it if it is already there.
        const int fd = ::openat(g_folderFd, g_fileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            char line[160];
            size_t length = append(line, 0, sizeof line, "Fatal signal ");
            length = appendNumber(line, length, sizeof line, sig);
            length = append(line, length, sizeof line, " (");
            length = append(line, length, sizeof line, signalName(sig));
            length = append(line, length, sizeof line, ")\nTime: ");
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME, &now);
            length = appendTime(line, length, sizeof line, now.tv_sec);
            length = append(line, length, sizeof line, "\n");
            writeAll(fd, line, length);
            writeAll(fd, g_header, std::strlen(g_header));
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }
    // The default action, so the process ends (and dumps core) as it would have without us.
    struct sigaction action{};
    // Without SA_NODEFER the signal stays blocked while this handler runs, so the raise below
    // stays pending and is delivered with the default action once the handler returns.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
    ::raise(sig);
}

} // namespace

bool VOCrashLog::isSupported() {
#ifdef VO_CRASH_LOG_SANITIZED
    return false;
#else
    return true;
#endif
}

QString VOCrashLog::fileNameFor(const QDateTime& time) {
    return QStringLiteral("crash-%1.log").arg(time.toUTC().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")));
}

bool VOCrashLog::install(const QString& folder, const QString& version) {
    if (!isSupported() || folder.isEmpty()) return false;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // The old folder is replaced only after the new one opened; a failed open returned above and
    // left the earlier install in place.
    if (g_folderFd >= 0) ::close(g_folderFd);
    g_folderFd = fd;

    // The name comes from the time install runs, not from the time of the crash.
    const QByteArray name = QFile::encodeName(fileNameFor(QDateTime::currentDateTimeUtc()));
    std::strncpy(g_fileName, name.constData(), sizeof g_fileName - 1);
    const QByteArray header = (QStringLiteral("Version: ") + version + QStringLiteral("\nBacktrace:\n")).toUtf8();
    std::strncpy(g_header, header.constData(), sizeof g_header - 1);

    // The first call loads what backtrace() needs (the unwinder), which must not happen in the
    // handler.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    // An alternate stack, so a stack overflow can still be reported. Kept for the process.
    static void* stackMemory = nullptr;
    // Allocated on the first install only and reused by later ones; if allocation fails the
    // handlers are still installed and run on the ordinary stack.
    const size_t stackSize = 64 * 1024;
    if (!stackMemory) stackMemory = std::malloc(stackSize);
    if (stackMemory) {
        stack_t stack{};
        stack.ss_sp = stackMemory;
        stack.ss_size = stackSize;
        ::sigaltstack(&stack, nullptr);
    }

    struct sigaction action{};
    action.sa_handler = crashHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    return true;
}
