#pragma once
// Where a windowed document gets its window side. The application installs a factory at start-up;
// tests install recording fakes. A headless document asks for nothing, and without a factory a
// document has no window side either: every step that addresses the window does nothing.
//
// The controllers (inspector, alignment HUD, export settings) are made with the document, the rest
// when its window has loaded. Alerts and panels may be shared by all documents.
#include "VOAlertServices.h"
#include "VOAlignmentHUDServices.h"
#include "VOEditorServices.h"
#include "VOExportSettingsServices.h"
#include "VOImageViewServices.h"
#include "VOInspectorServices.h"
#include "VOPanelServices.h"
#include "VOProgressHUDServices.h"
#include "VOThumbnailStripServices.h"
#include "VOWindowServices.h"

#include <memory>

class VODocumentAbstraction;

// The views of one document window. Any member may be null.
struct VOWindowParts {
    std::shared_ptr<VOWindowServices> window;
    std::shared_ptr<VOEditorServices> editor;
    std::shared_ptr<VOImageViewServices> imageView;
    std::shared_ptr<VOThumbnailStripServices> thumbnails;
    std::shared_ptr<VOProgressHUDServices> progressHUD;
};

class VOWindowSideFactory {
public:
    virtual ~VOWindowSideFactory() = default;

    virtual std::shared_ptr<VOInspectorServices> makeInspector(VODocumentAbstraction* document) = 0;
    virtual std::shared_ptr<VOAlignmentHUDServices> makeAlignmentHUD(VODocumentAbstraction* document) = 0;
    virtual std::shared_ptr<VOExportSettingsServices> makeExportSettings(VODocumentAbstraction* document) = 0;
    // The window and its views (the window controller's interface file).
    virtual VOWindowParts makeWindow(VODocumentAbstraction* document) = 0;
    virtual std::shared_ptr<VOAlertServices> alerts() = 0;
    // The alerts of one document, modal to that document's window; by default the shared alerts.
    virtual std::shared_ptr<VOAlertServices> alertsForDocument(VODocumentAbstraction*) { return alerts(); }
    virtual std::shared_ptr<VOPanelServices> panels() = 0;

    // The installed factory; null when none (headless programs).
    static std::shared_ptr<VOWindowSideFactory> installed();
    // Null uninstalls.
    static void install(std::shared_ptr<VOWindowSideFactory> factory);
};
