// The document window's menu bar. Every item is a QAction named after its action ("saveDocument:",
// "zoomIn:", ...); validateAction() is the one place that enables (and retitles) them, run before
// each menu opens and whenever the document's state changes. Application-level items go to the
// application delegate by name; document items to the document, its editor or its window.
#include "VODocumentWindow.h"

#include "VOAppPanels.h"
#include "VOApplicationServices.h"
#include "VODocument+Debug.h"
#include "VODocument.h"
#include "VODocumentBase.h"
#include "VODocumentStrings.h"
#include "VOEditorView3.h"
#include "VOMatcher.h"

#include "JXDebug.h"
#include "platform/core/Bundle.h"
#include "platform/core/DocumentController.h"
#include "platform/core/UndoManager.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

namespace {

QString uiText(const QString& key) {
    return VODocumentStrings::localized(key);
}

// Menu actions that the application delegate performs, by the delegate's action names.
const QHash<QString, QString>& applicationActions() {
    static const QHash<QString, QString> actions{
        {QStringLiteral("newDocument:"), VOApplicationServices::kNewDocumentAction},
        {QStringLiteral("openDocument:"), VOApplicationServices::kOpenDocumentAction},
        {QStringLiteral("showPreferences:"), VOApplicationServices::kShowPreferencesAction},
        {QStringLiteral("terminate:"), VOApplicationServices::kQuitAction},
        {QStringLiteral("toggleAlignmentPanel:"), VOApplicationServices::kToggleAlignmentPanelAction},
        {QStringLiteral("showBatchWindow:"), VOApplicationServices::kShowBatchWindowAction},
        {QStringLiteral("showMediaBrowser:"), VOApplicationServices::kShowMediaBrowserAction},
        {QStringLiteral("getUserGuide:"), VOApplicationServices::kGetUserGuideAction},
        {QStringLiteral("showAcknowledgments:"), VOApplicationServices::kShowAcknowledgmentsAction},
        {QStringLiteral("showAbout:"), VOApplicationServices::kShowAboutAction},
    };
    return actions;
}

QString bundleName() {
    const auto bundle = vorla::Bundle::mainBundle();
    const QString name =
        bundle ? bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString() : QString();
    return name.isEmpty() ? QStringLiteral("Vorla") : name;
}

} // namespace

QAction* VODocumentWindow::addItem(QMenu* menu, const QString& title, const QString& action,
                                   const QKeySequence& shortcut) {
    auto* item = menu->addAction(title);
    item->setObjectName(action);
    if (!shortcut.isEmpty()) item->setShortcut(shortcut);
    connect(item, &QAction::triggered, this, [this, action] { performAction(action); });
    m_actions[action] = item;
    return item;
}

void VODocumentWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    const QString app = bundleName();

    QMenu* file = bar->addMenu(uiText(QStringLiteral("menu_file")));
    addItem(file, uiText(QStringLiteral("menuitem_new")), QStringLiteral("newDocument:"), QKeySequence::New);
    addItem(file, uiText(QStringLiteral("menuitem_open")), QStringLiteral("openDocument:"),
            QKeySequence::Open);
    m_recentMenu = file->addMenu(uiText(QStringLiteral("menuitem_open_recent")));
    m_recentMenu->setObjectName(QStringLiteral("openRecent"));
    connect(m_recentMenu, &QMenu::aboutToShow, this, [this] { rebuildRecentMenu(); });
    addItem(file, uiText(QStringLiteral("menuitem_import_photos")), QStringLiteral("importPhotos:"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    file->addSeparator();
    addItem(file, uiText(QStringLiteral("menuitem_close")), QStringLiteral("performClose:"),
            QKeySequence::Close);
    addItem(file, uiText(QStringLiteral("menuitem_title_save_lion")), QStringLiteral("saveDocument:"),
            QKeySequence::Save);
    addItem(file, uiText(QStringLiteral("menuitem_save_as")), QStringLiteral("saveDocumentAs:"),
            QKeySequence::SaveAs);
    addItem(file, uiText(QStringLiteral("menuitem_revert")), QStringLiteral("revertDocumentToSaved:"));
    file->addSeparator();
    addItem(file, uiText(QStringLiteral("menuitem_export_file")), QStringLiteral("exportToFile:"),
            QKeySequence(Qt::CTRL | Qt::Key_E));
    addItem(file, uiText(QStringLiteral("menuitem_send_email")), QStringLiteral("exportToMail:"));
    addItem(file, uiText(QStringLiteral("menuitem_save_desktop")), QStringLiteral("saveOutputToDesktop:"));
    addItem(file, uiText(QStringLiteral("menuitem_export_aligned")), QStringLiteral("exportWarpedImages:"));
    file->addSeparator();
    addItem(file, uiText(QStringLiteral("menuitem_remove_all")), QStringLiteral("removeAllImages:"));
    file->addSeparator();
    addItem(file, uiText(QStringLiteral("menuitem_preferences")), QStringLiteral("showPreferences:"),
            QKeySequence::Preferences);
    addItem(file, uiText(QStringLiteral("menuitem_quit")).arg(app), QStringLiteral("terminate:"),
            QKeySequence::Quit);

    QMenu* edit = bar->addMenu(uiText(QStringLiteral("menu_edit")));
    addItem(edit, uiText(QStringLiteral("menuitem_undo")), QStringLiteral("undo:"), QKeySequence::Undo);
    addItem(edit, uiText(QStringLiteral("menuitem_redo")), QStringLiteral("redo:"), QKeySequence::Redo);
    addItem(edit, uiText(QStringLiteral("menuitem_delete")), QStringLiteral("delete:"));
    edit->addSeparator();
    addItem(edit, uiText(QStringLiteral("menuitem_select_next_point")), QStringLiteral("selectNextPoint:"));
    addItem(edit, uiText(QStringLiteral("menuitem_select_previous_point")),
            QStringLiteral("selectPreviousPoint:"));

    QMenu* view = bar->addMenu(uiText(QStringLiteral("menu_view")));
    addItem(view, uiText(QStringLiteral("menuitem_zoom_in")), QStringLiteral("zoomIn:"),
            QKeySequence::ZoomIn);
    addItem(view, uiText(QStringLiteral("menuitem_zoom_out")), QStringLiteral("zoomOut:"),
            QKeySequence::ZoomOut);
    addItem(view, uiText(QStringLiteral("menuitem_zoom_fit")), QStringLiteral("zoomToFit:"),
            QKeySequence(Qt::CTRL | Qt::Key_9));
    addItem(view, uiText(QStringLiteral("menuitem_zoom_actual")), QStringLiteral("zoomToActualSize:"),
            QKeySequence(Qt::CTRL | Qt::Key_0));
    view->addSeparator();
    addItem(view, uiText(QStringLiteral("menuitem_next_image")), QStringLiteral("nextDisplayedView:"),
            QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    addItem(view, uiText(QStringLiteral("menuitem_previous_image")), QStringLiteral("previousDisplayedView:"),
            QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    view->addSeparator();
    addItem(view, uiText(QStringLiteral("menuitem_show_inspector")), QStringLiteral("showInspector:"),
            QKeySequence(Qt::CTRL | Qt::Key_I));
    addItem(view, uiText(QStringLiteral("menuitem_alignment_panel")),
            QStringLiteral("toggleAlignmentPanel:"));
    QAction* flashing =
        addItem(view, uiText(QStringLiteral("menuitem_flash_extremes")), QStringLiteral("toggleFlashingExtremes:"));
    flashing->setCheckable(true);
    // The item shows the editor's state, whoever changes it.
    if (auto* editor = m_content ? m_content->findChild<VOEditorView3*>() : nullptr) {
        flashing->setChecked(editor->flashingExtremes());
        connect(editor, &VOEditorView3::flashingExtremesChanged, flashing, &QAction::setChecked);
    }
    view->addSeparator();
    addItem(view, uiText(QStringLiteral("menuitem_full_screen")), QStringLiteral("toggleFullScreen:"),
            QKeySequence::FullScreen);

    QMenu* window = bar->addMenu(uiText(QStringLiteral("menu_window")));
    addItem(window, uiText(QStringLiteral("menuitem_batch")), QStringLiteral("showBatchWindow:"));
    addItem(window, uiText(QStringLiteral("menuitem_media_browser")), QStringLiteral("showMediaBrowser:"));

    QMenu* help = bar->addMenu(uiText(QStringLiteral("menu_help")));
    addItem(help, uiText(QStringLiteral("menuitem_user_guide")).arg(app), QStringLiteral("getUserGuide:"));
    m_examplesMenu = help->addMenu(uiText(QStringLiteral("menuitem_examples")));
    m_examplesMenu->setObjectName(QStringLiteral("examples"));
    connect(m_examplesMenu, &QMenu::aboutToShow, this, [this] { rebuildExamplesMenu(); });
    rebuildExamplesMenu();
    addItem(help, uiText(QStringLiteral("menuitem_acknowledgments")), QStringLiteral("showAcknowledgments:"));
    addItem(help, uiText(QStringLiteral("menuitem_about")).arg(app), QStringLiteral("showAbout:"));

    // The developer's menu exists only while extended logging is on.
    if (JXDebugIsExtendedLogging() && m_document) {
        QMenu* debug = VODocumentDebug::makeDebugMenu(m_document, this);
        debug->setObjectName(QStringLiteral("debug"));
        bar->addMenu(debug);
    }

    // The top bar's export menu shares the items.
    for (const char* action : {"exportToFile:", "exportToMail:", "saveOutputToDesktop:"})
        m_exportMenu->addAction(m_actions.at(QString::fromLatin1(action)));

    for (QMenu* menu : bar->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, [this] { validateMenus(); });
}

void VODocumentWindow::rebuildRecentMenu() {
    m_recentMenu->clear();
    vorla::DocumentController* controller = vorla::DocumentController::shared();
    if (!controller) return;
    for (const QUrl& url : controller->recentDocumentURLs()) {
        QAction* item = m_recentMenu->addAction(QFileInfo(url.toLocalFile()).fileName());
        item->setData(url);
        connect(item, &QAction::triggered, this, [url] {
            if (vorla::DocumentController* c = vorla::DocumentController::shared())
                c->openDocumentWithContentsOfURL(url, true, {});
        });
    }
    m_recentMenu->setEnabled(!m_recentMenu->isEmpty());
}

void VODocumentWindow::rebuildExamplesMenu() {
    m_examplesMenu->clear();
    const auto delegate = VOApplicationServices::sharedAppController();
    for (const QString& title : delegate->exampleTitles()) {
        QAction* item = m_examplesMenu->addAction(title);
        item->setObjectName(QStringLiteral("openExample:"));
        item->setEnabled(delegate->validateAction(VOApplicationServices::kOpenExampleAction));
        connect(item, &QAction::triggered, this, [title] {
            VOApplicationServices::sharedAppController()->performAction(
                VOApplicationServices::kOpenExampleAction, title);
        });
    }
    m_examplesMenu->setEnabled(!m_examplesMenu->isEmpty());
}

QAction* VODocumentWindow::actionNamed(const QString& action) const {
    const auto it = m_actions.find(action);
    return it == m_actions.end() ? nullptr : it->second;
}

void VODocumentWindow::validateMenus() {
    for (const auto& [action, item] : m_actions)
        item->setEnabled(validateAction(action, item));
}

bool VODocumentWindow::validateAction(const QString& action, QAction* item) const {
    const auto delegate = VOApplicationServices::sharedAppController();
    const auto app = applicationActions().constFind(action);
    if (app != applicationActions().constEnd()) return delegate->validateAction(*app);

    VODocument* document = m_document;
    if (!document) return false;
    const bool commanded = delegate->commanded();
    const bool hasImages = document->hasImages();
    const int mode = document->editingMode();
    auto* editor = dynamic_cast<VOEditorView3*>(document->previewEditor());

    // The document's rules.
    if (action == QLatin1String("exportWarpedImages:")) return document->hasMultipleImages();
    if (action == QLatin1String("exportToFile:") || action == QLatin1String("showInspector:") ||
        action == QLatin1String("removeAllImages:") || action == QLatin1String("showExportSheet:") ||
        action == QLatin1String("previousDisplayedView:") || action == QLatin1String("nextDisplayedView:"))
        return hasImages;
    if (action == QLatin1String("selectNextPoint:") || action == QLatin1String("selectPreviousPoint:"))
        return document->matcher() && document->matcher()->pointCount() > 0 && mode == VOEditingModeAlignment;
    if (action == QLatin1String("toggleLoupe:"))
        return (mode == VOEditingModeDevelop || mode == VOEditingModeAlignment) && hasImages;
    if (action == QLatin1String("saveDocument:")) {
        if (item)
            item->setText(uiText(commanded ? QStringLiteral("menuitem_title_save_from_plugin")
                                           : QStringLiteral("menuitem_title_save_lion")));
        return true;
    }
    if (action == QLatin1String("saveDocumentAs:")) return !commanded;

    // The window's and the editor's items.
    if (action == QLatin1String("importPhotos:")) return canAddImage() && !document->isImporting();
    if (action == QLatin1String("exportToMail:") || action == QLatin1String("saveOutputToDesktop:"))
        return hasImages;
    if (action == QLatin1String("revertDocumentToSaved:"))
        return !commanded && !document->fileURL().isEmpty() && document->isDocumentEdited();
    if (action == QLatin1String("undo:") || action == QLatin1String("redo:")) {
        // "Undo" or "Undo <the step's name>", likewise for redo.
        const bool undoing = action == QLatin1String("undo:");
        const vorla::UndoManager* undo = document->undoManager();
        if (item) {
            const QString title =
                uiText(undoing ? QStringLiteral("menuitem_undo") : QStringLiteral("menuitem_redo"));
            const QString name =
                undo ? (undoing ? undo->undoActionName() : undo->redoActionName()) : QString();
            item->setText(name.isEmpty() ? title : title + QLatin1Char(' ') + name);
        }
        return undo && (undoing ? undo->canUndo() : undo->canRedo());
    }
    if (action == QLatin1String("toggleFlashingExtremes:")) return hasImages && editor;
    if (action == QLatin1String("toggleFullScreen:")) return m_fullScreenPrimary && hasImages;
    if (action == QLatin1String("delete:") || action.startsWith(QLatin1String("zoom")))
        return hasImages && editor && editor->validateUserInterfaceItem(action);
    if (action == QLatin1String("performClose:")) return true;
    return false;
}

void VODocumentWindow::performAction(const QString& action) {
    if (!validateAction(action, actionNamed(action))) return;
    // An action that raises (a document refusing an inconsistent state) is logged; the event loop
    // that delivered the click must not see the exception.
    try {
        performValidatedAction(action);
    } catch (const std::exception& error) {
        JXLogError("{} failed: {}", action, QString::fromUtf8(error.what()));
    }
    validateMenus();
}

void VODocumentWindow::performValidatedAction(const QString& action) {
    const auto app = applicationActions().constFind(action);
    if (app != applicationActions().constEnd()) {
        VOApplicationServices::sharedAppController()->performAction(*app);
        return;
    }
    VODocument* document = m_document;
    if (!document) return;
    auto* editor = dynamic_cast<VOEditorView3*>(document->previewEditor());
    if (action == QLatin1String("importPhotos:"))
        document->importPhotos(this);
    else if (action == QLatin1String("performClose:"))
        close();
    else if (action == QLatin1String("saveDocument:"))
        saveDocument();
    else if (action == QLatin1String("saveDocumentAs:"))
        saveDocumentAs();
    else if (action == QLatin1String("revertDocumentToSaved:")) {
        QString error;
        if (!document->revertToSaved(&error))
            document->alertFileFailure(QStringLiteral("document_revert_failed_msg"), error);
    }
    else if (action == QLatin1String("exportToFile:"))
        document->exportToFile(this);
    else if (action == QLatin1String("exportToMail:"))
        document->exportToMail(this);
    else if (action == QLatin1String("saveOutputToDesktop:"))
        document->saveOutputToDesktop(this);
    else if (action == QLatin1String("exportWarpedImages:")) {
        if (document->documentBase()) document->documentBase()->exportWarpedImages(this);
    } else if (action == QLatin1String("removeAllImages:")) {
        if (document->matcher()) document->matcher()->removeAllImages(this);
    } else if (action == QLatin1String("undo:"))
        document->undoManager()->undo();
    else if (action == QLatin1String("redo:"))
        document->undoManager()->redo();
    else if (action == QLatin1String("selectNextPoint:"))
        document->selectNextPoint(this);
    else if (action == QLatin1String("selectPreviousPoint:"))
        document->selectPreviousPoint(this);
    else if (action == QLatin1String("nextDisplayedView:"))
        document->nextDisplayedView(this);
    else if (action == QLatin1String("previousDisplayedView:"))
        document->previousDisplayedView(this);
    else if (action == QLatin1String("showInspector:"))
        document->showInspector(this);
    else if (action == QLatin1String("toggleFullScreen:")) {
        if (isFullScreen())
            showNormal();
        else
            showFullScreen();
    } else if (editor) {
        if (action == QLatin1String("delete:"))
            editor->deleteSelection();
        else if (action == QLatin1String("zoomIn:"))
            editor->zoomIn();
        else if (action == QLatin1String("zoomOut:"))
            editor->zoomOut();
        else if (action == QLatin1String("zoomToFit:"))
            editor->zoomToFit();
        else if (action == QLatin1String("zoomToActualSize:"))
            editor->zoomToActualSize();
        else if (action == QLatin1String("toggleFlashingExtremes:"))
            editor->setFlashingExtremes(!editor->flashingExtremes());
    }
}

void VODocumentWindow::saveDocument() {
    VODocument* document = m_document;
    if (!document) return;
    if (VOApplicationServices::sharedAppController()->commanded()) {
        document->exportToHostApplication(nullptr);
        return;
    }
    if (document->fileURL().isEmpty()) {
        saveDocumentAs();
        return;
    }
    document->save();
}

void VODocumentWindow::saveDocumentAs() {
    VODocument* document = m_document;
    if (!document || VOApplicationServices::sharedAppController()->commanded()) return;
    VOPanelServices* panels = document->panels();
    if (!panels) return;
    VOSavePanelRequest request;
    request.allowedExtensions = {VODocument::packageExtension()};
    request.fileName = document->displayName();
    const QPointer<VODocument> owner(document);
    panels->runSavePanel(request, [owner](const QString& path) {
        if (owner && !path.isEmpty()) owner->saveAs(QUrl::fromLocalFile(path));
    });
}
