// The document's object graph, its registered defaults, coalesced undo, commanded mode and teardown.
#include "DocumentModelFixture.h"

#include "VOApplicationServices.h"
#include "VODefaultsKeys.h"
#include "VODocumentBase.h"
#include "VODocumentController.h"
#include "VONotifications.h"

#include "NSString+QuorBase.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/UserDefaultsController.h"
#include "platform/image/CIContext.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

#include <thread>

#include <pwd.h>
#include <unistd.h>

namespace {

using vo_test::DocumentModelTest;

// The suite's user defaults live in a file of their own, never in the user's.
class PrivateDefaultsEnvironment : public ::testing::Environment {
public:
    // gtest calls this once before the first test, so the variable is set for every test in the
    // binary; if the temporary folder could not be made, the run fails here before any defaults
    // are touched.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("VORLA_DEFAULTS_FILE", m_dir.filePath(QStringLiteral("defaults.ini")).toLocal8Bit());
    }

private:
    // The environment owns the folder and gtest keeps the environment until the run ends, so the
    // defaults file lasts through every test and is removed with the folder afterwards.
    QTemporaryDir m_dir;
};
// Registering at static initialisation hands the environment to gtest before main runs; the
// returned pointer is kept only so that the call is made.
const auto* const kDefaultsEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateDefaultsEnvironment);

// Sets commanded mode for a scope.
class ScopedCommanded {
public:
    // Commanded mode belongs to the shared application controller, not to any one document, so it
    // would carry into later tests unless the scope ends it.
    explicit ScopedCommanded(bool commanded) {
        VOApplicationServices::sharedAppController()->setCommanded(commanded);
    }
    // Always restores false, whatever the value was before the scope began.
    ~ScopedCommanded() { VOApplicationServices::sharedAppController()->setCommanded(false); }
};

QString expectedFullName() {
    // getpwuid can answer null; then both branches are skipped and the name stays empty.
    const passwd* entry = getpwuid(getuid());
    QString name = entry && entry->pw_gecos
                       ? QString::fromLocal8Bit(entry->pw_gecos).section(',', 0, 0).trimmed()
                       : QString();
    // An empty GECOS name falls back to the login name, as long as there was an entry at all.
    if (name.isEmpty() && entry) name = QString::fromLocal8Bit(entry->pw_name);
    return name;
}

TEST(RegisteredDefaults, TwentyTwoKeysWithThisMachinesValuesSeventeenInTheController) {
    using namespace VODefaultsKeys;
    const QVariantMap values = VOApplicationServices::defaultValues();
    // 22 = the 17 fixed values checked below + the 5 machine-dependent ones after them.
    EXPECT_EQ(values.size(), 22);
    const QVariantMap fixed{
        {UsesInteractiveAlignment, false},
        {ShowsStartupWindow, true},
        {AutomaticallyAlignImages, false},
        {ShowsProSettings, false},
        {DisableFullscreenWarning, false},
        {AutomaticallyChecksForUpdates, true},
        {OutputFilename, "Vorla"},
        {OutputFileFormat, 0},
        {OutputIPhotoExport, false},
        {OutputApertureExport, false},
        {OutputOpenInPreview, true},
        {OutputOpenInExternalEditor, false},
        {SetsCopyright, false},
        {ExportsPublicly, true},
        {FullResolutionPreviewing, true},
        {LastVersion, "1.0"},
        {OutputSizing, 1},
    };
    // Each failure names its key, so one run lists every wrong value rather than stopping at the
    // first.
    for (auto it = fixed.begin(); it != fixed.end(); ++it)
        EXPECT_EQ(values.value(it.key()), it.value()) << it.key().toStdString();
    // toMap also gives an empty map for a missing key, so only the size check above shows that the
    // presets key is present.
    EXPECT_EQ(values.value(Presets).toMap(), QVariantMap());
    // Compared as strings, so the expected path is built the same way: the Pictures folder joined
    // with "Vorla".
    EXPECT_EQ(values.value(OutputFolder).toString(),
              QDir(jx_pathToPicturesFolder()).filePath(QStringLiteral("Vorla")));
    EXPECT_EQ(values.value(DefaultBatchOutputFolder).toString(), jx_pathToDesktopFolder());
    EXPECT_EQ(values.value(CopyrightString).toString(), QStringLiteral("© ") + expectedFullName());
    // The default image viewer's desktop entry, or nothing on a machine without one.
    const QString editor = values.value(ExternalEditorPath).toString();
    // Checked only when present, because a machine may have no default viewer.
    if (!editor.isEmpty()) {
        EXPECT_TRUE(editor.endsWith(QStringLiteral(".desktop"))) << editor.toStdString();
        EXPECT_TRUE(QFileInfo::exists(editor)) << editor.toStdString();
    }

    const QStringList controllerKeys = VOApplicationServices::controllerKeys();
    // 17 = the 22 registered keys minus the five checked as absent just below.
    EXPECT_EQ(controllerKeys.size(), 17);
    for (const QString& key :
         {DisableFullscreenWarning, AutomaticallyChecksForUpdates, Presets, SetsCopyright, LastVersion})
        EXPECT_FALSE(controllerKeys.contains(key)) << key.toStdString();

    // Registered in private defaults and handed to a controller as its initial values.
    QTemporaryDir dir;
    // A fresh defaults file and its own controller, so setupDefaults is checked apart from the
    // suite-wide defaults.
    vorla::UserDefaults defaults(dir.filePath(QStringLiteral("d.ini")));
    vorla::UserDefaultsController controller(defaults);
    VOApplicationServices::setupDefaults(&defaults, &controller);
    EXPECT_EQ(defaults.registeredDefaults().size(), 22);
    // Only the keys are compared; QVariantMap keeps them sorted, so the two lists match in order
    // when the key sets match.
    EXPECT_EQ(controller.initialValues().keys(),
              QVariantMap(VOApplicationServices::controllerInitialValues(values)).keys());
    EXPECT_EQ(controller.initialValues().size(), 17);
    // A value written through the controller must reach the backing defaults at once.
    controller.setValue(OutputFilename, QStringLiteral("Mine"));
    EXPECT_EQ(defaults.stringForKey(OutputFilename), QStringLiteral("Mine"));
    // Reverting goes back to the controller's initial value, "Vorla", not to the "Mine" that is
    // now stored in the defaults.
    controller.revertToInitialValues();
    EXPECT_EQ(controller.value(OutputFilename).toString(), QStringLiteral("Vorla"));
}

