/*
 * Keeps one process-wide factory behind a mutex, so install and installed may be called from
 * different threads. installed hands out a shared copy, which keeps its factory alive even after
 * it is replaced.
 */
#include "VOWindowSideFactory.h"

#include <mutex>

namespace {
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<VOWindowSideFactory>& installedFactory() {
    static std::shared_ptr<VOWindowSideFactory> factory;
    return factory;
}
} // namespace

std::shared_ptr<VOWindowSideFactory> VOWindowSideFactory::installed() {
    std::lock_guard lock(factoryMutex());
    return installedFactory();
}

void VOWindowSideFactory::install(std::shared_ptr<VOWindowSideFactory> factory) {
    std::lock_guard lock(factoryMutex());
    installedFactory() = std::move(factory);
}
