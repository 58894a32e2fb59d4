// The renderer's keyed archive and its preset dictionaries: round trips, bad archives and bad
// presets, a develop filter filled from a preset, and the exposure range of the bracket.
#include "RendererFixture.h"

#include "VODevelopFilter.h"
#include "VODevelopProbe.h"
#include "VOGhostZone.h"
#include "VOScopedDevelopFilterInput.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <cmath>
#include <functional>
#include <limits>

using renderer_test::RendererFixture;

namespace {

// Registering before each unarchive lets the class name resolve; the cast yields null when the
// archive holds an object that is not a VORenderer.
std::shared_ptr<VORenderer> unarchive(const QByteArray& data) {
    VORenderer::registerArchiveClass();
    return std::dynamic_pointer_cast<VORenderer>(
        vorla::KeyedUnarchiver::unarchivedObject(data, VORenderer::archiveClassNames()));
}

// Writes an object of class "VORenderer" with whatever values a test wants, as a file could hold.
class HandMadeRendererArchive : public vorla::Archivable {
public:
    // The writer chooses every key and value; the class name makes the unarchiver decode the data
    // as a VORenderer, and decode stays empty because this object is only written here.
    explicit HandMadeRendererArchive(std::function<void(vorla::KeyedArchiver&)> write)
        : m_write(std::move(write)) {}
    QString archiveClassName() const override { return QStringLiteral("VORenderer"); }
    void encode(vorla::KeyedArchiver& archiver) const override { m_write(archiver); }
    void decode(vorla::KeyedUnarchiver&) override {}

private:
    std::function<void(vorla::KeyedArchiver&)> m_write;
};

// Wraps a writer into archived bytes that unarchive reads back.
QByteArray handMade(std::function<void(vorla::KeyedArchiver&)> write) {
    return vorla::KeyedArchiver::archivedData(std::make_shared<HandMadeRendererArchive>(std::move(write)));
}

QPainterPath square(double x, double y, double side) {
    QPainterPath path;
    path.addRect(x, y, side, side);
    return path;
}

// Nearly every archived setting is moved off its default so that a lost key shows as a mismatch.
TEST(RendererArchive, ARoundTripKeepsMergeCropZonesProbesAndDevelopSettings) {
    VORenderer original;
    original.setHasImageAlignment(false);
    original.setCropped(true);
    original.setUsesGhostAutofix(true);
    original.setUsesGhostZones(true);
    original.setGhostMaskSoftness(0.25f);
    original.addGhostZoneWithBezierPath(square(10, 20, 30));
    original.ghostZones().front()->setImageIncluded(2, false);
    original.addProbe();
    original.probes().front()->setPosition({12, 34});
    original.probes().front()->setColorTolerance(2.5f);
    original.setExposure(1.25);
    original.setShadows(0.75);
    original.setHighlights(0.125);
    original.setHasToneMapping(false);
    original.setHasGlow(true);
    original.setHasFrame(true);
    original.scopedFilterInputForKey("green")->setHue(45.0f);
    original.scopedFilterInputForKey("probe0")->setSaturation(1.5f);
    original.setOutputType(3);
    original.setOutputSizing(1);

    // The original lives on the stack, so the shared pointer gets a deleter that does nothing.
    auto copy = unarchive(vorla::KeyedArchiver::archivedData(
        vorla::ArchivablePtr(std::shared_ptr<VORenderer>(&original, [](VORenderer*) {}))));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->hasImageAlignment());
    EXPECT_TRUE(copy->cropped());
    EXPECT_EQ(copy->cropFrame(), original.cropFrame());
    EXPECT_TRUE(copy->usesGhostAutofix());
    EXPECT_TRUE(copy->usesGhostZones());
    EXPECT_EQ(copy->ghostMaskSoftness(), 0.25f);
    ASSERT_EQ(copy->ghostZones().size(), 1u);
    EXPECT_TRUE(copy->ghostZones().front()->isImageExcluded(2));
    EXPECT_EQ(copy->ghostZones().front()->path().boundingRect(), QRectF(10, 20, 30, 30));
    ASSERT_EQ(copy->probes().size(), 1u);
    EXPECT_EQ(copy->probes().front()->position(), vorla::Point(12, 34));
    EXPECT_EQ(copy->probes().front()->colorTolerance(), 2.5f);
    // Develop settings are compared through the preset dictionary, which holds exposure, the
    // switches and the scoped inputs.
    EXPECT_EQ(copy->presetFromCurrentConfiguration(), original.presetFromCurrentConfiguration());
    // outputType 3 comes back as the default 0, and outputSizing 1 as the default 3.
    EXPECT_EQ(copy->outputType(), 0) << "output settings are not archived";
    EXPECT_EQ(copy->outputSizing(), 3);
    EXPECT_EQ(copy->matcher(), nullptr) << "the matcher is written only when archived elsewhere";

