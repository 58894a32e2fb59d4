// The batch window on a real batch manager, with real widgets and events on the offscreen
// platform: drops on the collection, the job menu and its hover button, the delete keys, the
// action button and the folder dialog, progress and stop, the reveal button and the job's options.
// Photographs are small JPEGs the tests write, processed by the real pipeline.
#include "tests/vo_document_import/ImportFixture.h"

#include "VOBatchCollectionItem.h"
#include "VOBatchCollectionView.h"
#include "VOBatchJob.h"
#include "VOBatchManager.h"
#include "VOBatchScrollView.h"
#include "VOBatchThumbView.h"
#include "VOBatchWindowController.h"
#include "VOFileRevealer.h"

#include "VODocumentStrings.h"

#include "tests/support/ExposureFiles.h"
#include "tests/support/LogCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QToolButton>
#include <QWheelEvent>
#include <QWindow>

#include <functional>

namespace vo_test {
namespace {

QString localized(const char* key) {
    return VODocumentStrings::localized(QString::fromLatin1(key));
}

class BatchWindowTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        VOFileRevealer::setLauncher([this](const QString& path) { revealed << path; });
        manager = std::make_unique<VOBatchManager>();
        controller = std::make_unique<VOBatchWindowController>(manager.get());
        out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
    }

    void TearDown() override {
        if (manager->processing()) {
            manager->stopProcessing();
            spinUntil([&] { return !manager->processing(); });
        }
        controller.reset();
        manager.reset();
        VOFileRevealer::setLauncher({});
        vorla::UserDefaults::standard().removeObjectForKey(VOBatchManager::OutputFolderDefaultsKey);
        ImportTest::TearDown();
    }

    // A flat photograph of one camera taken at a time of the test (seconds after 10:00).
    QString photo(const QString& relative, int seconds, int level) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QDateTime time = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0)).addSecs(seconds);
        QVariantMap exif = vorla::test::exposureExif(1.0 / 60);
        exif.insert(QStringLiteral("DateTimeOriginal"), time.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
        EXPECT_TRUE(vorla::test::writeExposureJpeg(
            path, vorla::test::flatPicture(48, 36, level), exif,
            {{QStringLiteral("{TIFF}"), QVariantMap{{QStringLiteral("Model"), QStringLiteral("Cam")}}}}));
        return path;
    }

    // A folder of brackets, ten minutes apart, of the given numbers of photographs.
    QString brackets(const QString& folder, const std::vector<int>& counts) {
        for (size_t j = 0; j < counts.size(); ++j)
            for (int i = 0; i < counts[j]; ++i)
                photo(QStringLiteral("%1/j%2_%3.jpg").arg(folder).arg(j).arg(i), int(j) * 600 + i, 60 + 60 * i);
        return dir.filePath(folder);
    }

    void addBrackets(const std::vector<int>& counts) {
        manager->addJobsFromURLs({QUrl::fromLocalFile(brackets(QStringLiteral("in"), counts))});
        ASSERT_TRUE(spinUntil([&] { return !manager->importing(); }));
        ASSERT_EQ(manager->jobs().size(), counts.size());
        QCoreApplication::processEvents();
    }

    std::vector<int> jobSizes() const {
        std::vector<int> sizes;
        for (const auto& job : manager->jobs()) sizes.push_back(int(job->sourcePaths().size()));
        return sizes;
    }

    VOBatchCollectionItem* item(int index) const { return controller->collectionView()->itemAt(index); }

    void showWindow() {
        controller->showWindow();
        QWidget* window = controller->window();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // Answers the folder dialog the action button opened with folder (cancels without one).
    void answerFolderDialog(const QString& folder) {
        QFileDialog* dialog = controller->openDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isModal());
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(dialog->labelText(QFileDialog::Accept), localized("batch_action_prompt"));
        if (folder.isEmpty()) {
            dialog->reject();
        } else {
            dialog->setDirectory(QFileInfo(folder).absolutePath());
            dialog->selectFile(QFileInfo(folder).fileName());
            static_cast<QDialog*>(dialog)->accept();
        }
        QCoreApplication::processEvents();
    }

    std::unique_ptr<VOBatchManager> manager;
    std::unique_ptr<VOBatchWindowController> controller;
    QStringList revealed;
    QString out;
};

