// The document window's menu bar. Every command is one entry of the table below: the menu it sits
// in, its action's name (the QAction's objectName: "saveDocument:", "zoomIn:", ...), its title, its
// key, what it does and when it is enabled. buildMenus walks the table and connects each QAction to
// its own entry. The rules read a VOCommandState, which commandState() gathers from the document,
// its editor and the window in one place; validateMenus applies them to every item whenever a
// property they read changes and before each menu opens. Application-level commands go to the
// application delegate by name: it enables and performs them.
#include "VODocumentWindow.h"

#include "VOAppPanels.h"
#include "VOApplicationKeys.h"
#include "VOApplicationServices.h"
#include "VODefaultsKeys.h"
#include "VODocument+Debug.h"
#include "VODocument.h"
#include "VODocumentBase.h"
#include "VODocumentStrings.h"
#include "VOEditorView3.h"
#include "VOMatchHUDController.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "platform/core/Bundle.h"
#include "platform/core/DocumentController.h"
#include "platform/core/UndoManager.h"

#include <QAction>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

#include <array>

// The menus of the bar, in their order.
enum class VOMenu { File, Edit, View, Window, Help };
// The lists of items made when their menu opens.
enum class VOSubmenu { None, OpenRecent, Examples };

// A command's key: one of the platform's standard keys or one combination; none by default.
struct VOCommandKey {
    constexpr VOCommandKey() = default;
    constexpr VOCommandKey(QKeySequence::StandardKey key) : standard(key) {}
    constexpr VOCommandKey(QKeyCombination keys) : combined(keys.toCombined()) {}
    QKeySequence sequence() const {
        return combined ? QKeySequence(QKeyCombination::fromCombined(combined)) : QKeySequence(standard);
    }
    // Every key the platform binds to a standard command (Redo: Ctrl+Shift+Z as well as Ctrl+Y),
    // the one the menu shows first.
    QList<QKeySequence> sequences() const {
        return combined ? QList<QKeySequence>{sequence()} : QKeySequence::keyBindings(standard);
    }
    QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
    int combined = 0;
};

// What the commands' rules read: the document's properties, its editor's and the window's.
struct VOCommandState {
    bool hasDocument = false;
    bool commanded = false; // the document belongs to a host application
    bool hasImages = false;
    bool hasMultipleImages = false;
    bool canAddImage = false;
    bool isImporting = false;
    bool hasFile = false;
    bool isEdited = false;
    bool hasSavedVersion = false; // a saved version is kept aside: the file differs from it
    bool canUndo = false;
    bool canRedo = false;
    QString undoName; // the names of the next undo and redo steps (may be empty)
    QString redoName;
    bool hasEditor = false;
    bool canDeleteSelection = false;
    bool canSelectPoints = false;
    bool canZoom = false;
    bool flashingExtremes = false;
    bool fullScreenPrimary = false;
    bool inspectorVisible = false;
    bool alignmentPanelShown = false; // the document's alignment panel is up
    bool hasOutputToCopy = false;     // the file an export wrote is there to copy
};

// What a command acts on: the window (also the sender of the document's actions), its document,
// and the document's editor (null when it has none; an editor command's rule requires one).
struct VOCommandTarget {
    VODocumentWindow& window;
    VODocument& document;
    VOEditorView3* editor;
};

// One command of the menu bar; an entry with no action is a separator (or a submenu).
struct VOWindowCommand {
    VOMenu menu = VOMenu::File;
    // The action's name, also the QAction's objectName.
    const char* action = nullptr;
    // The key of the title (VODocumentStrings); a "%1" in it takes the application's name.
    const char* title = nullptr;
    VOCommandKey key;
    // An application-level command: the delegate enables and performs it by this name.
    const QString* delegateAction = nullptr;
    // When the command is enabled; null: whenever the window has its document.
    bool (*enabled)(const VOCommandState&) = nullptr;
    void (*perform)(const VOCommandTarget&) = nullptr;
    // The title that follows the state (null: the fixed title) and the check mark (null: the item
    // is not checkable).
    QString (*retitle)(const VOCommandState&) = nullptr;
    bool (*checked)(const VOCommandState&) = nullptr;
    // The top bar's export menu shares the item.
    bool inExportMenu = false;
    VOSubmenu submenu = VOSubmenu::None;
};

