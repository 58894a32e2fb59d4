// The document's window side (progress HUD, default frame, the empty window) and the observable
// properties of the document and of its image proxies.
#include "DocumentModelFixture.h"

#include "VODevelopProbe.h"
#include "VOImageProxy.h"

#include "platform/core/KeyValueObserving.h"
#include "platform/core/UserDefaultsController.h"

#include <QMetaProperty>
#include <QSignalSpy>

#include <functional>

namespace {

using vo_test::DocumentModelTest;

// Drives the HUD through the document's progress calls and records each action in hud.log for the
// checks.
TEST_F(DocumentModelTest, GenericProgressDrivesTheHudAndProcessing) {
    auto document = windowedDocument();
    auto& hud = *parts(*document).progressHUD;
    QSignalSpy processing(document.get(), &VODocument::processingChanged);
    int cancelled = 0;
    // The third argument is called when Cancel is pressed; pressCancel calls it once.
    document->startGenericProgressWithTitle(QStringLiteral("Importing"), true, [&] { ++cancelled; });
    EXPECT_TRUE(document->processing());
    EXPECT_EQ(hud.title, QStringLiteral("Importing"));
    EXPECT_TRUE(hud.showsCancelButton);
    EXPECT_TRUE(hud.visible);
    hud.pressCancel();
    EXPECT_EQ(cancelled, 1);
    // A second start retitles the HUD without presenting it again.
    document->startGenericProgressWithTitle(QStringLiteral("Loading"));
    EXPECT_FALSE(hud.showsCancelButton);
    EXPECT_EQ(hud.title, QStringLiteral("Loading"));
    document->stopGenericProgress();
    // A second stop must do nothing: the log shows one dismiss and processingChanged fires only
    // twice, on the first start and on the first stop.
    document->stopGenericProgress();
    EXPECT_FALSE(document->processing());
    EXPECT_EQ(hud.log, QStringList({"present:Importing", "dismiss"}));
    EXPECT_EQ(processing.count(), 2);

    // Headless: the flag only; no frame is scheduled.
    auto headless = headlessDocument();
    headless->startGenericProgressWithTitle(QStringLiteral("x"));
    EXPECT_TRUE(headless->processing());
    headless->stopGenericProgress();
    EXPECT_FALSE(headless->processing());
    // Without a window these calls must schedule nothing; clock.pendingCount() of zero proves that
    // no timer was started.
    headless->scheduleDefaultFrame();
    headless->setDefaultFrame();
    headless->showInspector();
    EXPECT_FALSE(headless->isInspectorVisible());
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(DocumentModelTest, DefaultFrameOneSecondAfterTheFirstImages) {
    auto document = windowedDocument();
    auto& made = parts(*document);
    // Holding animations lets the test check the state between the animated setFrame and the work
    // that follows its end.
    made.window->holdAnimations = true;
    // Taken before any images, so it can be compared after the last image is removed.
    const vorla::Rect empty = document->emptyWindowFrame();
    addFlats(*document, {200, 100}); // 64 x 48 pixels: landscape
    document->scheduleDefaultFrame();
    // At 999 ms the frame is still the empty one; one more millisecond reaches 1000 ms and the
    // frame is set.
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(made.window->currentFrame, empty);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(made.window->log.last(), QStringLiteral("setFrame:animated"));
    // The aspect passed is 64 / 48 = 1.333, the ratio of the first image.
    EXPECT_EQ(made.window->currentFrame, VODefaultWindowFrame(made.window->screenFrame, 64.0 / 48.0, false));
    // The rest follows the end of the animation.
    EXPECT_FALSE(made.window->inspectorVisible);
    // Only now do the minimum size, zoom to fit, image mode and the inspector follow.
    made.window->finishAnimations();
    EXPECT_EQ(made.window->minSize, VODocument::minWindowSize());
    EXPECT_TRUE(made.editor->log.contains(QStringLiteral("zoomToFit")));
    EXPECT_EQ(made.imageView->mode, 0);
    EXPECT_TRUE(made.window->inspectorVisible);
    EXPECT_TRUE(document->isInspectorVisible());

    // The last image removed: image mode, the inspector hidden, the empty frame, no undo history.
    document->setEditingMode(VOEditingModeGhosts);
    // Makes an undoable edit, so the canUndo check below shows that removing the last image clears
    // the history.
    document->renderer()->setHasGlow(!document->renderer()->hasGlow());
    settle();
    document->matcher()->removeAllImages(nullptr);
    EXPECT_EQ(document->editingMode(), VOEditingModeImage);
    EXPECT_FALSE(made.window->inspectorVisible);
    EXPECT_EQ(made.window->currentFrame, empty);
    EXPECT_FALSE(made.window->fullScreenPrimary);
    EXPECT_FALSE(document->undoManager()->canUndo());
}

TEST_F(DocumentModelTest, EmptyWindowCannotBeResizedAndClosingTearsDown) {
    auto document = windowedDocument();
    auto& made = parts(*document);
    const vorla::Size current = made.window->currentFrame.size;
    // With no images, any requested size is replaced by the current one, so the window keeps its
    // size.
    EXPECT_EQ(document->windowWillResize(vorla::Size(1000, 900)), current);
    addFlats(*document, {200, 100});
    // With images, the requested size passes through unchanged.
    EXPECT_EQ(document->windowWillResize(vorla::Size(1000, 900)), vorla::Size(1000, 900));
    document->windowWillClose();
    EXPECT_EQ(made.window->log.last(), QStringLiteral("orderOut"));
    // Closing tears the document down and detaches the inspector from it.
    EXPECT_TRUE(document->isTornDown());
    EXPECT_EQ(made.inspector->document(), nullptr);
}

TEST_F(DocumentModelTest, ChangeValidSetsTheSelectedPointsValidityAndMarksTheOutput) {
    auto document = headlessDocument();
    addFlats(*document, {220, 120, 60});
    VOMatcher* matcher = document->matcher().get();
    VORenderer* renderer = document->renderer().get();
    matcher->addReferencePoint(0.4, 0.4); // selected, valid everywhere
    const auto point = matcher->selectedPoint();
    ASSERT_TRUE(point);
    // Cleared first so the check below shows that changeValid set the flag.
    renderer->setOutputNeedsUpdate(false);
    // Marks stack 2 of the selected point invalid and leaves stack 1 as it was; the value 1 in the
    // next call makes stack 2 valid again.
    document->changeValid(2, 0);
    EXPECT_FALSE(point->isStackValid(2));
    EXPECT_TRUE(point->isStackValid(1));
    EXPECT_TRUE(renderer->outputNeedsUpdate());
    document->changeValid(2, 1);
    EXPECT_TRUE(point->isStackValid(2));
    // Without a selected point nothing changes validity, but the output is still marked.
    matcher->setSelectedPointIndexes({});
    renderer->setOutputNeedsUpdate(false);
    // With no point selected, stack 1 stays valid, yet the output is still marked for an update.
    document->changeValid(1, 0);
    EXPECT_TRUE(point->isStackValid(1));
    EXPECT_TRUE(renderer->outputNeedsUpdate());
}

TEST(DefaultWindowFrame, FitsTheScreenTheAspectAndTheMinimumSize) {
    const vorla::Rect screen(0, 0, 1440, 900);
    // No reference image: 810 x 502.57, widened to 832, then raised to a height of 798.
    const vorla::Rect none = VODefaultWindowFrame(screen, std::nullopt, false);
    // The height of 502.57 is (810 - 428) / 1.333 + 216; scaling to 798 keeps the aspect, giving
    // 810 × 798 / 502.57 = 1286.14.
    EXPECT_NEAR(none.size.width, 1286.14, 0.01);
    EXPECT_NEAR(none.size.height, 798, 1e-9);
    EXPECT_DOUBLE_EQ(none.origin.x, 0);
    // Placed at the top of the screen: 900 - 798 = 102.
    EXPECT_DOUBLE_EQ(none.origin.y, 900 - none.size.height);
    // Portrait on a large screen: height s, width (s - 216) r + 428.
    const vorla::Rect big(0, 0, 2560, 1600);
    const vorla::Rect portrait = VODefaultWindowFrame(big, 0.75, false);
    EXPECT_DOUBLE_EQ(portrait.size.height, 1440);
    // Height 1440 is 0.9 of 1600; width (1440 - 216) × 0.75 + 428 = 1346.
    EXPECT_DOUBLE_EQ(portrait.size.width, (1440 - 216) * 0.75 + 428);
    // Commanded: centred, 0.66 of the free height above the bottom.
    const vorla::Rect centred = VODefaultWindowFrame(big, 0.75, true);
    EXPECT_DOUBLE_EQ(centred.origin.x, 0.5 * (2560 - centred.size.width));
    // For this frame x = (2560 - 1346) / 2 = 607 and y = 0.66 × (1600 - 1440) = 105.6.
    EXPECT_DOUBLE_EQ(centred.origin.y, 0.66 * (1600 - centred.size.height));
}

TEST(DefaultWindowFrame, ASmallScreenHoldsTheWholeFrameAndTheCascadeOffsetMovesIt) {
    struct Case {
        const char* name;
        vorla::Rect visible;
        vorla::Point offset;
        double x, y, width, height;
    };
    // Without a reference image the frame is 0.9 s wide and raised to the minimum height of 798.
    const auto raised = [](double s) { return s * 798 / ((s - 428) / 1.333 + 216); };
    // The width for a 1000-high screen, where s = 0.9 × 1000 = 900: 718200 / 570.09 ≈ 1259.8.
    const double w1600 = raised(900);
    // Each case gives the expected origin and size; on 1280 × 800 the 798-high frame sits at y =
    // 800 - 798 = 2.
    const Case cases[] = {
        {"1280 x 800: the width of 1320.7 is cut to the screen's", vorla::Rect(0, 0, 1280, 800), {}, 0, 2, 1280, 798},
        {"1366 x 768: the height of 798 is cut to the screen's", vorla::Rect(0, 0, 1366, 768), {}, 0, 0,
         raised(0.9 * 768), 768},
        {"800 x 600: both", vorla::Rect(0, 0, 800, 600), {}, 0, 0, 800, 600},
        {"a free area below a top panel", vorla::Rect(0, 0, 1366, 740), {}, 0, 0, raised(0.9 * 740), 740},
        {"1600 x 1000, cascaded by 22", vorla::Rect(0, 0, 1600, 1000), {22, 22}, 22, 1000 - 798 - 22, w1600, 798},
        {"an offset beyond the free room wraps back", vorla::Rect(0, 0, 1600, 1000), {44, 220}, 44,
         1000 - 798 - (220 % 203), w1600, 798},
        {"no room at all: the offset is dropped", vorla::Rect(0, 0, 800, 600), {22, 22}, 0, 0, 800, 600},
        {"a visible frame away from the origin", vorla::Rect(100, 40, 1600, 1000), {22, 22}, 122,
         40 + 1000 - 798 - 22, w1600, 798},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fourth argument is the cascade offset; with 798 of 1000 in height, 202 of room
        // remains, and in the wrap case 220 % 203 = 14 leaves y = 202 - 14 = 188.
        const vorla::Rect frame = VODefaultWindowFrame(c.visible, std::nullopt, false, c.offset);
        EXPECT_NEAR(frame.size.width, c.width, 0.01);
        EXPECT_NEAR(frame.size.height, c.height, 0.01);
        EXPECT_NEAR(frame.origin.x, c.x, 0.01);
        EXPECT_NEAR(frame.origin.y, c.y, 0.01);
        // Whole on the visible frame.
        EXPECT_GE(frame.origin.x, c.visible.origin.x);
        EXPECT_GE(frame.origin.y, c.visible.origin.y);
        // The 1e-9 allows for rounding when the frame exactly fills the visible area.
        EXPECT_LE(frame.origin.x + frame.size.width, c.visible.origin.x + c.visible.size.width + 1e-9);
        EXPECT_LE(frame.origin.y + frame.size.height, c.visible.origin.y + c.visible.size.height + 1e-9);
    }
    // Commanded mode keeps centring, on the cut frame too, and takes no cascade offset.
    const vorla::Rect centred = VODefaultWindowFrame(vorla::Rect(0, 0, 1280, 800), std::nullopt, true, {22, 22});
    EXPECT_DOUBLE_EQ(centred.size.width, 1280);
    EXPECT_DOUBLE_EQ(centred.origin.x, 0);
    // The frame is 798 high on an 800 screen, so y = 0.66 × 2 = 1.32 and the offset of 22 is
    // ignored.
    EXPECT_NEAR(centred.origin.y, 0.66 * 2, 1e-9);
}

// Every observable key announces each change of its answer once.
TEST_F(DocumentModelTest, EveryPropertyAnnouncesEachChangeOnce) {
    auto document = windowedDocument();
    struct Case {
        const char* property;
        std::function<void(VODocument&)> change;
    };
    // Each change must alter the property's read value and fire its notify signal exactly once,
    // starting from the state each document is given below: three images with image 0 selected.
    const std::vector<Case> cases{
        {"editingMode", [](VODocument& d) { d.setEditingMode(VOEditingModeGhosts); }},
        {"editingAlignment", [](VODocument& d) { d.setEditingAlignment(true); }},
        {"editingCropFrame", [](VODocument& d) { d.setEditingCropFrame(true); }},
        {"editingGhosts", [](VODocument& d) { d.setEditingGhosts(true); }},
        {"isImageMode", [](VODocument& d) { d.setEditingMode(VOEditingModeCropFrame); }},
        {"isMatchMode", [](VODocument& d) { d.setIsMatchMode(true); }},
        {"isBlendMode", [](VODocument& d) { d.setIsBlendMode(true); }},
        {"currentTool", [](VODocument& d) { d.setCurrentTool(1); }},
        {"ghostEditingMode", [](VODocument& d) { d.setGhostEditingMode(1); }},
        {"developMode", [](VODocument& d) { d.setDevelopMode(1); }},
        {"displayedView", [](VODocument& d) { d.setDisplayedView(1); }},
        {"displayedViewName", [](VODocument& d) { d.setDisplayedView(0); }},
        {"displayedViewNames", [](VODocument& d) { d.matcher()->removeObjectFromImagesAtIndex(2); }},
        {"selectedImageIndexes", [](VODocument& d) { d.setSelectedImageIndexes({2}); }},
        {"selectedImage", [](VODocument& d) { d.setSelectedImageIndexes({1}); }},
        {"selectedImageLabel", [](VODocument& d) { d.setSelectedImageIndexes({2}); }},
        {"selectedImageProxy", [](VODocument& d) { d.clearImageSelection(); }},
        {"imageProxies", [](VODocument& d) { d.matcher()->removeObjectFromImagesAtIndex(0); }},
        {"hasImages", [](VODocument& d) { d.matcher()->removeAllImages(nullptr); }},
        {"hasMultipleImages",
         [](VODocument& d) {
             d.matcher()->removeObjectFromImagesAtIndex(0);
             d.matcher()->removeObjectFromImagesAtIndex(0);
         }},
        {"canRender", [](VODocument& d) { d.matcher()->removeAllImages(nullptr); }},
        {"hiresRenderSize", [](VODocument& d) { d.matcher()->removeAllImages(nullptr); }},
        {"isImporting", [](VODocument& d) { d.setIsImporting(true); }},
        {"shouldCancelImageImport", [](VODocument& d) { d.setShouldCancelImageImport(true); }},
        {"processing", [](VODocument& d) { d.startGenericProgressWithTitle(QStringLiteral("x")); }},
        {"inspectorVisible", [](VODocument& d) { d.showInspector(); }},
        {"exportService", [](VODocument& d) { d.setExportService(VOExportServiceFacebook); }},
        {"exportsToWeb", [](VODocument& d) { d.setExportService(VOExportServiceTwitter); }},
        {"exportUserCanChooseFormat",
         [](VODocument& d) { d.setExportService(VOExportServiceHostApplication); }},
        {"matcher", [](VODocument& d) { d.setMatcher(std::make_shared<VOMatcher>()); }},
        {"renderer", [](VODocument& d) { d.setRenderer(std::make_shared<VORenderer>()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // A fresh document for each case, so one case's change cannot become another's starting
        // value.
        auto doc = windowedDocument();
        addFlats(*doc, {240, 180, 120});
        doc->setSelectedImageIndexes({0});
        const QMetaObject* meta = doc->metaObject();
        const int index = meta->indexOfProperty(c.property);
        // Looked up by name through the meta-object; a renamed property fails here rather than
        // passing silently.
        ASSERT_GE(index, 0);
        const QMetaProperty property = meta->property(index);
        ASSERT_TRUE(property.hasNotifySignal());
        const QVariant before = property.read(doc.get());
        QSignalSpy spy(doc.get(), property.notifySignal());
        c.change(*doc);
        EXPECT_NE(property.read(doc.get()), before);
        // Exactly one: a signal that fires twice, or not at all, fails.
        EXPECT_EQ(spy.count(), 1);
    }

    // Key paths through the matcher re-attach to a new matcher.
    int changes = 0;
    // Observes a path through the matcher property, so the observation must follow whichever
    // matcher is set.
    auto observation =
        vorla::KeyValueObserving::observe(document.get(), QStringLiteral("matcher.imageCount"), {},
                                          [&](QObject*, const QString&, const QVariantMap&) { ++changes; });
    auto replacement = std::make_shared<VOMatcher>();
    document->setMatcher(replacement);
    // Replacing the matcher reports once even though neither matcher has images.
    EXPECT_EQ(changes, 1);
    replacement->addImages(flats({200, 100}));
    // At least one more report, proving the observation moved to the new matcher; more than one is
    // allowed.
    EXPECT_GE(changes, 2);
}

TEST_F(DocumentModelTest, InteractiveAlignmentFollowsTheSharedDefaultsController) {
    auto document = windowedDocument();
    vorla::UserDefaultsController& controller = vorla::UserDefaultsController::shared();
    const QString key = QStringLiteral("usesInteractiveAlignment");
    // Sets a known value before the spy starts, so only the changes below are counted.
    controller.setValue(key, false);
    QSignalSpy spy(document.get(), &VODocument::usesInteractiveAlignmentChanged);
    controller.setValue(key, true);
    EXPECT_TRUE(document->usesInteractiveAlignment());
    // Setting the same value again must not fire the signal.
    controller.setValue(key, true);
    EXPECT_EQ(spy.count(), 1);
    // A null value removes the stored setting, and the registered default reads false, which
    // counts as the second change.
    controller.setValue(key, QVariant()); // back to the registered value
    EXPECT_FALSE(document->usesInteractiveAlignment());
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(DocumentModelTest, ImageProxiesFollowTheImagesAndAnnounceEditsOnce) {
    auto document = windowedDocument();
    addFlats(*document, {240, 180, 120});
    ASSERT_EQ(document->imageProxies().size(), 3u);
    // The proxy for index 1; the checks below show that it wraps the matcher's image at that
    // index.
    VOImageProxy* proxy = document->imageProxies()[1];
    EXPECT_EQ(proxy->image(), document->matcher()->imageAt(1));
    EXPECT_EQ(proxy->channelName(), QStringLiteral("B•"));
    EXPECT_TRUE(proxy->fileName().endsWith(QStringLiteral(".png")));
    EXPECT_FALSE(proxy->stamp().isNull());

    document->setSelectedImageIndexes({1});
    EXPECT_EQ(document->selectedImageProxy(), proxy);

    // Each value's signal fires once per change of its answer, whoever made the change: the
    // proxy's setters, or the image itself (through the document's centre).
    const std::vector<const char*> names{"overridesExposure", "overriddenExposure", "exposure"};
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    std::vector<int> changes(names.size(), 0);
    std::vector<QVariant> last;
    for (const char* name : names) {
        const QMetaProperty property =
            proxy->metaObject()->property(proxy->metaObject()->indexOfProperty(name));
        spies.push_back(std::make_unique<QSignalSpy>(proxy, property.notifySignal()));
        last.push_back(property.read(proxy));
    }
    // Counts only real changes of each read value, so a signal fired without a change, or a change
    // without a signal, makes the spy count differ.
    const auto step = [&](const std::function<void()>& change) {
        change();
        for (size_t i = 0; i < names.size(); ++i) {
            const QVariant now = proxy->property(names[i]);
            if (now != last[i]) ++changes[i];
            last[i] = now;
        }
    };
    step([&] { proxy->setOverridesExposure(!proxy->overridesExposure()); });
    step([&] { proxy->setOverriddenExposure(proxy->overriddenExposure() + 1.5); });
    // Changes the image directly, not through the proxy; the proxy must still announce it.
    step([&] { document->matcher()->imageAt(1)->setOverriddenExposure(proxy->overriddenExposure() + 1); });
    step([&] { proxy->setOverriddenExposure(proxy->overriddenExposure()); }); // no change
    for (size_t i = 0; i < names.size(); ++i) {
        // Requires each value to change at least once, so the spy comparison is not trivially zero
        // equals zero.
        EXPECT_GE(changes[i], 1) << names[i];
        EXPECT_EQ(spies[i]->count(), changes[i]) << names[i];
    }
    // The edit is undoable as the pipeline registers it.
    settle();
    // The registration waits for settle, which is why settle runs before this check.
    EXPECT_TRUE(document->undoManager()->canUndo());

    // A removed image's proxy goes, the others stay.
    QSignalSpy proxies(document.get(), &VODocument::imageProxiesChanged);
    VOImageProxy* first = document->imageProxies()[0];
    // Removing the last image fires imageProxiesChanged once and keeps the first proxy as the same
    // object, not a rebuilt one.
    document->matcher()->removeObjectFromImagesAtIndex(2);
    EXPECT_EQ(proxies.count(), 1);
    ASSERT_EQ(document->imageProxies().size(), 2u);
    EXPECT_EQ(document->imageProxies()[0], first);
}

} // namespace

namespace {

// Key paths through the object-valued selections of the matcher and the renderer follow a new
// selection: a change of the newly selected object is reported, one of the old one is not.
TEST_F(DocumentModelTest, KeyPathsThroughSelectionsReattach) {
    // Two probes, with the first selected, give the observation an old target and a new one.
    auto document = headlessDocument();
    addFlats(*document, {220, 120, 60});
    VORenderer* renderer = document->renderer().get();
    renderer->addProbe();
    renderer->addProbe();
    ASSERT_EQ(renderer->probes().size(), 2u);
    renderer->setSelectedProbeIndexes({0});
    int probeChanges = 0;
    auto probePath = vorla::KeyValueObserving::observe(
        document.get(), QStringLiteral("renderer.selectedProbe.distanceTolerance"), {},
        [&](QObject*, const QString&, const QVariantMap&) { ++probeChanges; });
    // Switching the selection is itself reported once, since the end of the path now gives a
    // different value.
    renderer->setSelectedProbeIndexes({1});
    EXPECT_EQ(probeChanges, 1);
    VODevelopProbe* first = renderer->probes()[0].get();
    VODevelopProbe* second = renderer->probes()[1].get();
    // A change on the probe that is no longer selected must not be reported.
    first->setDistanceTolerance(first->distanceTolerance() + 0.1f);
    EXPECT_EQ(probeChanges, 1);
    // The newly selected probe's change is reported: the observation has moved to it.
    second->setDistanceTolerance(second->distanceTolerance() + 0.1f);
    EXPECT_EQ(probeChanges, 2);

    VOMatcher* matcher = document->matcher().get();
    matcher->addReferencePoint(0.3, 0.3);
    // Adding a point selects it, so the selection starts on index 1.
    matcher->addReferencePoint(0.6, 0.6); // selected
    QSignalSpy selectedPoint(matcher, &VOMatcher::selectedPointChanged);
    int pointChanges = 0;
    auto pointPath = vorla::KeyValueObserving::observe(
        document.get(), QStringLiteral("matcher.selectedPoint"), {},
        [&](QObject*, const QString&, const QVariantMap&) { ++pointChanges; });
    matcher->setSelectedPointIndexes({0});
    // Selecting the same index again must report nothing.
    matcher->setSelectedPointIndexes({0});
    // Removing every point clears the selected point, which is the second change both counters
    // see.
    matcher->removeAllPoints(nullptr);
    EXPECT_EQ(selectedPoint.count(), 2);
    EXPECT_EQ(pointChanges, 2);
}

} // namespace