TEST_F(BatchWindowTest, DragsOfLocalFilesShowTheBorderUntilTheyLeaveOrDrop) {
    const QString folder = brackets(QStringLiteral("drop"), {2, 1});
    VOBatchScrollView* scroll = controller->scrollView();
    QWidget* target = controller->collectionView(); // Qt hands the drag on to the drop target
    controller->window()->show();
    struct Case {
        const char* what;
        std::function<void(QMimeData&)> fill;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"a folder", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(folder)}); }, true},
        {"files", [&](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(folder + QStringLiteral("/j0_0.jpg"))}); }, true},
        {"a remote address", [](QMimeData& d) { d.setUrls({QUrl(QStringLiteral("https://example.org/a.jpg"))}); }, false},
        {"text only", [&](QMimeData& d) { d.setText(folder); }, false},
        {"nothing", [](QMimeData&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData data;
        c.fill(data);
        const QPoint at(40, 40);
        QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        EXPECT_EQ(scroll->borderWidth(), c.accepted ? 5 : 0);
        if (c.accepted) {
            EXPECT_EQ(enter.dropAction(), Qt::LinkAction);
        }
        QDragLeaveEvent leave;
        QApplication::sendEvent(scroll->viewport(), &leave);
        EXPECT_EQ(scroll->borderWidth(), 0);
    }

    // Enter, then drop: the border goes and the photographs become jobs; a second drop of the
    // same folder adds nothing.
    for (int round = 0; round < 2; ++round) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(folder), QUrl(QStringLiteral("https://example.org/b.jpg"))});
        QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_EQ(scroll->borderWidth(), 5);
        vorla::test::LogCapture log;
        QDropEvent drop(QPointF(40, 40), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(scroll->borderWidth(), 0);
        // The drop returns before the photographs are read; the jobs come through the event
        // loop, and reading them is no batch: the bar stays empty.
        EXPECT_TRUE(manager->importing());
        EXPECT_EQ(controller->progressBar()->value(), controller->progressBar()->minimum());
        if (round == 0) {
            EXPECT_TRUE(manager->jobs().empty());
        }
        ASSERT_TRUE(spinUntil([&] { return !manager->importing(); }));
        EXPECT_EQ(controller->progressBar()->maximum(), VOBatchWindowController::progressScale);
        EXPECT_EQ(jobSizes(), (std::vector<int>{2, 1}));
        EXPECT_TRUE(log.messages().join(QLatin1Char('\n')).contains(QStringLiteral("example.org")))
            << "the remote address is refused with a log line";
    }
    EXPECT_EQ(controller->collectionView()->items().size(), 2);

    // A drag of remote addresses only is refused with a log line, and so is its drop.
    vorla::test::LogCapture log;
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.org/c.jpg"))});
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction | Qt::LinkAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent refused(QPointF(40, 40), Qt::CopyAction | Qt::LinkAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(jobSizes(), (std::vector<int>{2, 1}));
    EXPECT_TRUE(log.messages().join(QLatin1Char('\n')).contains(QStringLiteral("https://example.org/c.jpg")));
}

TEST_F(BatchWindowTest, TheWindowDrawsItsStampsAndTheDropBorder) {
    addBrackets({3, 1});
    showWindow();
    controller->setSelectedJobIndexes({0});
    VOBatchScrollView* scroll = controller->scrollView();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dir.path())});
    QDragEnterEvent enter(QPoint(40, 40), Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(controller->collectionView(), &enter);
    settle();
    const QImage picture = controller->window()->grab().toImage();
    QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    picture.save(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/batch_window.png"));

    // The border runs along the inside of the viewport, over the collection.
    const QRect viewport(scroll->viewport()->mapTo(controller->window(), QPoint()), scroll->viewport()->size());
    const QColor edge = picture.pixelColor(viewport.left() + 2, viewport.center().y());
    const QColor inside = picture.pixelColor(viewport.left() + 12, viewport.center().y());
    EXPECT_GT(edge.blue(), edge.red() + 60) << "the drop border";
    EXPECT_NE(edge, inside);
    // A stamp shows its photograph (the darkest of the bracket is level 60).
    VOBatchThumbView* stamp = item(0)->thumbView(0);
    const QColor grey = picture.pixelColor(stamp->mapTo(controller->window(), stamp->rect().center()));
    EXPECT_NEAR(grey.red(), 60, 12);
    EXPECT_NEAR(grey.green(), 60, 12);
    QDragLeaveEvent leave;
    QApplication::sendEvent(scroll->viewport(), &leave);

    // Closing the window keeps the jobs; it shows them again.
    controller->window()->close();
    settle();
    EXPECT_FALSE(controller->window()->isVisible());
    controller->showWindow();
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(jobSizes(), (std::vector<int>{3, 1}));
    EXPECT_EQ(controller->collectionView()->items().size(), 2);
}

// An empty list says what to do: the hint is drawn in the middle of the list while there is no
// job, goes with the first job and comes back when the last one is removed.
TEST_F(BatchWindowTest, AnEmptyListSaysHowToAddPhotographs) {
    showWindow();
    VOBatchScrollView* scroll = controller->scrollView();
    EXPECT_EQ(scroll->emptyHint(), localized("batch_empty_hint"));
    // Dark text in the middle of the list, where an empty list is plain.
    const auto darkestInTheMiddle = [&] {
        settle();
        // The window as drawn (the hint lies over the list, as the drop border does).
        const QImage picture = controller->window()->grab().toImage();
        const QRect list(scroll->viewport()->mapTo(controller->window(), QPoint()), scroll->viewport()->size());
        const QRect middle = list.adjusted(list.width() / 4, list.height() / 3, -list.width() / 4, -list.height() / 3);
        int darkest = 255;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                darkest = std::min(darkest, qGray(picture.pixel(x, y)));
        return darkest;
    };
    const int background = qGray(scroll->viewport()->palette().color(QPalette::Window).rgb());
    EXPECT_LT(darkestInTheMiddle(), background - 40) << "the hint is drawn";

    addBrackets({2});
    EXPECT_TRUE(scroll->emptyHint().isEmpty());
    manager->removeJob(manager->jobs().front().get());
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->emptyHint(), localized("batch_empty_hint"));
}

