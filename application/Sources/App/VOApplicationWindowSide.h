#pragma once
// The application's window side: what a windowed document gets from VOWindowSideFactory. The
// inspector is the real panel controller; the parts whose views are not built here yet answer
// null (a document treats a missing part as absent: every step that addresses it does nothing).
#include "VOWindowSideFactory.h"

#include <memory>

class VOApplicationWindowSide : public VOWindowSideFactory {
public:
    std::shared_ptr<VOInspectorServices> makeInspector(VODocumentAbstraction* document) override;
    std::shared_ptr<VOAlignmentHUDServices> makeAlignmentHUD(VODocumentAbstraction*) override { return nullptr; }
    std::shared_ptr<VOExportSettingsServices> makeExportSettings(VODocumentAbstraction*) override { return nullptr; }
    VOWindowParts makeWindow(VODocumentAbstraction*) override { return {}; }
    std::shared_ptr<VOAlertServices> alerts() override { return nullptr; }
    std::shared_ptr<VOPanelServices> panels() override { return nullptr; }

    // Installs a new application window side as the process's factory.
    static std::shared_ptr<VOApplicationWindowSide> install();
};
