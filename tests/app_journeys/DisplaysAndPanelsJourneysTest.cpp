// What the program shows and where its panels start, as a user meets them: the developed histogram
// of a reopened document, File ▸ Open Recent across saves and restarts, the files of a command line
// that could not be opened, and the folders the open and save panels start in.
#include "tests/app_journeys/AppJourney.h"

#include "VOAppWindowSideFactory.h"
#include "VOBatchManager.h"
#include "VOBatchWindowController.h"
#include "VODefaultsKeys.h"
#include "VODocumentWindow.h"
#include "VOHistogramView.h"
#include "VOImageView.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "QVSampledFunction.h"
#include "platform/core/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <numeric>

namespace vo_journey {
namespace {

// Waits longer than waitFor: merging and developing on a software renderer takes a while (still a
// guard against a hang only).
bool waitLong(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 120000);
}

// The system log's lines while it lives.
class SystemLogLines {
public:
    SystemLogLines() {
        vorla::setSystemLogSink([this](const QString& line) {
            QMutexLocker lock(&m_mutex);
            m_lines << line;
        });
    }
    ~SystemLogLines() { vorla::setSystemLogSink({}); }
    int count(const QString& line) const {
        QMutexLocker lock(&m_mutex);
        return int(m_lines.count(line));
    }
    void clear() {
        QMutexLocker lock(&m_mutex);
        m_lines.clear();
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};

const VOInspectorViewController::Outlets& inspectorOf(VODocument* document) {
    return dynamic_cast<VOInspectorViewController*>(document->inspectorViewController())->outlets();
}

// The counts of the renderer's developed (0-255) histogram as the view reads them; empty when it
// has none to draw.
std::vector<std::uint64_t> developedBins(VODocument* document) {
    const auto renderer = document->renderer();
    VOHistogramView::Bins bins{};
    const auto lock = renderer->lockPipeline();
    const std::shared_ptr<QVSampledFunction> function = renderer->ldrHistogram();
    if (!VOHistogramView::binsFromHistogram(function.get(), document->loresRenderSize(), bins)) return {};
    return {bins.begin(), bins.end()};
}

// How many pixels of the view's lower (0-255) half have the histogram's colour.
int drawnPixelsOfLowerHalf(VOHistogramView* view) {
    view->repaint();
    const QImage picture = view->grab().toImage();
    const QColor ink = VOHistogramView::fillColor();
    int count = 0;
    // Above the labels of the lower half; its plot area.
    for (int y = picture.height() / 2; y < picture.height() - 20; ++y)
        for (int x = 12; x < picture.width() - 12; ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (std::abs(pixel.red() - ink.red()) + std::abs(pixel.green() - ink.green()) +
                    std::abs(pixel.blue() - ink.blue()) <=
                12)
                ++count;
        }
    return count;
}

QMenu* openRecentMenu(VODocument* document) {
    VODocumentWindow* window = VOAppWindowSideFactory::windowForDocument(document);
    return window ? window->findChild<QMenu*>(QStringLiteral("openRecent")) : nullptr;
}

QStringList itemTitles(QMenu* menu) {
    QStringList titles;
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) titles << action->text();
    return titles;
}

class DisplaysJourney : public AppJourney {
protected:
    // File ▸ Save of an untitled document, its save dialog answered with package.
    void saveAs(VODocument* document, const QString& package) {
        chooseMenuItem(windowOf(document), QStringLiteral("saveDocument:"));
        ASSERT_TRUE(answerSaveDialog(package));
        ASSERT_TRUE(waitLong([&] { return !document->isDocumentEdited() && !document->fileURL().isEmpty(); }));
    }
};

// ---- The developed histogram of a reopened document -------------------------------------------------

TEST_F(DisplaysJourney, AReopenedDevelopedDocumentShowsItsDevelopedHistogramWithoutATouch) {
    const VOTestBracket scene(3, 160, 120, VOTestBracket::Content::Scene);
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    app().openFiles(scene.paths());
    ASSERT_TRUE(waitLong([&] { return document->matcher()->imageCount() == 3 && !document->isImporting(); }));

    // Developed, with the controls (and the histogram) shown: the imported document's histogram.
    QTest::mouseClick(inspectorOf(document).developLogoView, Qt::LeftButton);
    ASSERT_EQ(document->editingMode(), VOEditingModeDevelop);
    chooseDevelopPane(document, "Controls");
    ASSERT_TRUE(waitLong([&] { return !document->renderer()->prepareBaseImageNeeded(); }));
    ASSERT_TRUE(waitLong([&] { return !developedBins(document).empty(); })) << "the imported document's";
    const QString package = scratch.filePath(QStringLiteral("Developed.vorladoc"));
    saveAs(document, package);
    ASSERT_FALSE(HasFatalFailure());

    // Closed (another window keeps the program running), then reopened as the desktop hands it over.
    VODocument* other = newDocument();
    ASSERT_NE(other, nullptr);
    const QPointer<VODocument> closing(document);
    chooseMenuItem(windowOf(document), QStringLiteral("performClose:"));
    ASSERT_TRUE(waitFor([&] { return !closing || closing->isClosed(); }));
    SystemLogLines log;
    app().openFiles({package});
    VODocument* reopened = nullptr;
    ASSERT_TRUE(waitLong([&] {
        for (VODocument* open : openDocuments())
            if (open != other && open->matcher()->imageCount() == 3) reopened = open;
        return reopened != nullptr;
    }));
    ASSERT_TRUE(waitLong([&] {
        return reopened->editingMode() == VOEditingModeDevelop && !reopened->renderer()->prepareBaseImageNeeded();
    }));
    // The histogram pane as the user left it, or shown with the controls.
    VOHistogramView* view = inspectorOf(reopened).histogramView;
    if (!view->isVisible()) chooseDevelopPane(reopened, "Controls");
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));

    // Without anything changed: the developed counts come, the lower half is drawn, and the view
    // no longer finds a histogram missing.
    ASSERT_TRUE(waitLong([&] {
        const std::vector<std::uint64_t> bins = developedBins(reopened);
        return !bins.empty() && std::accumulate(bins.begin(), bins.end(), std::uint64_t(0)) > 0;
    })) << "the reopened document's developed histogram";
    ASSERT_TRUE(waitLong([&] { return reopened->renderer()->hdrHistogram() != nullptr; }));
    log.clear();
    EXPECT_GT(drawnPixelsOfLowerHalf(view), 100) << "the 0-255 histogram is drawn";
    EXPECT_EQ(log.count(QStringLiteral("Anormal histogram size")), 0);
}

