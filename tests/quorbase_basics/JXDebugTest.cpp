// The logging front end: set-up from arguments, environment and defaults, the formatted
// line, filters and colour tags, extended-logging expiry, synchronous errors and log files.

#include "JXDebug.h"
#include "JXConsoleLogSink.h"
#include "JXDebugFormatter.h"
#include "JXRollingFileLogSink.h"
#include "LogCapture.h"

#include "platform/core/ProgramThreads.h"
#include "platform/core/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using vorla::test::CaptureLogSink;
using vorla::test::LogScope;

namespace {

// Calls JXDebugLog directly at the current level with the log sites' context and an empty tag.
// Tests can therefore choose the file, function and line that appear in the formatted line, and
// the message is passed as finished text with no placeholders filled.
void logAt(int flag, const char* file, const char* function, int line, const QString& message,
           bool asynchronous = false) {
    JXDebugLog(asynchronous, jxLogLevel, flag, JXDebugLogContext, file, function, line, QString(), message);
}

// Log folders and log file names are built from this name. The tests use it to build the paths
// they expect.
QString executableName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// An environment variable set for the life of one test.
class ScopedEnv {
public:
    // Records whether the variable existed and its old value before overwriting it. The destructor
    // then either restores that value or removes the variable, so a test cannot leave the
    // environment changed.
    ScopedEnv(const char* name, const QByteArray& value) : m_name(name) {
        m_had = qEnvironmentVariableIsSet(name);
        m_old = qgetenv(name);
        ::setenv(name, value.constData(), 1);
    }
    ~ScopedEnv() {
        if (m_had)
            ::setenv(m_name.constData(), m_old.constData(), 1);
        else
            ::unsetenv(m_name.constData());
    }

private:
    QByteArray m_name;
    QByteArray m_old;
    bool m_had = false;
};

} // namespace

// Expected format: flag word, time, message, then " @ " followed by the file name without folder
// or extension, a colon and the line. The orange of 255;128;0 comes from JXLogColor{1, 0.5, 0},
// where 0.5 × 255 = 127.5 is written as 128.
TEST(JXDebugFormatting, WarningWithTimingReadsAsTheDocumentedLine) {
    LogScope scope;
    scope.setUp({QStringLiteral("vorla"), QStringLiteral("-JXLoggerIncludeTiming")});
    ASSERT_TRUE(JXDebugIsTiming());
    logAt(JXLogFlagWarning, "/src/application/VOImage.mm", "-[VOImage load]", 112,
          QStringLiteral("message text"));
    JXDebugFlush();
    ASSERT_EQ(scope.capture->texts(),
              QStringList{QStringLiteral("WARNING: 12:03:04.005: message text @ VOImage:112")});
    // The console writes the same line, orange for a warning of the log sites' context.
    EXPECT_EQ(scope.consoleOutput(),
              QByteArray("\x1b[38;2;255;128;0mWARNING: 12:03:04.005: message text @ VOImage:112\x1b[0m\n"));
}

// Extended logging is switched on so that verbose and debug messages pass the level. Only error,
// warning and info get a prefix word. Because logAt passes finished text, "%d", "%@" and "{}" come
// out unchanged.
TEST(JXDebugFormatting, PrefixWordsPerFlagAndLiteralPercentSigns) {
    LogScope scope;
    scope.setUp({QStringLiteral("vorla")});
    JXDebugEnableExtendedLogging();
    const struct {
        int flag;
        const char* message;
        const char* expected;
    } cases[] = {
        {JXLogFlagError, "broken", "ERROR: broken @ Render:7"},
        {JXLogFlagWarning, "odd", "WARNING: odd @ Render:7"},
        {JXLogFlagInfo, "note", "INFO: note @ Render:7"},
        {JXLogFlagVerbose, "detail", "detail @ Render:7"},
        {JXLogFlagDebug, "debugging", "debugging @ Render:7"},
        {JXLogFlagVerbose, "100%d done %@ {}", "100%d done %@ {} @ Render:7"},
    };
    for (const auto& c : cases)
        logAt(c.flag, "a/b/Render.cpp", "f", 7, QString::fromUtf8(c.message));
    JXDebugFlush();
    QStringList expected;
    for (const auto& c : cases)
        expected << QString::fromUtf8(c.expected);
    EXPECT_EQ(scope.capture->texts(), expected);
}