    // The restored zone is observed: changing its exclusions dirties the masks again.
    copy->setGhostMasksNeedUpdate(false);
    copy->ghostZones().front()->setImageIncluded(0, false);
    EXPECT_TRUE(copy->ghostMasksNeedUpdate());
}

TEST(RendererArchive, ValuesOfTheWrongTypeAreRefusedWithAClearError) {
    // Each writer puts a value of the wrong kind under one key; every one must be refused with
    // InvalidUnarchiveOperationException and a non-empty reason.
    const std::function<void(vorla::KeyedArchiver&)> bad[] = {
        [](vorla::KeyedArchiver& a) { a.encodeString("yes", "VO_usesGhostZones"); },
        [](vorla::KeyedArchiver& a) { a.encodeString("soft", "VO_ghostMaskSoftness"); },
        [](vorla::KeyedArchiver& a) { a.encodeString("not a rectangle", "VO_cropFrame"); },
        [](vorla::KeyedArchiver& a) { a.encodeDouble(3, "VO_cropFrame"); },
        [](vorla::KeyedArchiver& a) {
            // A list of numbers where zone objects are expected.
            a.encodeValue(QVariantList{1, 2}, "VO_ghostZones");
        },
        [](vorla::KeyedArchiver& a) { a.encodeValue(QVariantList{"probe"}, "VO_probes"); },
        [](vorla::KeyedArchiver& a) { a.encodeString("preset", "VO_configuration"); },
        [](vorla::KeyedArchiver& a) {
            // The right container holding an object of the wrong class.
            a.encodeValue(QVariantList{vorla::archivableValue(std::make_shared<VODevelopProbe>())},
                          "VO_ghostZones");
        },
    };
    int n = 0;
    for (const auto& write : bad) {
        // The index names the writer that failed.
        SCOPED_TRACE(n++);
        try {
            unarchive(handMade(write));
            ADD_FAILURE() << "accepted";
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), vorla::InvalidUnarchiveOperationException);
            EXPECT_FALSE(e.reason().isEmpty());
        }
    }
}

