#include "JXDebug.h"

#include "JXConsoleLogSink.h"
#include "JXDebugFormatter.h"
#include "JXLogSink.h"
#include "JXRollingFileLogSink.h"
#include "JXSystemLogSink.h"
#include "NSDate+QuorBase.h"
#include "NSString+QuorBase.h"

#include "platform/core/Bundle.h"
#include "platform/core/ProgramThreads.h"
#include "platform/core/SystemLog.h"
#include "platform/core/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

std::atomic<int> jxLogLevel{0};

namespace {

const QString kExtendedLoggingKey = QStringLiteral("JXExtendedLogging");
const QString kDateOfEnableKey = QStringLiteral("JXDateOfEnableExtendedLogging");
constexpr qint64 kExtendedLoggingLifetime = 259200; // seconds: three days
constexpr int kNormalLevel = 3;
constexpr int kExtendedLevel = 23;

// The environment variable that stands in for holding the Function key at launch.
constexpr const char* kExtendedLoggingVariable = "VORLA_EXTENDED_LOGGING";

struct FilterEntry {
    QString search;
    std::optional<QStringList> tags;
};

// The one spdlog sink of the asynchronous logger: it hands every record to the front end's
// loggers on the logging thread, and counts what it has handled so that a synchronous message
// or a flush can wait until its turn has come (messages queued before it are written first).
class DispatchSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    void add(std::shared_ptr<JXLogSink> sink) {
        std::lock_guard lock(m_sinksMutex);
        if (std::find(m_sinks.begin(), m_sinks.end(), sink) == m_sinks.end())
            m_sinks.push_back(std::move(sink));
    }
    void remove(const std::shared_ptr<JXLogSink>& sink) {
        std::lock_guard lock(m_sinksMutex);
        m_sinks.erase(std::remove(m_sinks.begin(), m_sinks.end(), sink), m_sinks.end());
    }
    void removeAll() {
        std::lock_guard lock(m_sinksMutex);
        m_sinks.clear();
    }
    bool isEmpty() const {
        std::lock_guard lock(m_sinksMutex);
        return m_sinks.empty();
    }
    bool onLoggingThread() const { return m_loggingThread.load() == std::this_thread::get_id(); }
    // Hands a message (kind 'M') or a flush ('F') to the loggers on the calling thread, one caller
    // at a time: once the logging thread has ended.
    void deliverNow(char kind, const JXLogRecord& record) {
        static std::mutex one;
        std::lock_guard lock(one);
        deliver(kind, record);
    }
    // Waits until the message with the given number has been handled. The bound only guards
    // against a logging thread that has gone away (process exit); it is never reached in use.
    void waitFor(quint64 sequence) {
        std::unique_lock lock(m_doneMutex);
        m_done.wait_for(lock, std::chrono::seconds(30), [&] { return m_handled >= sequence; });
    }

    static std::string encode(quint64 sequence, char kind, const JXLogRecord& r) {
        const char sep = '\x1f';
        std::string out = std::to_string(sequence);
        out += sep;
        out += kind;
        out += sep;
        out += std::to_string(r.flag) + sep + std::to_string(r.context) + sep + std::to_string(r.line) + sep;
        out += r.file.toStdString() + sep + r.function.toStdString() + sep + r.tag.toStdString() + sep;
        out += r.message.toStdString();
        return out;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        m_loggingThread = std::this_thread::get_id();
        // Fields: sequence, kind, flag, context, line, file, function, tag, message (the rest).
        const std::string_view payload(msg.payload.data(), msg.payload.size());
        std::string_view fields[9];
        size_t start = 0;
        for (int i = 0; i < 8; ++i) {
            const size_t end = payload.find('\x1f', start);
            if (end == std::string_view::npos) return;
            fields[i] = payload.substr(start, end - start);
            start = end + 1;
        }
        fields[8] = payload.substr(start);
        const quint64 sequence = std::strtoull(std::string(fields[0]).c_str(), nullptr, 10);
        std::vector<std::shared_ptr<JXLogSink>> sinks;
        {
            std::lock_guard lock(m_sinksMutex);
            sinks = m_sinks;
        }
        auto text = [](std::string_view v) { return QString::fromUtf8(v.data(), qsizetype(v.size())); };
        JXLogRecord record;
        if (fields[1] == "M") {
            record.flag = std::atoi(std::string(fields[2]).c_str());
            record.context = std::atoi(std::string(fields[3]).c_str());
            record.line = std::atoi(std::string(fields[4]).c_str());
            record.file = text(fields[5]);
            record.function = text(fields[6]);
            record.tag = text(fields[7]);
            record.message = text(fields[8]);
        }
        deliver(fields[1] == "M" ? 'M' : 'F', record);
        {
            std::lock_guard lock(m_doneMutex);
            m_handled = std::max(m_handled, sequence);
        }
        m_done.notify_all();
    }