// Only the last extension is dropped: "archive.tar.gz" becomes "archive.tar", and "+OpenCV" stays.
// A flag value of 3 gets a null prefix, like verbose and debug do.
TEST(JXDebugFormatting, FileNameDropsFolderAndLastExtensionOnly) {
    JXLogRecord record;
    record.file = QStringLiteral("/x/y/QVImageAdapter+OpenCV.mm");
    EXPECT_EQ(record.fileName(), QStringLiteral("QVImageAdapter+OpenCV"));
    record.file = QStringLiteral("/x/archive.tar.gz");
    EXPECT_EQ(record.fileName(), QStringLiteral("archive.tar"));
    JXDebugFormatter formatter;
    EXPECT_TRUE(formatter.jx_localizedLogFlagForFlagValue(JXLogFlagVerbose).isNull());
    EXPECT_TRUE(formatter.jx_localizedLogFlagForFlagValue(JXLogFlagDebug).isNull());
    EXPECT_TRUE(formatter.jx_localizedLogFlagForFlagValue(3).isNull());
}

TEST(JXDebugMacros, FormatPlaceholdersAndSkipArgumentsBelowTheLevel) {
    LogScope scope;
    int evaluated = 0;
    auto counted = [&evaluated] {
        ++evaluated;
        return 1;
    };
    JXDebugResetForTesting(); // level 0 and no loggers, as before the set-up
    JXLogWarning("w {}", counted());
    JXLogVerbose("v {}", counted());
    // At level 0 neither the warning's nor the verbose message's argument is evaluated. The
    // counter proves that the macros check the level before building the message.
    EXPECT_EQ(evaluated, 0);

    JXDebugAddLogger(scope.capture);
    JXDebugDisableExtendedLogging(); // level 3
    JXLogVerbose("v {}", counted());
    EXPECT_EQ(evaluated, 0) << "verbose arguments are not evaluated without extended logging";
    // The placeholders are filled in order. A QByteArray argument is written as its text, and
    // non-ASCII text survives.
    JXLogError("text {} more {} and {}", QStringLiteral("Grüße"), 42, QByteArray("bytes"));
    JXLogWarning("image count in data: {}", counted());
    EXPECT_EQ(evaluated, 1);
    // A message given with no arguments is not formatted, so its "{}" and "%" stay literal. The
    // verbose message above was dropped, which leaves three entries.
    JXLogError(QStringLiteral("a lone {} message with 50%"));
    JXDebugFlush();

    const auto entries = scope.capture->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].record.message, QStringLiteral("text Grüße more 42 and bytes"));
    EXPECT_EQ(entries[0].record.flag, JXLogFlagError);
    EXPECT_EQ(entries[0].record.context, JXDebugLogContext);
    // The file name comes from this test's own source. The function contains TestBody because
    // gtest's TEST macro defines the body as a method with that name.
    EXPECT_EQ(entries[0].record.fileName(), QStringLiteral("JXDebugTest"));
    EXPECT_TRUE(entries[0].record.function.contains(QStringLiteral("TestBody")));
    EXPECT_TRUE(entries[0].record.tag.isEmpty());
    EXPECT_EQ(entries[1].record.message, QStringLiteral("image count in data: 1"));
    EXPECT_EQ(entries[2].record.message, QStringLiteral("a lone {} message with 50%"));
}

// ERROR and WARNING are always the first two filters. "-LogName" adds a search for Name. A value
// after "=" is split on commas into tags, which switches tag lookup on. A value of only spaces
// gives no tags. An empty first tag is kept. The value "RED BLUE" keeps only "RED", and the spaces
// around "Spaced" are dropped. Arguments without a name, with a lower-case "log", or not starting
// with "-Log" are ignored, while argv[0] is examined too.
TEST(JXDebugSetup, LogArgumentsBecomeFilters) {
    const struct {
        std::vector<const char*> arguments;
        QVariantList added; // filters after ERROR and WARNING
        bool tagLookup;
    } cases[] = {
        {{"prog"}, {}, false},
        {{"prog", "-LogMatcher"}, {QVariantMap{{"search", "Matcher"}}}, false},
        {{"prog", "-LogMatcher=GREEN,x"},
         {QVariantMap{{"search", "Matcher"}, {"tags", QStringList{"GREEN", "x"}}}},
         true},
        {{"prog", "-Log", "-Log=RED"}, {}, false},
        {{"prog", "-LogA=   "}, {QVariantMap{{"search", "A"}}}, false},
        {{"prog", "-LogA=,x"}, {QVariantMap{{"search", "A"}, {"tags", QStringList{"", "x"}}}}, true},
        {{"prog", "-Log  Spaced=RED BLUE"},
         {QVariantMap{{"search", "Spaced"}, {"tags", QStringList{"RED"}}}},
         true},
        {{"-LogZero"}, {QVariantMap{{"search", "Zero"}}}, false}, // the program path is examined
        {{"prog", "Log", "-log", "x-LogNo"}, {}, false},
    };
    for (const auto& c : cases) {
        LogScope scope;
        QStringList arguments;
        for (const char* a : c.arguments)
            arguments << QString::fromUtf8(a);
        scope.setUp(arguments);
        QVariantList expected{QVariantMap{{"search", "ERROR"}}, QVariantMap{{"search", "WARNING"}}};
        expected += c.added;
        EXPECT_EQ(JXDebugFilters(), expected) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(JXDebugIsTagLookupEnabled(), c.tagLookup) << arguments.join(QLatin1Char(' ')).toStdString();
    }
}