namespace {

using VODocumentStrings::localized;

using State = VOCommandState;
using Target = VOCommandTarget;

// Runs a document action with the window as its sender.
template <void (VODocument::*Action)(const void*)> void onDocument(const Target& target) {
    (target.document.*Action)(&target.window);
}

template <void (VOEditorView3::*Action)()> void onEditor(const Target& target) {
    if (target.editor) (target.editor->*Action)();
}

bool hasImages(const State& state) {
    return state.hasImages;
}

bool notCommanded(const State& state) {
    return !state.commanded;
}

bool canSelectPoints(const State& state) {
    return state.canSelectPoints;
}

bool canZoom(const State& state) {
    return state.canZoom;
}

// "Undo" or "Undo <the step's name>", likewise for redo.
QString stepTitle(const char* key, const QString& stepName) {
    const QString title = localized(QString::fromLatin1(key));
    return stepName.isEmpty() ? title : title + QLatin1Char(' ') + stepName;
}

constexpr VOWindowCommand separator(VOMenu menu) {
    return {.menu = menu};
}

constexpr VOWindowCommand applicationCommand(VOMenu menu, const char* action, const char* title,
                                             const QString* delegateAction, VOCommandKey key = {}) {
    return {.menu = menu, .action = action, .title = title, .key = key, .delegateAction = delegateAction};
}

using VOApp = VOApplicationServices;
using enum VOMenu;

// The commands in the order of their menus.
constexpr VOWindowCommand kWindowCommands[] = {
    applicationCommand(File, "newDocument:", "menuitem_new", &VOApp::kNewDocumentAction, QKeySequence::New),
    applicationCommand(File, "openDocument:", "menuitem_open", &VOApp::kOpenDocumentAction,
                       QKeySequence::Open),
    {.menu = File, .title = "menuitem_open_recent", .submenu = VOSubmenu::OpenRecent},
    {.menu = File,
     .action = "importPhotos:",
     .title = "menuitem_import_photos",
     .key = Qt::CTRL | Qt::SHIFT | Qt::Key_I,
     .enabled = [](const State& s) { return s.canAddImage && !s.isImporting; },
     .perform = onDocument<&VODocument::importPhotos>},
    separator(File),
    {.menu = File,
     .action = "performClose:",
     .title = "menuitem_close",
     .key = QKeySequence::Close,
     // The window in front, whichever it is (a window without a menu bar of its own, the batch
     // window or the preferences, closes from here too); else the menu's own window.
     .perform =
         [](const Target& t) {
             QWidget* front = VOApplicationKeys::windowToClose();
             if (front && !qobject_cast<VODocumentWindow*>(front))
                 front->close();
             else
                 t.window.close();
         }},
    // Save goes back to the host application in commanded mode, and is titled so.
    {.menu = File,
     .action = "saveDocument:",
     .title = "menuitem_title_save_lion",
     .key = QKeySequence::Save,
     .perform = [](const Target& t) { t.window.saveDocument(); },
     .retitle =
         [](const State& s) {
             return localized(s.commanded ? QStringLiteral("menuitem_title_save_from_plugin")
                                       : QStringLiteral("menuitem_title_save_lion"));
         }},
    {.menu = File,
     .action = "saveDocumentAs:",
     .title = "menuitem_save_as",
     .key = QKeySequence::SaveAs,
     .enabled = notCommanded,
     .perform = [](const Target& t) { t.window.saveDocumentAs(); }},
    {.menu = File,
     .action = "revertDocumentToSaved:",
     .title = "menuitem_revert",
     // Also after an autosave in place: the file then differs from the version the user saved.
     .enabled = [](const State& s) { return !s.commanded && s.hasFile && (s.isEdited || s.hasSavedVersion); },
     .perform = [](const Target& t) { t.document.revertDocumentToSaved(&t.window); }},
    separator(File),
    {.menu = File,
     .action = "exportToFile:",
     .title = "menuitem_export_file",
     .key = Qt::CTRL | Qt::Key_E,
     .enabled = hasImages,
     .perform = onDocument<&VODocument::exportToFile>,
     .inExportMenu = true},
    {.menu = File,
     .action = "exportToMail:",
     .title = "menuitem_send_email",
     .enabled = hasImages,
     .perform = onDocument<&VODocument::exportToMail>,
     .inExportMenu = true},
    {.menu = File,
     .action = "saveOutputToDesktop:",
     .title = "menuitem_save_desktop",
     .enabled = [](const State& s) { return s.hasOutputToCopy; },
     .perform = [](const Target& t) { t.document.saveOutputToDesktop(&t.window); },
     .inExportMenu = true},
    {.menu = File,
     .action = "exportWarpedImages:",
     .title = "menuitem_export_aligned",
     .enabled = [](const State& s) { return s.hasMultipleImages; },
     .perform =
         [](const Target& t) {
             if (VODocumentBase* base = t.document.documentBase()) base->exportWarpedImages(&t.window);
         }},
    separator(File),
    {.menu = File,
     .action = "removeAllImages:",
     .title = "menuitem_remove_all",
     .enabled = hasImages,
     .perform =
         [](const Target& t) {
             if (const auto matcher = t.document.matcher()) matcher->removeAllImages(&t.window);
         }},
    separator(File),
    applicationCommand(File, "showPreferences:", "menuitem_preferences", &VOApp::kShowPreferencesAction,
                       QKeySequence::Preferences),
    applicationCommand(File, "terminate:", "menuitem_quit", &VOApp::kQuitAction, QKeySequence::Quit),

    {.menu = Edit,
     .action = "undo:",
     .title = "menuitem_undo",
     .key = QKeySequence::Undo,
     .enabled = [](const State& s) { return s.canUndo; },
     .perform = [](const Target& t) { t.document.undoManager()->undo(); },
     .retitle = [](const State& s) { return stepTitle("menuitem_undo", s.undoName); }},
    {.menu = Edit,
     .action = "redo:",
     .title = "menuitem_redo",
     .key = QKeySequence::Redo,
     .enabled = [](const State& s) { return s.canRedo; },
     .perform = [](const Target& t) { t.document.undoManager()->redo(); },
     .retitle = [](const State& s) { return stepTitle("menuitem_redo", s.redoName); }},
    {.menu = Edit,
     .action = "delete:",
     .title = "menuitem_delete",
     .enabled = [](const State& s) { return s.hasImages && s.canDeleteSelection; },
     .perform = onEditor<&VOEditorView3::deleteSelection>},
    separator(Edit),
    {.menu = Edit,
     .action = "selectNextPoint:",
     .title = "menuitem_select_next_point",
     .enabled = canSelectPoints,
     .perform = onDocument<&VODocument::selectNextPoint>},
    {.menu = Edit,
     .action = "selectPreviousPoint:",
     .title = "menuitem_select_previous_point",
     .enabled = canSelectPoints,
     .perform = onDocument<&VODocument::selectPreviousPoint>},

    {.menu = View,
     .action = "zoomIn:",
     .title = "menuitem_zoom_in",
     .key = QKeySequence::ZoomIn,
     .enabled = canZoom,
     .perform = onEditor<&VOEditorView3::zoomIn>},
    {.menu = View,
     .action = "zoomOut:",
     .title = "menuitem_zoom_out",
     .key = QKeySequence::ZoomOut,
     .enabled = canZoom,
     .perform = onEditor<&VOEditorView3::zoomOut>},
    {.menu = View,
     .action = "zoomToFit:",
     .title = "menuitem_zoom_fit",
     .key = Qt::CTRL | Qt::Key_9,
     .enabled = canZoom,
     .perform = onEditor<&VOEditorView3::zoomToFit>},
    {.menu = View,
     .action = "zoomToActualSize:",
     .title = "menuitem_zoom_actual",
     .key = Qt::CTRL | Qt::Key_0,
     .enabled = canZoom,
     .perform = onEditor<&VOEditorView3::zoomToActualSize>},
    separator(View),
    {.menu = View,
     .action = "nextDisplayedView:",
     .title = "menuitem_next_image",
     .key = Qt::CTRL | Qt::Key_BracketRight,
     .enabled = hasImages,
     .perform = onDocument<&VODocument::nextDisplayedView>},
    {.menu = View,
     .action = "previousDisplayedView:",
     .title = "menuitem_previous_image",
     .key = Qt::CTRL | Qt::Key_BracketLeft,
     .enabled = hasImages,
     .perform = onDocument<&VODocument::previousDisplayedView>},
    separator(View),
    // Shows the inspector when it is hidden, hides it when it shows: titled for what it does now.
    {.menu = View,
     .action = "showInspector:",
     .title = "menuitem_show_inspector",
     .key = Qt::CTRL | Qt::Key_I,
     .enabled = hasImages,
     .perform = onDocument<&VODocument::showInspector>,
     .retitle =
         [](const State& s) {
             return localized(s.inspectorVisible ? QStringLiteral("menuitem_hide_inspector")
                                              : QStringLiteral("menuitem_show_inspector"));
         }},
    // Checked while the panel is up.
    {.menu = View,
     .action = "toggleAlignmentPanel:",
     .title = "menuitem_alignment_panel",
     .delegateAction = &VOApp::kToggleAlignmentPanelAction,
     .checked = [](const State& s) { return s.alignmentPanelShown; }},
    {.menu = View,
     .action = "toggleFlashingExtremes:",
     .title = "menuitem_flash_extremes",
     .enabled = [](const State& s) { return s.hasImages && s.hasEditor; },
     .perform =
         [](const Target& t) {
             if (t.editor) t.editor->setFlashingExtremes(!t.editor->flashingExtremes());
         },
     .checked = [](const State& s) { return s.flashingExtremes; }},
    separator(View),
    {.menu = View,
     .action = "toggleFullScreen:",
     .title = "menuitem_full_screen",
     .key = QKeySequence::FullScreen,
     .enabled = [](const State& s) { return s.fullScreenPrimary && s.hasImages; },
     .perform =
         [](const Target& t) {
             if (t.window.isFullScreen())
                 t.window.showNormal();
             else
                 t.window.showFullScreen();
         }},

    applicationCommand(Window, "showBatchWindow:", "menuitem_batch", &VOApp::kShowBatchWindowAction),
    applicationCommand(Window, "showMediaBrowser:", "menuitem_media_browser",
                       &VOApp::kShowMediaBrowserAction),

    applicationCommand(Help, "getUserGuide:", "menuitem_user_guide", &VOApp::kGetUserGuideAction),
    {.menu = Help, .title = "menuitem_examples", .submenu = VOSubmenu::Examples},
    applicationCommand(Help, "showAcknowledgments:", "menuitem_acknowledgments",
                       &VOApp::kShowAcknowledgmentsAction),
    applicationCommand(Help, "showAbout:", "menuitem_about", &VOApp::kShowAboutAction),
};

const VOWindowCommand* commandNamed(const QString& action) {
    for (const VOWindowCommand& command : kWindowCommands)
        if (command.action && action == QLatin1String(command.action)) return &command;
    return nullptr;
}

// Whether the command is enabled in this state; sets the item's title and check mark when given.
bool applyState(const VOWindowCommand& command, const State& state, QAction* item) {
    if (item && command.retitle) item->setText(command.retitle(state));
    if (item && command.checked) item->setChecked(command.checked(state));
    if (command.delegateAction)
        return VOApplicationServices::sharedAppController()->validateAction(*command.delegateAction);
    if (!state.hasDocument) return false;
    return !command.enabled || command.enabled(state);
}

QString bundleName() {
    const auto bundle = vorla::Bundle::mainBundle();
    const QString name =
        bundle ? bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString() : QString();
    return name.isEmpty() ? QStringLiteral("Vorla") : name;
}

QString commandTitle(const VOWindowCommand& command) {
    const QString title = localized(QString::fromLatin1(command.title));
    return title.contains(QLatin1String("%1")) ? title.arg(bundleName()) : title;
}

} // namespace

void VODocumentWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    const std::array<QMenu*, 5> menus{bar->addMenu(localized(QStringLiteral("menu_file"))),
                                      bar->addMenu(localized(QStringLiteral("menu_edit"))),
                                      bar->addMenu(localized(QStringLiteral("menu_view"))),
                                      bar->addMenu(localized(QStringLiteral("menu_window"))),
                                      bar->addMenu(localized(QStringLiteral("menu_help")))};
    for (const VOWindowCommand& command : kWindowCommands) {
        QMenu* menu = menus.at(size_t(command.menu));
        if (command.submenu != VOSubmenu::None)
            addSubmenu(menu, command);
        else if (!command.action)
            menu->addSeparator();
        else
            addCommand(menu, command);
    }
    // The developer's menu exists only while extended logging is on.
    if (JXDebugIsExtendedLogging() && m_document) {
        QMenu* debug = VODocumentDebug::makeDebugMenu(m_document, this);
        debug->setObjectName(QStringLiteral("debug"));
        bar->addMenu(debug);
    }
    for (QMenu* menu : bar->findChildren<QMenu*>())
        connect(menu, &QMenu::aboutToShow, this, [this] { validateMenus(); });
    followCommandState();
}

void VODocumentWindow::addCommand(QMenu* menu, const VOWindowCommand& command) {
    auto* item = menu->addAction(commandTitle(command));
    item->setObjectName(QString::fromLatin1(command.action));
    item->setShortcuts(command.key.sequences());
    item->setCheckable(command.checked != nullptr);
    connect(item, &QAction::triggered, this, [this, &command] { runCommand(command); });
    m_actions[item->objectName()] = item;
    if (command.inExportMenu) m_exportMenu->addAction(item);
}

