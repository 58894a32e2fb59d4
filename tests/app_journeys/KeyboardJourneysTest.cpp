// The program driven from the keyboard alone, as a user without a mouse drives it: the start-up
// window's choice and Continue, the import panel answered by typing, Tab through the window into
// the editor (which takes Tab for its points) and Ctrl+Tab / Ctrl+Shift+Tab out of it, the develop
// mode chosen with Space on the mode switch, a develop slider moved with the arrow keys, the export
// panel answered by typing, and Ctrl+W. Then Ctrl+W in the windows that have no menu bar of their
// own: the batch window, the media browser and the preferences close as a document window does, and
// so do the alerts that only tell something (the acknowledgments, About); a question keeps the key.
// And the develop mode's Presets pane: one Tab stop, its presets chosen with the arrow keys and
// applied with Space or Return.
#include "tests/app_journeys/AppJourney.h"

#include "VOApplicationDialogs.h"
#include "VOBatchWindowController.h"
#include "VODocumentStrings.h"
#include "VODocumentWindow.h"
#include "VOEditorView3.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VOPresetCollectionItem.h"
#include "VOPresetThumbView.h"
#include "VORenderer.h"

#include "JXSlider.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

namespace vo_journey {
namespace {

// What has the keyboard, for a failure's message.
std::string describe(const QWidget* widget) {
    if (!widget) return "nothing";
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty()) text += QStringLiteral(" \"%1\"").arg(widget->objectName());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) text += QStringLiteral(" (%1)").arg(button->text());
    return text.toStdString();
}

class KeyboardJourney : public AppJourney {
protected:
    // A key typed as the window system hands it over, into the active window's focus.
    static void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* window = QApplication::activeWindow();
        ASSERT_NE(window, nullptr) << "no window has the keyboard";
        QTest::keyClick(window->windowHandle(), key, modifiers);
        QCoreApplication::processEvents();
    }
    // Text typed into the focus of the active window, key by key.
    static void typeText(const QString& text) {
        QWidget* window = QApplication::activeWindow();
        ASSERT_NE(window, nullptr);
        for (const QChar c : text) QTest::keyClick(window->windowHandle(), c.toLatin1());
        QCoreApplication::processEvents();
    }
    // Tab (forwards) or Shift+Tab until reached() is true of the focus; false when it never is
    // within a window's worth of stops.
    static bool tabTo(const std::function<bool(QWidget*)>& reached, bool backwards = false) {
        for (int stop = 0; stop < 60; ++stop) {
            if (QWidget* focus = QApplication::focusWidget(); focus && reached(focus)) return true;
            type(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        }
        return false;
    }
    // The visible modal dialog of type T that has the keyboard, within 20 s.
    template <typename T> static T* dialogWithKeyboard() {
        T* found = nullptr;
        waitFor([&] {
            found = qobject_cast<T*>(QApplication::activeModalWidget());
            return found && found->isVisible() && QApplication::activeWindow() == found;
        });
        return found && QApplication::activeWindow() == found ? found : nullptr;
    }
    // Makes window the active one and waits until it has the keyboard.
    static bool activate(QWidget* window) {
        window->raise();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        return waitFor([&] { return QApplication::activeWindow() == window; });
    }
};