// The switch counts when its name appears anywhere inside an argument, matched case-sensitively,
// except in argv[0]. A "NO" inside the same argument turns it off.
TEST(JXDebugSetup, TimingArgumentRules) {
    const struct {
        std::vector<const char*> arguments;
        bool timing;
    } cases[] = {
        {{"prog", "-JXLoggerIncludeTiming"}, true},
        {{"prog", "xxJXLoggerIncludeTimingyy"}, true},
        {{"prog", "-JXLoggerIncludeTiming=no"}, true}, // "NO" is looked for case-sensitively
        {{"prog", "-JXLoggerIncludeTimingNO"}, false},
        {{"prog", "-JXLoggerIncludeTiming", "NO"}, true}, // "NO" must be in the same argument
        {{"JXLoggerIncludeTiming"}, false},               // the program path is not examined
        {{"prog", "-jxloggerincludetiming"}, false},
    };
    for (const auto& c : cases) {
        LogScope scope;
        QStringList arguments;
        for (const char* a : c.arguments)
            arguments << QString::fromUtf8(a);
        scope.setUp(arguments);
        EXPECT_EQ(JXDebugIsTiming(), c.timing) << arguments.join(QLatin1Char(' ')).toStdString();
    }
}

// Environment variables named "-LogName" become filters. Unlike arguments, their value is not
// split, so "RED,BLUE" is one tag, and an empty value still gives an empty "tags" list. The bare
// "-Log" is ignored, which leaves ERROR, WARNING, Render and Align, four in all.
TEST(JXDebugSetup, EnvironmentFiltersKeepTheirValueWholeAndSwitchTagLookupOn) {
    LogScope scope;
    ScopedEnv render("-LogRender", "");
    ScopedEnv align("-LogAlign", "RED,BLUE");
    ScopedEnv bare("-Log", "GREEN"); // no name: ignored
    scope.setUp({QStringLiteral("prog")});
    const QVariantList filters = JXDebugFilters();
    EXPECT_TRUE(filters.contains(QVariantMap{{"search", "Render"}, {"tags", QStringList{}}}));
    EXPECT_TRUE(filters.contains(QVariantMap{{"search", "Align"}, {"tags", QStringList{"RED,BLUE"}}}));
    EXPECT_EQ(filters.size(), 4);
    EXPECT_TRUE(JXDebugIsTagLookupEnabled());
}

// The environment's Render filter, with empty tags, matches before the GREEN filter added later.
// So the message gets no tag, which shows that the first matching filter ends the search for a
// tag.
TEST(JXDebugSetup, MatchingFilterWithEmptyTagsStopsTheTagSearch) {
    LogScope scope;
    ScopedEnv render("-LogRender", "");
    scope.setUp({QStringLiteral("prog")});
    JXDebugEnableExtendedLogging();
    JXDebugAddFilter(QStringLiteral("Render"), QStringList{QStringLiteral("GREEN")});
    logAt(JXLogFlagVerbose, "VORenderer.mm", "-[VORenderer update]", 3, QStringLiteral("x"));
    JXDebugFlush();
    const auto entries = scope.capture->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].record.tag.isEmpty());
}

