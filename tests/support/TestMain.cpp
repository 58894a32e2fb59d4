// Entry point of the headless suites: a QCoreApplication, so that event loops, timers and
// queued calls work on the main thread as they do in the application.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