// ---- File ▸ Open Recent ----------------------------------------------------------------------------

TEST_F(DisplaysJourney, OpenRecentFollowsTheListAcrossSavesAndARestart) {
    launch();
    documents().clearRecentDocuments();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    QMenu* recent = openRecentMenu(document);
    ASSERT_NE(recent, nullptr);
    EXPECT_FALSE(recent->isEnabled()) << "nothing to open yet";

    // Saved: listed and enabled in the window that saved it, and in a new window.
    importBracket(document);
    const QString package = scratch.filePath(QStringLiteral("Recent.vorladoc"));
    saveAs(document, package);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(recent->isEnabled());
    EXPECT_EQ(itemTitles(recent), QStringList{QStringLiteral("Recent.vorladoc")});
    VODocument* other = newDocument();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(openRecentMenu(other), nullptr);
    EXPECT_TRUE(openRecentMenu(other)->isEnabled());
    EXPECT_EQ(itemTitles(openRecentMenu(other)), QStringList{QStringLiteral("Recent.vorladoc")});

    // A fresh program in the same home: enabled from the start.
    program.reset();
    vorla::UserDefaults::standard().removeObjectForKey(VODefaultsKeys::ShowsStartupWindow);
    program = std::make_unique<VOProgram>();
    app().setQuitFunction([this](int status) { quits.push_back(status); });
    launch();
    VODocument* fresh = continueStartup();
    ASSERT_NE(fresh, nullptr);
    recent = openRecentMenu(fresh);
    ASSERT_NE(recent, nullptr);
    EXPECT_TRUE(recent->isEnabled());
    EXPECT_EQ(itemTitles(recent), QStringList{QStringLiteral("Recent.vorladoc")});

    // Cleared: disabled; a document opened: enabled again, listing it.
    documents().clearRecentDocuments();
    EXPECT_FALSE(recent->isEnabled());
    EXPECT_TRUE(itemTitles(recent).isEmpty());
    app().openFiles({package});
    ASSERT_TRUE(waitLong([&] { return openDocuments().size() == 2; }));
    EXPECT_TRUE(recent->isEnabled());
    EXPECT_EQ(itemTitles(recent), QStringList{QStringLiteral("Recent.vorladoc")});
}

