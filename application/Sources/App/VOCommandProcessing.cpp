#include "VOCommandProcessing.h"

#include "JXDebug.h"

#include <QCoreApplication>

#include <mutex>

namespace {
std::mutex& exitMutex() {
    static std::mutex m;
    return m;
}
std::function<void(int)>& exitFunction() {
    static std::function<void(int)> f;
    return f;
}
} // namespace

bool VOCommandProcessing::processCommandAtPath(const QString& path) {
    JXLogWarning("command files are not read yet: {}", path);
    exitWithStatus(1);
    return false;
}

void VOCommandProcessing::setExitFunction(std::function<void(int status)> function) {
    std::lock_guard lock(exitMutex());
    exitFunction() = std::move(function);
}

void VOCommandProcessing::exitWithStatus(int status) {
    std::function<void(int)> f;
    {
        std::lock_guard lock(exitMutex());
        f = exitFunction();
    }
    if (f) {
        f(status);
        return;
    }
    if (QCoreApplication::instance())
        QCoreApplication::exit(status);
    else
        std::exit(status);
}
