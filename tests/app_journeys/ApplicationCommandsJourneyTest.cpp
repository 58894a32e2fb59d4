// The application's own commands and members as the program assembles them: New, Open and Quit
// typed into windows that are no document window (the batch window, the start-up window, the
// preferences), addresses handed over on the command line that are no files, and the delegate's
// members the interface reads by name.
#include "tests/app_journeys/AppJourney.h"

#include "VOApplicationDialogs.h"
#include "VOBatchWindowController.h"
#include "VODefaultsKeys.h"
#include "VODocumentWindow.h"

#include "platform/core/KeyValueObserving.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

namespace vo_journey {
namespace {

class ApplicationCommandsJourney : public AppJourney {
protected:
    // Makes window the active one and waits until it has the keyboard and keeps it: a document
    // window that has just opened takes the activation once it shows and the window system's
    // events are handled, so window is made active again until every document window shows and
    // window is still the active one after what was queued.
    bool activate(QWidget* window) const {
        return waitFor([&] {
            if (QApplication::activeWindow() != window) {
                window->show();
                window->raise();
                window->activateWindow();
                QApplication::setActiveWindow(window);
            }
            vorla::test::spinFor(0);
            for (const VODocument* document : openDocuments())
                if (!windowOf(document) || !windowOf(document)->isVisible()) return false;
            return QApplication::activeWindow() == window;
        });
    }
    // The key typed as the window system hands it over, into the window's focus.
    static void type(QWidget* window, Qt::Key key) {
        ASSERT_EQ(QApplication::activeWindow(), window);
        QTest::keyClick(window->windowHandle(), key, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    // The open panel, when one came up; it is cancelled.
    static bool cancelOpenPanel() {
        auto* dialog = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
        if (!dialog || dialog->acceptMode() != QFileDialog::AcceptOpen) return false;
        dialog->reject();
        QCoreApplication::processEvents();
        return true;
    }
};

TEST_F(ApplicationCommandsJourney, NewOpenAndQuitWorkFromTheBatchWindow) {
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    chooseMenuItem(windowOf(document), QStringLiteral("showBatchWindow:"));
    QWidget* batch = app().batchWindowController()->window();
    ASSERT_TRUE(activate(batch));
    // The focus is inside the batch window (its action button), not on a document window.
    app().batchWindowController()->addButton()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), app().batchWindowController()->addButton());

    type(batch, Qt::Key_N);
    ASSERT_TRUE(waitFor([&] { return openDocuments().size() == 2; })) << "Ctrl+N makes a new document";

    ASSERT_TRUE(activate(batch));
    type(batch, Qt::Key_O);
    EXPECT_TRUE(cancelOpenPanel()) << "Ctrl+O shows the open panel";
    EXPECT_EQ(openDocuments().size(), 2);
    EXPECT_TRUE(quits.empty());