// ---- Files of the command line -----------------------------------------------------------------------

TEST(ProgramArguments, NameEveryFileAsAnAbsolutePathAlsoWhenItIsMissing) {
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(VOProgram::fileArguments({QStringLiteral("vorla"), QStringLiteral("-JXExtendedLogging"),
                                        QStringLiteral("YES"), QStringLiteral("nonexistent.jpg"),
                                        QStringLiteral("-batch"), QStringLiteral("/etc/passwd")}),
              (QStringList{QDir(cwd).absoluteFilePath(QStringLiteral("nonexistent.jpg")),
                           QStringLiteral("/etc/passwd")}));
}

TEST_F(DisplaysJourney, FilesOfTheCommandLineThatCannotBeOpenedAreNamedInOneAlert) {
    const QString missing = scratch.filePath(QStringLiteral("nonexistent.jpg"));
    const QString text = scratch.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a photograph\n");
    }
    const QString folder = scratch.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    program->launch({missing, text, folder});

    auto* box = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
    ASSERT_NE(box, nullptr) << "an alert names the files";
    EXPECT_EQ(box->text(), QStringLiteral("3 files could not be opened."));
    const QStringList lines = box->informativeText().split(QLatin1Char('\n'));
    EXPECT_EQ(lines, (QStringList{missing + QStringLiteral(": There is no such file."),
                                  text + QStringLiteral(": It is neither a photograph nor a Vorla document."),
                                  folder + QStringLiteral(": It is a folder.")}));
    ASSERT_TRUE(answerAlert(QStringLiteral("OK")));
    // Then the program starts as without them.
    EXPECT_TRUE(waitFor([&] { return app().startupWindow()->isVisible(); }));
    EXPECT_TRUE(openDocuments().isEmpty());
}

TEST_F(DisplaysJourney, ACommandLineWithAPhotographAndAMissingFileOpensThePhotographAndNamesTheOther) {
    const QString missing = scratch.filePath(QStringLiteral("gone.jpg"));
    program->launch({bracket.paths().first(), missing});
    auto* box = vorla::test::activeModalDialog<QMessageBox>(QString(), 20000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("A file could not be opened."));
    EXPECT_EQ(box->informativeText(), missing + QStringLiteral(": There is no such file."));
    ASSERT_TRUE(answerAlert(QStringLiteral("OK")));
    ASSERT_TRUE(waitFor([&] { return openDocuments().size() == 1 && openDocuments().first()->matcher()->imageCount() == 1; }));
    EXPECT_FALSE(app().startupWindow()->isVisible());
}

// ---- Where the panels start ----------------------------------------------------------------------------