    void flush_() override {
        std::vector<std::shared_ptr<JXLogSink>> sinks;
        {
            std::lock_guard lock(m_sinksMutex);
            sinks = m_sinks;
        }
        for (const auto& sink : sinks)
            sink->flush();
    }

private:
    void deliver(char kind, const JXLogRecord& record) {
        std::vector<std::shared_ptr<JXLogSink>> sinks;
        {
            std::lock_guard lock(m_sinksMutex);
            sinks = m_sinks;
        }
        for (const auto& sink : sinks) {
            try {
                if (kind == 'M')
                    sink->log(record);
                else
                    sink->flush();
            } catch (...) {
                // A logger that fails drops this message only.
            }
        }
    }

    mutable std::mutex m_sinksMutex;
    std::vector<std::shared_ptr<JXLogSink>> m_sinks;
    std::atomic<std::thread::id> m_loggingThread{};
    std::mutex m_doneMutex;
    std::condition_variable m_done;
    quint64 m_handled = 0;
};

struct State {
    // The filter list and the switch written with it; the list's lock is recursive.
    std::recursive_mutex filterMutex;
    std::vector<FilterEntry> filters{{QStringLiteral("ERROR"), std::nullopt},
                                     {QStringLiteral("WARNING"), std::nullopt}};
    bool argumentFiltersAdded = false;

    std::atomic<bool> extended{false};
    std::atomic<bool> timing{false};
    std::atomic<bool> tagLookup{false};

    std::mutex clockMutex;
    std::function<QDateTime()> clock;
    std::atomic<vorla::UserDefaults*> defaults{nullptr};

    // The logging framework: one asynchronous spdlog logger on one thread.
    std::mutex frameworkMutex;
    std::shared_ptr<spdlog::details::thread_pool> pool;
    std::shared_ptr<spdlog::async_logger> logger;
    std::shared_ptr<DispatchSink> dispatch;
    quint64 nextSequence = 0;
    bool shutDown = false;

    // The loggers of the set-up.
    std::mutex setupMutex;
    std::shared_ptr<JXSystemLogSink> systemLogger;
    std::shared_ptr<JXConsoleLogSink> consoleLogger;
    std::shared_ptr<JXRollingFileLogSink> fileLogger;

    std::mutex formatterMutex;
    std::shared_ptr<JXDebugFormatter> formatter;

    std::mutex fileLogMutex;
    bool fileLogOpened = false;
    std::unique_ptr<QFile> fileLog;
};

// Created once and never released: log sites may run during static destruction.
State& state() {
    static State* s = new State;
    return *s;
}

vorla::UserDefaults& defaults() {
    vorla::UserDefaults* d = state().defaults.load();
    return d ? *d : vorla::UserDefaults::standard();
}

void shutDownLogging() {
    JXDebugFlush();
    State& s = state();
    std::shared_ptr<spdlog::async_logger> logger;
    std::shared_ptr<spdlog::details::thread_pool> pool;
    {
        std::lock_guard lock(s.frameworkMutex);
        s.shutDown = true;
        logger = std::move(s.logger);
        pool = std::move(s.pool);
    }
    logger.reset();
    pool.reset(); // joins the logging thread after it has written what was queued
}