TEST_F(BatchWindowTest, TheProgressBarIsDrawnEmptyUntilABatchRuns) {
    showWindow();
    QProgressBar* bar = controller->progressBar();
    const QColor filled = bar->palette().color(QPalette::Highlight);
    // The colour in the middle of the bar as the window draws it.
    auto middle = [&] {
        const QImage picture = controller->window()->grab().toImage();
        return picture.pixelColor(bar->mapTo(controller->window(), bar->rect().center()));
    };
    auto farFrom = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 90;
    };
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_TRUE(farFrom(middle(), filled)) << "empty in a new window";

    // While dropped photographs are read, and once they are jobs, before Start.
    manager->addJobsFromURLs({QUrl::fromLocalFile(brackets(QStringLiteral("in"), {2, 2}))});
    ASSERT_TRUE(manager->importing());
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_TRUE(farFrom(middle(), filled)) << "empty while photographs are read";
    EXPECT_TRUE(manager->importing());
    ASSERT_TRUE(spinUntil([&] { return !manager->importing(); }));
    settle();
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_TRUE(farFrom(middle(), filled)) << "empty before Start";

    // A finished batch fills it (the same drawing shows the difference).
    manager->setOutputFolderURL(QUrl::fromLocalFile(out));
    bool ended = false;
    manager->processWithCompletionHandler([&] { ended = true; });
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_FALSE(farFrom(middle(), filled)) << "full once every job is done";
}

TEST_F(BatchWindowTest, JobMenuEnablement) {
    addBrackets({3, 1});
    struct Case {
        int job;
        int tag;
        bool merge, split, remove;
    };
    const std::vector<Case> cases{
        {0, 100, true, false, true}, // the first photograph merges (into the previous job)
        {0, 102, false, true, true}, // any other splits
        {1, 100, true, false, false}, // a one-photograph job keeps its photograph
    };
    const auto enablement = [&](int job, int tag) {
        std::unique_ptr<QMenu> menu(item(job)->makeJobMenu(tag));
        std::vector<std::pair<QString, bool>> entries;
        for (QAction* action : menu->actions())
            entries.emplace_back(action->isSeparator() ? QStringLiteral("-") : action->text(), action->isEnabled());
        return entries;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "job " << c.job << " tag " << c.tag);
        const auto entries = enablement(c.job, c.tag);
        ASSERT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries[0], std::make_pair(localized("batchitem_menu_merge"), c.merge));
        EXPECT_EQ(entries[1], std::make_pair(localized("batchitem_menu_split"), c.split));
        EXPECT_EQ(entries[2].first, QStringLiteral("-"));
        EXPECT_EQ(entries[3], std::make_pair(localized("batchitem_menu_remove"), c.remove));
    }

    // The actions themselves: split the first job before its third photograph, merge it back,
    // remove one photograph.
    std::unique_ptr<QMenu> split(item(0)->makeJobMenu(102));
    split->actions()[1]->trigger();
    EXPECT_EQ(jobSizes(), (std::vector<int>{2, 1, 1}));
    std::unique_ptr<QMenu> merge(item(1)->makeJobMenu(100));
    merge->actions()[0]->trigger();
    EXPECT_EQ(jobSizes(), (std::vector<int>{3, 1}));
    const QString second = manager->jobs()[0]->sourcePaths()[1];
    std::unique_ptr<QMenu> remove(item(0)->makeJobMenu(101));
    remove->actions()[3]->trigger();
    EXPECT_EQ(jobSizes(), (std::vector<int>{2, 1}));
    EXPECT_FALSE(manager->jobs()[0]->sourcePaths().contains(second));
    QCoreApplication::processEvents();
    EXPECT_FALSE(item(0)->thumbView(2)->isVisibleTo(item(0))) << "two stamps left";
}