class PanelFolders : public DisplaysJourney {
protected:
    void SetUp() override {
        DisplaysJourney::SetUp();
        for (const QString& key : {VODefaultsKeys::LastImportFolder, VODefaultsKeys::LastDocumentFolder})
            vorla::UserDefaults::standard().removeObjectForKey(key);
        pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        ASSERT_TRUE(QFileInfo(pictures).isDir());
    }
    // The open panel of File ▸ Import Photos: its folder when it came up, then answered with the
    // files (cancelled without any).
    QString importThroughPanel(VODocument* document, const QStringList& files) {
        chooseMenuItem(windowOf(document), QStringLiteral("importPhotos:"));
        auto* panel = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
        if (!panel) return QStringLiteral("<no panel>");
        const QString folder = panel->directory().absolutePath();
        if (files.isEmpty()) {
            panel->reject();
            return folder;
        }
        panel->setDirectory(QFileInfo(files.first()).absolutePath());
        panel->selectFile(QFileInfo(files.first()).fileName());
        QMetaObject::invokeMethod(panel, "accept");
        return folder;
    }
    // The save panel of File ▸ Save As…: its folder when it came up, then answered with package.
    QString saveThroughPanel(VODocument* document, const QString& package) {
        chooseMenuItem(windowOf(document), QStringLiteral("saveDocumentAs:"));
        auto* panel = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
        if (!panel || panel->acceptMode() != QFileDialog::AcceptSave) return QStringLiteral("<no panel>");
        const QString folder = panel->directory().absolutePath();
        panel->selectFile(package);
        QMetaObject::invokeMethod(panel, "accept");
        return folder;
    }

    QString pictures;
};

TEST_F(PanelFolders, StartInPicturesThenWhereTheirKindOfFileWasLastChosen) {
    ASSERT_NE(QDir::currentPath(), pictures);
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);

    // Before any use: the Pictures folder, also for documents.
    EXPECT_EQ(importThroughPanel(document, {}), pictures);
    const QString photos = scratch.filePath(QStringLiteral("photos"));
    ASSERT_TRUE(QDir().mkpath(photos));
    const QString photo = QDir(photos).filePath(QStringLiteral("one.jpg"));
    ASSERT_TRUE(QFile::copy(bracket.paths().first(), photo));
    EXPECT_EQ(importThroughPanel(document, {photo}), pictures);
    ASSERT_TRUE(waitFor([&] { return document->matcher()->imageCount() == 1 && !document->isImporting(); }));

    // The next import starts where the last one chose; documents keep their own folder.
    EXPECT_EQ(importThroughPanel(document, {}), photos);
    const QString documents = scratch.filePath(QStringLiteral("documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(saveThroughPanel(document, QDir(documents).filePath(QStringLiteral("Kept.vorladoc"))), pictures);
    ASSERT_TRUE(waitLong([&] { return !document->fileURL().isEmpty() && !document->isDocumentEdited(); }));
    EXPECT_EQ(saveThroughPanel(document, QDir(documents).filePath(QStringLiteral("Again.vorladoc"))), documents);
    ASSERT_TRUE(waitLong([&] { return document->fileURL().toLocalFile().endsWith(QStringLiteral("Again.vorladoc")); }));
    EXPECT_EQ(importThroughPanel(document, {}), photos);

    // A remembered folder that is gone: Pictures again.
    ASSERT_TRUE(QDir(photos).removeRecursively());
    EXPECT_EQ(importThroughPanel(document, {}), pictures);
}

// "Save" in the question asked before an untitled document closes uses the same panel as File ▸
// Save As…: it starts in Pictures, then in the folder last chosen for documents, offers packages
// only, and a cancelled panel keeps the document open with its changes.
TEST_F(PanelFolders, TheCloseQuestionsSaveStartsWhereDocumentsAreKept) {
    launch();
    VODocument* first = continueStartup();
    ASSERT_NE(first, nullptr);
    importBracket(first);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return first->isDocumentEdited(); }));
    VODocument* second = newDocument(); // keeps the program running once the first has closed
    ASSERT_NE(second, nullptr);

    // The close question's save panel: its folder when it came up, then answered with package
    // (cancelled without one).
    const auto closeAndSave = [&](VODocument* document, const QString& package) -> QString {
        chooseMenuItem(windowOf(document), QStringLiteral("performClose:"));
        if (!answerAlert(QStringLiteral("Save"))) return QStringLiteral("<no question>");
        auto* panel = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
        if (!panel || panel->acceptMode() != QFileDialog::AcceptSave) return QStringLiteral("<no panel>");
        EXPECT_EQ(panel->nameFilters().size(), 1);
        EXPECT_TRUE(panel->nameFilters().value(0).startsWith(QStringLiteral("*.vorladoc")));
        const QString folder = panel->directory().absolutePath();
        if (package.isEmpty()) {
            panel->reject();
        } else {
            panel->selectFile(package);
            QMetaObject::invokeMethod(panel, "accept");
        }
        return folder;
    };

    const QString documents = scratch.filePath(QStringLiteral("documents"));
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString kept = QDir(documents).filePath(QStringLiteral("Kept.vorladoc"));
    const QPointer<VODocument> closing = first;
    EXPECT_EQ(closeAndSave(first, kept).toStdString(), pictures.toStdString());
    ASSERT_TRUE(waitLong([&] { return !closing || closing->isClosed(); }));
    EXPECT_TRUE(QFileInfo(QDir(kept).filePath(QStringLiteral("data"))).isFile()) << "saved where chosen";

    importBracket(second);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitFor([&] { return second->isDocumentEdited(); }));
    EXPECT_EQ(closeAndSave(second, {}).toStdString(), documents.toStdString());
    vorla::test::spinFor(200);
    EXPECT_FALSE(second->isClosed()) << "a cancelled panel keeps the document";
    EXPECT_TRUE(second->isDocumentEdited());
    EXPECT_EQ(second->matcher()->imageCount(), 3);
}

