#pragma once
// The application delegate as the start-up suites make it: the shared controller of this process,
// with a machine that passes the launch checks (enough video memory, float textures), no crash-log
// folder, and its command file in the test's folder (so a real command file never makes it
// commanded). Exits go to `exit`.
#include "VOApplicationController.h"
#include "VOApplicationServices.h"
#include "VOCommandProcessing.h"

#include <QDir>

#include <functional>
#include <memory>

inline std::shared_ptr<VOApplicationController> makeTestController(const QDir& folder,
                                                                   std::function<void(int)> exit) {
    VOApplicationServices::setSharedAppController(nullptr);
    VOCommandProcessing::setExitFunction(std::move(exit));
    auto app = VOApplicationController::create();
    app->setArguments({QStringLiteral("vorla")});
    app->setCommandFilePath(folder.filePath(QStringLiteral("plugintool.vorlacmd")));
    app->setVideoMemoryQuery([] { return quint64(1024); });
    app->setFloatTexturesQuery([] { return true; });
    app->setCrashLogFolder(QString());
    return app;
}