// Creates the framework on first use; the caller holds frameworkMutex.
void ensureFrameworkLocked(State& s) {
    if (s.logger || s.shutDown) return;
    s.dispatch = std::make_shared<DispatchSink>();
    if (vorla::isProgramEnding()) {
        // No thread is started once the program's end has begun: messages are written at once.
        s.shutDown = true;
        return;
    }
    s.pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
    s.logger = std::make_shared<spdlog::async_logger>("vorla", s.dispatch, s.pool,
                                                      spdlog::async_overflow_policy::block);
    s.logger->set_level(spdlog::level::trace);
    s.logger->flush_on(spdlog::level::off);
    // The logging thread is one of the program's: it writes what was queued and ends with the
    // program's other threads, before main() returns (or, in a program that does not end its threads,
    // as the process exits). Messages after that are written on the thread that logs them.
    vorla::addProgramEndHook(shutDownLogging);
    std::atexit(shutDownLogging);
}

// Queues a message (kind 'M') or a flush request (kind 'F'); with wait, returns once it has
// been handled.
void enqueue(char kind, const JXLogRecord& record, bool wait) {
    State& s = state();
    std::shared_ptr<DispatchSink> dispatch;
    quint64 sequence = 0;
    {
        std::lock_guard lock(s.frameworkMutex);
        if (!s.dispatch) return;
        if (kind == 'M' && s.dispatch->isEmpty()) return;
        dispatch = s.dispatch;
        if (s.logger) {
            sequence = ++s.nextSequence;
            s.logger->log(JXSpdlogLevelForFlag(record.flag), DispatchSink::encode(sequence, kind, record));
        }
    }
    if (sequence == 0) {
        // The logging thread has ended: the message is written here.
        dispatch->deliverNow(kind, record);
        return;
    }
    if (wait && !dispatch->onLoggingThread()) dispatch->waitFor(sequence);
}

// NSString-style boolean reading of a defaults value.
bool boolValue(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString().trimmed();
        qsizetype i = 0;
        if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
        while (i < text.size() && text[i] == QLatin1Char('0'))
            ++i;
        if (i >= text.size()) return false;
        const QChar c = text[i];
        return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') ||
               c == QLatin1Char('t') || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
    }
    default:
        return value.canConvert<double>() && value.toDouble() != 0.0;
    }
}

// Parses one "-Log<name>[=tags]" argument; false when it adds no filter.
bool parseLogArgument(const QString& argument, QString* name, std::optional<QStringList>* tags) {
    if (!argument.startsWith(QLatin1String("-Log"))) return false;
    qsizetype i = 4;
    while (i < argument.size() && argument[i].isSpace())
        ++i;
    const qsizetype nameStart = i;
    while (i < argument.size() && argument[i] != QLatin1Char('='))
        ++i;
    if (i == nameStart) return false;
    *name = argument.mid(nameStart, i - nameStart);
    tags->reset();
    if (i < argument.size()) { // at "="
        ++i;
        while (i < argument.size() && argument[i].isSpace())
            ++i;
        const qsizetype valueStart = i;
        while (i < argument.size() && !argument[i].isSpace())
            ++i;
        const QString value = argument.mid(valueStart, i - valueStart);
        if (!value.isEmpty()) *tags = value.split(QLatin1Char(','));
    }
    return true;
}

// Console colours of the set-up: errors red and warnings orange within the context of the
// log sites, and the colour tags.
void configureConsoleColors(JXConsoleLogSink& console) {
    console.setColorsEnabled(true);
    console.setForegroundColor(JXLogColor{1, 0.5, 0}, std::nullopt, JXLogFlagWarning, JXDebugLogContext);
    console.setForegroundColor(JXLogColor{1, 0, 0}, std::nullopt, JXLogFlagError, JXDebugLogContext);
    static const struct {
        const char* tag;
        JXLogColor color;
    } tagColors[] = {
        {"RED", {1, 0, 0}},
        {"GREEN", {0.1, 0.8, 0.1}},
        {"BLUE", {0.2, 0.2, 1}},
        {"YELLOW", {0.75, 0.65, 0}},
        {"MAGENTA", {0.8, 0, 0.8}},
        {"CYAN", {0, 0.7, 0.7}},
        {"ORANGE", {0.9, 0.5, 0}},
        {"BLACK", {0, 0, 0}},
        {"GRAY", {0.5, 0.5, 0.5}},
        {"LIGHTGRAY", {0.66, 0.66, 0.66}},
        {"DARKGRAY", {0.33, 0.33, 0.33}},
    };
    for (const auto& entry : tagColors)
        console.setForegroundColor(entry.color, std::nullopt, QString::fromLatin1(entry.tag));
}

