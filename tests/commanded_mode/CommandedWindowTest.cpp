// A commanded launch through the application's real windows: the command of a host's plug-in opens
// its document in a document window; the window's Save (menu item and the tag-109 button) runs the
// export settings sheet, whose Export renders under the progress sheet into the host's file and
// then ends the program; closing the window asks the plug-in exit question. Dialogs are answered
// as a user would, through the active modal widget; the program's end is recorded.
#include "tests/commanded_mode/CommandedModeFixture.h"

#include "VOAppWindowSideFactory.h"
#include "VODocumentStrings.h"
#include "VODocumentWindow.h"

#include "platform/imageio/ImageSource.h"
#include "tests/support_widgets/ModalDialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <vector>

namespace vo_test {
namespace {

QString localized(const char* key) {
    return VODocumentStrings::localized(QString::fromLatin1(key));
}

class CommandedWindowTest : public CommandedFixture {
protected:
    void SetUp() override {
        // The application's own window side alone: real windows, sheets, alerts and panels.
        m_previous = VOWindowSideFactory::installed();
        VOWindowSideFactory::install(nullptr);
        VOAppWindowSideFactory::install();
        CommandedFixture::SetUp();
    }
    void TearDown() override {
        // A dialog still up is dismissed before its window goes.
        for (int i = 0; i < 4 && QApplication::activeModalWidget(); ++i) {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
            settle();
        }
        CommandedFixture::TearDown();
        VOWindowSideFactory::install(m_previous);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Runs the command of three photographs, 16-bit TIFF into "host.tif", as the launch does, and
    // answers the document window it opened, active, once the photographs are in.
    VODocumentWindow* openCommandedWindow() {
        const QString commandPath = writeCommand(bracket(QStringLiteral("p"), 3), 2, QStringLiteral("2.1"));
        const qsizetype before = controller->documents().size();
        if (!VOCommandProcessing::processCommandAtPath(commandPath)) return nullptr;
        if (controller->documents().size() != before + 1) return nullptr;
        document = qobject_cast<VODocument*>(controller->documents().last());
        if (!document || !spinUntil([&] { return !document->isImporting(); })) return nullptr;
        VODocumentWindow* window = VOAppWindowSideFactory::windowForDocument(document);
        if (!window) return nullptr;
        // The window grows to its default frame a second after the photographs came in.
        clock.advance(std::chrono::milliseconds(1000));
        settle();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        // What is up while the document renders.
        QObject::connect(document, &VODocument::processingChanged, document, [this] {
            if (!document || !document->processing()) return;
            QWidget* modal = QApplication::activeModalWidget();
            progressSeen = modal ? modal->objectName() : QStringLiteral("none");
            progressParent = modal ? modal->parentWidget() : nullptr;
        });
        return window;
    }

    QString hostFile() const { return dir.filePath(QStringLiteral("host.tif")); }

    static QDialog* settingsSheet() {
        return vorla::test::activeModalDialog<QDialog>(QStringLiteral("VOExportSettingsSheet"));
    }

    // Clicks the settings sheet's button and waits until what it started has ended.
    void answerSettingsSheet(QDialog* sheet, const char* button) {
        ASSERT_NE(sheet, nullptr);
        auto* push = sheet->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(push, nullptr);
        ASSERT_TRUE(push->isEnabled());
        const QPointer<QDialog> guard(sheet);
        push->click();
        ASSERT_TRUE(spinUntil([&] { return (!guard || !guard->isVisible()) && !document->processing(); }));
        settle();
    }

    // The file the host finds: a 16-bit TIFF of the reference size, upright.
    void expectHostFileIsTheRender() {
        auto source = vorla::imageio::ImageSource::createWithPath(hostFile());
        ASSERT_TRUE(source) << "not an image";
        EXPECT_EQ(source->type(), QStringLiteral("public.tiff"));
        const QVariantMap properties = source->properties(0);
        EXPECT_EQ(properties.value(QStringLiteral("Depth")).toInt(), 16);
        const vorla::Size reference = document->hiresRenderSize();
        EXPECT_GT(reference.width, 0);
        EXPECT_EQ(properties.value(QStringLiteral("PixelWidth")).toInt(), int(reference.width));
        EXPECT_EQ(properties.value(QStringLiteral("PixelHeight")).toInt(), int(reference.height));
        EXPECT_EQ(properties.value(QStringLiteral("Orientation"), 1).toInt(), 1);
    }

    QPointer<VODocument> document;
    QString progressSeen;
    QWidget* progressParent = nullptr;

private:
    std::shared_ptr<VOWindowSideFactory> m_previous;
};

TEST_F(CommandedWindowTest, SaveInTheWindowRendersIntoTheHostsFileAndEndsTheProgram) {
    VODocumentWindow* window = openCommandedWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(document->matcher()->imageCount(), 3);
    EXPECT_EQ(controller->documents().size(), 1);
    EXPECT_EQ(QFileInfo(hostFile()).size(), 0) << "the plug-in leaves the file empty";
    // The commanded window is centred across the screen.
    EXPECT_NEAR(window->geometry().center().x(), 720, 2);

    // The window's two ways back to the host: the File menu's Save, titled for the host, and the
    // button tagged 109 in the top bar.
    QAction* save = window->actionNamed(QStringLiteral("saveDocument:"));
    ASSERT_NE(save, nullptr);
    window->validateMenus();
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(save->text(), localized("menuitem_title_save_from_plugin"));
    QToolButton* hostButton = nullptr;
    for (auto* button : window->topEmbossBar()->findChildren<QToolButton*>())
        if (button->property("tag").toInt() == 109) hostButton = button;
    ASSERT_NE(hostButton, nullptr);
    EXPECT_TRUE(hostButton->isVisible());

    // Save (its key), then Cancel on the settings sheet: nothing is rendered and the program goes on.
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    QDialog* sheet = settingsSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->parentWidget(), window);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("exportDestinationName"))
                    ->text()
                    .contains(QStringLiteral("Lightroom")));
    auto* format = sheet->findChild<QComboBox*>(QStringLiteral("outputType"));
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->currentIndex(), 2) << "the host's format";
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("formatRow"))->isEnabled())
        << "the host chose the format";
    answerSettingsSheet(sheet, "cancelButton");
    EXPECT_TRUE(progressSeen.isEmpty());
    EXPECT_TRUE(terminations.empty());
    EXPECT_EQ(QFileInfo(hostFile()).size(), 0);
    EXPECT_TRUE(window->isVisible());

    // The host button, then Export: the render runs under the progress sheet on the window, writes
    // the host's file and asks the program to end with status 0.
    hostButton->click();
    answerSettingsSheet(settingsSheet(), "continueButton");
    EXPECT_EQ(progressSeen, QStringLiteral("VOGenericProgressSheet"));
    EXPECT_EQ(progressParent, window);
    EXPECT_EQ(terminations, std::vector<int>{0});
    EXPECT_TRUE(exits.empty());
    EXPECT_EQ(document->renderer()->outputPath(), hostFile());
    expectHostFileIsTheRender();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A host's document is never marked edited, so nothing asks to save it elsewhere.
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(window->isWindowModified());
}