TEST(JXDebugSetup, SetsXcodeColorsAndTheConsoleColours) {
    ScopedEnv colours("XcodeColors", "NO");
    LogScope scope;
    scope.setUp({QStringLiteral("prog")});
    // Set-up overwrites XcodeColors with YES, even though the test started it at NO.
    EXPECT_EQ(qgetenv("XcodeColors"), QByteArray("YES"));
    const std::shared_ptr<JXConsoleLogSink> console = JXDebugConsoleLogger();
    ASSERT_TRUE(console);
    EXPECT_TRUE(console->colorsEnabled());

    const struct {
        const char* tag;
        JXLogColor color;
    } tags[] = {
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
    for (const auto& t : tags) {
        JXLogRecord record;
        record.flag = JXLogFlagVerbose;
        record.context = JXDebugLogContext;
        record.tag = QString::fromLatin1(t.tag);
        EXPECT_EQ(console->foregroundColorFor(record), std::optional<JXLogColor>(t.color)) << t.tag;
        EXPECT_EQ(console->backgroundColorFor(record), std::nullopt) << t.tag;
    }

    // A flag colour applies only in the log sites' context, and only errors (red) and warnings
    // (orange) have one. A tag that is not in the table, such as PURPLE, falls back to the flag's
    // colour.
    const struct {
        int flag;
        int context;
        std::optional<JXLogColor> color;
    } flags[] = {
        {JXLogFlagError, JXDebugLogContext, JXLogColor{1, 0, 0}},
        {JXLogFlagWarning, JXDebugLogContext, JXLogColor{1, 0.5, 0}},
        {JXLogFlagWarning, 7, std::nullopt}, // only within the context of the log sites
        {JXLogFlagVerbose, JXDebugLogContext, std::nullopt},
        {JXLogFlagInfo, JXDebugLogContext, std::nullopt},
    };
    for (const auto& f : flags) {
        JXLogRecord record;
        record.flag = f.flag;
        record.context = f.context;
        EXPECT_EQ(console->foregroundColorFor(record), f.color) << f.flag << " " << f.context;
    }
    JXLogRecord unknownTag;
    unknownTag.flag = JXLogFlagWarning;
    unknownTag.context = JXDebugLogContext;
    unknownTag.tag = QStringLiteral("PURPLE");
    EXPECT_EQ(console->foregroundColorFor(unknownTag), std::optional<JXLogColor>(JXLogColor{1, 0.5, 0}));
}

TEST(JXDebugSetup, ColourTagOfAMatchingVerboseMessageReachesTheConsole) {
    LogScope scope;
    // The filter matches both the file name VOMatcher and message text that contains "Matcher".
    // The GREEN of 26;204;26 comes from 0.1 × 255 = 25.5, written as 26, and 0.8 × 255 = 204. The
    // verbose message that matches nothing is dropped.
    scope.setUp({QStringLiteral("prog"), QStringLiteral("-LogMatcher=GREEN")});
    JXDebugEnableExtendedLogging();
    logAt(JXLogFlagVerbose, "src/VOMatcher.mm", "-[VOMatcher match]", 10, QStringLiteral("points"));
    logAt(JXLogFlagVerbose, "src/Other.mm", "f", 11,
          QStringLiteral("about the Matcher")); // message text counts
    logAt(JXLogFlagWarning, "src/VOMatcher.mm", "-[VOMatcher match]", 12, QStringLiteral("warned"));
    logAt(JXLogFlagVerbose, "src/Other.mm", "f", 13, QStringLiteral("unrelated")); // filtered out
    JXDebugFlush();
    const auto entries = scope.capture->entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].record.tag, QStringLiteral("GREEN"));
    EXPECT_EQ(entries[1].record.tag, QStringLiteral("GREEN"));
    EXPECT_TRUE(entries[2].record.tag.isEmpty()) << "warnings and errors never get a tag";
    EXPECT_EQ(scope.consoleOutput(),
              QByteArray("\x1b[38;2;26;204;26mpoints @ VOMatcher:10\x1b[0m\n"
                         "\x1b[38;2;26;204;26mabout the Matcher @ Other:11\x1b[0m\n"
                         "\x1b[38;2;255;128;0mWARNING: warned @ VOMatcher:12\x1b[0m\n"));
}

TEST(JXDebugConsole, PlainTextWithoutTerminalOrXcodeColors) {
    ScopedEnv colours("XcodeColors", "YES");
    QByteArray written;
    // With false as its second constructor argument, the sink writes plain text, even though
    // colours are enabled, a red foreground is set for errors and XcodeColors is YES.
    JXConsoleLogSink console([&written](const QByteArray& b) { written += b; }, false);
    console.setColorsEnabled(true);
    console.setForegroundColor(JXLogColor{1, 0, 0}, std::nullopt, JXLogFlagError, JXDebugLogContext);
    JXLogRecord record;
    record.flag = JXLogFlagError;
    record.context = JXDebugLogContext;
    record.message = QStringLiteral("plain");
    console.log(record);
    EXPECT_EQ(written, QByteArray("plain\n"));
    // coloredText puts the foreground code (38;2;r;g;b) first and the background code (48;2;r;g;b)
    // second, and ends with the reset code.
    EXPECT_EQ(JXConsoleLogSink::coloredText(QStringLiteral("t"), JXLogColor{0, 0, 1}, JXLogColor{1, 1, 1}),
              QByteArray("\x1b[38;2;0;0;255m\x1b[48;2;255;255;255mt\x1b[0m"));
}