QString executableName() {
    if (const std::shared_ptr<vorla::Bundle> bundle = vorla::Bundle::mainBundle()) {
        const QString name =
            bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleExecutable")).toString();
        if (!name.isEmpty()) return name;
    }
    // The installed program has no bundle executable key: its own file name is the name.
    return JXDebugProcessName();
}

} // namespace

void JXDebugSetup(int argc, const char* const* argv) {
    State& s = state();

    // 1. The Function key at launch: its stand-in is an environment variable.
    const QByteArray fnVariable = qgetenv(kExtendedLoggingVariable);
    const bool fnHeld = !fnVariable.isEmpty() && fnVariable != "0" && fnVariable.toUpper() != "NO";
    if (fnHeld && ::isatty(STDERR_FILENO) == 1) std::fputs("\a", stderr);

    // 2. Filters from the arguments (the program path included) and the environment.
    {
        std::lock_guard lock(s.filterMutex);
        for (int i = 0; argv && i < argc; ++i) {
            if (!argv[i]) continue;
            QString name;
            std::optional<QStringList> tags;
            if (parseLogArgument(QString::fromUtf8(argv[i]), &name, &tags)) JXDebugAddFilter(name, tags);
        }
        for (char** env = environ; env && *env; ++env) {
            const QString entry = QString::fromLocal8Bit(*env);
            const qsizetype equals = entry.indexOf(QLatin1Char('='));
            const QString variable = equals < 0 ? entry : entry.left(equals);
            if (!variable.startsWith(QLatin1String("-Log")) || variable.size() <= 4) continue;
            const QString value = equals < 0 ? QString() : entry.mid(equals + 1);
            JXDebugAddFilter(variable.mid(4), value.isEmpty() ? QStringList() : QStringList{value});
        }
    }

    // 3. The console logger colours its output when this is "YES" at its first message.
    ::setenv("XcodeColors", "YES", 1);

    {
        std::lock_guard lock(s.setupMutex);
        // 4. System log.
        s.systemLogger = std::make_shared<JXSystemLogSink>();
        s.systemLogger->setFormatter(JXDebugSharedFormatter());
        JXDebugAddLogger(s.systemLogger);

        // 5. Colour console.
        s.consoleLogger = std::make_shared<JXConsoleLogSink>();
        configureConsoleColors(*s.consoleLogger);
        s.consoleLogger->setFormatter(JXDebugSharedFormatter());
        JXDebugAddLogger(s.consoleLogger);

        // 6. Rolling files, once per process.
        if (!s.fileLogger) {
            const QString directory = JXDebugLogsDirectory();
            if (!directory.isEmpty()) {
                s.fileLogger = std::make_shared<JXRollingFileLogSink>(directory, [] { return JXDebugNow(); });
                s.fileLogger->setMaximumFileSize(0x100000);
                s.fileLogger->setMaximumNumberOfLogFiles(3);
                s.fileLogger->setRollingFrequency(604800);
                s.fileLogger->setFormatter(JXDebugSharedFormatter());
                JXDebugAddLogger(s.fileLogger);
            }
        }
    }

    // 7. Extended logging expires three days after it was switched on; no date counts as expired.
    vorla::UserDefaults& d = defaults();
    const QDateTime enabled = d.dateForKey(kDateOfEnableKey);
    if (!enabled.isValid() || JXDebugNow() > enabled.addSecs(kExtendedLoggingLifetime))
        JXDebugDisableExtendedLogging();

    // 8.
    if (d.boolForKey(kExtendedLoggingKey) || fnHeld) s.extended = true;

    // 9. Timing, from the arguments after the program path.
    for (int i = 1; argv && i < argc; ++i) {
        if (!argv[i]) continue;
        const QByteArray argument(argv[i]);
        if (argument.contains("JXLoggerIncludeTiming") && !argument.contains("NO")) s.timing = true;
    }

    // 10.
    jxLogLevel = s.extended ? kExtendedLevel : kNormalLevel;
}

