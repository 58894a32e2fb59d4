// What an import leaves for Undo and for the close question, as the user meets it:
// - Ctrl+Z typed right after photographs came into a new document changes nothing: the photographs
//   stay, the crop frame the import fitted to them stays (in the inspector's fields and in the
//   renderer), and the title keeps its mark; Ctrl+W then asks before the photographs are given up.
//   Generated JPEGs and camera files alike.
// - A new document into which only unreadable files were dropped says so in an alert and is not
//   edited: no mark in its title, and Ctrl+W closes it without a question.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentWindow.h"
#include "VOImage.h"
#include "VOImageView.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "tests/support/TestSupport.h"

#include <QDoubleSpinBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>
#include <QWindow>

#include <string>

namespace vo_journey {
namespace {

class ImportUndoJourney : public AppJourney {
protected:
    // A key typed to the document's window as the window system hands it over.
    static void typeToWindow(VODocumentWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers) {
        ASSERT_NE(window, nullptr);
        window->raise();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }));
        QTest::keyClick(window->windowHandle(), key, modifiers);
        QCoreApplication::processEvents();
    }

    // The files dropped on the empty window's drop title, with real drag events through the window.
    static void drop(VODocumentWindow* window, const QStringList& paths) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        ASSERT_TRUE(window->dropTitle() && window->dropTitle()->isVisible());
        const QPoint at = window->dropTitle()->mapTo(window, window->dropTitle()->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->windowHandle(), &enter);
        ASSERT_TRUE(enter.isAccepted()) << "the window takes the drag";
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->windowHandle(), &dropped);
    }

    // The crop fields of the inspector, as they read.
    std::pair<double, double> cropFields(VODocumentWindow* window) const {
        auto* width = window->findChild<QDoubleSpinBox*>(QStringLiteral("renderer.cropWidth"));
        auto* height = window->findChild<QDoubleSpinBox*>(QStringLiteral("renderer.cropHeight"));
        EXPECT_TRUE(width && height) << "the crop fields";
        if (!width || !height) return {0, 0};
        return {width->value(), height->value()};
    }
};

// ---- Ctrl+Z right after an import -----------------------------------------------------------------

enum class Photographs { Jpeg, Raw };

class CtrlZAfterImport : public ImportUndoJourney, public ::testing::WithParamInterface<Photographs> {};

TEST_P(CtrlZAfterImport, KeepsThePhotographsTheCropFrameAndTheMarkAndCloseAsks) {
    QStringList raws;
    if (GetParam() == Photographs::Raw) {
        VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("raw/RAW_KODAK_DC50.KDC"));
        for (int i = 0; i < 3; ++i) {
            raws << scratch.filePath(QStringLiteral("DC50-%1.KDC").arg(i));
            ASSERT_TRUE(QFile::copy(vorla::test::sharedDataPath(QStringLiteral("raw/RAW_KODAK_DC50.KDC")), raws.last()));
        }
    }
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    VODocumentWindow* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    const vorla::CIImage empty = window->findChild<VOImageView*>()->image();
    if (GetParam() == Photographs::Jpeg) {
        importBracket(document);
    } else {
        app().openFiles(raws);
        ASSERT_TRUE(waitLong([&] { return document->matcher()->imageCount() == 3 && !document->isImporting(); }));
    }
    ASSERT_FALSE(HasFatalFailure());
    // The import's work is done: the window has its frame for the photographs, the picture shows.
    importedPicture(document, window->findChild<VOImageView*>(), empty);
    ASSERT_TRUE(waitFor([&] { return document->notificationQueue()->pendingCount() == 0; }))
        << "what the import left queued has run";

    const vorla::Rect photograph = document->matcher()->referenceImage()->hiresExtent();
    ASSERT_GT(photograph.size.width, 50);
    ASSERT_GT(photograph.size.height, 50);
    const vorla::Rect frame = document->renderer()->cropFrame();
    EXPECT_EQ(text(frame), text(photograph)) << "the import frames the crop to the photographs";
    const std::pair<double, double> fields = cropFields(window);
    EXPECT_EQ(fields, std::make_pair(photograph.size.width, photograph.size.height));
    ASSERT_TRUE(document->isDocumentEdited()) << "photographs the document has not saved";
    ASSERT_TRUE(window->isWindowModified()) << "the title is marked";
    window->validateMenus();
    EXPECT_FALSE(window->actionNamed(QStringLiteral("undo:"))->isEnabled())
        << "nothing the import did is a step of its own: "
        << document->undoManager()->undoActionName().toStdString();

    typeToWindow(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(document->matcher()->imageCount(), 3) << "the import is not undone";
    EXPECT_EQ(text(document->renderer()->cropFrame()), text(frame)) << "the crop frame stays";
    EXPECT_EQ(cropFields(window), fields) << "the crop fields stay";
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_TRUE(window->isWindowModified()) << "the title keeps its mark";

    // Ctrl+W asks before the photographs are given up; Cancel keeps the document.
    const QPointer<VODocument> kept(document);
    typeToWindow(window, Qt::Key_W, Qt::ControlModifier);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(answerAlert(QStringLiteral("Cancel"))) << "Ctrl+W asks";
    ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); }));
    ASSERT_TRUE(kept && !kept->isClosed());
    EXPECT_EQ(kept->matcher()->imageCount(), 3);
    EXPECT_TRUE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(JpegAndRaw, CtrlZAfterImport, ::testing::Values(Photographs::Jpeg, Photographs::Raw),
                         [](const ::testing::TestParamInfo<Photographs>& info) {
                             return info.param == Photographs::Jpeg ? "Jpeg" : "Raw";
                         });

// ---- Nothing could be added -------------------------------------------------------------------------

TEST_F(ImportUndoJourney, ADocumentGivenOnlyUnreadableFilesIsNotEditedAndClosesWithoutAQuestion) {
    // A "JPEG" of random bytes and one of no bytes at all.
    const QString noise = scratch.filePath(QStringLiteral("noise.jpg"));
    const QString empty = scratch.filePath(QStringLiteral("empty.jpg"));
    {
        QByteArray bytes(64 * 1024, '\0');
        QRandomGenerator random(50);
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        QFile file(noise);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        QFile none(empty);
        ASSERT_TRUE(none.open(QIODevice::WriteOnly));
    }

    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    VODocumentWindow* window = windowOf(document);
    ASSERT_NE(window, nullptr);
    drop(window, {noise, empty});
    ASSERT_FALSE(HasFatalFailure());

    QString message;
    ASSERT_TRUE(answerAlert(QStringLiteral("OK"), &message)) << "the alert names the files";
    EXPECT_EQ(message, QStringLiteral("Some photos could not be read"));
    ASSERT_TRUE(waitFor([&] { return !document->isImporting() && document->notificationQueue()->pendingCount() == 0; }));
    EXPECT_FALSE(document->hasImages());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(window->isWindowModified()) << "no mark in the title";

    // Ctrl+W closes it at once.
    const QPointer<VODocument> closing(document);
    typeToWindow(window, Qt::Key_W, Qt::ControlModifier);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitFor([&] {
        return !closing || closing->isClosed() || qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    }));
    EXPECT_EQ(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()), nullptr) << "no question";
    EXPECT_TRUE(!closing || closing->isClosed()) << "Ctrl+W closes the document";
    if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) answerAlert(QStringLiteral("Don't Save"));
}

} // namespace
} // namespace vo_journey
