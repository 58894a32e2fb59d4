#pragma once
// The logging front end. Every message of the libraries and the application goes through
// JXDebugLog, behind the three macros below:
//
//     JXLogError("could not read {} ({} bytes)", path, size);
//     JXLogWarning("image count in data: {}", count);
//     JXLogVerbose("matched {} points", n);
//
// The format uses fmt-style "{}" placeholders, checked at compile time; arguments may be
// QString, QByteArray, QStringView, numbers, const char* and std::string. A message that is a
// single QString is taken as it stands (braces and per cent signs are never interpreted).
//
// Errors are always written and always synchronously (the call returns once the loggers have
// written them). Warnings are written at every level; verbose messages only with extended
// logging. The warning and verbose macros test jxLogLevel before they format, so a message
// that is not written costs one test. Without extended logging warnings and verbose messages
// are queued and written on the logging thread.
//
// The writing is done by loggers attached at set-up (system log, colour console on standard
// error, rolling files under <data home>/<executable>/Log); each logger formats every message
// with the shared JXDebugFormatter ("WARNING: text @ File:line"), and the process-wide filter
// list decides what reaches them. Command-line arguments "-Log<name>[=TAG,...]", environment
// variables named "-Log<name>" and argument-domain user defaults "Log<name>" = YES add filters
// and console colour tags; an argument containing "JXLoggerIncludeTiming" (and not "NO")
// prefixes each message with the time of day.
//
// Extended logging is switched on by the user default "JXExtendedLogging" (for three days
// after "JXDateOfEnableExtendedLogging") or, for one launch only, by the environment variable
// VORLA_EXTENDED_LOGGING set to anything but "", "0" or "NO": the counterpart of holding the
// Function key while the program starts, which a Linux program cannot read before it has a
// window system connection.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantList>

#include <fmt/format.h>

#include <atomic>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace vorla {
class UserDefaults;
}
class JXDebugFormatter;
class JXLogSink;
class JXConsoleLogSink;
class JXSystemLogSink;
class JXRollingFileLogSink;

// fmt formatters for the Qt text types (written as UTF-8; width and alignment count bytes).
template <> struct fmt::formatter<QString> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const QString& value, FormatContext& ctx) const -> decltype(ctx.out()) {
        const QByteArray utf8 = value.toUtf8();
        return fmt::formatter<fmt::string_view>::format(
            fmt::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), ctx);
    }
};

template <> struct fmt::formatter<QStringView> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(QStringView value, FormatContext& ctx) const -> decltype(ctx.out()) {
        const QByteArray utf8 = value.toUtf8();
        return fmt::formatter<fmt::string_view>::format(
            fmt::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), ctx);
    }
};

template <> struct fmt::formatter<QByteArray> : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const QByteArray& value, FormatContext& ctx) const -> decltype(ctx.out()) {
        return fmt::formatter<fmt::string_view>::format(
            fmt::string_view(value.constData(), static_cast<size_t>(value.size())), ctx);
    }
};

// The context every log site passes.
inline constexpr int JXDebugLogContext = 89123;

// Message flags; a logger level is a mask of them.
enum JXLogFlag : int {
    JXLogFlagError = 0x1,
    JXLogFlagWarning = 0x2,
    JXLogFlagInfo = 0x4,
    JXLogFlagDebug = 0x8,
    JXLogFlagVerbose = 0x10,
};

// 0 until JXDebugSetup has run; 3 (error and warning) normally, 23 (error, warning, info and
// verbose) with extended logging.
extern std::atomic<int> jxLogLevel;

// Configures the loggers, filters, timing and extended logging from the process arguments.
// Called once by the entry point before the main loop and before other threads exist.
void JXDebugSetup(int argc, const char* const* argv);
void JXDebugSetupWithDefaults(); // JXDebugSetup(0, nullptr)

// Hands one message to the loggers. tag: a console colour tag, empty for none. file: the
// source path; function: the enclosing function. Does nothing while no logger is attached
// (before JXDebugSetup).
void JXDebugLog(bool asynchronous, int level, int flag, int context, const char* file, const char* function,
                int line, const QString& tag, const QString& message);

bool JXDebugIsExtendedLogging();
// Switches extended logging on for three days: "JXExtendedLogging" = YES,
// "JXDateOfEnableExtendedLogging" = now, level 23.
void JXDebugEnableExtendedLogging();
// "JXExtendedLogging" = NO (the date stays), level 3.
void JXDebugDisableExtendedLogging();

// Blocks until every queued message has been written and the loggers have flushed their
// output. Also runs at process exit.
void JXDebugFlush();

// Prints "assert" and a newline on standard output and ends the process with status -1.
[[noreturn]] void JXDebugAssertFailure();

// The rolling-file logger's folder: <data home>/<executable name>/Log, created when missing.
// Empty when the executable name or the data home is unknown.
QString JXDebugLogsDirectory();