TEST_F(KeyboardJourney, ImportDevelopExportAndCloseWithTheKeyboardOnly) {
    launch();
    VOStartupWindow* startup = app().startupWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == startup; }));

    // The start-up window: the import chosen with Space on its choice, then Return.
    const auto* choices = startup->findChild<QButtonGroup*>();
    ASSERT_NE(choices, nullptr);
    QAbstractButton* importChoice = choices->button(int(VOStartupWindow::Choice::ImportPhotos));
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == importChoice; })) << describe(QApplication::focusWidget());
    type(Qt::Key_Space);
    ASSERT_EQ(startup->choice(), VOStartupWindow::Choice::ImportPhotos);
    type(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return openDocuments().size() == 1; })) << "Return is Continue";
    VODocument* document = openDocuments().first();

    // The import panel comes up: the photographs' names typed into it, then Return.
    auto* panel = dialogWithKeyboard<QFileDialog>();
    ASSERT_NE(panel, nullptr) << "no import panel";
    ASSERT_EQ(panel->acceptMode(), QFileDialog::AcceptOpen);
    ASSERT_TRUE(tabTo([](QWidget* w) { return w->objectName() == QLatin1String("fileNameEdit"); }))
        << describe(QApplication::focusWidget());
    QStringList quoted;
    for (const QString& path : bracket.paths()) quoted << QLatin1Char('"') + path + QLatin1Char('"');
    typeText(quoted.join(QLatin1Char(' ')));
    type(Qt::Key_Return);
    ASSERT_TRUE(waitLong([&] { return document->matcher()->imageCount() == 3 && !document->isImporting(); }))
        << "the typed photographs are imported";
    VODocumentWindow* window = windowOf(document);
    ASSERT_TRUE(waitLong([&] { return document->isInspectorVisible(); }));
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
    auto* editor = dynamic_cast<VOEditorView3*>(document->previewEditor());
    ASSERT_NE(editor, nullptr);
    auto* photographs = window->findChild<QListWidget*>(QStringLiteral("sourceImages"));
    ASSERT_NE(photographs, nullptr);

    // Tab goes through the window into the editor, which then keeps Tab and Shift+Tab for its points.
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == editor; })) << "Tab reaches the editor";
    type(Qt::Key_Tab);
    type(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), editor) << "the editor keeps Tab and Shift+Tab";

    // Ctrl+Shift+Tab leaves it backwards (to the photograph list before it), Tab comes back, and
    // Ctrl+Tab leaves it forwards.
    type(Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), photographs) << describe(QApplication::focusWidget());
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == editor; }));
    type(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_NE(QApplication::focusWidget(), editor) << "Ctrl+Tab moves the focus on from the editor";

    // On to the mode switch of the inspector; Space on Develop enters the develop mode.
    const VOInspectorViewController::Outlets& inspector =
        dynamic_cast<VOInspectorViewController*>(document->inspectorViewController())->outlets();
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == inspector.developArea; }))
        << "Tab reaches the develop switch";
    type(Qt::Key_Space);
    ASSERT_EQ(document->editingMode(), VOEditingModeDevelop) << "Space switches to develop";
    const auto renderer = document->renderer();
    ASSERT_TRUE(waitLong([&] { return !renderer->prepareBaseImageNeeded(); }));

    // The develop controls chosen with Space on their chooser, the exposure slider moved with the
    // arrow keys.
    ASSERT_TRUE(tabTo([&](QWidget* w) {
        const auto* button = qobject_cast<QPushButton*>(w);
        return button && button->text() == QLatin1String("Controls");
    })) << "Tab reaches the develop pane's chooser";
    type(Qt::Key_Space);
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == inspector.exposureSlider; }))
        << "Tab reaches the exposure slider";
    const double exposure = renderer->exposure();
    for (int i = 0; i < 25; ++i) type(Qt::Key_Right);
    EXPECT_NEAR(renderer->exposure(), exposure + 25 * 8.0 / 1000, 1e-3) << "the arrow keys move the exposure";

    // Export with its key; the file's name typed into the panel, then Return.
    type(Qt::Key_E, Qt::ControlModifier);
    auto* exportPanel = dialogWithKeyboard<QFileDialog>();
    ASSERT_NE(exportPanel, nullptr) << "Ctrl+E shows the export panel";
    ASSERT_EQ(exportPanel->acceptMode(), QFileDialog::AcceptSave);
    ASSERT_TRUE(tabTo([](QWidget* w) { return w->objectName() == QLatin1String("fileNameEdit"); }));
    const QString exported = scratch.filePath(QStringLiteral("Typed.jpg"));
    type(Qt::Key_A, Qt::ControlModifier);
    typeText(exported);
    type(Qt::Key_Return);
    ASSERT_TRUE(waitLong([&] { return QFileInfo(exported).size() > 0 && !document->processing(); }))
        << "the export is written";
    EXPECT_EQ(QImageReader(exported).size(), QImageReader(bracket.paths().first()).size());

    // Ctrl+W: the edited document asks first; Don't Save, reached with Tab and pressed with Space.
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
    const QPointer<VODocument> closing(document);
    type(Qt::Key_W, Qt::ControlModifier);
    auto* question = dialogWithKeyboard<QMessageBox>();
    ASSERT_NE(question, nullptr) << "the close question";
    ASSERT_TRUE(tabTo([](QWidget* w) {
        const auto* button = qobject_cast<QAbstractButton*>(w);
        return button && button->text() == QLatin1String("Don't Save");
    }));
    type(Qt::Key_Space);
    EXPECT_TRUE(waitFor([&] { return !closing || closing->isClosed(); })) << "Ctrl+W closes the document";
}