TEST_F(CommandedWindowTest, ClosingTheWindowAsksWhetherToSendTheResultBack) {
    struct Case {
        const char* button;
        bool windowStays;
        bool rendered;
    };
    const Case cases[] = {
        {"Cancel", true, false},
        {"Don't Save", false, false},
        {"Save", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        terminations.clear();
        ASSERT_TRUE(QFile::remove(hostFile()) || !QFileInfo::exists(hostFile()));
        VODocumentWindow* window = openCommandedWindow();
        ASSERT_NE(window, nullptr);
        const QPointer<VODocumentWindow> guard(window);

        window->close();
        auto* question = vorla::test::activeModalDialog<QMessageBox>();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->text(), localized("alert_pluginexit_msg"));
        EXPECT_EQ(question->parentWidget(), window) << "a sheet on the window";
        EXPECT_EQ(question->windowModality(), Qt::WindowModal);
        QStringList titles;
        QAbstractButton* answer = nullptr;
        for (QAbstractButton* button : question->buttons()) {
            titles << button->text();
            if (button->text() == localized(c.button)) answer = button;
        }
        titles.sort();
        QStringList expected{localized("Save"), localized("Don't Save"), localized("Cancel")};
        expected.sort();
        EXPECT_EQ(titles, expected);
        ASSERT_NE(answer, nullptr);
        answer->click();
        settle();

        if (c.rendered) {
            // Save goes back to the host on the next turn: the settings sheet, then the render.
            clock.advance(std::chrono::milliseconds(0));
            answerSettingsSheet(settingsSheet(), "continueButton");
            expectHostFileIsTheRender();
        } else {
            EXPECT_EQ(QFileInfo(hostFile()).size(), 0);
        }
        EXPECT_EQ(terminations, c.windowStays ? std::vector<int>{} : std::vector<int>{0});
        EXPECT_EQ(guard && guard->isVisible(), c.windowStays || c.rendered);
        EXPECT_FALSE(document->isClosed());
        EXPECT_TRUE(exits.empty());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

} // namespace
} // namespace vo_test
