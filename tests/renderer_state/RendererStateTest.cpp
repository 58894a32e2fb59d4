// The renderer's parameters: defaults, setters with undo, dirty flags, crop clamping, the coupled
// scope and probe selections, editing-mode switches, editor messages and the output settings.
#include "RendererFixture.h"

#include "VODevelopProbe.h"
#include "VOEditorServices.h"
#include "VOGhostZone.h"
#include "VONotifications.h"
#include "VOScopedDevelopFilterInput.h"

#include "platform/core/Exception.h"
#include "platform/image/CIFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>

using renderer_test::clearFlags;
using renderer_test::Flags;
using renderer_test::flagsOf;
using renderer_test::RendererFixture;

namespace {

// Each row pairs a getter with its expected value and a name for the failure message; the dirty
// flags start with output, hires output and LDR histogram set and the other three clear.
TEST(RendererDefaults, ANewRendererHasTheDocumentedDefaults) {
    VORenderer r;
    struct Case {
        const char* name;
        QVariant actual;
        QVariant expected;
    } cases[] = {
        {"exposure", r.exposure(), 0.0},
        {"shadows", r.shadows(), 0.5},
        {"highlights", r.highlights(), 0.0},
        {"hasToneMapping", r.hasToneMapping(), true},
        {"hasGlow", r.hasGlow(), false},
        {"hasVignetting", r.hasVignetting(), false},
        {"hasFrame", r.hasFrame(), false},
        {"hasImageAlignment", r.hasImageAlignment(), true},
        {"usesGhostAutofix", r.usesGhostAutofix(), false},
        {"usesGhostZones", r.usesGhostZones(), false},
        {"ghostMaskSoftness", r.ghostMaskSoftness(), 0.5f},
        {"previewExposureAmplitude", r.previewExposureAmplitude(), 0.0f},
        {"indexOfSelectedScopedFilterInput", r.indexOfSelectedScopedFilterInput(), quint64(0)},
        {"outputType", r.outputType(), 0},
        {"outputSizing", r.outputSizing(), 3},
        {"outputName", r.outputName(), QStringLiteral("Vorla")},
        {"outputPath is null", r.outputPath().isNull(), true},
        {"requestedOutputPath is null", r.requestedOutputPath().isNull(), true},
        {"isBatch", r.isBatch(), false},
        {"renderingStatus", r.renderingStatus(), QStringLiteral("")},
        {"isRendering", r.isRendering(), false},
        {"shouldAbortRendering", r.shouldAbortRendering(), false},
        {"forcesHiresFormat", r.forcesHiresFormat(), false},
        {"forcedHiresFormat", r.forcedHiresFormat(), qint32(vorla::kCIFormatRGBAf)},
        {"displayContextDisabled", r.displayContextDisabled(), false},
        {"cropped", r.cropped(), false},
        {"cropFrame is null", r.cropFrame().isNull(), true},
        {"probes", qint64(r.probes().size()), qint64(0)},
        {"ghostZones", qint64(r.ghostZones().size()), qint64(0)},
        {"selectedProbe", bool(r.selectedProbe()), false},
        {"canAddProbe", r.canAddProbe(), true},
        {"outputNeedsUpdate", r.outputNeedsUpdate(), true},
        {"hiresOutputNeedsUpdate", r.hiresOutputNeedsUpdate(), true},
        {"mergedImageNeedsUpdate", r.mergedImageNeedsUpdate(), false},
        {"baseImageNeedsUpdate", r.baseImageNeedsUpdate(), false},
        {"ghostMasksNeedUpdate", r.ghostMasksNeedUpdate(), false},
        {"ldrHistogramNeedsUpdate", r.ldrHistogramNeedsUpdate(), true},
        {"focusImageIndex", r.focusImageIndex(), qint64(0)},
        {"matcher", bool(r.matcher()), false},
        {"software thread", r.hasSoftwareContextThread(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;

    // Nine scoped inputs under the scope keys, each neutral and attached to the renderer.
    const QStringList keys{"overall", "dark", "bright", "red", "green", "blue", "probe0", "probe1", "probe2"};
    // The order matters elsewhere: probe scopes start at index 6, so probe k uses scope 6 + k.
    EXPECT_EQ(VORenderer::scopeKeys(), keys);
    EXPECT_EQ(r.scopedFilterInputs().keys().size(), 9);
    for (const QString& key : keys) {
        auto input = r.scopedFilterInputForKey(key);
        ASSERT_TRUE(input) << key.toStdString();
        // Each input points back to the renderer that holds it.
        EXPECT_EQ(input->renderer(), &r);
        EXPECT_EQ(input->saturation(), VOScopedDevelopFilterInput::defaultSaturation);
    }
    // Scope 0, overall, is selected at start.
    EXPECT_EQ(r.selectedScopedFilterInput(), r.scopedFilterInputForKey("overall"));
    ASSERT_TRUE(r.loresMerger());
    ASSERT_TRUE(r.hiresMerger());
}

// ---- Setters, undo and coalescing ---------------------------------------------------------------

using RendererUndoTest = RendererFixture;

// Each value equals its default, so nothing is recorded, no flag is set and the document is not
// told of a change.
TEST_F(RendererUndoTest, SettingTheSameValueRegistersNothingAndDirtiesNothing) {
    clearFlags(*renderer);
    const int redraws = document.didChangeCount();
    renderer->setExposure(0.0);
    renderer->setShadows(0.5);
    renderer->setHighlights(0.0);
    renderer->setHasToneMapping(true);
    renderer->setHasGlow(false);
    EXPECT_EQ(document.pendingUndoRecordings(), 0);
    EXPECT_FALSE(document.undo().canUndo());
    EXPECT_EQ(flagsOf(*renderer), Flags{});
    EXPECT_EQ(document.didChangeCount(), redraws);
}

TEST_F(RendererUndoTest, DevelopValuesThatAreNotFiniteAreIgnored) {
    clearFlags(*renderer);
    // NaN and both infinities go to every develop setter; each is dropped with no undo record and
    // no dirty flag, leaving the defaults.
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        renderer->setExposure(bad);
        renderer->setShadows(bad);
        renderer->setHighlights(bad);
        renderer->setPreviewExposureAmplitude(float(bad));
    }
    EXPECT_EQ(renderer->exposure(), 0.0);
    EXPECT_EQ(renderer->shadows(), 0.5);
    EXPECT_EQ(renderer->highlights(), 0.0);
    EXPECT_EQ(renderer->previewExposureAmplitude(), 0.0f);
    EXPECT_EQ(document.pendingUndoRecordings(), 0);
    EXPECT_EQ(flagsOf(*renderer), Flags{});
}

// Three quick changes to one value must make a single undo step back to the value before the
// burst, and redo must reach the last value, 1.75.
TEST_F(RendererUndoTest, ABurstOfCoalescedChangesIsOneUndoStepBackToTheFirstValue) {
    struct Case {
        const char* name;
        std::function<void(VORenderer&, double)> set;
        std::function<double(const VORenderer&)> get;
    } cases[] = {
        {"exposure", [](VORenderer& r, double v) { r.setExposure(v); },
         [](const VORenderer& r) { return r.exposure(); }},
        {"shadows", [](VORenderer& r, double v) { r.setShadows(v); },
         [](const VORenderer& r) { return r.shadows(); }},
        {"highlights", [](VORenderer& r, double v) { r.setHighlights(v); },
         [](const VORenderer& r) { return r.highlights(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double initial = c.get(*renderer);
        c.set(*renderer, 1.25);
        c.set(*renderer, 1.5);
        c.set(*renderer, 1.75);
        // Recordings are coalesced and posted later, so they are flushed before the undo stack is
        // read.
        flushUndoRecordings();
        ASSERT_TRUE(document.undo().canUndo());
        document.undo().undo();
        EXPECT_EQ(c.get(*renderer), initial);
        EXPECT_FALSE(document.undo().canUndo()) << "the burst must be one step";
        ASSERT_TRUE(document.undo().canRedo());
        document.undo().redo();
        EXPECT_EQ(c.get(*renderer), 1.75);
        // The stack is emptied so the next property starts with nothing to undo.
        document.undo().removeAllActions();
    }
}

TEST_F(RendererUndoTest, EachSwitchIsOneUndoStep) {
    struct Case {
        const char* name;
        std::function<void(VORenderer&, bool)> set;
        std::function<bool(const VORenderer&)> get;
    } cases[] = {
        {"hasToneMapping", [](VORenderer& r, bool v) { r.setHasToneMapping(v); },
         [](const VORenderer& r) { return r.hasToneMapping(); }},
        {"hasGlow", [](VORenderer& r, bool v) { r.setHasGlow(v); },
         [](const VORenderer& r) { return r.hasGlow(); }},
        {"hasVignetting", [](VORenderer& r, bool v) { r.setHasVignetting(v); },
         [](const VORenderer& r) { return r.hasVignetting(); }},
        {"hasFrame", [](VORenderer& r, bool v) { r.setHasFrame(v); },
         [](const VORenderer& r) { return r.hasFrame(); }},
        {"usesGhostAutofix", [](VORenderer& r, bool v) { r.setUsesGhostAutofix(v); },
         [](const VORenderer& r) { return r.usesGhostAutofix(); }},
        {"usesGhostZones", [](VORenderer& r, bool v) { r.setUsesGhostZones(v); },
         [](const VORenderer& r) { return r.usesGhostZones(); }},
        {"cropped", [](VORenderer& r, bool v) { r.setCropped(v); },
         [](const VORenderer& r) { return r.cropped(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool initial = c.get(*renderer);
        c.set(*renderer, !initial);
        flushUndoRecordings();
        ASSERT_TRUE(document.undo().canUndo());
        document.undo().undo();
        EXPECT_EQ(c.get(*renderer), initial);
        EXPECT_FALSE(document.undo().canUndo());
        document.undo().redo();
        EXPECT_EQ(c.get(*renderer), !initial);
        // The switch is set back and the stack emptied so the next case starts from the defaults.
        c.set(*renderer, initial);
        flushUndoRecordings();
        document.undo().removeAllActions();
    }
}

TEST_F(RendererUndoTest, SoftnessUndoRestoresTheOldValueAndOutOfRangeValuesAreClamped) {
    // A drag of the softness slider is one step back to the value before it.
    for (float softness : {0.4f, 0.3f, 0.2f})
        renderer->setGhostMaskSoftness(softness);
    // The three slider values coalesce, so one undo returns to the default 0.5.
    flushUndoRecordings();
    document.undo().undo();
    EXPECT_EQ(renderer->ghostMaskSoftness(), 0.5f);
    EXPECT_FALSE(document.undo().canUndo());

    // Out-of-range values are clamped: 1e9 to 1, -3 to 0.
    renderer->setGhostMaskSoftness(1.0e9f);
    EXPECT_EQ(renderer->ghostMaskSoftness(), 1.0f);
    renderer->setGhostMaskSoftness(-3.0f);
    EXPECT_EQ(renderer->ghostMaskSoftness(), 0.0f);
    // NaN leaves 0 here; as the value was already 0, the test cannot tell clamping from ignoring.
    // Unarchiving maps NaN to 0.5 instead.
    renderer->setGhostMaskSoftness(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(renderer->ghostMaskSoftness(), 0.0f);
}

// A change made through a scoped input is recorded on the document's undo stack and dirties the
// output; undo restores saturation 1.0.
TEST_F(RendererUndoTest, AScopedSaturationChangeIsUndoneAndDirtiesTheOutput) {
    clearFlags(*renderer);
    renderer->scopedFilterInputForKey("red")->setSaturation(1.5f);
    flushUndoRecordings();
    EXPECT_TRUE(renderer->outputNeedsUpdate());
    ASSERT_TRUE(document.undo().canUndo());
    document.undo().undo();
    EXPECT_FLOAT_EQ(renderer->scopedFilterInputForKey("red")->saturation(), 1.0f);
}

// Without a document the setters still store values and set flags; with no reference image the
// crop frame stays empty and the probe sits at the origin. Every flag but the base image ends set.
TEST(RendererWithoutDocument, SettersStoreValuesAndFlagsWithNothingToTell) {
    VORenderer r;
    clearFlags(r);
    r.setExposure(2.0);
    r.setUsesGhostZones(true);
    r.setHasImageAlignment(false);
    r.setCropped(true);
    r.setCropFrame(vorla::Rect(0, 0, 100, 100));
    r.addProbe();
    r.addGhostZoneWithBezierPath(QPainterPath());
    EXPECT_EQ(r.exposure(), 2.0);
    EXPECT_TRUE(r.usesGhostZones());
    EXPECT_TRUE(r.cropped());
    EXPECT_TRUE(r.cropFrame().isEmpty()) << "no reference image: the zero rectangle";
    EXPECT_EQ(r.probes().size(), 1u);
    EXPECT_EQ(r.probes().front()->position(), vorla::Point(0, 0));
    EXPECT_EQ(flagsOf(r), (Flags{true, true, true, false, true, true}));
}

// ---- Dirty flags --------------------------------------------------------------------------------

using RendererFlagsTest = RendererFixture;

// Flags are in the order output, hires output, merged, base, ghost masks, LDR histogram.
TEST_F(RendererFlagsTest, EachEventSetsItsFlags) {
    addImages(2);
    auto zone = std::shared_ptr<VOGhostZone>();
    auto probe = std::shared_ptr<VODevelopProbe>();
    const Flags none{};
    // output covers output, hires output and LDR histogram; the larger sets add merged, then base.
    const Flags output{true, true, false, false, false, true};
    const Flags outputMerged{true, true, true, false, false, true};
    const Flags outputMergedBase{true, true, true, true, false, true};
    const Flags everything{true, true, true, true, true, true};
    vorla::NotificationCenter& center = *document.notificationCenter();

    // Rows run in order and share state: the zone added by one row is excluded and then removed by
    // later rows, and the probe added is then moved.
    struct Case {
        const char* event;
        std::function<void()> act;
        Flags expected;
    } cases[] = {
        {"exposure", [&] { renderer->setExposure(renderer->exposure() + 1); }, output},
        {"shadows", [&] { renderer->setShadows(renderer->shadows() + 0.1); }, output},
        {"highlights", [&] { renderer->setHighlights(renderer->highlights() + 0.1); }, output},
        {"tone mapping", [&] { renderer->setHasToneMapping(!renderer->hasToneMapping()); }, output},
        {"glow", [&] { renderer->setHasGlow(!renderer->hasGlow()); }, output},
        {"vignetting", [&] { renderer->setHasVignetting(!renderer->hasVignetting()); }, output},
        {"frame", [&] { renderer->setHasFrame(!renderer->hasFrame()); }, output},
        {"preview amplitude", [&] { renderer->setPreviewExposureAmplitude(0.25f); }, output},
        {"scoped details", [&] { renderer->scopedFilterInputForKey("dark")->setDetails(0.9f); }, output},
        {"scoped colour",
         [&] { renderer->scopedFilterInputForKey("blue")->setColor(vorla::Color::rgb(1, 0.5, 0)); }, output},
        {"ghost autofix", [&] { renderer->setUsesGhostAutofix(!renderer->usesGhostAutofix()); },
         outputMerged},
        {"ghost zones", [&] { renderer->setUsesGhostZones(!renderer->usesGhostZones()); },
         Flags{true, true, true, false, true, true}},
        {"softness", [&] { renderer->setGhostMaskSoftness(0.125f); }, outputMerged},
        {"alignment", [&] { renderer->setHasImageAlignment(!renderer->hasImageAlignment()); }, outputMerged},
        {"zone added",
         [&] {
             // Adding or removing a zone dirties only the ghost masks, while changing a zone's
             // exclusions dirties every flag.
             renderer->addGhostZoneWithBezierPath(QPainterPath());
             zone = renderer->ghostZones().back();
         },
         Flags{false, false, false, false, true, false}},
        {"zone exclusion", [&] { zone->setImageIncluded(1, false); }, everything},
        {"zone removed", [&] { renderer->removeGhostZonesAtIndexes({0}); },
         Flags{false, false, false, false, true, false}},
        {"points changed", [&] { center.post(VOPointsChangedNotification, nullptr); }, outputMergedBase},
        {"point moved", [&] { center.post(VOPointMovedNotification, nullptr); }, outputMergedBase},
        {"reference points", [&] { matcher->addPoint(nullptr); }, outputMergedBase},
        {"point moving",
         [&] {
             // With interactive alignment off, a moving point changes no flag; the next test turns
             // it on.
             center.post(VOPointMovingNotification, nullptr, {{"imageIndex", 1}});
         },
         none},
        // The photographs' settings reach the mergers only when they are handed the bracket again.
        {"input filter", [&] { center.post(VOImageInputFilterDidChange, nullptr); }, outputMergedBase},
        {"exposure set by hand", [&] { center.post(VOImageExposureDidChange, nullptr); }, outputMergedBase},
        {"probe added",
         [&] {
             // Probes, crop and output settings change no flag.
             renderer->addProbe();
             probe = renderer->probes().back();
         },
         none},
        {"probe moved",
         [&] {
             probe->setPosition({3, 4});
         },
         none},
        {"crop", [&] { renderer->setCropFrame(vorla::Rect(1, 1, 60, 40)); }, none},
        {"output settings",
         [&] {
             renderer->setOutputType(2);
             renderer->setOutputPath("/tmp/x.tiff");
             renderer->setIndexOfSelectedScopedFilterInput(3);
         },
         none},
    };
    for (const Case& c : cases) {
        // Flags are cleared before each event so only its own flags show.
        clearFlags(*renderer);
        c.act();
        EXPECT_EQ(flagsOf(*renderer), c.expected) << c.event;
    }
}

// With interactive alignment on, a moving point dirties everything but the ghost masks and moves
// the focus to the image in the notification.
TEST_F(RendererFlagsTest, PointMovingDirtiesTheMergeOnlyWithInteractiveAlignment) {
    document.setUsesInteractiveAlignment(true);
    clearFlags(*renderer);
    document.notificationCenter()->post(VOPointMovingNotification, nullptr, {{"imageIndex", 2}});
    EXPECT_EQ(flagsOf(*renderer), (Flags{true, true, true, true, false, true}));
    EXPECT_EQ(renderer->focusImageIndex(), 2);
}

// Adding images dirties every flag but the ghost masks and names the output after the sources
// instead of the default.
TEST_F(RendererFlagsTest, ImageListChangesDirtyEverythingAndRenameTheOutput) {
    clearFlags(*renderer);
    addImages(2);
    EXPECT_EQ(flagsOf(*renderer), (Flags{true, true, true, true, false, true}));
    EXPECT_NE(renderer->outputName(), QStringLiteral("Vorla"));
}

// Passing false still marks output, hires output and LDR histogram dirty and tells the document
// once; the signal fires on both calls.
TEST_F(RendererFlagsTest, OutputNeedsUpdateNoMarksDirtyLikeYesAndRedraws) {
    int notified = 0;
    QObject::connect(renderer.get(), &VORenderer::outputNeedsUpdateChanged, [&] { ++notified; });
    clearFlags(*renderer);
    notified = 0;
    const int redraws = document.didChangeCount();
    renderer->setOutputNeedsUpdate(false);
    EXPECT_EQ(flagsOf(*renderer), (Flags{true, true, false, false, false, true}));
    EXPECT_EQ(document.didChangeCount(), redraws + 1);
    renderer->setOutputNeedsUpdate(true);
    EXPECT_EQ(notified, 2) << "observers hear of every call";
}

// Each of the four probe setters posts the probe notification with the probe itself as object.
TEST_F(RendererFlagsTest, ProbeChangesPostTheProbeNotificationWithTheProbe) {
    renderer->addProbe();
    auto probe = renderer->probes().front();
    std::vector<const void*> objects;
    auto token = document.notificationCenter()->addObserver(
        kVOProbeChangedNotification, nullptr,
        [&](const vorla::Notification& n) { objects.push_back(n.object); });
    probe->setPosition({10, 20});
    probe->setDistanceTolerance(2.0f);
    probe->setLuminanceTolerance(2.0f);
    probe->setColorTolerance(2.0f);
    document.notificationCenter()->removeObserver(token);
    ASSERT_EQ(objects.size(), 4u);
    for (const void* object : objects)
        EXPECT_EQ(object, probe.get());

    // A removed probe is no longer observed.
    renderer->setSelectedProbeIndexes({0});
    renderer->removeProbe();
    objects.clear();
    token = document.notificationCenter()->addObserver(
        kVOProbeChangedNotification, nullptr,
        [&](const vorla::Notification& n) { objects.push_back(n.object); });
    probe->setPosition({30, 40});
    document.notificationCenter()->removeObserver(token);
    EXPECT_TRUE(objects.empty());
}

// The import notification resets exposure to 0 and sets the crop frame to the 80 x 60 reference
// extent.
TEST_F(RendererFlagsTest, ImportResetsExposureAndCropsToTheReferenceImage) {
    addImages(3, 80, 60);
    renderer->setExposure(1.5);
    document.notificationCenter()->post(VODocumentDidImportImages, &document);
    EXPECT_EQ(renderer->exposure(), 0.0);
    EXPECT_EQ(renderer->cropFrame(), vorla::Rect(0, 0, 80, 60));
}

// After prepareForDeallocation the renderer has no document and a posted notification sets no
// flag.
TEST_F(RendererFlagsTest, TheDocumentsNotificationsAreNoLongerHeardAfterTeardown) {
    renderer->prepareForDeallocation();
    EXPECT_EQ(renderer->document(), nullptr);
    clearFlags(*renderer);
    document.notificationCenter()->post(VOPointsChangedNotification, nullptr);
    EXPECT_EQ(flagsOf(*renderer), Flags{});
}

// ---- Crop ---------------------------------------------------------------------------------------

class RendererCropTest : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        // One image: the reference image is 400 x 300.
        matcher->addImages({flatImage("ref", 400, 300)});
        ASSERT_EQ(renderer->referenceExtent(), vorla::Rect(0, 0, 400, 300));
    }
};

// Rows run on one renderer in order. Frames grow to at least 50 x 50, are intersected with the 400
// x 300 image and made integral outward: (10.5, 20.25, 100.2, 60) gets origin (10, 20) and far
// edges 110.7 and 80.25 raised to 111 and 81, so 101 x 61. The NaN frame is ignored, so the
// previous row's whole-image frame stays.
TEST_F(RendererCropTest, FramesAreClampedToTheImageAndMadeIntegral) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        vorla::Rect proposed;
        vorla::Rect expected;
    } cases[] = {
        {"small frame grows to 50 x 50", {10, 10, 10, 10}, {10, 10, 50, 50}},
        {"inside stays", {20, 30, 200, 100}, {20, 30, 200, 100}},
        {"partly outside is intersected", {350, 260, 100, 100}, {350, 260, 50, 40}},
        {"width beyond the image is capped", {0, 0, 10000, 100}, {0, 0, 400, 100}},
        {"fractional frame is made integral", {10.5, 20.25, 100.2, 60}, {10, 20, 101, 61}},
        {"infinite size is capped", {0, 0, inf, inf}, {0, 0, 400, 300}},
        {"not a number is ignored", {nan, 0, 100, 100}, {0, 0, 400, 300}},
    };
    for (const Case& c : cases) {
        renderer->setCropFrame(c.proposed);
        EXPECT_EQ(renderer->cropFrame(), c.expected) << c.name;
    }
}

TEST_F(RendererCropTest, CropSidesKeepTheOriginAndTheOtherSide) {
    renderer->setCropFrame(vorla::Rect(10, 20, 100, 80));
    // Changing the width keeps the origin and the height.
    renderer->setCropWidth(150);
    EXPECT_EQ(renderer->cropFrame(), vorla::Rect(10, 20, 150, 80));
    // A height of 12 is raised to the 50-pixel minimum.
    renderer->setCropHeight(12);
    EXPECT_EQ(renderer->cropFrame(), vorla::Rect(10, 20, 150, 50));
    EXPECT_EQ(renderer->cropWidth(), 150);
    EXPECT_EQ(renderer->cropHeight(), 50);

    // Validation edits the value in place: 12 is raised to 50, while 50.5, above the minimum,
    // passes unrounded.
    QVariant small(12.0), fine(50.5);
    EXPECT_TRUE(renderer->validateCropWidth(small));
    EXPECT_TRUE(renderer->validateCropHeight(fine));
    EXPECT_EQ(small.toDouble(), 50.0);
    EXPECT_EQ(fine.toDouble(), 50.5);
}

TEST_F(RendererCropTest, ABurstOfFrameChangesIsOneUndoStep) {
    // The first frame's record is dropped so the undo below can only reach the burst.
    renderer->setCropFrame(vorla::Rect(0, 0, 100, 100));
    flushUndoRecordings();
    document.undo().removeAllActions();
    renderer->setCropFrame(vorla::Rect(0, 0, 120, 100));
    renderer->setCropFrame(vorla::Rect(0, 0, 140, 100));
    flushUndoRecordings();
    document.undo().undo();
    EXPECT_EQ(renderer->cropFrame(), vorla::Rect(0, 0, 100, 100));
    EXPECT_FALSE(document.undo().canUndo());
    document.undo().redo();
    EXPECT_EQ(renderer->cropFrame(), vorla::Rect(0, 0, 140, 100));
}

// Turning cropping on with no frame takes the whole image as the frame without emitting
// cropFrameChanged.
TEST_F(RendererCropTest, CroppingWithoutAFrameStartsFromTheWholeImage) {
    int frameNotifications = 0;
    QObject::connect(renderer.get(), &VORenderer::cropFrameChanged, [&] { ++frameNotifications; });
    renderer->setCropped(true);
    EXPECT_EQ(renderer->cropFrame(), vorla::Rect(0, 0, 400, 300));
    EXPECT_EQ(frameNotifications, 0);
}

// ---- Scopes and probes --------------------------------------------------------------------------

class RendererProbeTest : public RendererFixture {
protected:
    void SetUp() override {
        RendererFixture::SetUp();
        // A 200 x 100 reference, so new probes sit at (100, 50).
        matcher->addImages({flatImage("ref", 200, 100)});
    }
};

TEST_F(RendererProbeTest, SelectingAProbeSelectsItsScopeAndAColourScopeDeselectsIt) {
    renderer->addProbe();
    renderer->addProbe();
    // Adding two probes selects probe 1 and its scope, 6 + 1 = 7.
    EXPECT_EQ(renderer->indexOfSelectedScopedFilterInput(), 7u) << "a new probe and its scope are selected";
    EXPECT_EQ(renderer->selectedProbe(), renderer->probes()[1]);

    renderer->setSelectedProbeIndexes({0});
    EXPECT_EQ(renderer->indexOfSelectedScopedFilterInput(), 6u);
    renderer->setSelectedProbeIndexes({1});
    EXPECT_EQ(renderer->indexOfSelectedScopedFilterInput(), 7u);
    EXPECT_EQ(renderer->selectedScopedFilterInput(), renderer->scopedFilterInputForKey("probe1"));

    // A colour scope clears the probe selection; choosing a probe scope selects its probe only
    // while some probe is already selected.
    renderer->setIndexOfSelectedScopedFilterInput(2);
    EXPECT_TRUE(renderer->selectedProbeIndexes().empty());
    EXPECT_EQ(renderer->selectedProbe(), nullptr);
    renderer->setIndexOfSelectedScopedFilterInput(6);
    EXPECT_TRUE(renderer->selectedProbeIndexes().empty()) << "no probe was selected, none gets selected";

    renderer->setSelectedProbeIndexes({1});
    renderer->setIndexOfSelectedScopedFilterInput(6);
    EXPECT_EQ(renderer->selectedProbeIndexes(), VOIndexSet{0}) << "a probe scope selects its probe";
}

TEST_F(RendererProbeTest, ProbesSitAtTheImageCentreAndAreNamedByLetter) {
    const int changes = document.changeCount();
    renderer->addProbe();
    EXPECT_EQ(renderer->probes().front()->position(), vorla::Point(100, 50));
    // Adding a probe counts as one document change.
    EXPECT_EQ(document.changeCount(), changes + 1);
    renderer->addProbe();
    // Six fixed scopes plus one name per existing probe, the probe names ending in the letters A
    // and B with the format placeholder filled in.
    const QStringList names = renderer->scopedFilterInputNames();
    ASSERT_EQ(names.size(), 8);
    EXPECT_EQ(renderer->indexOfFirstProbeScope(), 6u);
    EXPECT_NE(names[0], QStringLiteral("scope_overall")) << "titles are localised";
    EXPECT_TRUE(names[6].endsWith('A')) << names[6].toStdString();
    EXPECT_TRUE(names[7].endsWith('B')) << names[7].toStdString();
    EXPECT_FALSE(names[7].contains('%'));
}

// canAddProbe turns false after three probes, yet addProbe still adds a fourth; its scope index 6
// + 3 = 9 is past the nine scopes, so no scoped input is selected.
TEST_F(RendererProbeTest, AFourthProbeIsAddedButHasNoScope) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(renderer->canAddProbe());
        renderer->addProbe();
    }
    EXPECT_FALSE(renderer->canAddProbe());
    renderer->addProbe();
    EXPECT_EQ(renderer->probes().size(), 4u);
    EXPECT_EQ(renderer->indexOfSelectedScopedFilterInput(), 9u);
    EXPECT_EQ(renderer->selectedScopedFilterInput(), nullptr);
}

// Removing probe 0 moves probe 1 into its place; scope settings stay with the index, so the moved
// probe now uses probe0's saturation 1.7. The selection clears, the scope index returns to 0 and
// the document counts one change.
TEST_F(RendererProbeTest, RemovingAProbeMovesTheLaterOnesOntoTheEarlierScopes) {
    renderer->addProbe();
    renderer->addProbe();
    auto second = renderer->probes()[1];
    renderer->scopedFilterInputForKey("probe0")->setSaturation(1.7f);
    const int changes = document.changeCount();

    renderer->setSelectedProbeIndexes({0});
    renderer->removeProbe();
    ASSERT_EQ(renderer->probes().size(), 1u);
    EXPECT_EQ(renderer->probes().front(), second);
    EXPECT_EQ(renderer->scopedFilterInputForKey("probe0")->saturation(), 1.7f)
        << "the former second probe is developed with the first scope's settings";
    EXPECT_TRUE(renderer->selectedProbeIndexes().empty());
    EXPECT_EQ(renderer->indexOfSelectedScopedFilterInput(), 0u);
    EXPECT_EQ(document.changeCount(), changes + 1);

    renderer->removeProbe(); // nothing selected: nothing happens
    EXPECT_EQ(renderer->probes().size(), 1u);
}

TEST_F(RendererProbeTest, ZoneSelectionAndRemoval) {
    renderer->addGhostZoneWithBezierPath(QPainterPath());
    renderer->addGhostZoneWithBezierPath(QPainterPath());
    renderer->setSelectedGhostZoneIndexes({1});
    EXPECT_EQ(renderer->selectedGhostZone(), renderer->ghostZones()[1]);
    auto first = renderer->ghostZones()[0];
    // Removing the selected zone clears the zone selection and keeps the remaining zones in order.
    renderer->removeGhostZonesAtIndexes({1});
    EXPECT_EQ(renderer->ghostZones().size(), 1u);
    EXPECT_EQ(renderer->ghostZones()[0], first);
    EXPECT_EQ(renderer->selectedGhostZone(), nullptr);
    renderer->removeGhostZonesAtIndexes({5}); // out of range: ignored
    EXPECT_EQ(renderer->ghostZones().size(), 1u);
}

// ---- Editing modes and editor messages ----------------------------------------------------------

using RendererModeTest = RendererFixture;

// Turning a switch on from image mode enters its mode, turning it off in its own mode returns to
// image mode except for ghost repair, which stays in the ghost mode, and other modes are left
// alone.
TEST_F(RendererModeTest, SwitchesChangeTheEditingModeOnlyFromTheirMode) {
    struct Case {
        const char* name;
        VOEditingMode from;
        std::function<void(VORenderer&)> act;
        VOEditingMode expected;
    } cases[] = {
        {"alignment on in image mode", VOEditingModeImage,
         [](VORenderer& r) {
             r.setHasImageAlignment(false);
             r.setHasImageAlignment(true);
         },
         VOEditingModeAlignment},
        {"alignment off in alignment mode", VOEditingModeAlignment,
         [](VORenderer& r) { r.setHasImageAlignment(false); }, VOEditingModeImage},
        {"alignment off in develop mode", VOEditingModeDevelop,
         [](VORenderer& r) { r.setHasImageAlignment(false); }, VOEditingModeDevelop},
        {"crop on in image mode", VOEditingModeImage, [](VORenderer& r) { r.setCropped(true); },
         VOEditingModeCropFrame},
        {"crop off in crop mode", VOEditingModeCropFrame, [](VORenderer& r) { r.setCropped(false); },
         VOEditingModeImage},
        {"crop on in develop mode", VOEditingModeDevelop, [](VORenderer& r) { r.setCropped(true); },
         VOEditingModeDevelop},
        {"ghost repair on in image mode", VOEditingModeImage,
         [](VORenderer& r) { r.setUsesGhostAutofix(true); }, VOEditingModeGhosts},
        {"ghost repair off in ghost mode", VOEditingModeGhosts,
         [](VORenderer& r) { r.setUsesGhostAutofix(false); }, VOEditingModeGhosts},
        {"ghost zones on in image mode", VOEditingModeImage, [](VORenderer& r) { r.setUsesGhostZones(true); },
         VOEditingModeGhosts},
        {"ghost zones on in alignment mode", VOEditingModeAlignment,
         [](VORenderer& r) { r.setUsesGhostZones(true); }, VOEditingModeAlignment},
    };
    for (const Case& c : cases) {
        // A fresh renderer in the case's starting state.
        auto r = std::make_shared<VORenderer>();
        r->setMatcher(matcher);
        // Rows that turn a switch off start with all three switches on; the others start with
        // alignment off so turning it on is a real change. These are set while no document is
        // attached.
        if (std::string(c.name).find(" off ") != std::string::npos) {
            r->setHasImageAlignment(true);
            r->setCropped(true);
            r->setUsesGhostAutofix(true);
        } else {
            r->setHasImageAlignment(false);
        }
        document.setEditingMode(c.from);
        r->setDocument(&document);
        c.act(*r);
        EXPECT_EQ(document.editingMode(), c.expected) << c.name;
        // Each fresh renderer is torn down so it stops hearing the shared document before the next
        // row.
        r->prepareForDeallocation();
    }
}

// Turning ghost zones on in the ghost mode asks the editor once to show two distinct localised
// messages for 4 seconds; turning them off asks it to hide.
TEST_F(RendererModeTest, GhostZonesInTheGhostModeShowTwoMessagesAndOffHidesThem) {
    document.setEditingMode(VOEditingModeGhosts);
    document.editor().calls.clear();
    renderer->setUsesGhostZones(true);
    ASSERT_EQ(document.editor().calls.size(), 1u);
    const VOTestEditor::Call shown = document.editor().calls.front();
    EXPECT_FALSE(shown.hide);
    EXPECT_EQ(shown.duration, 4.0);
    ASSERT_EQ(shown.messages.size(), 2);
    EXPECT_NE(shown.messages[0], QStringLiteral("editor_msg_ghosts1")) << "localised";
    EXPECT_NE(shown.messages[1], QStringLiteral("editor_msg_ghosts2")) << "localised";
    EXPECT_NE(shown.messages[0], shown.messages[1]);

    renderer->setUsesGhostZones(false);
    ASSERT_EQ(document.editor().calls.size(), 2u);
    EXPECT_TRUE(document.editor().calls.back().hide);
}

// From image mode, turning ghost zones on enters the ghost mode without any editor call.
TEST_F(RendererModeTest, GhostZonesInTheImageModeSwitchModesWithoutMessages) {
    document.editor().calls.clear();
    renderer->setUsesGhostZones(true);
    EXPECT_EQ(document.editingMode(), VOEditingModeGhosts);
    EXPECT_TRUE(document.editor().calls.empty());
    document.setEditingMode(VOEditingModeDevelop);
    renderer->setUsesGhostZones(false);
    EXPECT_TRUE(document.editor().calls.empty()) << "off outside the ghost mode hides nothing";
}

TEST_F(RendererModeTest, TheMovingPointsImageIndexComesFromTheNotification) {
    vorla::NotificationCenter& center = *document.notificationCenter();
    // The index is read from a qint64 payload here and from an int payload below.
    center.post(VOPointMovingNotification, nullptr, {{"imageIndex", qint64(3)}});
    EXPECT_EQ(renderer->focusImageIndex(), 3);
    center.post(VOPointMovingNotification, nullptr, {{"imageIndex", 1}});
    EXPECT_EQ(renderer->focusImageIndex(), 1);
    // Without a usable index the focus stays where it was.
    center.post(VOPointMovingNotification, nullptr, {});
    center.post(VOPointMovingNotification, nullptr, {{"imageIndex", QStringLiteral("two")}});
    EXPECT_EQ(renderer->focusImageIndex(), 1);
    // A points-changed notification resets the focus to -1.
    center.post(VOPointsChangedNotification, nullptr);
    EXPECT_EQ(renderer->focusImageIndex(), -1);
}

// ---- Output settings ----------------------------------------------------------------------------

TEST(RendererOutputTypes, ExtensionsAndTypeIdentifiers) {
    // Types 0 to 4 map to an extension and a type identifier, 1 and 2 sharing TIFF; any other type
    // makes both functions throw Unsupported output type with an empty reason.
    const struct {
        qint32 type;
        const char* extension;
        const char* uti;
    } cases[] = {
        {0, "jpg", "public.jpeg"},           {1, "tiff", "public.tiff"},    {2, "tiff", "public.tiff"},
        {3, "exr", "com.ilm.openexr-image"}, {4, "hdr", "public.radiance"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VORenderer::extensionForOutputType(c.type), QString(c.extension)) << c.type;
        EXPECT_EQ(VORenderer::utiForOutputType(c.type), QString(c.uti)) << c.type;
    }
    for (qint32 bad : {-1, 5, 1000}) {
        try {
            VORenderer::extensionForOutputType(bad);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), QStringLiteral("Unsupported output type"));
            EXPECT_TRUE(e.reason().isEmpty());
        }
        EXPECT_THROW(VORenderer::utiForOutputType(bad), vorla::Exception);
    }
    VORenderer r;
    r.setOutputType(99); // stored without validation
    EXPECT_EQ(r.outputType(), 99);
    // Any requested output path marks the renderer as batch.
    r.setRequestedOutputPath("/tmp/out.tif");
    EXPECT_TRUE(r.isBatch());
}

TEST(RendererOutputTypes, SpecialFoldersFallBackToExistingPaths) {
    // Both folder paths must be non-empty.
    EXPECT_FALSE(VORenderer::pathToPicturesFolder().isEmpty());
    EXPECT_FALSE(VORenderer::pathToDesktopFolder().isEmpty());
}

class RendererOutputNameTest : public RendererFixture {};

// The expected names fit this rule: sources sorted, the first kept whole, each later one cut to
// what follows the prefix all share, joined by underscores with _vorla added. IMG_1001, IMG_1002,
// IMG_1013 share IMG_10, giving IMG_1001_02_13_vorla; names sharing no prefix stay whole; a
// requested path gives its base name; no sources give Vorla.
TEST_F(RendererOutputNameTest, NamesFromTheSourceImages) {
    struct Case {
        QStringList sources;
        QString requested;
        QString expected;
    } cases[] = {
        {{"IMG_1003", "IMG_1001", "IMG_1002"}, {}, "IMG_1001_2_3_vorla"},
        {{"IMG_1001", "IMG_1002", "IMG_1013"}, {}, "IMG_1001_02_13_vorla"},
        {{"sunset", "beach"}, {}, "beach_sunset_vorla"},
        {{"solo"}, {}, "solo_vorla"},
        {{"beach", "sunset"}, "/tmp/out.tif", "out"},
        {{}, {}, "Vorla"},
    };
    int n = 0;
    for (const Case& c : cases) {
        VOMatcher::ImageList images;
        for (const QString& source : c.sources) {
            // File names n0, n1 .. stay unique across rows, while the output name comes from the
            // source names set separately.
            auto image = flatImage(QStringLiteral("n%1").arg(n++), 16, 16);
            image->setSourceName(source);
            images.push_back(image);
        }
        // setImages replaces the previous row's images, so each row names only its own sources.
        matcher->setImages(images);
        renderer->setRequestedOutputPath(c.requested);
        renderer->updateOutputName();
        EXPECT_EQ(renderer->outputName(), c.expected) << c.sources.join(',').toStdString();
    }
}

// A home whose Desktop and Pictures folders were never made: the output folders are made on
// demand, so that a file saved there is not lost.
TEST(RendererOutputFolders, MissingDesktopAndPicturesFoldersAreMade) {
    const vorla::test::ScopedHome home;
    ASSERT_TRUE(home.isValid());
    // The expected folders lie inside the scoped home and must exist as directories once their
    // paths are asked for.
    const QString desktop = VORenderer::pathToDesktopFolder();
    const QString pictures = VORenderer::pathToPicturesFolder();
    EXPECT_EQ(desktop, home.filePath(QStringLiteral("Desktop")));
    EXPECT_TRUE(QFileInfo(desktop).isDir());
    EXPECT_EQ(pictures, home.filePath(QStringLiteral("Pictures")));
    EXPECT_TRUE(QFileInfo(pictures).isDir());
}

} // namespace