void VODocumentWindow::addSubmenu(QMenu* menu, const VOWindowCommand& command) {
    QMenu* submenu = menu->addMenu(commandTitle(command));
    if (command.submenu == VOSubmenu::OpenRecent) {
        m_recentMenu = submenu;
        submenu->setObjectName(QStringLiteral("openRecent"));
        // Kept in step with the list whenever it changes, and filled now: a submenu disabled
        // while empty never opens again, so its own opening cannot be what enables it.
        if (vorla::DocumentController* controller = vorla::DocumentController::shared())
            connect(controller, &vorla::DocumentController::recentDocumentsChanged, this,
                    [this] { rebuildRecentMenu(); });
        connect(submenu, &QMenu::aboutToShow, this, [this] { rebuildRecentMenu(); });
        rebuildRecentMenu();
    } else {
        m_examplesMenu = submenu;
        submenu->setObjectName(QStringLiteral("examples"));
        connect(submenu, &QMenu::aboutToShow, this, [this] { rebuildExamplesMenu(); });
        rebuildExamplesMenu();
    }
}

// The commands' rules follow the properties they read, so that an item (and its key) is enabled
// as soon as the document allows it, not only when its menu opens. The application's own state
// (commanded mode, the delegate's answers) is read again before each menu opens.
void VODocumentWindow::followCommandState() {
    VODocument* document = m_document;
    if (!document) return;
    const auto refresh = [this] { validateMenus(); };
    for (const auto signal : {&VODocument::hasImagesChanged, &VODocument::hasMultipleImagesChanged,
                              &VODocument::isImportingChanged, &VODocument::editingModeChanged})
        connect(document, signal, this, refresh);
    connect(document, &vorla::Document::fileURLChanged, this, refresh);
    // The inspector's title and the alignment panel's check mark follow them, however they were
    // shown or hidden (their own buttons, the panel's close button, a key).
    connect(document, &VODocument::inspectorVisibleChanged, this, refresh);
    connect(document, &VODocument::outputToCopyChanged, this, refresh);
    if (auto* panel = dynamic_cast<VOMatchHUDController*>(document->matchHUDController()))
        connect(panel, &VOMatchHUDController::shownChanged, this, refresh);
    connect(document, &vorla::Document::documentEditedChanged, this, refresh);
    connect(document, &vorla::Document::savedVersionChanged, this, refresh);
    if (vorla::UndoManager* undo = document->undoManager())
        for (const auto signal : {&vorla::UndoManager::changeDone, &vorla::UndoManager::didUndoChange,
                                  &vorla::UndoManager::didRedoChange, &vorla::UndoManager::didCloseUndoGroup})
            connect(undo, signal, this, refresh);
    if (const auto matcher = document->matcher()) {
        connect(matcher.get(), &VOMatcher::referencePointsChanged, this, refresh);
        connect(matcher.get(), &VOMatcher::selectedPointIndexesChanged, this, refresh);
    }
    if (const auto renderer = document->renderer()) {
        connect(renderer.get(), &VORenderer::usesGhostZonesChanged, this, refresh);
        connect(renderer.get(), &VORenderer::selectedGhostZoneIndexesChanged, this, refresh);
        connect(renderer.get(), &VORenderer::outputPathChanged, this, refresh);
    }
    // The flashing check mark follows the editor, whoever changes it (the editor is made with the
    // content the window hosts, before the document knows it).
    if (auto* editor = m_content ? m_content->findChild<VOEditorView3*>() : nullptr)
        connect(editor, &VOEditorView3::flashingExtremesChanged, this, refresh);
}