// The VOMatcher lines get through only if their text names VOImage, or because they are a warning
// or an error. Errors and warnings pass because their formatted text contains the built-in ERROR
// and WARNING filter words, while "INFO:" matches neither.
TEST(JXDebugFilters, LogVOImageLetsOnlyErrorsWarningsAndVOImageThrough) {
    LogScope scope;
    scope.setUp({QStringLiteral("prog"), QStringLiteral("-LogVOImage")});
    JXDebugEnableExtendedLogging();
    logAt(JXLogFlagVerbose, "src/VOImage.mm", "-[VOImage load]", 1, QStringLiteral("anything"));
    logAt(JXLogFlagVerbose, "src/VOMatcher.mm", "-[VOMatcher match]", 2, QStringLiteral("dropped"));
    logAt(JXLogFlagVerbose, "src/VOMatcher.mm", "-[VOMatcher match]", 3, QStringLiteral("about VOImage"));
    logAt(JXLogFlagWarning, "src/VOMatcher.mm", "-[VOMatcher match]", 4, QStringLiteral("warned"));
    logAt(JXLogFlagError, "src/VOMatcher.mm", "-[VOMatcher match]", 5, QStringLiteral("failed"));
    logAt(JXLogFlagInfo, "src/VOMatcher.mm", "-[VOMatcher match]", 6, QStringLiteral("info dropped"));
    JXDebugFlush();
    EXPECT_EQ(scope.capture->texts(), (QStringList{QStringLiteral("anything @ VOImage:1"),
                                                   QStringLiteral("about VOImage @ VOMatcher:3"),
                                                   QStringLiteral("WARNING: warned @ VOMatcher:4"),
                                                   QStringLiteral("ERROR: failed @ VOMatcher:5")}));
    // The console and the file logger apply the same filter.
    EXPECT_FALSE(scope.consoleOutput().contains("dropped"));
    EXPECT_TRUE(scope.consoleOutput().contains("anything @ VOImage:1"));
}

TEST(JXDebugFilters, WithoutLogFiltersEverythingPassesAndArgumentDefaultsAddFiltersOnce) {
    // With only the two built-in filters, any text is accepted. A named filter is what starts
    // restricting.
    LogScope scope;
    scope.setUp({QStringLiteral("prog")});
    EXPECT_TRUE(JXDebugFilterAccepts(QStringLiteral("anything at all")));

    LogScope second;
    // Arguments stored in the defaults: -LogFoo with YES is added, -LogBar with NO is not, and
    // -Other is not a Log argument. Once Foo exists, text that names only Bar or Other is
    // rejected, while a WARNING text still passes through the built-in filter.
    second.defaults->setArguments({QStringLiteral("-LogFoo"), QStringLiteral("YES"),
                                   QStringLiteral("-LogBar"), QStringLiteral("NO"), QStringLiteral("-Other"),
                                   QStringLiteral("YES")});
    second.setUp({QStringLiteral("prog")});
    EXPECT_EQ(JXDebugFilters().size(), 2) << "the argument domain is read at the first filter decision";
    EXPECT_TRUE(JXDebugFilterAccepts(QStringLiteral("text with Foo")));
    EXPECT_FALSE(JXDebugFilterAccepts(QStringLiteral("text with Bar")));
    EXPECT_FALSE(JXDebugFilterAccepts(QStringLiteral("text with Other")));
    EXPECT_TRUE(JXDebugFilterAccepts(QStringLiteral("WARNING: x")));
    const QVariantList filters = JXDebugFilters();
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters[2], QVariant(QVariantMap{{"search", "Foo"}}));
}