TEST_F(BatchWindowTest, TheMenuButtonShowsOnlyWhileThePointerIsOverItsStamp) {
    addBrackets({3});
    showWindow();
    VOBatchCollectionItem* first = item(0);
    auto stamp = [&](int i) { return first->thumbView(i); };
    auto button = [&](int i) { return first->viewWithTag(i + VOBatchCollectionItem::menuButtonTagOffset); };
    auto shown = [&] {
        std::vector<bool> visible;
        for (int i = 0; i < 3; ++i) visible.push_back(button(i)->isVisible());
        return visible;
    };
    // A point of the screen outside the window.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect frame = controller->window()->frameGeometry();
    ASSERT_TRUE(screen.contains(frame));
    const QPoint away = frame.bottom() + 10 < screen.bottom() ? QPoint(frame.left() + 5, frame.bottom() + 10)
                                                              : QPoint(frame.right() + 10, frame.top() + 5);
    ASSERT_TRUE(screen.contains(away));
    auto moveTo = [&](const QPoint& global) {
        QCursor::setPos(global);
        settle();
    };
    moveTo(away);
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false}));
    moveTo(stamp(1)->mapToGlobal(QPoint(10, 40)));
    EXPECT_EQ(shown(), (std::vector<bool>{false, true, false}));
    moveTo(stamp(0)->mapToGlobal(QPoint(10, 40)));
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    // Onto the button, which lies over the stamp: it stays.
    moveTo(button(0)->mapToGlobal(button(0)->rect().center()));
    EXPECT_EQ(shown(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(stamp(0)->trackingUserInfo().value(QStringLiteral("type")), QStringLiteral("main"));

    // A click on it pops the job menu up below the button.
    QTest::mouseClick(button(0), Qt::LeftButton);
    QMenu* menu = first->currentMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->pos(), button(0)->mapToGlobal(QPoint(0, 24)));
    EXPECT_EQ(menu->actions().size(), 4);
    menu->close();
    settle();

    moveTo(away);
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false}));

    // Only in the active window.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    moveTo(stamp(1)->mapToGlobal(QPoint(10, 40)));
    EXPECT_EQ(shown(), (std::vector<bool>{false, false, false}));
    moveTo(away);
    other.hide();
    showWindow();

    // A stamp that hides takes its button with it.
    moveTo(stamp(2)->mapToGlobal(QPoint(10, 40)));
    EXPECT_TRUE(button(2)->isVisible());
    stamp(2)->hide();
    EXPECT_FALSE(button(2)->isVisible());
}