VOCommandState VODocumentWindow::commandState() const {
    VOCommandState state;
    VODocument* document = m_document;
    state.fullScreenPrimary = m_fullScreenPrimary;
    if (!document) return state;
    state.hasDocument = true;
    state.commanded = VOApplicationServices::sharedAppController()->commanded();
    state.hasImages = document->hasImages();
    state.hasMultipleImages = document->hasMultipleImages();
    state.canAddImage = canAddImage();
    state.isImporting = document->isImporting();
    state.hasFile = !document->fileURL().isEmpty();
    state.isEdited = document->isDocumentEdited();
    state.hasSavedVersion = document->hasSavedVersion();
    if (const vorla::UndoManager* undo = document->undoManager()) {
        state.canUndo = undo->canUndo();
        state.canRedo = undo->canRedo();
        state.undoName = undo->undoActionName();
        state.redoName = undo->redoActionName();
    }
    if (const auto* editor = dynamic_cast<const VOEditorView3*>(document->previewEditor())) {
        state.hasEditor = true;
        state.canDeleteSelection = editor->canDeleteSelection();
        state.canSelectPoints = editor->canSelectPoints();
        state.canZoom = editor->canZoom();
        state.flashingExtremes = editor->flashingExtremes();
    }
    state.inspectorVisible = document->isInspectorVisible();
    state.hasOutputToCopy = document->hasOutputToCopy();
    if (const auto* panel = dynamic_cast<const VOMatchHUDController*>(document->matchHUDController()))
        state.alignmentPanelShown = panel->isShown();
    return state;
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
    const VOCommandState state = commandState();
    for (const VOWindowCommand& command : kWindowCommands)
        if (QAction* item = command.action ? actionNamed(QString::fromLatin1(command.action)) : nullptr)
            item->setEnabled(applyState(command, state, item));
}