// A stored switch with a date two days old is kept, while one four days old, or one with no date,
// is switched off and stored as false. A future date is kept. With the variable set to 1, the
// level stays at 23 even when the stored switch is cleared or was never set. The stored date
// itself is never removed.
TEST(JXDebugExtendedLogging, ExpiryRules) {
    const struct {
        const char* name;
        std::optional<bool> stored;
        std::optional<int> enabledDaysAgo;
        bool fnHeld;
        int level;
        bool storedAfter;
    } cases[] = {
        {"2 days old", true, 2, false, 23, true},
        {"4 days old", true, 4, false, 3, false},
        {"no date", true, std::nullopt, false, 3, false},
        {"4 days old, fn held", true, 4, true, 23, false},
        {"switched off, fresh date", false, 1, false, 3, false},
        {"nothing stored, fn held", std::nullopt, std::nullopt, true, 23, false},
        {"in 1 day", true, -1, false, 23, true},
    };
    for (const auto& c : cases) {
        LogScope scope;
        if (c.stored) scope.defaults->setBool(*c.stored, QStringLiteral("JXExtendedLogging"));
        const QDateTime enabled = c.enabledDaysAgo ? scope.now.addDays(-*c.enabledDaysAgo) : QDateTime();
        if (c.enabledDaysAgo)
            scope.defaults->setObject(enabled, QStringLiteral("JXDateOfEnableExtendedLogging"));
        // The variable is always set, to "0" when not held, so a value inherited from the shell
        // cannot change a case.
        std::optional<ScopedEnv> fn;
        if (c.fnHeld)
            fn.emplace("VORLA_EXTENDED_LOGGING", "1");
        else
            fn.emplace("VORLA_EXTENDED_LOGGING", "0");
        scope.setUp({QStringLiteral("prog")});
        EXPECT_EQ(jxLogLevel.load(), c.level) << c.name;
        EXPECT_EQ(JXDebugIsExtendedLogging(), c.level == 23) << c.name;
        EXPECT_EQ(scope.defaults->boolForKey(QStringLiteral("JXExtendedLogging")), c.storedAfter) << c.name;
        if (c.enabledDaysAgo) {
            EXPECT_EQ(scope.defaults->dateForKey(QStringLiteral("JXDateOfEnableExtendedLogging")), enabled)
                << c.name << ": the date stays";
        }
    }
}

TEST(JXDebugExtendedLogging, EnableAndDisableWriteTheDefaults) {
    LogScope scope;
    scope.setUp({QStringLiteral("prog")});
    EXPECT_EQ(jxLogLevel.load(), 3);
    // Enabling stores true together with the current time. Disabling stores false and leaves the
    // date as it was.
    JXDebugEnableExtendedLogging();
    EXPECT_EQ(jxLogLevel.load(), 23);
    EXPECT_TRUE(scope.defaults->boolForKey(QStringLiteral("JXExtendedLogging")));
    EXPECT_EQ(scope.defaults->dateForKey(QStringLiteral("JXDateOfEnableExtendedLogging")), scope.now);
    JXDebugDisableExtendedLogging();
    EXPECT_EQ(jxLogLevel.load(), 3);
    EXPECT_FALSE(JXDebugIsExtendedLogging());
    EXPECT_FALSE(scope.defaults->boolForKey(QStringLiteral("JXExtendedLogging")));
    EXPECT_EQ(scope.defaults->dateForKey(QStringLiteral("JXDateOfEnableExtendedLogging")), scope.now);

    // A later launch within three days keeps it on.
    JXDebugEnableExtendedLogging();
    JXDebugResetForTesting();
    // 259200 − 1 seconds is one second short of three days. The reset followed by JXDebugSetup
    // stands for a later launch. The system and console loggers it adds are removed so that the
    // rest of the test writes nowhere outside the scope.
    scope.now = scope.now.addSecs(259200 - 1);
    JXDebugSetup(0, nullptr);
    JXDebugRemoveLogger(JXDebugSystemLogger());
    JXDebugRemoveLogger(JXDebugConsoleLogger());
    EXPECT_EQ(jxLogLevel.load(), 23);
}

namespace {

// A logger that takes its time, so that a call that returned before the message was written
// would be seen.
class SlowCaptureLogSink : public CaptureLogSink {
protected:
    // Each write waits 20 ms. A log call that returned before its message was written would
    // therefore leave fewer texts than expected.
    void write(const JXLogRecord& record, const QString& text) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        CaptureLogSink::write(record, text);
    }
};

} // namespace

// No JXDebugFlush is called. When JXLogError returns, the five queued warnings and the error must
// all have been written, in order, so an error waits for everything queued before it.
TEST(JXDebugDelivery, ErrorsAreWrittenBeforeTheCallReturnsAfterEverythingQueuedBefore) {
    LogScope scope;
    auto slow = std::make_shared<SlowCaptureLogSink>();
    JXDebugAddLogger(slow);
    for (int i = 0; i < 5; ++i)
        JXLogWarning("queued {}", i);
    JXLogError("failed");
    const QStringList texts = slow->texts();
    ASSERT_EQ(texts.size(), 6);
    EXPECT_EQ(texts.last(), QStringLiteral("failed"));
    EXPECT_EQ(texts.first(), QStringLiteral("queued 0"));
}

TEST(JXDebugDelivery, NothingIsWrittenWithoutLoggers) {
    JXDebugResetForTesting();
    JXLogError("nobody listens");
    // With no loggers, a flush has nothing to wait for and must return.
    JXDebugFlush(); // must not block
    SUCCEED();
}