void JXDebugSetupWithDefaults() {
    JXDebugSetup(0, nullptr);
}

void JXDebugLog(bool asynchronous, int level, int flag, int context, const char* file, const char* function,
                int line, const QString& tag, const QString& message) {
    Q_UNUSED(level);
    State& s = state();
    JXLogRecord record;
    record.message = message;
    if (s.timing)
        record.message = jx_accurateLoggingRepresentationNoDay(JXDebugNow()) + QStringLiteral(": ") + message;
    record.file = QString::fromUtf8(file ? file : "");
    record.function = QString::fromUtf8(function ? function : "");
    record.line = line;
    record.flag = flag;
    record.context = context;
    record.tag = tag;

    if (!(flag & (JXLogFlagError | JXLogFlagWarning)) && tag.isEmpty() && s.tagLookup) {
        const QString text =
            record.file + QLatin1Char(' ') + record.function + QLatin1Char(' ') + record.message;
        std::lock_guard lock(s.filterMutex);
        if (s.filters.size() > 2) {
            for (const FilterEntry& entry : s.filters) {
                if (entry.tags && text.contains(entry.search)) {
                    if (!entry.tags->isEmpty()) record.tag = entry.tags->first();
                    break;
                }
            }
        }
    }
    enqueue('M', record, !asynchronous);
}

bool JXDebugIsExtendedLogging() {
    return state().extended;
}

void JXDebugEnableExtendedLogging() {
    state().extended = true;
    vorla::UserDefaults& d = defaults();
    d.setBool(true, kExtendedLoggingKey);
    d.setObject(JXDebugNow(), kDateOfEnableKey);
    d.synchronize();
    jxLogLevel = kExtendedLevel;
}

void JXDebugDisableExtendedLogging() {
    state().extended = false;
    vorla::UserDefaults& d = defaults();
    d.setBool(false, kExtendedLoggingKey);
    d.synchronize();
    jxLogLevel = kNormalLevel;
}

void JXDebugFlush() {
    enqueue('F', JXLogRecord(), true);
}

void JXDebugAssertFailure() {
    std::fputs("assert\n", stdout);
    std::fflush(stdout);
    std::exit(-1);
}

QString JXDebugProcessName() {
    if (QCoreApplication::instance()) {
        const QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty()) return QFileInfo(path).fileName();
    }
    return QString::fromLocal8Bit(program_invocation_short_name);
}

QString JXDebugLogsDirectory() {
    const QString executable = executableName();
    const QString support = jx_applicationSupportFolderPath();
    if (executable.isEmpty() || support.isEmpty()) return QString();
    const QString path = QDir(support).filePath(executable + QStringLiteral("/Log"));
    if (!QFileInfo::exists(path)) {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
        if (error)
            vorla::systemLog(QStringLiteral("JXDebug: Error creating logsDirectory, err=%1")
                                 .arg(QString::fromStdString(error.message())));
    }
    // Linux has no "excluded from backup" mark for folders; nothing more to do.
    return path;
}

void JXDebugFileLog(const QString& line) {
    State& s = state();
    std::lock_guard lock(s.fileLogMutex);
    if (!s.fileLogOpened) {
        s.fileLogOpened = true;
        const QString folder = jx_documentsFolderPath();
        if (!folder.isEmpty()) {
            const QString name = QStringLiteral("log_%1.txt")
                                     .arg(jx_standardYearMonthDayHourMinuteRepresentation(JXDebugNow()));
            auto file = std::make_unique<QFile>(QDir(folder).filePath(name));
            if (file->open(QIODevice::WriteOnly | QIODevice::Truncate)) s.fileLog = std::move(file);
        }
    }
    if (line.isNull() || !s.fileLog) return;
    s.fileLog->write(line.toUtf8() + '\n');
    s.fileLog->flush();
}