TEST(RendererArchive, ValuesOutOfRangeAreClampedOrDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // These values have the right kind and are repaired, not refused: softness is clamped to 0..1
    // but NaN falls back to the default 0.5, crop frames of negative or absurd size become the
    // null rectangle, five probes are cut to three, and wrongly typed configuration entries keep
    // their defaults.
    struct Case {
        const char* name;
        std::function<void(vorla::KeyedArchiver&)> write;
        std::function<bool(const VORenderer&)> check;
    } cases[] = {
        {"huge softness", [](vorla::KeyedArchiver& a) { a.encodeDouble(1.0e30, "VO_ghostMaskSoftness"); },
         [](const VORenderer& r) { return r.ghostMaskSoftness() == 1.0f; }},
        {"negative softness", [](vorla::KeyedArchiver& a) { a.encodeDouble(-4, "VO_ghostMaskSoftness"); },
         [](const VORenderer& r) { return r.ghostMaskSoftness() == 0.0f; }},
        {"NaN softness", [nan](vorla::KeyedArchiver& a) { a.encodeDouble(nan, "VO_ghostMaskSoftness"); },
         [](const VORenderer& r) { return r.ghostMaskSoftness() == 0.5f; }},
        {"crop frame with a negative size",
         [](vorla::KeyedArchiver& a) { a.encodeString("{{0, 0}, {-5, 10}}", "VO_cropFrame"); },
         [](const VORenderer& r) { return r.cropFrame().isNull(); }},
        {"crop frame beyond any image",
         [](vorla::KeyedArchiver& a) { a.encodeString("{{0, 0}, {1e300, 10}}", "VO_cropFrame"); },
         [](const VORenderer& r) { return r.cropFrame().isNull(); }},
        {"plain crop frame",
         [](vorla::KeyedArchiver& a) { a.encodeString("{{1, 2}, {300, 200}}", "VO_cropFrame"); },
         [](const VORenderer& r) { return r.cropFrame() == vorla::Rect(1, 2, 300, 200); }},
        {"more probes than scopes",
         [](vorla::KeyedArchiver& a) {
             // Five probes against the three probe scopes.
             QVariantList probes;
             for (int i = 0; i < 5; ++i)
                 probes.append(vorla::archivableValue(std::make_shared<VODevelopProbe>()));
             a.encodeValue(probes, "VO_probes");
         },
         [](const VORenderer& r) { return r.probes().size() == 3; }},
        {"configuration with wrong kinds",
         [](vorla::KeyedArchiver& a) {
             // Text for numbers and switches, a list for shadows and a number for the scope
             // dictionary; the check expects defaults throughout, including the overall scope's
             // details.
             a.encodeValue(QVariantMap{{"exposure", "bright"},
                                       {"shadows", QVariantList{}},
                                       {"has_glow", "yes"},
                                       {"use_tone_mapping", 2.5},
                                       {"scopedInputs", 7}},
                           "VO_configuration");
         },
         [](const VORenderer& r) {
             return r.exposure() == 0.0 && r.shadows() == 0.5 && !r.hasGlow() && r.hasToneMapping() &&
                    r.scopedFilterInputForKey("overall")->details() ==
                        VOScopedDevelopFilterInput::defaultDetails;
         }},
        {"configuration with huge numbers",
         [](vorla::KeyedArchiver& a) {
             // Values far beyond any useful range must still leave finite exposure and highlights.
             a.encodeValue(QVariantMap{{"exposure", 1.0e300}, {"highlights", -1.0e300}}, "VO_configuration");
         },
         [](const VORenderer& r) { return std::isfinite(r.exposure()) && std::isfinite(r.highlights()); }},
        {"empty archive", [](vorla::KeyedArchiver&) {},
         [](const VORenderer& r) {
             // The defaults: alignment on, ghost zones off, no probes.
             return r.hasImageAlignment() && !r.usesGhostZones() && r.probes().empty();
         }},
    };
    for (const Case& c : cases) {
        std::shared_ptr<VORenderer> r;
        // A repaired archive must not throw at all.
        ASSERT_NO_THROW(r = unarchive(handMade(c.write))) << c.name;
        ASSERT_TRUE(r) << c.name;
        EXPECT_TRUE(c.check(*r)) << c.name;
    }
}

TEST(RendererArchive, GarbageDataIsAnErrorNotACrash) {
    // Empty data, text that is not a valid archive and 4096 bytes of 0xff must each raise a
    // vorla::Exception rather than crash.
    for (const QByteArray& data : {QByteArray(), QByteArray("bplist00garbage"), QByteArray(4096, '\xff')})
        EXPECT_THROW(unarchive(data), vorla::Exception);
}

// ---- Presets ------------------------------------------------------------------------------------

using RendererPresetTest = RendererFixture;