// Ctrl+W, and File ▸ Close of a document window's menu, close the window in front when it is one
// without a menu bar of its own; the document stays open.
TEST_F(KeyboardJourney, CloseClosesTheBatchWindowTheMediaBrowserAndThePreferences) {
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    VODocumentWindow* window = windowOf(document);
    struct Case {
        const char* what;
        const char* show; // the document window's menu item that shows it
        std::function<QWidget*()> window;
    };
    const Case cases[] = {
        {"batch window", "showBatchWindow:", [&] { return app().batchWindowController()->window(); }},
        {"media browser", "showMediaBrowser:", [&] { return static_cast<QWidget*>(app().mediaBrowser()); }},
        {"preferences", "showPreferences:", [&] { return static_cast<QWidget*>(app().preferenceWindow()); }},
    };
    for (const Case& c : cases) {
        for (const bool byMenu : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byMenu ? " by File ▸ Close" : " by Ctrl+W"));
            ASSERT_TRUE(activate(window));
            chooseMenuItem(window, QString::fromLatin1(c.show));
            QWidget* shown = c.window();
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(waitFor([&] { return shown->isVisible(); }));
            ASSERT_TRUE(activate(shown));
            if (byMenu)
                chooseMenuItem(window, QStringLiteral("performClose:"));
            else
                type(Qt::Key_W, Qt::ControlModifier);
            EXPECT_TRUE(waitFor([&] { return !shown->isVisible(); })) << "it closes";
            EXPECT_TRUE(window->isVisible()) << "the document window stays";
            EXPECT_EQ(openDocuments(), QList<VODocument*>{document});
        }
    }
    // In a document window, Ctrl+W closes the document window.
    ASSERT_TRUE(activate(window));
    const QPointer<VODocument> closing(document);
    type(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return !closing || closing->isClosed(); }));
}

