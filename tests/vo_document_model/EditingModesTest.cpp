// Editing modes and their side effects, the develop preparation on the fake clock, the displayed
// view, the selection and the thumbnail strip.
#include "DocumentModelFixture.h"

#include "VOSmartPoint.h"

#include <QSignalSpy>

namespace {

using vo_test::DocumentModelTest;

// Setting the mode the document already has must be a no-op everywhere.
TEST_F(DocumentModelTest, TheSameModeAgainChangesNothing) {
    auto document = windowedDocument();
    addFlats(*document, {200, 100});
    // Ghost mode is entered first, and the logs are cleared after, so that only the repeated call
    // is measured.
    document->setEditingMode(VOEditingModeGhosts);
    side->clearEvents();
    parts(*document).editor->log.clear();
    // The editor's calls are counted rather than cleared, so a new call shows as a larger size.
    const size_t editorCalls = parts(*document).editor->calls.size();
    QSignalSpy mode(document.get(), &VODocument::editingModeChanged);
    QSignalSpy title(document.get(), &vorla::Document::windowTitleNeedsUpdate);
    document->setEditingMode(VOEditingModeGhosts);
    EXPECT_EQ(mode.count(), 0);
    EXPECT_EQ(title.count(), 0);
    EXPECT_TRUE(side->events().isEmpty()) << side->events().join(' ').toStdString();
    EXPECT_EQ(parts(*document).editor->calls.size(), editorCalls);
    EXPECT_TRUE(parts(*document).editor->log.isEmpty());
}

TEST_F(DocumentModelTest, EverySwitchUpdatesHudThumbnailBorderAndTitle) {
    auto document = windowedDocument();
    addFlats(*document, {200, 100});
    auto& made = parts(*document);
    // A reference point keeps the HUD open in alignment mode; removing it at the end closes the
    // HUD.
    document->matcher()->addReferencePoint(0.5, 0.5);
    QSignalSpy title(document.get(), &vorla::Document::windowTitleNeedsUpdate);
    // One switch: the mode to enter, whether the HUD window is visible after it and whether the
    // selected thumbnail has a border.
    struct Step {
        VOEditingMode mode;
        bool hudVisible;
        bool thumbBorder;
    };
    // Each step changes the mode from the one before it, so each one is a real switch.
    for (const Step& step :
         {Step{VOEditingModeAlignment, true, false}, Step{VOEditingModeCropFrame, false, false},
          Step{VOEditingModeImage, false, true}, Step{VOEditingModeAlignment, true, false},
          Step{VOEditingModeGhosts, false, false}}) {
        document->setEditingMode(step.mode);
        EXPECT_EQ(made.hud->windowVisible, step.hudVisible) << step.mode;
        EXPECT_EQ(made.thumbnails->selectedThumbVisible, step.thumbBorder) << step.mode;
    }
    // Five switches, one title update each.
    EXPECT_EQ(title.count(), 5);
    // In mode 1, the last point gone closes the HUD.
    document->setEditingMode(VOEditingModeAlignment);
    ASSERT_TRUE(made.hud->windowVisible);
    // Removing every point is enough to close the HUD while the mode stays the same.
    document->matcher()->removeAllPoints(nullptr);
    EXPECT_FALSE(made.hud->windowVisible);
}

TEST_F(DocumentModelTest, GhostModeShowsTheHintsOnlyWithGhostZones) {
    auto document = windowedDocument();
    addFlats(*document, {200, 100});
    auto& editor = *parts(*document).editor;
    // Without ghost zones, entering ghost mode hides the hints.
    document->setEditingMode(VOEditingModeGhosts);
    ASSERT_FALSE(editor.calls.empty());
    EXPECT_TRUE(editor.calls.back().hide);

    // The explicit switch to image mode after this makes the next ghost switch a real change,
    // whatever this call did to the mode.
    document->renderer()->setUsesGhostZones(true); // may switch modes itself
    document->setEditingMode(VOEditingModeImage);
    EXPECT_TRUE(editor.calls.back().hide);
    document->setEditingMode(VOEditingModeGhosts);
    // With zones, ghost mode shows two hint messages for five seconds.
    ASSERT_FALSE(editor.calls.back().hide);
    EXPECT_EQ(editor.calls.back().messages,
              QStringList({"Draw a zone around each moving object.",
                           "Then choose, for each zone, the images that must not contribute to it."}));
    EXPECT_DOUBLE_EQ(editor.calls.back().duration, 5.0);
}

TEST_F(DocumentModelTest, DevelopModeWithoutPreparationShowsNoProgress) {
    auto document = windowedDocument();
    addFlats(*document, {220, 120, 60});
    // The base image is prepared in advance, so entering develop mode has nothing to prepare.
    document->renderer()->prepareBaseImage();
    ASSERT_FALSE(document->renderer()->prepareBaseImageNeeded());
    auto& made = parts(*document);
    document->setEditingMode(VOEditingModeDevelop);
    EXPECT_FALSE(document->processing());
    // No progress HUD, no change to the image view, and nothing scheduled on the fake clock.
    EXPECT_TRUE(made.progressHUD->log.isEmpty());
    EXPECT_TRUE(made.imageView->log.isEmpty()) << made.imageView->log.join(' ').toStdString();
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(DocumentModelTest, DevelopPreparationShowsProgressAtOnceStartsLaterAndAlwaysCompletes) {
    // Run twice: once staying in develop mode and once leaving it just as the preparation falls
    // due.
    for (const bool leaveBeforeCompletion : {false, true}) {
        SCOPED_TRACE(leaveBeforeCompletion ? "left develop mode meanwhile" : "stayed in develop mode");
        auto document = windowedDocument();
        addFlats(*document, {220, 120, 60});
        auto& made = parts(*document);
        VORenderer* renderer = document->renderer().get();
        ASSERT_TRUE(renderer->prepareBaseImageNeeded());

        document->setEditingMode(VOEditingModeDevelop);
        EXPECT_TRUE(document->processing());
        // Progress shows at once and cannot be cancelled, and the image view switches to mode 2
        // while waiting.
        EXPECT_EQ(made.progressHUD->log, QStringList({"present:Preparing the develop image"}));
        EXPECT_FALSE(made.progressHUD->showsCancelButton);
        EXPECT_EQ(made.imageView->mode, 2);

        // 199 ms is one short of the 0.2 s delay; the 50 ms of real time gives a start that came
        // too early a chance to show.
        clock.advance(std::chrono::milliseconds(199));
        vorla::test::spinFor(50);
        EXPECT_TRUE(renderer->prepareBaseImageNeeded()); // not started yet
        EXPECT_TRUE(document->processing());

        // The last millisecond makes the preparation due; leaving the mode now must not cancel it.
        clock.advance(std::chrono::milliseconds(1));
        if (leaveBeforeCompletion) document->setEditingMode(VOEditingModeImage);
        // The preparation runs in real time, so this waits for it, with a 60 s guard.
        ASSERT_TRUE(vorla::test::spinUntil([&] { return !document->processing(); }, 60000));
        EXPECT_FALSE(renderer->prepareBaseImageNeeded());
        // On completion the view returns to mode 0, the HUD is hidden and the editor's last call
        // updates the focus frame, in both runs.
        EXPECT_EQ(made.imageView->mode, 0);
        EXPECT_FALSE(made.progressHUD->visible);
        EXPECT_EQ(made.editor->log.last(), QStringLiteral("updateFocusFrame"));
    }
}

TEST_F(DocumentModelTest, ModeFlagsAndTheirSetters) {
    auto document = headlessDocument();
    struct Case {
        const char* name;
        VOEditingMode from;
        std::function<void(VODocument&)> set;
        VOEditingMode expected;
    };
    // An editing setter set to NO changes the mode only when the document is in that mode, and
    // then goes to image mode; the is...Mode setters set to NO change nothing, even in their own
    // mode.
    const std::vector<Case> cases{
        {"crop NO outside crop mode", VOEditingModeAlignment,
         [](VODocument& d) { d.setEditingCropFrame(false); }, VOEditingModeAlignment},
        {"crop NO in crop mode", VOEditingModeCropFrame, [](VODocument& d) { d.setEditingCropFrame(false); },
         VOEditingModeImage},
        {"crop YES", VOEditingModeImage, [](VODocument& d) { d.setEditingCropFrame(true); },
         VOEditingModeCropFrame},
        {"ghosts NO in ghost mode", VOEditingModeGhosts, [](VODocument& d) { d.setEditingGhosts(false); },
         VOEditingModeImage},
        {"alignment NO outside it", VOEditingModeDevelop, [](VODocument& d) { d.setEditingAlignment(false); },
         VOEditingModeDevelop},
        {"alignment YES", VOEditingModeImage, [](VODocument& d) { d.setEditingAlignment(true); },
         VOEditingModeAlignment},
        {"isMatchMode NO", VOEditingModeAlignment, [](VODocument& d) { d.setIsMatchMode(false); },
         VOEditingModeAlignment},
        {"isImageMode NO", VOEditingModeCropFrame, [](VODocument& d) { d.setIsImageMode(false); },
         VOEditingModeCropFrame},
        {"isBlendMode NO", VOEditingModeGhosts, [](VODocument& d) { d.setIsBlendMode(false); },
         VOEditingModeGhosts},
        {"isImageMode YES", VOEditingModeGhosts, [](VODocument& d) { d.setIsImageMode(true); },
         VOEditingModeImage},
        {"isMatchMode YES", VOEditingModeImage, [](VODocument& d) { d.setIsMatchMode(true); },
         VOEditingModeAlignment},
    };
    // Each case first sets its own starting mode, so one headless document serves them all.
    for (const Case& c : cases) {
        document->setEditingMode(c.from);
        c.set(*document);
        EXPECT_EQ(document->editingMode(), c.expected) << c.name;
    }
    QVariant proposed(false);
    // The validators accept the value and turn a proposed false into true.
    EXPECT_TRUE(VODocument::validateIsImageMode(&proposed));
    EXPECT_EQ(proposed, QVariant(true));
    proposed = false;
    EXPECT_TRUE(VODocument::validateIsBlendMode(&proposed));
    EXPECT_EQ(proposed, QVariant(true));
    document->setShowsLoupe(true);
    // From a shown loupe, one toggle hides it.
    document->toggleLoupe();
    EXPECT_FALSE(document->showsLoupe());
}

TEST_F(DocumentModelTest, DisplayedViewNamesAndClamping) {
    auto document = headlessDocument();
    // With no images the only view is the merged preview.
    EXPECT_EQ(document->displayedViewNames(), QStringList({"Preview"}));
    addFlats(*document, {240, 180, 120, 60});
    // One letter per image, with the preview last; the second name carries a mark.
    EXPECT_EQ(document->displayedViewNames(), QStringList({"A", "B•", "C", "D", "Preview"}));
    // When the images arrive the view moves to the preview, at index 4 (the image count), and the
    // first image is selected.
    EXPECT_EQ(document->displayedView(), 4); // the merged preview after the images arrived
    EXPECT_EQ(document->selectedImageIndexes(), std::set<qint64>({0}));
    // An index past the preview leaves the view on the preview.
    document->setDisplayedView(9);
    EXPECT_EQ(document->displayedView(), 4);
    EXPECT_EQ(document->displayedViewName(), QStringLiteral("Preview"));
    document->setDisplayedView(1);
    EXPECT_EQ(document->displayedViewName(), QStringLiteral("B•"));

    document->setSelectedImageIndexes({1});
    // The label is the one-based index over the count: index 1 of 4 reads "2 / 4".
    EXPECT_EQ(document->selectedImageLabel(), QStringLiteral("2 / 4"));
    EXPECT_EQ(document->selectedImage(), document->matcher()->imageAt(1));
    // An index past the last image is kept in the selection but resolves to no image.
    document->setSelectedImageIndexes({7});
    EXPECT_EQ(document->selectedImage(), nullptr);
    document->clearImageSelection();
    EXPECT_TRUE(document->selectedImageLabel().isEmpty());
    EXPECT_EQ(document->selectedImage(), nullptr);
    document->nextDisplayedView(); // nothing without a selection
    EXPECT_TRUE(document->selectedImageIndexes().empty());

    // Cyclic navigation, by action and by the segmented control's tags.
    document->setSelectedImageIndexes({3});
    // Next from the last of four wraps to index 0, and previous wraps back to 3.
    document->nextDisplayedView();
    EXPECT_EQ(document->selectedImageIndexes(), std::set<qint64>({0}));
    document->previousDisplayedView();
    EXPECT_EQ(document->selectedImageIndexes(), std::set<qint64>({3}));
    // Tag 0 steps back (3 to 2), tag 1 leaves the selection, and tag 2 steps forward (2 to 3).
    document->navigateDisplayedView(0);
    EXPECT_EQ(document->selectedImageIndexes(), std::set<qint64>({2}));
    document->navigateDisplayedView(1);
    EXPECT_EQ(document->selectedImageIndexes(), std::set<qint64>({2}));
    document->navigateDisplayedView(2);
    EXPECT_EQ(document->selectedImageIndexes(), std::set<qint64>({3}));

    // The last image removed: back to view 0, no selection border change.
    document->matcher()->removeAllImages(nullptr);
    EXPECT_EQ(document->displayedView(), 0);
    EXPECT_EQ(document->displayedViewNames(), QStringList({"Preview"}));
}

TEST_F(DocumentModelTest, FiveImagesLabelTheSecondAsTwoOfFive) {
    auto document = headlessDocument();
    addFlats(*document, {250, 200, 150, 100, 50});
    document->setSelectedImageIndexes({1});
    // Index 1 of 5 is labelled "2 / 5".
    EXPECT_EQ(document->selectedImageLabel(), QStringLiteral("2 / 5"));
}

TEST_F(DocumentModelTest, ThumbnailPressBySelectionAndMode) {
    struct Case {
        VOEditingMode mode;
        qint64 index;
        bool temporaryImage;
        std::set<qint64> selection;
        VOEditingMode modeAfter;
    };
    // Image, crop and ghost modes select the thumb (crop mode then drops back to image mode);
    // alignment and develop modes keep selection 0; all modes but image mode show the pressed
    // image temporarily; an index out of range does nothing.
    const std::vector<Case> cases{
        {VOEditingModeImage, 2, false, {2}, VOEditingModeImage},
        {VOEditingModeAlignment, 2, true, {0}, VOEditingModeAlignment},
        {VOEditingModeDevelop, 2, true, {0}, VOEditingModeDevelop},
        {VOEditingModeCropFrame, 2, true, {2}, VOEditingModeImage},
        {VOEditingModeGhosts, 2, true, {2}, VOEditingModeGhosts},
        {VOEditingModeImage, 3, false, {0}, VOEditingModeImage},    // beyond the count
        {VOEditingModeGhosts, -1, false, {0}, VOEditingModeGhosts}, // before the first
    };
    auto document = windowedDocument();
    addFlats(*document, {220, 120, 60});
    document->renderer()->prepareBaseImage(); // develop mode then needs no preparation
    auto& made = parts(*document);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", thumb " << c.index);
        // Each case starts from image mode with image 0 selected and then enters its own mode, so
        // cases do not carry over.
        document->setEditingMode(VOEditingModeImage);
        document->setSelectedImageIndexes({0});
        document->setEditingMode(c.mode);
        // Cleared before the press, so a temporary image left from an earlier case cannot pass the
        // check.
        made.imageView->temporaryImage.reset();
        document->thumbViewDidSelectThumbAtIndex(c.index);
        EXPECT_EQ(made.imageView->temporaryImage != nullptr, c.temporaryImage);
        if (c.temporaryImage) {
            EXPECT_EQ(made.imageView->temporaryImage, document->matcher()->imageAt(c.index));
        }
        EXPECT_EQ(document->selectedImageIndexes(), c.selection);
        EXPECT_EQ(document->editingMode(), c.modeAfter);
        // The thumb border is compared only for a single selection.
        if (c.selection.size() == 1) {
            EXPECT_EQ(made.thumbnails->selectedThumb, *c.selection.begin());
        }
        // Releasing the thumb always drops the temporary image.
        document->thumbViewDidDeselectThumb();
        EXPECT_EQ(made.imageView->temporaryImage, nullptr);
    }
    document->clearImageSelection();
    // With no selection the strip shows no selected thumb (-1) and still holds all three
    // thumbnails.
    EXPECT_EQ(made.thumbnails->selectedThumb, -1);
    EXPECT_EQ(made.thumbnails->thumbnailCount, 3);
}

TEST_F(DocumentModelTest, HeadlessModeSwitchAddressesNoWindow) {
    auto document = headlessDocument();
    addFlats(*document, {220, 120, 60});
    QSignalSpy mode(document.get(), &VODocument::editingModeChanged);
    for (VOEditingMode m :
         {VOEditingModeAlignment, VOEditingModeGhosts, VOEditingModeCropFrame, VOEditingModeImage}) {
        // Each of the four modes differs from the one before, so the spy below counts four
        // changes.
        document->setEditingMode(m);
        document->thumbViewDidSelectThumbAtIndex(1);
        document->thumbViewDidDeselectThumb();
    }
    EXPECT_EQ(mode.count(), 4);
    // The last round ran in image mode, where a press selects, so image 1 remains selected.
    EXPECT_EQ(document->selectedImageIndexes(), std::set<qint64>({1}));
    // Neither the switches nor the thumb presses reached a window side.
    EXPECT_TRUE(side->events().isEmpty());
}

} // namespace
