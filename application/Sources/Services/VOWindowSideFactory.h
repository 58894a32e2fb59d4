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

#include <QObject>
#include <QPointer>

#include <concepts>
#include <memory>

class VODocumentAbstraction;

// One part of a document window, in one of two kinds:
// - a view its window owns (a QObject that implements the service): watched, not owned, and null
//   once the view is destroyed;
// - an object the part shares (a progress HUD made for the document, a test's fake).
// Null by default.
template <class Service>
class VOWindowPart {
public:
    VOWindowPart() = default;
    template <class View>
        requires std::derived_from<View, QObject> && std::derived_from<View, Service>
    VOWindowPart(View* view) : m_view(view), m_viewService(view) {}
    template <class Shared>
        requires std::convertible_to<Shared*, Service*>
    VOWindowPart(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    Service* get() const { return m_shared ? m_shared.get() : (m_view ? m_viewService : nullptr); }
    Service* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() { *this = VOWindowPart(); }

private:
    std::shared_ptr<Service> m_shared;
    QPointer<QObject> m_view;
    Service* m_viewService = nullptr;
};

// The views of one document window. Any member may be null.
struct VOWindowParts {
    VOWindowPart<VOWindowServices> window;
    VOWindowPart<VOEditorServices> editor;
    VOWindowPart<VOImageViewServices> imageView;
    VOWindowPart<VOThumbnailStripServices> thumbnails;
    VOWindowPart<VOProgressHUDServices> progressHUD;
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
    // The panels of one document, sheets of that document's window; by default the shared panels.
    virtual std::shared_ptr<VOPanelServices> panelsForDocument(VODocumentAbstraction*) { return panels(); }

    // The installed factory; null when none (headless programs).
    static std::shared_ptr<VOWindowSideFactory> installed();
    // Null uninstalls.
    static void install(std::shared_ptr<VOWindowSideFactory> factory);
};