// A headless document must build the model objects but ask the window side for nothing.
TEST_F(DocumentModelTest, HeadlessGraphHasNoWindowSideAndRecordsNoUndo) {
    auto document = headlessDocument();
    EXPECT_TRUE(document->headless());
    EXPECT_EQ(document->inspectorViewController(), nullptr);
    EXPECT_EQ(document->matchHUDController(), nullptr);
    EXPECT_EQ(document->exportSettingsSheetController(), nullptr);
    EXPECT_EQ(document->alerts(), nullptr);
    EXPECT_EQ(document->panels(), nullptr);
    // The unqualified accessor answers null for a headless document, while the base class still
    // has a manager, which the end of this test reaches through a qualified call.
    EXPECT_EQ(document->undoManager(), nullptr);
    EXPECT_TRUE(side->events().isEmpty()) << side->events().join(' ').toStdString();

    ASSERT_TRUE(document->matcher());
    ASSERT_TRUE(document->renderer());
    EXPECT_EQ(document->matcher()->document(), document.get());
    EXPECT_EQ(document->renderer()->document(), document.get());
    EXPECT_EQ(document->renderer()->matcher(), document->matcher());
    ASSERT_TRUE(document->documentBase());
    EXPECT_EQ(document->documentBase()->document(), document.get());
    // Image loading runs on a named queue with at most four operations at a time.
    EXPECT_EQ(document->imageLoadingQueue()->name(), QStringLiteral("Vorla Image Loading Queue"));
    EXPECT_EQ(document->imageLoadingQueue()->maxConcurrentOperationCount(), 4);

    // Made at initialisation, kept: the same objects later, whatever the document does.
    const auto context = document->parentHardwareContext();
    const auto format = document->hwPixelFormat();
    // The hardware objects are required only where the image context reports a texture size above
    // zero; elsewhere they may be null, but they must still not change.
    if (vorla::CIContext::maximumTextureSize() > 0) {
        EXPECT_TRUE(context);
        EXPECT_TRUE(format);
    }
    // Adding images and switching mode are the actions that must leave both objects as they were.
    addFlats(*document, {200, 100});
    document->setEditingMode(VOEditingModeAlignment);
    EXPECT_EQ(document->parentHardwareContext(), context);
    EXPECT_EQ(document->hwPixelFormat(), format);

    // No undo is recorded by a headless document.
    document->renderer()->setExposure(1.0);
    // Settling first lets any queued recording run, so an empty undo stack means nothing was
    // recorded, not that it was still waiting.
    settle();
    EXPECT_FALSE(document->vorla::Document::undoManager()->canUndo());
}

