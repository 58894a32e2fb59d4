// The program asked for its usage where there is no display: it answers without making its
// windows.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// What the program printed and answered when run with arguments where there is no display.
struct ProgramRun {
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QString out;
    std::string err;
};

#ifdef VORLA_APP_PATH
ProgramRun runWithoutDisplay(const QStringList& arguments) {
    QTemporaryDir home;
    EXPECT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VORLA_APP_PATH), arguments);
    ProgramRun run;
    if (!program.waitForFinished(60000)) return run;
    run.status = program.exitStatus();
    run.code = program.exitCode();
    run.out = QString::fromLocal8Bit(program.readAllStandardOutput());
    run.err = program.readAllStandardError().toStdString();
    return run;
}
#endif

TEST(AppStartupProgramUsage, HelpPrintsTheUsageWithoutADisplay) {
#ifndef VORLA_APP_PATH
    GTEST_SKIP() << "the program is not built";
#else
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const ProgramRun run = runWithoutDisplay({QString::fromLatin1(option)});
        EXPECT_EQ(run.status, QProcess::NormalExit);
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(run.out.startsWith(QStringLiteral("Usage: vorla"))) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("-batch")));
    }
#endif
}

// The version, also without a display: printed, status 0, no window attempted (which would abort).
TEST(AppStartupProgramUsage, VersionPrintsTheVersionWithoutADisplay) {
#ifndef VORLA_APP_PATH
    GTEST_SKIP() << "the program is not built";
#else
    const ProgramRun run = runWithoutDisplay({QStringLiteral("--version")});
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, QStringLiteral("vorla " VORLA_PROJECT_VERSION "\n"));
#endif
}

} // namespace