TEST(JXDebugFiles, LogFilesLandInTheDataHomeUnderTheExecutableName) {
    LogScope scope;
    scope.setUp({QStringLiteral("prog")});
    const QString folder = scope.dataHome() + QLatin1Char('/') + executableName() + QStringLiteral("/Log");
    EXPECT_EQ(JXDebugLogsDirectory(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ASSERT_TRUE(JXDebugFileLogger());
    // The file sink rolls at 0x100000 bytes (1,048,576), keeps three files, and starts a new file
    // after 604800 seconds, which is seven days.
    EXPECT_EQ(JXDebugFileLogger()->maximumFileSize(), 0x100000);
    EXPECT_EQ(JXDebugFileLogger()->maximumNumberOfLogFiles(), 3);
    EXPECT_EQ(JXDebugFileLogger()->rollingFrequency(), 604800);

    logAt(JXLogFlagWarning, "src/VOImage.mm", "f", 112, QStringLiteral("to the file"));
    JXDebugFlush();
    // The file name is the executable name, a space, the scope's time in UTC as "yyyy-MM-dd
    // HH-mm", and ".log". The file content has no colour codes.
    const QString expectedName =
        executableName() + QLatin1Char(' ') +
        scope.now.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH-mm")) +
        QStringLiteral(".log");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{expectedName});
    QFile file(QDir(folder).filePath(expectedName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("WARNING: to the file @ VOImage:112\n"));
}

TEST(JXDebugFiles, LogsDirectoryFailureIsReportedAndThePathStillAnswered) {
    LogScope scope;
    QStringList systemLog;
    vorla::setSystemLogSink([&systemLog](const QString& m) { systemLog << m; });
    // The data home is a file: the folder cannot be made.
    const QString blocker = scope.path(QStringLiteral("blocker"));
    QFile(blocker).open(QIODevice::WriteOnly);
    // XDG_DATA_HOME now names a plain file, so the Log folder beneath it cannot be created.
    // JXDebugLogsDirectory must still return the path and report exactly one line to the system
    // log.
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    const QString path = JXDebugLogsDirectory();
    vorla::setSystemLogSink({});
    EXPECT_EQ(path, blocker + QLatin1Char('/') + executableName() + QStringLiteral("/Log"));
    ASSERT_EQ(systemLog.size(), 1);
    EXPECT_TRUE(systemLog[0].startsWith(QStringLiteral("JXDebug: Error creating logsDirectory, err=")))
        << systemLog[0].toStdString();
}

class RollingFiles : public ::testing::Test {
protected:
    // The clock lambda in makeSink captures this. So changing now in a test moves the sink's time
    // as well.
    QDateTime now = QDateTime(QDate(2024, 3, 4), QTime(5, 6, 7), QTimeZone::utc());
    QTemporaryDir dir;

    std::shared_ptr<JXRollingFileLogSink> makeSink() {
        return std::make_shared<JXRollingFileLogSink>(
            dir.path(), [this] { return now; }, QStringLiteral("vorla"));
    }
    static void write(JXRollingFileLogSink& sink, const QString& message) {
        JXLogRecord record;
        record.message = message;
        sink.log(record);
    }
    QStringList names(const JXRollingFileLogSink& sink) const {
        QStringList out;
        for (const QString& p : sink.sortedLogFilePaths())
            out << QFileInfo(p).fileName();
        return out;
    }
};

TEST_F(RollingFiles, NamesClashSuffixAndOnlyTheNewestThreeKept) {
    QFile(dir.filePath(QStringLiteral("other.log"))).open(QIODevice::WriteOnly);
    QFile(dir.filePath(QStringLiteral("vorla notes.txt"))).open(QIODevice::WriteOnly);
    auto sink = makeSink();
    // Each message is longer than the 10-byte limit, so every message gets its own file: the plain
    // name first, then the suffixes 2, 3, 4 and 5. Only the newest three survive. Files whose
    // names do not belong to the sink, such as other.log and "vorla notes.txt", are left alone.
    sink->setMaximumFileSize(10);
    for (int i = 1; i <= 5; ++i)
        write(*sink, QStringLiteral("message number %1").arg(i));
    EXPECT_EQ(names(*sink), (QStringList{QStringLiteral("vorla 2024-03-04 05-06 3.log"),
                                         QStringLiteral("vorla 2024-03-04 05-06 4.log"),
                                         QStringLiteral("vorla 2024-03-04 05-06 5.log")}));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("other.log"))));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("vorla notes.txt"))));
    QFile last(sink->currentLogFilePath());
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(last.readAll(), QByteArray("message number 5\n"));
}