TEST_F(BatchWindowTest, DeleteKeysRemoveTheSelectedJobs) {
    addBrackets({1, 2, 1, 1});
    showWindow();
    VOBatchCollectionView* collection = controller->collectionView();
    const QPoint edge(3, 3); // on the item, not on one of its controls
    QTest::mouseClick(item(0), Qt::LeftButton, Qt::NoModifier, edge);
    QTest::mouseClick(item(2), Qt::LeftButton, Qt::ControlModifier, edge);
    EXPECT_EQ(controller->selectedJobIndexes(), (std::set<qint64>{0, 2}));
    EXPECT_TRUE(item(0)->isSelected());
    EXPECT_FALSE(item(1)->isSelected());
    const VOBatchJob* kept = manager->jobs()[1].get();

    vorla::test::LogCapture log(true);
    QTest::keyClick(collection, Qt::Key_Delete);
    EXPECT_EQ(jobSizes(), (std::vector<int>{2, 1}));
    EXPECT_EQ(manager->jobs()[0].get(), kept);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Removing from Collection View")));
    EXPECT_TRUE(controller->selectedJobIndexes().empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(collection->items().size(), 2);
    EXPECT_EQ(collection->findChildren<VOBatchCollectionItem*>().size(), 2) << "the removed items are gone";

    // Backspace too; without a selection nothing goes, and other keys pass on.
    QTest::keyClick(collection, Qt::Key_Backspace);
    EXPECT_EQ(jobSizes(), (std::vector<int>{2, 1}));
    QTest::mouseClick(item(1), Qt::LeftButton, Qt::NoModifier, edge);
    QTest::keyClick(collection, Qt::Key_Backspace);
    EXPECT_EQ(jobSizes(), (std::vector<int>{2}));
    QTest::keyClick(collection, Qt::Key_A);
    EXPECT_EQ(jobSizes(), (std::vector<int>{2}));
}

// Keys typed as a user types them (to the window, reaching whatever has the focus): a job
// selected with a click stays selected while the focus moves to a button, the scroll view or one
// of the item's controls, and Delete or Backspace removes it from each.
TEST_F(BatchWindowTest, DeleteKeysTypedIntoTheWindowRemoveTheSelectionWhateverHasTheFocus) {
    struct Case {
        const char* focus;
        Qt::Key key;
        std::function<QWidget*(VOBatchWindowController&, VOBatchCollectionItem&)> widget;
    };
    const std::vector<Case> cases{
        {"the collection", Qt::Key_Delete,
         [](VOBatchWindowController& c, VOBatchCollectionItem&) -> QWidget* { return c.collectionView(); }},
        {"the start button", Qt::Key_Delete,
         [](VOBatchWindowController& c, VOBatchCollectionItem&) -> QWidget* { return c.actionButton(); }},
        {"the add button", Qt::Key_Backspace,
         [](VOBatchWindowController& c, VOBatchCollectionItem&) -> QWidget* { return c.addButton(); }},
        {"the scroll view", Qt::Key_Delete,
         [](VOBatchWindowController& c, VOBatchCollectionItem&) -> QWidget* { return c.scrollView(); }},
        {"the item's format", Qt::Key_Backspace,
         [](VOBatchWindowController&, VOBatchCollectionItem& i) -> QWidget* {
             return i.findChild<QComboBox*>();
         }},
        {"the item's option", Qt::Key_Delete,
         [](VOBatchWindowController&, VOBatchCollectionItem& i) -> QWidget* {
             return i.findChild<QCheckBox*>();
         }},
    };
    addBrackets(std::vector<int>(cases.size() + 1, 1));
    showWindow();
    QWindow* window = controller->window()->windowHandle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus);
        const size_t before = manager->jobs().size();
        const VOBatchJob* selected = manager->jobs()[1].get();
        QTest::mouseClick(item(1), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        ASSERT_EQ(controller->selectedJobIndexes(), (std::set<qint64>{1}));
        EXPECT_EQ(QApplication::focusWidget(), controller->collectionView())
            << "a click on an item focuses the list";
        QWidget* focus = c.widget(*controller, *item(1));
        ASSERT_TRUE(focus);
        focus->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), focus);
        QTest::keyClick(window, c.key);
        ASSERT_EQ(manager->jobs().size(), before - 1);
        for (const auto& job : manager->jobs())
            EXPECT_NE(job.get(), selected);
        EXPECT_TRUE(controller->selectedJobIndexes().empty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Without a selection the keys remove nothing.
    QTest::keyClick(window, Qt::Key_Delete);
    QTest::keyClick(window, Qt::Key_Backspace);
    EXPECT_EQ(manager->jobs().size(), 1u);
}