// The running program's file name: the application object's when there is one, else the C
// library's (the entry point sets logging up before the application object exists).
QString JXDebugProcessName();

// Plain text log outside the loggers: "log_<yyyy-MM-dd-HH-mm>.txt" in the Documents folder,
// opened (emptied) on the first call and kept open. A null line only opens the file.
void JXDebugFileLog(const QString& line);

// The filter list: maps with "search" (QString) and, for filters with tags, "tags"
// (QStringList). Starts as {"search": "ERROR"}, {"search": "WARNING"}; only grows.
QVariantList JXDebugFilters();
// Appends a filter; a tag list (even an empty one) switches the tag lookup on for good.
void JXDebugAddFilter(const QString& search, const std::optional<QStringList>& tags);
// Adds a plain filter for every argument-domain user default "Log<name>" whose value is true.
// Runs once per process, on the first JXDebugFilterAccepts.
void JXDebugAddArgumentFilters();
// With only the two first filters every text passes; else a text passes when it contains the
// search text of at least one filter.
bool JXDebugFilterAccepts(const QString& formattedText);

// The formatter shared by all loggers.
std::shared_ptr<JXDebugFormatter> JXDebugSharedFormatter();

// Whether messages are prefixed with the time of day (argument "JXLoggerIncludeTiming").
bool JXDebugIsTiming();
// Whether a filter with a tag list has been added.
bool JXDebugIsTagLookupEnabled();

// Loggers receive each message on the logging thread, in the order the messages were handed
// over; a synchronous caller waits until its message has been written.
void JXDebugAddLogger(std::shared_ptr<JXLogSink> logger);
void JXDebugRemoveLogger(const std::shared_ptr<JXLogSink>& logger);
// The loggers JXDebugSetup attached (nullptr before it has run). The file logger is created
// by the first set-up only and stays.
std::shared_ptr<JXConsoleLogSink> JXDebugConsoleLogger();
std::shared_ptr<JXSystemLogSink> JXDebugSystemLogger();
std::shared_ptr<JXRollingFileLogSink> JXDebugFileLogger();

// Seams for tests. The clock gives "now" for the timing prefix, the expiry rule and the log
// file names (empty function: the system clock). The defaults store replaces
// UserDefaults::standard() (nullptr restores it). The reset detaches every logger and brings
// the filters, switches and level back to their state before set-up.
void JXDebugSetClock(std::function<QDateTime()> clock);
QDateTime JXDebugNow();
void JXDebugSetUserDefaults(vorla::UserDefaults* defaults);
void JXDebugResetForTesting();

// Builds the message text of a log site.
template <typename... Args> QString JXDebugFormatMessage(fmt::format_string<Args...> format, Args&&... args) {
    return QString::fromStdString(fmt::format(format, std::forward<Args>(args)...));
}
template <typename S>
requires std::same_as<std::remove_cvref_t<S>, QString> QString JXDebugFormatMessage(S&& message) {
    return std::forward<S>(message);
}

#if defined(__GNUC__) || defined(__clang__)
#define JX_DEBUG_FUNCTION __PRETTY_FUNCTION__
#else
#define JX_DEBUG_FUNCTION __func__
#endif

#define JXLogError(...)                                                                                      \
    ::JXDebugLog(false, ::jxLogLevel.load(std::memory_order_relaxed), ::JXLogFlagError, ::JXDebugLogContext, \
                 __FILE__, JX_DEBUG_FUNCTION, __LINE__, QString(), ::JXDebugFormatMessage(__VA_ARGS__))

#define JXLogWarning(...)                                                                                    \
    do {                                                                                                     \
        const int jxLevel_ = ::jxLogLevel.load(std::memory_order_relaxed);                                   \
        if (jxLevel_ & ::JXLogFlagWarning)                                                                   \
            ::JXDebugLog(!::JXDebugIsExtendedLogging(), jxLevel_, ::JXLogFlagWarning, ::JXDebugLogContext,   \
                         __FILE__, JX_DEBUG_FUNCTION, __LINE__, QString(),                                   \
                         ::JXDebugFormatMessage(__VA_ARGS__));                                               \
    } while (0)

#define JXLogVerbose(...)                                                                                    \
    do {                                                                                                     \
        const int jxLevel_ = ::jxLogLevel.load(std::memory_order_relaxed);                                   \
        if (jxLevel_ & ::JXLogFlagVerbose)                                                                   \
            ::JXDebugLog(!::JXDebugIsExtendedLogging(), jxLevel_, ::JXLogFlagVerbose, ::JXDebugLogContext,   \
                         __FILE__, JX_DEBUG_FUNCTION, __LINE__, QString(),                                   \
                         ::JXDebugFormatMessage(__VA_ARGS__));                                               \
    } while (0)
