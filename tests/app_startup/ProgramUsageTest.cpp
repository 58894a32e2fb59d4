// The program asked for its usage where there is no display: it answers without making its
// windows.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(AppStartupProgramUsage, HelpPrintsTheUsageWithoutADisplay) {
#ifndef VORLA_APP_PATH
    GTEST_SKIP() << "the program is not built";
#else
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VORLA_APP_PATH), {QString::fromLatin1(option)});
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        const QString usage = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_TRUE(usage.startsWith(QStringLiteral("Usage: vorla"))) << usage.toStdString();
        EXPECT_TRUE(usage.contains(QStringLiteral("-batch")));
    }
#endif
}

// The version, also without a display: printed, status 0, no window attempted (which would abort).
TEST(AppStartupProgramUsage, VersionPrintsTheVersionWithoutADisplay) {
#ifndef VORLA_APP_PATH
    GTEST_SKIP() << "the program is not built";
#else
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(VORLA_APP_PATH), {QStringLiteral("--version")});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QString version = QString::fromLocal8Bit(program.readAllStandardOutput());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^vorla \\d+\\.\\d+\\.\\d+\n$")).match(version).hasMatch())
        << version.toStdString();
#endif
}

} // namespace