TEST_F(BatchWindowTest, TheActionButtonStartsAndStopsAndTheProgressBarFollows) {
    QPushButton* action = controller->actionButton();
    EXPECT_EQ(action->text(), localized("batch_action_start"));
    EXPECT_FALSE(action->isEnabled()) << "nothing pending";
    addBrackets({2, 2, 2, 2});
    EXPECT_TRUE(action->isEnabled());
    EXPECT_TRUE(controller->goButtonEnabled());
    showWindow();

    // Cancelling the folder dialog changes nothing.
    QTest::mouseClick(action, Qt::LeftButton);
    answerFolderDialog(QString());
    EXPECT_FALSE(manager->processing());
    EXPECT_TRUE(manager->outputFolderURL().isEmpty());

    // Stopped during the second of four jobs: that job ends, no other starts.
    VOBatchJob* second = manager->jobs()[1].get();
    VOBatchCollectionItem* secondItem = item(1);
    bool markedWhileProcessed = false, stopClicked = false;
    int barWhileSecondRan = -1;
    QStringList titles;
    QObject::connect(controller.get(), &VOBatchWindowController::actionButtonNameChanged, controller.get(),
                     [&] { titles << controller->actionButtonName(); });
    QObject::connect(second, &VOBatchJob::stateChanged, controller.get(), [&] {
        if (!second->processing() || stopClicked) return;
        markedWhileProcessed = secondItem->isMarked();
        barWhileSecondRan = controller->progressBar()->value();
        EXPECT_EQ(action->text(), localized("batch_action_stop"));
        EXPECT_TRUE(action->isEnabled());
        stopClicked = true;
        QTest::mouseClick(action, Qt::LeftButton);
    });
    QTest::mouseClick(action, Qt::LeftButton);
    answerFolderDialog(out);
    EXPECT_EQ(manager->outputFolderURL(), QUrl::fromLocalFile(out));
    EXPECT_TRUE(manager->processing());
    ASSERT_TRUE(spinUntil([&] { return !manager->processing(); }));
    EXPECT_TRUE(stopClicked);
    EXPECT_TRUE(markedWhileProcessed);
    EXPECT_FALSE(secondItem->isMarked());
    // The bar shows the jobs done: one of four while the second runs, two once it has ended.
    EXPECT_EQ(barWhileSecondRan, 250);
    EXPECT_EQ(controller->progressBar()->value(), 500);
    EXPECT_EQ(controller->progressBar()->maximum(), VOBatchWindowController::progressScale);
    EXPECT_EQ(titles, (QStringList{localized("batch_action_stop"), localized("batch_action_start")}));
    EXPECT_EQ(action->text(), localized("batch_action_start"));
    EXPECT_TRUE(action->isEnabled()) << "two jobs still pending";
    EXPECT_TRUE(manager->jobs()[1]->finished());
    EXPECT_FALSE(manager->jobs()[2]->finished());

    // Clearing the finished jobs, then processing the rest in the folder proposed again.
    EXPECT_TRUE(controller->clearButton()->isEnabled());
    QTest::mouseClick(controller->clearButton(), Qt::LeftButton);
    EXPECT_EQ(jobSizes(), (std::vector<int>{2, 2}));
    EXPECT_FALSE(controller->clearButton()->isEnabled());
    // The bar is full only once the last job has ended, not while it runs.
    VOBatchJob* last = manager->jobs()[1].get();
    int barWhileLastRan = -1;
    QObject::connect(last, &VOBatchJob::stateChanged, controller.get(), [&] {
        if (last->processing()) barWhileLastRan = controller->progressBar()->value();
    });
    QTest::mouseClick(action, Qt::LeftButton);
    ASSERT_TRUE(controller->openDialog());
    EXPECT_EQ(QDir(controller->openDialog()->directory()).canonicalPath(), QDir(out).canonicalPath());
    answerFolderDialog(out);
    ASSERT_TRUE(spinUntil([&] { return !manager->processing(); }));
    EXPECT_EQ(barWhileLastRan, VOBatchWindowController::progressScale / 2);
    EXPECT_EQ(controller->progressBar()->value(), VOBatchWindowController::progressScale);
    EXPECT_FALSE(action->isEnabled()) << "nothing pending any more";
    EXPECT_FALSE(controller->goButtonEnabled());
}

TEST_F(BatchWindowTest, EditingIsRefusedWhileTheBatchRuns) {
    addBrackets({2, 2, 2});
    showWindow();
    manager->setOutputFolderURL(QUrl::fromLocalFile(out));
    bool checked = false;
    VOBatchJob* first = manager->jobs()[0].get();
    QObject::connect(first, &VOBatchJob::stateChanged, controller.get(), [&] {
        if (!first->processing() || checked) return;
        checked = true;
        // The menu offers nothing; the actions themselves, the keys and clearing do nothing.
        for (int job = 0; job < 3; ++job)
            for (const int tag : {100, 101}) {
                std::unique_ptr<QMenu> menu(item(job)->makeJobMenu(tag));
                for (QAction* a : menu->actions()) EXPECT_FALSE(a->isEnabled() && !a->isSeparator());
            }
        vorla::test::LogCapture log;
        item(1)->merge(100);
        item(1)->split(101);
        item(2)->remove(101);
        controller->setSelectedJobIndexes({1, 2});
        QTest::keyClick(controller->collectionView(), Qt::Key_Delete);
        EXPECT_EQ(jobSizes(), (std::vector<int>{2, 2, 2}));
        EXPECT_GE(log.messages().size(), 4) << "each refusal says why";
        EXPECT_FALSE(controller->clearButton()->isEnabled());
        // The options of the job being processed are read already: they are locked meanwhile.
        EXPECT_FALSE(item(0)->findChild<QCheckBox*>()->isEnabled());
        manager->stopProcessing();
    });
    manager->processWithCompletionHandler({});
    ASSERT_TRUE(spinUntil([&] { return !manager->processing(); }));
    EXPECT_TRUE(checked);
    // Afterwards editing works again.
    std::unique_ptr<QMenu> split(item(1)->makeJobMenu(101));
    EXPECT_TRUE(split->actions()[1]->isEnabled());
    EXPECT_TRUE(item(0)->findChild<QCheckBox*>()->isEnabled());
}

