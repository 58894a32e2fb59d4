#pragma once
// The window side the application installs, the one factory of a windowed document's views: the
// document window (VODocumentWindow, under a VODocumentWindowController that the document owns)
// with the real editor, image view, thumbnail strip and progress HUD, the inspector panel, the
// open and save panels (VOAppPanels, sheets of the document's window), and alerts through the
// application's one alert presenter (JXAlertPresenter). A factory it wraps (tests install
// recording fakes) supplies the inspector, the panels and window parts when it has them.
//
// The editor and the strip live in one content widget per document (the editor filling it, the
// strip along its bottom), which the document window hosts.
#include "VOWindowSideFactory.h"

#include <QPointer>
#include <QWidget>

class VOEditorView3;
class VOThumbView;

// Alerts shown by JXAlertPresenter::shared(): window-modal on the document's window when it is
// shown, else on the active window.
class VOPresenterAlerts : public VOAlertServices {
public:
    explicit VOPresenterAlerts(const VODocumentAbstraction* document = nullptr) : m_document(document) {}
    void showAlert(const VOAlert& alert, std::function<void(int button)> completion) override;

private:
    // Not owned: the document owns these alerts.
    const VODocumentAbstraction* m_document;
};

class VOAppWindowSideFactory : public VOWindowSideFactory {
public:
    explicit VOAppWindowSideFactory(std::shared_ptr<VOWindowSideFactory> others = nullptr);

    // Installs a factory over the one installed now and answers it.
    static std::shared_ptr<VOAppWindowSideFactory> install();

    std::shared_ptr<VOInspectorServices> makeInspector(VODocumentAbstraction* document) override;
    std::shared_ptr<VOAlignmentHUDServices> makeAlignmentHUD(VODocumentAbstraction* document) override;
    std::shared_ptr<VOExportSettingsServices> makeExportSettings(VODocumentAbstraction* document) override;
    VOWindowParts makeWindow(VODocumentAbstraction* document) override;
    std::shared_ptr<VOAlertServices> alerts() override { return m_alerts; }
    // A document's alerts belong to its window whichever window is active (an alert that follows
    // another one is shown while the answered box may still be the active window).
    std::shared_ptr<VOAlertServices> alertsForDocument(VODocumentAbstraction* document) override {
        return std::make_shared<VOPresenterAlerts>(document);
    }
    std::shared_ptr<VOPanelServices> panels() override;
    // A document's panels are sheets of its window whichever window is active.
    std::shared_ptr<VOPanelServices> panelsForDocument(VODocumentAbstraction* document) override;

    // The content widget made for a document's window (null when none).
    static QWidget* contentForEditor(const VOEditorServices* editor);
    // The document window holding a document's views (null when none).
    static class VODocumentWindow* windowForDocument(const VODocumentAbstraction* document);

private:
    std::shared_ptr<VOWindowSideFactory> m_others;
    std::shared_ptr<VOAlertServices> m_alerts = std::make_shared<VOPresenterAlerts>();
    std::shared_ptr<VOPanelServices> m_panels;
};