TEST_F(RollingFiles, ExistingFileIsNotReusedAndAgeRollsToANewDate) {
    {
        QFile earlier(dir.filePath(QStringLiteral("vorla 2024-03-04 05-06.log")));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("from another launch\n");
    }
    auto sink = makeSink();
    // A file that already has this minute's name is left untouched and not appended to, so the
    // sink starts the " 2" file.
    write(*sink, QStringLiteral("first"));
    EXPECT_EQ(QFileInfo(sink->currentLogFilePath()).fileName(),
              QStringLiteral("vorla 2024-03-04 05-06 2.log"));
    QFile earlier(dir.filePath(QStringLiteral("vorla 2024-03-04 05-06.log")));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("from another launch\n"));

    // One minute short of 604800 seconds, the sink still writes to the same file. At exactly a
    // week, it starts a file named after the new date, seven days on, with no suffix.
    now = now.addSecs(604800 - 60);
    write(*sink, QStringLiteral("still the same file"));
    EXPECT_EQ(QFileInfo(sink->currentLogFilePath()).fileName(),
              QStringLiteral("vorla 2024-03-04 05-06 2.log"));
    now = now.addSecs(60);
    write(*sink, QStringLiteral("a week later"));
    EXPECT_EQ(QFileInfo(sink->currentLogFilePath()).fileName(), QStringLiteral("vorla 2024-03-11 05-06.log"));
}

// Run in a fresh process (the death-test child re-runs this binary for this test alone): the
// program's end with the logging thread running, and messages on either side of it.
[[noreturn]] void logAcrossTheProgramsEnd() {
    vorla::test::LogScope scope;
    // Counts the process's threads through /proc/self/task, which exists only on Linux. Ending the
    // program's threads must lower this count.
    auto threads = [] { return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };
    JXLogWarning("before the end");
    const qsizetype before = threads();
    vorla::endProgramThreads();
    if (threads() >= before) {
        std::fprintf(stderr, "the logging thread is still there\n");
        // std::_Exit ends the child at once, without running exit handlers or static destructors,
        // and reports failure through the exit code, which is the only thing EXPECT_EXIT checks.
        std::_Exit(1);
    }
    // The logging thread has ended, but this message must still reach the capture, so it is
    // written without that thread.
    JXLogWarning("after the end");
    QStringList written;
    for (const auto& entry : scope.capture->entries())
        written << entry.record.message;
    if (written != QStringList{QStringLiteral("before the end"), QStringLiteral("after the end")}) {
        std::fprintf(stderr, "written: %s\n", qPrintable(written.join(QStringLiteral(" | "))));
        std::_Exit(1);
    }
    std::exit(0);
}

TEST(JXDebugProgramEnd, TheLoggingThreadEndsWithTheProgramAndLaterMessagesAreStillWritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(logAcrossTheProgramsEnd(), ::testing::ExitedWithCode(0), "");
}

TEST(JXDebugAssert, PrintsAssertAndExitsWithMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // JXDebugAssertFailure exits with −1. On POSIX only the low eight bits of the status reach the
    // parent, so the code seen is 255.
    EXPECT_EXIT(JXDebugAssertFailure(), ::testing::ExitedWithCode(255), "");
}

TEST(JXDebugFiles, PlainFileLogInTheDocumentsFolder) {
    // The plain file is opened once per process; a repeated run finds it taken already.
    static bool opened = false;
    // The static flag makes a repeated run in the same process, for example with --gtest_repeat,
    // skip this test instead of failing it.
    if (opened) GTEST_SKIP() << "the plain log file was opened by an earlier run";
    opened = true;
    LogScope scope;
    const QString documents = scope.path(QStringLiteral("Docs"));
    QDir().mkpath(documents);
    QDir().mkpath(scope.path(QStringLiteral("config")));
    QFile dirs(scope.path(QStringLiteral("config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // A user-dirs.dirs file under the scope's own XDG_CONFIG_HOME points Qt's Documents location
    // into the scratch folder. The ASSERT below confirms that the redirection took effect before
    // any log file is written.
    dirs.write("XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n");
    dirs.close();
    ScopedEnv config("XDG_CONFIG_HOME", scope.path(QStringLiteral("config")).toUtf8());
    ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents);
    {
        // An existing file of the same name is emptied.
        QFile old(documents + QStringLiteral("/log_2024-01-02-12-03.txt"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents\n");
    }
    JXDebugFileLog(QStringLiteral("first line"));
    // An empty message writes nothing, not even a newline. The old contents of the file are gone,
    // so the file was emptied when it was opened.
    JXDebugFileLog(QString());
    JXDebugFileLog(QStringLiteral("zweite Zeile"));
    QFile file(documents + QStringLiteral("/log_2024-01-02-12-03.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("first line\nzweite Zeile\n"));
}