TEST_F(BatchWindowTest, RevealShowsTheImageElseTheDocumentPackage) {
    addBrackets({2, 2, 2});
    VOBatchJob* documentOnly = manager->jobs()[0].get();
    documentOnly->setSavesOutput(false);
    documentOnly->setCreatesDocument(true);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(item(i)->revealButton()->isEnabled()) << "nothing written yet";
    item(0)->revealOutput();
    EXPECT_TRUE(revealed.isEmpty());

    manager->setOutputFolderURL(QUrl::fromLocalFile(out));
    bool ended = false;
    manager->processWithCompletionHandler([&] { ended = true; });
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    ASSERT_FALSE(documentOnly->outputDocumentPath().isEmpty());
    EXPECT_TRUE(documentOnly->outputImagePath().isEmpty());
    ASSERT_TRUE(item(0)->revealButton()->isEnabled());
    QTest::mouseClick(item(0)->revealButton(), Qt::LeftButton);
    ASSERT_EQ(revealed.size(), 1);
    EXPECT_EQ(revealed[0], documentOnly->outputDocumentPath());
    EXPECT_TRUE(revealed[0].endsWith(QStringLiteral(".vorladoc")));
    EXPECT_TRUE(QFileInfo(revealed[0]).isDir());
    // Without a file manager on the bus, the folder that holds the package opens.
    EXPECT_EQ(VOFileRevealer::containingFolder(revealed[0] + QLatin1Char('/')), QDir::cleanPath(out));

    QTest::mouseClick(item(1)->revealButton(), Qt::LeftButton);
    ASSERT_EQ(revealed.size(), 2);
    EXPECT_EQ(revealed[1], manager->jobs()[1]->outputImagePath());
    EXPECT_TRUE(QFileInfo(revealed[1]).isFile());

    // The status of a processed job: its image and tool tip.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(item(i)->statusView()->property("imageName").toString(), QStringLiteral("status_ok16"));
        EXPECT_FALSE(item(i)->statusView()->pixmap().isNull());
        EXPECT_TRUE(item(i)->statusView()->toolTip().isEmpty());
    }
}

TEST_F(BatchWindowTest, AFailedJobShowsTheWarningAndWhy) {
    addBrackets({2});
    const QString gone = dir.filePath(QStringLiteral("gone"));
    manager->setOutputFolderURL(QUrl::fromLocalFile(gone)); // no such folder
    bool ended = false;
    manager->processWithCompletionHandler([&] { ended = true; });
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    const VOBatchJob* job = manager->jobs()[0].get();
    EXPECT_EQ(item(0)->statusView()->property("imageName").toString(), QStringLiteral("status_warning16"));
    EXPECT_EQ(item(0)->statusView()->toolTip(), job->statusToolTip());
    EXPECT_FALSE(job->statusToolTip().isEmpty());
    EXPECT_FALSE(item(0)->revealButton()->isEnabled());
}

