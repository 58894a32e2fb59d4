#pragma once
// What the pipeline needs of the application delegate: the shared presets manager. The application
// installs its own delegate (a subclass) at start-up; until then, and in headless programs and tests,
// a default one answers.

#include <memory>
#include <mutex>

class VOPresetsManager;

class VOApplicationServices {
public:
    VOApplicationServices();
    virtual ~VOApplicationServices();
    VOApplicationServices(const VOApplicationServices&) = delete;
    VOApplicationServices& operator=(const VOApplicationServices&) = delete;

    // The installed application delegate, else the process's default one. Never null.
    static std::shared_ptr<VOApplicationServices> sharedAppController();
    // Installs the application's delegate; null goes back to the default one. The first delegate
    // installed stays until it is replaced explicitly.
    static void setSharedAppController(std::shared_ptr<VOApplicationServices> controller);

    // The application's presets manager, created on first use (from the main bundle) and kept.
    // Safe from any thread.
    virtual VOPresetsManager* presetsManager();

protected:
    // Makes the presets manager on first use; subclasses may load it from elsewhere.
    virtual std::unique_ptr<VOPresetsManager> makePresetsManager();

private:
    std::mutex m_mutex;
    std::unique_ptr<VOPresetsManager> m_presetsManager;
};
