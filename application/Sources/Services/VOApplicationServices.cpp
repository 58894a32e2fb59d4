/*
 * Keeps the process's shared application delegate in a function-local static guarded by its own
 * mutex, creating a plain default on first request. Each instance builds its presets manager
 * lazily under a per-instance lock. The base action hooks do nothing and report every action
 * disabled.
 */
#include "VOApplicationServices.h"

#include "VOPresetsManager.h"

namespace {

std::mutex& controllerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<VOApplicationServices>& installedController() {
    static std::shared_ptr<VOApplicationServices> controller;
    return controller;
}

} // namespace

VOApplicationServices::VOApplicationServices() = default;
VOApplicationServices::~VOApplicationServices() = default;

std::shared_ptr<VOApplicationServices> VOApplicationServices::sharedAppController() {
    std::lock_guard<std::mutex> lock(controllerMutex());
    auto& controller = installedController();
    // Also runs after null was installed, so a fresh default then stays until replaced.
    if (!controller) controller = std::make_shared<VOApplicationServices>();
    return controller;
}

void VOApplicationServices::setSharedAppController(std::shared_ptr<VOApplicationServices> controller) {
    std::lock_guard<std::mutex> lock(controllerMutex());
    installedController() = std::move(controller);
}

VOPresetsManager* VOApplicationServices::presetsManager() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_presetsManager) m_presetsManager = makePresetsManager();
    return m_presetsManager.get();
}

std::unique_ptr<VOPresetsManager> VOApplicationServices::makePresetsManager() {
    return std::make_unique<VOPresetsManager>();
}

void VOApplicationServices::performAction(const QString& /*action*/, const QVariant& /*argument*/) {}

bool VOApplicationServices::validateAction(const QString& /*action*/) const {
    return false;
}