QVariantList JXDebugFilters() {
    State& s = state();
    std::lock_guard lock(s.filterMutex);
    QVariantList list;
    for (const FilterEntry& entry : s.filters) {
        QVariantMap map{{QStringLiteral("search"), entry.search}};
        if (entry.tags) map.insert(QStringLiteral("tags"), *entry.tags);
        list << map;
    }
    return list;
}

void JXDebugAddFilter(const QString& search, const std::optional<QStringList>& tags) {
    if (search.isEmpty()) return; // a filter with no search text would let everything through
    State& s = state();
    std::lock_guard lock(s.filterMutex);
    if (tags) s.tagLookup = true;
    s.filters.push_back(FilterEntry{search, tags});
}

void JXDebugAddArgumentFilters() {
    State& s = state();
    std::lock_guard lock(s.filterMutex);
    if (s.argumentFiltersAdded) return;
    s.argumentFiltersAdded = true;
    const QVariantMap arguments = defaults().argumentDomain();
    for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it)
        if (it.key().startsWith(QLatin1String("Log")) && boolValue(it.value()))
            JXDebugAddFilter(it.key().mid(3), std::nullopt);
}

bool JXDebugFilterAccepts(const QString& formattedText) {
    JXDebugAddArgumentFilters();
    State& s = state();
    std::lock_guard lock(s.filterMutex);
    if (s.filters.size() <= 2) return true;
    for (const FilterEntry& entry : s.filters)
        if (formattedText.contains(entry.search)) return true;
    return false;
}

std::shared_ptr<JXDebugFormatter> JXDebugSharedFormatter() {
    State& s = state();
    std::lock_guard lock(s.formatterMutex);
    if (!s.formatter) s.formatter = std::make_shared<JXDebugFormatter>();
    return s.formatter;
}

bool JXDebugIsTiming() {
    return state().timing;
}

bool JXDebugIsTagLookupEnabled() {
    return state().tagLookup;
}

void JXDebugAddLogger(std::shared_ptr<JXLogSink> logger) {
    if (!logger) return;
    State& s = state();
    std::lock_guard lock(s.frameworkMutex);
    ensureFrameworkLocked(s);
    if (s.dispatch) s.dispatch->add(std::move(logger));
}

void JXDebugRemoveLogger(const std::shared_ptr<JXLogSink>& logger) {
    State& s = state();
    std::lock_guard lock(s.frameworkMutex);
    if (s.dispatch) s.dispatch->remove(logger);
}

std::shared_ptr<JXConsoleLogSink> JXDebugConsoleLogger() {
    State& s = state();
    std::lock_guard lock(s.setupMutex);
    return s.consoleLogger;
}

std::shared_ptr<JXSystemLogSink> JXDebugSystemLogger() {
    State& s = state();
    std::lock_guard lock(s.setupMutex);
    return s.systemLogger;
}

std::shared_ptr<JXRollingFileLogSink> JXDebugFileLogger() {
    State& s = state();
    std::lock_guard lock(s.setupMutex);
    return s.fileLogger;
}

void JXDebugSetClock(std::function<QDateTime()> clock) {
    State& s = state();
    std::lock_guard lock(s.clockMutex);
    s.clock = std::move(clock);
}

QDateTime JXDebugNow() {
    State& s = state();
    std::function<QDateTime()> clock;
    {
        std::lock_guard lock(s.clockMutex);
        clock = s.clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

void JXDebugSetUserDefaults(vorla::UserDefaults* defaults) {
    state().defaults = defaults;
}

void JXDebugResetForTesting() {
    JXDebugFlush();
    State& s = state();
    {
        std::lock_guard lock(s.frameworkMutex);
        if (s.dispatch) s.dispatch->removeAll();
    }
    {
        std::lock_guard lock(s.setupMutex);
        s.systemLogger.reset();
        s.consoleLogger.reset();
        s.fileLogger.reset();
    }
    {
        std::lock_guard lock(s.filterMutex);
        s.filters = {{QStringLiteral("ERROR"), std::nullopt}, {QStringLiteral("WARNING"), std::nullopt}};
        s.argumentFiltersAdded = false;
        s.tagLookup = false;
    }
    s.extended = false;
    s.timing = false;
    jxLogLevel = 0;
}