// Every develop setting and every scope gets a distinct value, so a key mixed up in the preset
// would show on the other renderer.
TEST_F(RendererPresetTest, APresetReproducesEverySettingOnAnotherRenderer) {
    renderer->setHasToneMapping(false);
    renderer->setHasGlow(true);
    renderer->setHasVignetting(true);
    renderer->setHasFrame(true);
    renderer->setExposure(-1.5);
    renderer->setShadows(0.25);
    renderer->setHighlights(0.625);
    int k = 0;
    for (const QString& key : VORenderer::scopeKeys()) {
        auto input = renderer->scopedFilterInputForKey(key);
        // Details and hue grow with k, so the nine scopes differ: details 0, 0.1 .. 0.8 and hue 0,
        // 10 .. 80.
        input->setDetails(0.1f * float(k));
        input->setHue(float(10 * k));
        input->setColor(vorla::Color::rgb(1, 0.5, 0.25));
        ++k;
    }
    const QVariantMap preset = renderer->presetFromCurrentConfiguration();
    // Shadows are stored as a float, exposure as a double, and the scope dictionary holds one
    // entry per scope key.
    EXPECT_EQ(preset.value("shadows").typeId(), QMetaType::Float);
    EXPECT_EQ(preset.value("exposure").typeId(), QMetaType::Double);
    EXPECT_EQ(preset.value("scopedInputs").toMap().size(), 9);

    VORenderer other;
    other.setFromPreset(preset);
    // Applying to a fresh renderer and reading back must give the same dictionary; afterwards the
    // display stays enabled and the output is dirty.
    EXPECT_EQ(other.presetFromCurrentConfiguration(), preset);
    EXPECT_FALSE(other.displayContextDisabled());
    EXPECT_TRUE(other.outputNeedsUpdate());
}

// A preset holding only scopedInputs: glow and frame turn off because their keys are absent,
// exposure and tone mapping keep their values, and probe1, missing from the scopes, returns to the
// default saturation.
TEST_F(RendererPresetTest, AbsentKeysSwitchPostStepsOffAndKeepTheRest) {
    renderer->setHasGlow(true);
    renderer->setHasFrame(true);
    renderer->setExposure(2.0);
    renderer->setHasToneMapping(false);
    renderer->scopedFilterInputForKey("probe1")->setSaturation(0.2f);
    QVariantMap scopes = renderer->presetFromCurrentConfiguration().value("scopedInputs").toMap();
    scopes.remove("probe1");
    renderer->setFromPreset(QVariantMap{{"scopedInputs", scopes}});
    EXPECT_FALSE(renderer->hasGlow());
    EXPECT_FALSE(renderer->hasFrame());
    EXPECT_EQ(renderer->exposure(), 2.0);
    EXPECT_FALSE(renderer->hasToneMapping());
    EXPECT_EQ(renderer->scopedFilterInputForKey("probe1")->saturation(),
              VOScopedDevelopFilterInput::defaultSaturation);
}

TEST_F(RendererPresetTest, APresetThatIsNotADictionaryIsRefusedAndTheDisplayStaysOn) {
    renderer->setExposure(1.0);
    // A string, a list and an empty QVariant each throw Bad preset object with no reason, and the
    // unchanged exposure shows a refused preset changes nothing.
    for (const QVariant& bad : {QVariant(QStringLiteral("preset")), QVariant(QVariantList{}), QVariant()}) {
        try {
            renderer->setFromPreset(bad);
            ADD_FAILURE() << "accepted";
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), QStringLiteral("Bad preset object"));
            EXPECT_TRUE(e.reason().isEmpty());
        }
        EXPECT_FALSE(renderer->displayContextDisabled());
        EXPECT_EQ(renderer->exposure(), 1.0);
    }
}

TEST_F(RendererPresetTest, ApplyingAPresetIsUndoneThroughTheSetters) {
    // The preset is applied through the setters, so its changes land on the undo stack and undoing
    // all of them restores exposure 0 and glow off.
    renderer->setFromPreset(QVariantMap{{"exposure", 3.0}, {"has_glow", true}});
    flushUndoRecordings();
    while (document.undo().canUndo())
        document.undo().undo();
    EXPECT_EQ(renderer->exposure(), 0.0);
    EXPECT_FALSE(renderer->hasGlow());
}

