// Entry point of the widget suites: the program's application object (vorla::ui::Application,
// a QApplication) on the offscreen platform (set by CTest through QT_QPA_PLATFORM=offscreen), so
// windows, fonts and painting work without a display.
#include "platform/core/ProgramThreads.h"
#include "platform/ui/Application.h"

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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    vorla::ui::Application app(argc, argv);
    // Every thread the suite started has ended before main() returns, as in the programs.
    vorla::ProgramScope programScope;
    return RUN_ALL_TESTS();
}