// The batch window's panels start in Pictures, then where photographs were last chosen; the
// output folder panel in Pictures until an output folder has been chosen.
TEST_F(PanelFolders, TheBatchWindowsPanelsStartInPicturesThenWhereLastChosen) {
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    chooseMenuItem(windowOf(document), QStringLiteral("showBatchWindow:"));
    VOBatchWindowController* batch = app().batchWindowController();
    ASSERT_TRUE(waitFor([&] { return batch->window()->isVisible(); }));

    // The photographs panel: its folder when it came up, then answered with paths.
    const auto addThroughPanel = [&](const QStringList& paths) -> QString {
        QTest::mouseClick(batch->addButton(), Qt::LeftButton);
        auto* panel = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
        if (!panel) return QStringLiteral("<no panel>");
        const QString folder = panel->directory().absolutePath();
        if (paths.isEmpty()) {
            panel->reject();
        } else {
            panel->setDirectory(QFileInfo(paths.first()).absolutePath());
            panel->selectFile(QFileInfo(paths.first()).fileName());
            QMetaObject::invokeMethod(panel, "accept");
        }
        // Gone once its deferred deletion has run (the window offers no other panel meanwhile).
        waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !batch->openDialog();
        });
        return folder;
    };
    const QString photos = scratch.filePath(QStringLiteral("brackets"));
    const QString garden = QDir(photos).filePath(QStringLiteral("garden"));
    ASSERT_TRUE(QDir().mkpath(garden));
    for (const QString& path : bracket.paths())
        ASSERT_TRUE(QFile::copy(path, QDir(garden).filePath(QFileInfo(path).fileName())));
    EXPECT_EQ(addThroughPanel({garden}).toStdString(), pictures.toStdString());
    ASSERT_TRUE(waitFor([&] { return !batch->batchManager()->jobs().empty(); })) << "the folder is a job";
    EXPECT_EQ(addThroughPanel({}).toStdString(), photos.toStdString()) << "beside the folder chosen last";

    // Start asks for the output folder: Pictures while none has been chosen.
    ASSERT_TRUE(waitFor([&] { return batch->goButtonEnabled(); }));
    QTest::mouseClick(batch->actionButton(), Qt::LeftButton);
    auto* output = vorla::test::activeModalDialog<QFileDialog>(QString(), 20000);
    ASSERT_NE(output, nullptr);
    const QString proposed = output->directory().absolutePath();
    output->reject();
    EXPECT_TRUE(proposed == pictures || proposed == batch->batchManager()->outputFolderURL().toLocalFile())
        << proposed.toStdString();
    EXPECT_NE(proposed, QDir::currentPath());
}

} // namespace
} // namespace vo_journey