// Each controller is made and given the document before the next is made; the event list fixes
// that order.
TEST_F(DocumentModelTest, WindowedGraphMakesItsControllersInOrder) {
    auto document = std::make_unique<VODocument>(false);
    EXPECT_EQ(side->events(), QStringList({"factory.makeInspector", "inspector.setDocument",
                                           "factory.makeAlignmentHUD", "hud.setDocumentAbs",
                                           "factory.makeExportSettings", "exportSettings.setDocument"}));
    auto& made = parts(*document);
    EXPECT_EQ(made.inspector->document(), document.get());
    EXPECT_EQ(made.hud->document, document.get());
    EXPECT_EQ(made.exportSettings->document(), document.get());
    // The export settings controller starts with shouldCloseDocument off.
    EXPECT_FALSE(made.exportSettings->shouldCloseDocument);
    EXPECT_TRUE(document->undoManager());
    EXPECT_EQ(document->alerts(), &side->testAlerts());
    // The window comes with the window controllers.
    EXPECT_EQ(document->mainWindow(), nullptr);
    document->makeWindowControllers();
    EXPECT_EQ(document->mainWindow(), made.window.get());
    EXPECT_EQ(document->previewEditor(), made.editor.get());
    // The empty-window frame is taken from the window's current frame.
    EXPECT_EQ(document->emptyWindowFrame(), made.window->currentFrame);
}

TEST_F(DocumentModelTest, WindowedThroughTheDocumentControllerAndRefusedCreation) {
    VODocumentController controller;
    QString error;
    auto* document = qobject_cast<VODocument*>(controller.openUntitledDocumentAndDisplay(true, &error));
    ASSERT_TRUE(document) << error.toStdString();
    EXPECT_FALSE(document->headless());
    EXPECT_TRUE(parts(*document).window);
    EXPECT_EQ(document->mainWindow(), parts(*document).window.get());

    // The spy counts change signals, so setting the same value twice checks that a repeat emits
    // nothing.
    QSignalSpy changed(&controller, &VODocumentController::disableDocumentCreationChanged);
    controller.setDisableDocumentCreation(true);
    controller.setDisableDocumentCreation(true);
    // The second call with an unchanged value must not signal.
    ASSERT_EQ(changed.count(), 1); // once per change
    EXPECT_EQ(changed.first().first(), QVariant(true));
    // The error is preset so that the check below shows the refused call cleared it, rather than
    // leaving it as it was.
    error = QStringLiteral("unchanged");
    // With creation disabled, opening answers null and no error text.
    EXPECT_EQ(controller.openUntitledDocumentAndDisplay(true, &error), nullptr);
    EXPECT_TRUE(error.isEmpty());
}

// Batch jobs make, drive and tear down headless documents on a worker thread without an event loop.
TEST_F(DocumentModelTest, HeadlessDocumentLivesOnAWorkerThread) {
    // The images are written on the main thread; the worker only adds and uses them.
    const VOMatcher::ImageList images = flats({220, 120, 60});
    QStringList names;
    bool tornDown = false;
    // The whole life of the document, from construction to teardown, is on the worker thread.
    std::thread worker([&] {
        auto document = std::make_unique<VODocument>(true);
        document->matcher()->addImages(images);
        document->setEditingMode(VOEditingModeAlignment);
        document->setSelectedImageIndexes({2});
        // With the third of three images selected, the next view wraps to the first, so the label
        // below reads "1 / 3".
        document->nextDisplayedView();
        names = document->displayedViewNames();
        names << document->selectedImageLabel();
        document->prepareForDeallocation();
        tornDown = document->isTornDown();
    });
    // names and tornDown are written only by the worker, so they are read after the join.
    worker.join();
    EXPECT_EQ(names, QStringList({"A", "B•", "C", "Preview", "1 / 3"}));
    EXPECT_TRUE(tornDown);
}

// Three changes of one parameter in one turn of the event loop: one recording, one undo step.
TEST_F(DocumentModelTest, BurstOfChangesIsOneUndoStepRestoringTheValueBeforeIt) {
    auto document = windowedDocument();
    QStringList recordings;
    // Only notifications whose name starts with undoRecording are kept, so other traffic posted
    // meanwhile does not count.
    document->notificationCenter()->addObserver(QString(), nullptr, [&](const vorla::Notification& n) {
        if (n.name.startsWith(QStringLiteral("undoRecording"))) recordings << n.name;
    });
    vorla::UndoManager* undo = document->undoManager();
    VORenderer* renderer = document->renderer().get();
    const double before = renderer->exposure();
    // Three settings in the same turn of the event loop, with no settle between them.
    renderer->setExposure(before + 1);
    renderer->setExposure(before + 2);
    renderer->setExposure(before + 3);
    EXPECT_TRUE(recordings.isEmpty()); // queued until idle
    settle();
    // One recording for the burst, named after the setter.
    EXPECT_EQ(recordings, QStringList({"undoRecording_setExposure:"}));
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    // The single undo step returns to the value before the burst, not to before + 2.
    EXPECT_DOUBLE_EQ(renderer->exposure(), before);
    // Nothing else was recorded behind the coalesced step.
    EXPECT_FALSE(undo->canUndo());
    // The undo's own change registered its redo at once, without the queue.
    EXPECT_TRUE(undo->canRedo());
    undo->redo();
    // Redo restores the burst's last value, before + 3.
    EXPECT_DOUBLE_EQ(renderer->exposure(), before + 3);
    settle();
    // Still one after settling: undo and redo queued no further recording.
    EXPECT_EQ(recordings.size(), 1);
}