TEST_F(RendererPresetTest, ADevelopFilterIsFilledWithoutTouchingTheRenderer) {
    addImages(3);
    matcher->images()[0]->setOverriddenExposure(8);
    matcher->images()[0]->setOverridesExposure(true);
    matcher->images()[2]->setOverriddenExposure(12);
    matcher->images()[2]->setOverridesExposure(true);
    renderer->setHdrEVStatistics(-9, -5, -1);
    flushUndoRecordings();
    // Actions are dropped here so that any registration made by setupDevelopFilter would show as
    // canUndo below.
    document.undo().removeAllActions();
    const QVariantMap before = renderer->presetFromCurrentConfiguration();

    VODevelopFilter filter;
    QVariantMap scopes{{"overall", QVariantMap{{"saturation", 0.5}}}, {"red", QVariantMap{{"hue", 30.0}}}};
    // Only the given preset fills the filter, so it has just the two scopes named in it and
    // highlights, absent from it, read 0.
    renderer->setupDevelopFilter(filter,
                                 QVariantMap{{"exposure", 1.0}, {"shadows", 0.3}, {"scopedInputs", scopes}});
    EXPECT_EQ(filter.scopedFilterInputs().keys(), (QList<QString>{"overall", "red"}));
    EXPECT_EQ(filter.scopedFilterInputs().value("overall")->saturation(), 0.5f);
    // The filter's inputs are not attached to the renderer.
    EXPECT_EQ(filter.scopedFilterInputs().value("overall")->renderer(), nullptr);
    // No probes exist, so there is no weight image.
    EXPECT_TRUE(filter.probesWeightImage().isNull());
    // The median of -5 gives the same offset of 2.25 as in the bracket test, added to the preset's
    // exposure of 1.
    EXPECT_FLOAT_EQ(filter.exposure(), 1.0f + 2.25f);
    EXPECT_FLOAT_EQ(filter.shadowsGain(), 0.3f);
    EXPECT_FLOAT_EQ(filter.highlightsGain(), 0.0f);

    // Nothing was registered for undo and the renderer's own preset is unchanged.
    flushUndoRecordings();
    EXPECT_FALSE(document.undo().canUndo());
    EXPECT_EQ(renderer->presetFromCurrentConfiguration(), before);
}

TEST_F(RendererPresetTest, ExposureRangeOfTheBracket) {
    // Without images both the span and the offset are 0.
    EXPECT_EQ(renderer->evSpanOfDynamicRange(), 0.0);
    EXPECT_EQ(renderer->evOffsetToZeroExposure(), 0.0) << "no histogram yet";
    addImages(3);
    const double evs[] = {8, 10, 12};
    for (int i = 0; i < 3; ++i) {
        matcher->images()[size_t(i)]->setOverriddenExposure(evs[i]);
        matcher->images()[size_t(i)]->setOverridesExposure(true);
    }
    // Span 12 - 8 = 4; the centre lies 2 EV away, hence -2.
    EXPECT_EQ(renderer->evSpanOfDynamicRange(), 4.0);
    EXPECT_EQ(renderer->evOffsetToCenterOfDynamicRange(), -2.0);
    const struct {
        double median;
        double offset;
    } cases[] = {{-5, 2.25}, {-8, 4.0}, {-1, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    // The expected offsets fit -median - 2.75 kept between 0 and the span of 4: -5 gives 2.25, -8
    // gives 5.25 capped to 4, -1 gives -1.75 raised to 0, and NaN gives 0.
    for (const auto& c : cases) {
        renderer->setHdrEVStatistics(-10, c.median, 0);
        EXPECT_DOUBLE_EQ(renderer->evOffsetToZeroExposure(), c.offset) << c.median;
    }
    // An amplitude of 0.5 is expected to give a preview exposure of 1, and -1 to give 4.
    renderer->setPreviewExposureAmplitude(0.5f);
    EXPECT_FLOAT_EQ(renderer->previewExposure(), 1.0f);
    renderer->setPreviewExposureAmplitude(-1.0f);
    EXPECT_FLOAT_EQ(renderer->previewExposure(), 4.0f);
}

// With one image the span is 0 and the same rule gives 8 - 2.75 = 5.25 with no cap.
TEST_F(RendererPresetTest, WithOneImageTheOffsetIsNotCapped) {
    addImages(1);
    renderer->setHdrEVStatistics(-10, -8, 0);
    EXPECT_EQ(renderer->evSpanOfDynamicRange(), 0.0);
    EXPECT_DOUBLE_EQ(renderer->evOffsetToZeroExposure(), 5.25);
}

} // namespace