// Ctrl+W on an alert shown over a document window: one that only tells something (its one button)
// closes, as Esc closes it; a question (two buttons or more) keeps the key for itself. The document
// window under it stays open either way.
TEST_F(KeyboardJourney, CloseClosesTheAcknowledgmentsAndAboutButNotAQuestion) {
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    VODocumentWindow* window = windowOf(document);
    struct Case {
        const char* item; // the document window's menu item that shows the alert
        const char* title; // the key of its message
        bool closes;
    };
    const Case cases[] = {
        {"showAcknowledgments:", "acknowledgments_title", true},
        {"showAbout:", nullptr, true},
        {"getUserGuide:", "userguide_alert_title", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(activate(window));
        chooseMenuItem(window, QString::fromLatin1(c.item));
        const QPointer<QMessageBox> alert = dialogWithKeyboard<QMessageBox>();
        ASSERT_TRUE(alert) << "the alert has the keyboard";
        if (c.title) {
            EXPECT_EQ(alert->text(), VODocumentStrings::localized(QString::fromLatin1(c.title)));
        }
        type(Qt::Key_W, Qt::ControlModifier);
        if (c.closes) {
            EXPECT_TRUE(waitFor([&] { return !alert || !alert->isVisible(); })) << "Ctrl+W closes it";
        } else {
            EXPECT_TRUE(alert && alert->isVisible()) << "the question keeps Ctrl+W";
            if (alert) alert->reject();
            ASSERT_TRUE(waitFor([&] { return !alert || !alert->isVisible(); }));
        }
        EXPECT_TRUE(window->isVisible()) << "the document window stays";
        EXPECT_EQ(openDocuments(), QList<VODocument*>{document});
    }
}

// The Presets pane of the develop mode from the keyboard. The Tab stop after the chooser's
// Controls is the presets themselves, and the current preset shows it (its thumbnail's picture
// differs from the one it has without the focus); the arrow keys move the current preset through
// the grid of two columns, and Space or Return applies it as a click on its thumbnail does: the
// same development, the thumbnail marked, and one step that Edit ▸ Undo takes back.
TEST_F(KeyboardJourney, ThePresetsAreOneTabStopTheirArrowsChooseAndSpaceOrReturnApplies) {
    VODocument* document = launchWithBracket();
    ASSERT_NE(document, nullptr);
    VODocumentWindow* window = windowOf(document);
    window->resize(1280, 800);
    const VOInspectorViewController::Outlets& inspector =
        dynamic_cast<VOInspectorViewController*>(document->inspectorViewController())->outlets();
    QTest::mouseClick(inspector.developLogoView, Qt::LeftButton);
    ASSERT_EQ(document->editingMode(), VOEditingModeDevelop);
    const auto renderer = document->renderer();
    ASSERT_TRUE(waitLong([&] { return !renderer->prepareBaseImageNeeded() && !renderer->presetShells().isEmpty(); }));
    chooseDevelopPane(document, "Presets");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(atRest(window));

    // The thumbnails in the grid's order, two to a row.
    const QList<VOPresetCollectionItem*> presets = inspector.presetGrid->findChildren<VOPresetCollectionItem*>();
    const auto indexOf = [&](const char* id) {
        for (qsizetype i = 0; i < presets.size(); ++i)
            if (presets.at(i)->representedObject().value(QStringLiteral("preset")).toMap().value(QStringLiteral("id")) ==
                QLatin1String(id))
                return int(i);
        return -1;
    };
    const int blackAndWhite = indexOf("preset_blackwhite");
    const int warm = indexOf("preset_warm");
    ASSERT_EQ(blackAndWhite, 3);
    ASSERT_EQ(warm, 4);
    // Each thumbnail's picture (drawn once first, so that its picture is in).
    const auto picture = [&](int i) { return presets.at(i)->grab().toImage(); };
    for (qsizetype i = 0; i < presets.size(); ++i) picture(int(i));
    // The one thumbnail whose picture changes when the focus leaves the pane for the stop before
    // it (it comes back after): -1 for none, -2 for several.
    const auto showingFocus = [&] {
        std::vector<QImage> focused;
        for (qsizetype i = 0; i < presets.size(); ++i) focused.push_back(picture(int(i)));
        type(Qt::Key_Backtab, Qt::ShiftModifier);
        int found = -1;
        for (qsizetype i = 0; i < presets.size(); ++i)
            if (picture(int(i)) != focused.at(size_t(i))) found = found == -1 ? int(i) : -2;
        type(Qt::Key_Tab);
        return found;
    };

    ASSERT_TRUE(activate(window));
    QPushButton* controls = nullptr;
    for (QPushButton* button : inspector.viewV3DevelopChooser->findChildren<QPushButton*>())
        if (button->text() == QLatin1String("Controls")) controls = button;
    ASSERT_NE(controls, nullptr);
    ASSERT_TRUE(tabTo([&](QWidget* w) { return w == controls; })) << describe(QApplication::focusWidget());
    type(Qt::Key_Tab);
    QWidget* stop = QApplication::focusWidget();
    ASSERT_TRUE(stop && inspector.viewV3DevelopPresets->isAncestorOf(stop)) << "the stop after Controls: " << describe(stop);
    ASSERT_EQ(qobject_cast<QAbstractScrollArea*>(stop), nullptr) << "a stop that shows nothing: " << describe(stop);
    EXPECT_EQ(showingFocus(), 0) << "the first preset shows the focus";

    const QVariantMap developed = renderer->presetFromCurrentConfiguration();
    struct Case {
        const char* what;
        std::vector<Qt::Key> moves; // from the current preset to the one applied
        int target;
        Qt::Key apply;
    };
    const Case cases[] = {
        {"Right, Down, Space", {Qt::Key_Right, Qt::Key_Down}, blackAndWhite, Qt::Key_Space},
        {"Down, Left, Return", {Qt::Key_Down, Qt::Key_Left}, warm, Qt::Key_Return},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Qt::Key key : c.moves) type(key);
        EXPECT_EQ(QApplication::focusWidget(), stop) << "the arrows stay in the pane";
        EXPECT_EQ(showingFocus(), c.target) << "the focus shows on the preset the arrows moved to";

        type(c.apply);
        const QVariantMap applied = renderer->presetFromCurrentConfiguration();
        EXPECT_TRUE(applied != developed) << "the preset is applied";
        EXPECT_TRUE(presets.at(c.target)->thumbView()->clicked()) << "its thumbnail is marked, as a click marks it";
        chooseMenuItem(window, QStringLiteral("undo:"));
        EXPECT_TRUE(renderer->presetFromCurrentConfiguration() == developed) << "one step that Undo takes back";

        // The same preset clicked gives the same development.
        QTest::mouseClick(presets.at(c.target)->thumbView(), Qt::LeftButton);
        EXPECT_TRUE(renderer->presetFromCurrentConfiguration() == applied) << "what a click applies";
        chooseMenuItem(window, QStringLiteral("undo:"));
        ASSERT_TRUE(renderer->presetFromCurrentConfiguration() == developed);
        ASSERT_TRUE(activate(window));
        stop->setFocus(Qt::TabFocusReason);
    }
}

} // namespace
} // namespace vo_journey