bool VODocumentWindow::validateAction(const QString& action, QAction* item) const {
    const VOWindowCommand* command = commandNamed(action);
    return command && applyState(*command, commandState(), item);
}

void VODocumentWindow::performAction(const QString& action) {
    if (const VOWindowCommand* command = commandNamed(action)) runCommand(*command);
}

void VODocumentWindow::runCommand(const VOWindowCommand& command) {
    const QString action = QString::fromLatin1(command.action);
    if (!validateAction(action, actionNamed(action))) {
        validateMenus(); // a key that reached a stale item: the items show the state again
        return;
    }
    // A command that raises (a document refusing an inconsistent state) is logged; the event loop
    // that delivered the click must not see the exception.
    try {
        if (command.delegateAction) {
            VOApplicationServices::sharedAppController()->performAction(*command.delegateAction);
        } else if (VODocument* document = m_document) {
            command.perform(
                VOCommandTarget{*this, *document, dynamic_cast<VOEditorView3*>(document->previewEditor())});
        }
    } catch (const std::exception& error) {
        JXLogError("{} failed: {}", action, QString::fromUtf8(error.what()));
    }
    validateMenus();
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
    const QPointer<VODocument> owner(document);
    document->runDocumentSavePanel([owner](const QString& path) {
        if (owner && !path.isEmpty()) owner->saveAs(QUrl::fromLocalFile(path));
    });
}
