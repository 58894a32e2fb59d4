// Entry point of the headless suites: a QCoreApplication, so that event loops, timers and
// queued calls work on the main thread as they do in the application.
#include "platform/core/ProgramThreads.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Each test process keeps its user defaults in a file of its own, so suites that run at the
    // same time never see each other's settings (nor the user's).
    QTemporaryDir defaultsFolder;
    if (qEnvironmentVariableIsEmpty("VORLA_DEFAULTS_FILE") && defaultsFolder.isValid())
        qputenv("VORLA_DEFAULTS_FILE", QFile::encodeName(defaultsFolder.filePath(QStringLiteral("defaults.ini"))));
    QCoreApplication app(argc, argv);
    // Every thread the suite started has ended before main() returns, as in the programs.
    vorla::ProgramScope programScope;
    return RUN_ALL_TESTS();
}