TEST_F(DocumentModelTest, OnlyUndoRecordingsWithABlockRegister) {
    auto document = windowedDocument();
    int ran = 0;
    // Counts its runs and registers an empty undo, so canUndo shows whether it was registered.
    const vorla::UndoBlock block = [&](vorla::UndoManager& undo) {
        ++ran;
        undo.registerUndo([](vorla::UndoManager&) {});
    };
    vorla::NotificationCenter* center = document->notificationCenter();
    // Three posts that must all be ignored: a recording name without a block, a block under
    // another name, and a block entry that is not an UndoBlock.
    center->post(QStringLiteral("undoRecording_setShadows:"), this); // no block
    center->post(QStringLiteral("somethingElse"), this,
                 {{"block", QVariant::fromValue(block)}}); // other name
    center->post(QStringLiteral("undoRecording_x"), this,
                 {{"block", QStringLiteral("not a block")}}); // wrong type
    EXPECT_EQ(ran, 0);
    // None of the three reached the undo manager.
    EXPECT_FALSE(document->undoManager()->canUndo());
    // A recording name with a real block runs it during the post itself, with no settle needed.
    center->post(QStringLiteral("undoRecording_setShadows:"), this, {{"block", QVariant::fromValue(block)}});
    EXPECT_EQ(ran, 1);
}

TEST_F(DocumentModelTest, CommandedModeCountsNoChangesAndDoesNotAutosaveInPlace) {
    auto document = windowedDocument();
    {
        ScopedCommanded commanded(true);
        // Neither an explicit mark nor a settled undo step may count as an edit while commanded.
        document->markAsChanged();
        // Toggling glow is a change that records an undo step, unlike the explicit mark.
        document->renderer()->setHasGlow(!document->renderer()->hasGlow()); // an undo step
        settle();
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_FALSE(document->autosavesInPlace());
    }
    // Once the scope ends, commanded is false again and autosaving in place returns.
    EXPECT_TRUE(document->autosavesInPlace());
    document->markAsChanged();
    EXPECT_TRUE(document->isDocumentEdited());
}

// Teardown drops what was scheduled: the develop preparation, the default frame and the queued
// undo recording never run, and the renderer's thread is not started again.
TEST_F(DocumentModelTest, TeardownRunsNoScheduledWork) {
    auto document = windowedDocument();
    addFlats(*document, {220, 120, 60});
    auto& made = parts(*document);
    VORenderer* renderer = document->renderer().get();
    // A preparation must be pending, or entering develop mode would schedule nothing to drop.
    ASSERT_TRUE(renderer->prepareBaseImageNeeded());
    document->setEditingMode(VOEditingModeDevelop);  // preparation due in 0.2 s
    document->scheduleDefaultFrame();                // due in 1.0 s
    renderer->setExposure(renderer->exposure() + 1); // recording queued
    // Three kinds of work are now pending: the develop preparation, the default frame and the undo
    // recording.
    EXPECT_TRUE(document->processing());

    document->prepareForDeallocation();
    // The renderer's thread is stopped by the teardown itself, before any time passes.
    EXPECT_FALSE(renderer->hasSoftwareContextThread());
    // Cleared so that only calls made after the teardown can show up in the window's log.
    made.window->log.clear();
    // Two seconds on the fake clock is past both due times, 0.2 s and 1.0 s.
    clock.advanceSeconds(2);
    settle();
    // Real time as well, for any work that would run off the main thread.
    vorla::test::spinFor(100);
    // The preparation is still needed, so it never ran.
    EXPECT_TRUE(renderer->prepareBaseImageNeeded());
    EXPECT_FALSE(renderer->hasSoftwareContextThread());
    EXPECT_TRUE(made.window->log.isEmpty()) << made.window->log.join(' ').toStdString();
    // The queued recording was dropped, not run late.
    EXPECT_FALSE(document->vorla::Document::undoManager()->canUndo());
    // Torn down in order: editor, HUD, inspector and export settings let go of the document.
    EXPECT_EQ(made.editor->log.mid(made.editor->log.indexOf("setHidden:YES")),
              QStringList({"setHidden:YES", "stopAnimation", "terminateOpenGL", "detachDocument"}));
    // The HUD's last three calls, in this order.
    EXPECT_EQ(made.hud->log.mid(made.hud->log.size() - 3),
              QStringList({"unprepareMatchingView", "setDocumentAbs:nil", "close"}));
    EXPECT_EQ(made.inspector->document(), nullptr);
    EXPECT_EQ(made.exportSettings->document(), nullptr);
}

} // namespace
