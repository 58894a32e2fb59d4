#pragma once
// The window side the application installs: the real editor, image view and thumbnail strip of a
// document window, and alerts through the application's one alert presenter (JXAlertPresenter).
// What other parts of the application build (window, inspector, alignment HUD, export settings,
// progress HUD, open and save panels) comes from the factory it wraps, when there is one.
//
// The editor and the strip live in one content widget per document (the editor filling it, the
// strip along its bottom); the document's window hosts it. The parts share that widget's lifetime:
// it goes when the document drops its parts.
#include "VOWindowSideFactory.h"

#include <QPointer>
#include <QWidget>

class VOEditorView3;
class VOThumbView;

// Alerts of documents shown by JXAlertPresenter::shared(), window-modal on the active window.
class VOPresenterAlerts : public VOAlertServices {
public:
    void showAlert(const VOAlert& alert, std::function<void(int button)> completion) override;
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
    std::shared_ptr<VOPanelServices> panels() override;

    // The content widget made for a document's window (null when none).
    static QWidget* contentForEditor(const VOEditorServices* editor);

private:
    std::shared_ptr<VOWindowSideFactory> m_others;
    std::shared_ptr<VOAlertServices> m_alerts = std::make_shared<VOPresenterAlerts>();
};