    ASSERT_TRUE(activate(batch));
    type(batch, Qt::Key_Q);
    ASSERT_TRUE(waitFor([&] { return !quits.empty(); })) << "Ctrl+Q takes the application's quit path";
    EXPECT_EQ(quits, std::vector<int>{0});
    EXPECT_TRUE(openDocuments().isEmpty()) << "the unedited documents closed on the way";
}

TEST_F(ApplicationCommandsJourney, TheStartupWindowAndThePreferencesTakeTheApplicationsKeys) {
    launch();
    VOStartupWindow* startup = app().startupWindow();
    ASSERT_TRUE(activate(startup));
    // New from the start-up window: it closes, as its Continue does, and one document opens.
    type(startup, Qt::Key_N);
    ASSERT_TRUE(waitFor([&] { return openDocuments().size() == 1; }));
    EXPECT_FALSE(startup->isVisible());
    VODocument* document = openDocuments().first();
    ASSERT_TRUE(waitFor([&] { return windowOf(document) && windowOf(document)->isVisible(); }));

    // The preferences window, opened from the document window's menu, takes New and Quit too.
    chooseMenuItem(windowOf(document), QStringLiteral("showPreferences:"));
    QWidget* preferences = app().preferenceWindow();
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(activate(preferences));
    type(preferences, Qt::Key_N);
    ASSERT_TRUE(waitFor([&] { return openDocuments().size() == 2; }));
    ASSERT_TRUE(activate(preferences));
    type(preferences, Qt::Key_Q);
    ASSERT_TRUE(waitFor([&] { return !quits.empty(); }));
}

// Preferences asked for while the start-up window waits for its choice come above it and take the
// clicks (a window behind a modal one would take none); closed, the start-up window waits again,
// and the preferences opened later from a document window are a plain window once more.
TEST_F(ApplicationCommandsJourney, PreferencesFromTheStartupWindowTakeInput) {
    launch();
    VOStartupWindow* startup = app().startupWindow();
    ASSERT_TRUE(activate(startup));
    type(startup, Qt::Key_Comma);
    VOPreferencesWindow* preferences = app().preferenceWindow();
    ASSERT_NE(preferences, nullptr);
    ASSERT_TRUE(waitFor([&] { return preferences->isVisible(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), preferences) << "the preferences take the input";
    auto* showStartup = qobject_cast<QCheckBox*>(preferences->controlForKey(VODefaultsKeys::ShowsStartupWindow));
    ASSERT_NE(showStartup, nullptr);
    const bool shown = showStartup->isChecked();
    QTest::mouseClick(showStartup, Qt::LeftButton, {}, QPoint(8, showStartup->height() / 2));
    EXPECT_NE(showStartup->isChecked(), shown) << "a click reaches the preferences";

    preferences->close();
    ASSERT_TRUE(waitFor([&] { return !preferences->isVisible(); }));
    EXPECT_EQ(QApplication::activeModalWidget(), startup) << "the start-up window waits again";
    EXPECT_TRUE(openDocuments().isEmpty());
    QTest::mouseClick(showStartup, Qt::LeftButton, {}, QPoint(8, showStartup->height() / 2)); // as it was

    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    chooseMenuItem(windowOf(document), QStringLiteral("showPreferences:"));
    ASSERT_TRUE(waitFor([&] { return preferences->isVisible(); }));
    EXPECT_EQ(preferences->windowModality(), Qt::NonModal);
    preferences->close();
}

TEST_F(ApplicationCommandsJourney, AnOpenPanelKeepsItsKeys) {
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    chooseMenuItem(windowOf(document), QStringLiteral("openDocument:"));
    auto* panel = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
    ASSERT_NE(panel, nullptr);
    QTest::keyClick(panel->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(panel->windowHandle(), Qt::Key_O, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(quits.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), panel) << "no second panel";
    panel->reject();
}

TEST_F(ApplicationCommandsJourney, AddressesThatAreNoFilesAreOnlyLogged) {
    const QString photo = bracket.paths().first();
    const QStringList arguments{QStringLiteral("vorla"),       QStringLiteral("https://example.org/a.jpg"),
                                QStringLiteral("vorla:open"),  QStringLiteral("-JXExtendedLogging"),
                                QStringLiteral("YES"),         QUrl::fromLocalFile(photo).toString(),
                                QStringLiteral("mailto:someone@example.org")};
    EXPECT_EQ(VOProgram::fileArguments(arguments), QStringList{photo}) << "a file URL is its file";
    const QList<QUrl> urls = VOProgram::urlArguments(arguments);
    EXPECT_EQ(urls, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/a.jpg")), QUrl(QStringLiteral("vorla:open")),
                                 QUrl(QStringLiteral("mailto:someone@example.org"))}));

    vorla::test::LogCapture log(true);
    program->launch({}, urls);
    ASSERT_TRUE(waitFor([&] { return app().startupWindow()->isVisible(); }))
        << "the launch goes on as without addresses";
    EXPECT_TRUE(openDocuments().isEmpty()) << "nothing imported";
    EXPECT_EQ(QApplication::activeModalWidget(), app().startupWindow()) << "no alert";
    EXPECT_EQ(log.messages(JXLogFlagVerbose).filter(QStringLiteral("event object:")),
              (QStringList{QStringLiteral("event object: [QUrl] https://example.org/a.jpg"),
                           QStringLiteral("event object: [QUrl] vorla:open"),
                           QStringLiteral("event object: [QUrl] mailto:someone@example.org")}));
}

TEST_F(ApplicationCommandsJourney, TheDelegatesMembersForBindingsAndItsQuietOnes) {
    for (const char* key : {"canUseGPU", "isMediaBrowserAvailable"}) {
        const QVariant value = vorla::KeyValueObserving::valueForKey(&app(), QString::fromLatin1(key));
        EXPECT_EQ(value, QVariant(true)) << key;
    }
    // Members that do nothing: the documents and windows stay as they are.
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    const QWidgetList before = QApplication::topLevelWidgets();
    app().applicationWillTerminate();
    app().showMainApplicationWindow();
    app().addDebugMenu();
    QCoreApplication::processEvents();
    EXPECT_EQ(openDocuments(), QList<VODocument*>{document});
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before.size());
    EXPECT_TRUE(quits.empty());
}

} // namespace
} // namespace vo_journey