TEST_F(BatchWindowTest, TheItemsOptionsAreBoundToTheJob) {
    addBrackets({2});
    VOBatchCollectionItem* view = item(0);
    VOBatchJob* job = manager->jobs()[0].get();
    const QList<QCheckBox*> boxes = view->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 4);
    struct Box {
        QString label;
        std::function<bool()> read;
        std::function<void(bool)> write;
    };
    const std::vector<Box> table{
        {localized("batchitem_option_saves_output"), [&] { return job->savesOutput(); }, [&](bool on) { job->setSavesOutput(on); }},
        {localized("batchitem_option_creates_document"), [&] { return job->createsDocument(); }, [&](bool on) { job->setCreatesDocument(on); }},
        {localized("batchitem_option_auto_aligns"), [&] { return job->autoAligns(); }, [&](bool on) { job->setAutoAligns(on); }},
        {localized("batchitem_option_removes_ghosts"), [&] { return job->removesGhosts(); }, [&](bool on) { job->setRemovesGhosts(on); }},
    };
    for (const Box& entry : table) {
        SCOPED_TRACE(entry.label.toStdString());
        QCheckBox* box = nullptr;
        for (QCheckBox* candidate : boxes)
            if (candidate->text() == entry.label) box = candidate;
        ASSERT_TRUE(box);
        EXPECT_EQ(box->isChecked(), entry.read());
        box->click();
        EXPECT_EQ(box->isChecked(), entry.read()) << "the control writes the job";
        entry.write(!entry.read());
        EXPECT_EQ(box->isChecked(), entry.read()) << "the job updates the control";
    }
    const QList<QComboBox*> combos = view->findChildren<QComboBox*>();
    ASSERT_EQ(combos.size(), 2);
    QComboBox* format = combos[0]->count() == 5 ? combos[0] : combos[1];
    QComboBox* preset = format == combos[0] ? combos[1] : combos[0];
    format->setCurrentIndex(2);
    EXPECT_EQ(job->outputFormat(), 2);
    job->setOutputFormat(3);
    EXPECT_EQ(format->currentData().toInt(), 3);
    ASSERT_GT(preset->count(), 1);
    preset->setCurrentIndex(1);
    EXPECT_EQ(job->presetIndex(), 1);
    job->setPresetIndex(0);
    EXPECT_EQ(preset->currentIndex(), 0);
    // The stamps show the job's thumbnails.
    EXPECT_EQ(view->thumbView(0)->image(), job->stamp0());
    EXPECT_FALSE(view->thumbView(0)->image().isNull());
}

TEST_F(BatchWindowTest, TheWheelOverAJobsMenuIsLeftToTheListUntilTheMenuHasTheFocus) {
    addBrackets({1, 1, 1});
    showWindow();
    settle();
    VOBatchCollectionItem* first = item(0);
    VOBatchJob* job = first->representedObject();
    QComboBox* menus[2] = {nullptr, nullptr}; // the output format's, the preset's
    for (QComboBox* combo : first->findChildren<QComboBox*>()) menus[combo->count() == 5 ? 0 : 1] = combo;
    ASSERT_TRUE(menus[0] && menus[1]);
    ASSERT_GT(menus[1]->count(), 1);
    const qint64 preset = job->presetIndex();
    const int format = job->outputFormat();
    // A notch of the wheel down over the menu, as from the window system; answers whether the
    // menu took it (an ignored wheel goes on to the list around it).
    auto wheelOver = [&](QComboBox* menu) {
        const QPoint at = menu->rect().center();
        QWheelEvent wheel(at, menu->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        QApplication::sendEvent(menu, &wheel);
        settle();
        return wheel.isAccepted();
    };
    // The keyboard is on the list (as after a click on a job), not on a menu.
    controller->collectionView()->setFocus(Qt::MouseFocusReason);
    for (QComboBox* menu : menus) {
        ASSERT_FALSE(menu->hasFocus());
        EXPECT_EQ(menu->focusPolicy(), Qt::StrongFocus) << "the wheel gives it no focus";
        const int index = menu->currentIndex();
        EXPECT_FALSE(wheelOver(menu)) << "left to the list";
        EXPECT_EQ(menu->currentIndex(), index);
        EXPECT_FALSE(menu->hasFocus());
    }
    EXPECT_EQ(job->presetIndex(), preset);
    EXPECT_EQ(job->outputFormat(), format);

    // Once a menu has the focus, the wheel changes its choice.
    menus[1]->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(menus[1]->hasFocus());
    const int index = menus[1]->currentIndex();
    EXPECT_TRUE(wheelOver(menus[1]));
    EXPECT_EQ(menus[1]->currentIndex(), index + 1);
}

TEST_F(BatchWindowTest, AddPhotosTakesFilesAndFoldersAndCancelChangesNothing) {
    brackets(QStringLiteral("pick"), {2, 1});
    showWindow();
    QTest::mouseClick(controller->addButton(), Qt::LeftButton);
    QFileDialog* dialog = controller->openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    dialog->reject();
    settle();
    EXPECT_TRUE(manager->jobs().empty());

    QTest::mouseClick(controller->addButton(), Qt::LeftButton);
    dialog = controller->openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->nameFilters().join(QLatin1Char(' ')).contains(QStringLiteral("*.jpg")));
    dialog->setDirectory(dir.path());
    dialog->selectFile(QStringLiteral("pick"));
    static_cast<QDialog*>(dialog)->accept(); // a folder is taken, not opened
    settle();
    ASSERT_TRUE(spinUntil([&] { return !manager->importing(); }));
    EXPECT_EQ(jobSizes(), (std::vector<int>{2, 1}));
    EXPECT_FALSE(controller->openDialog());
}

} // namespace
} // namespace vo_test
