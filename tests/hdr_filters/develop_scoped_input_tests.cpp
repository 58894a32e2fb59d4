// The scoped develop inputs: defaults, property lists (also malformed ones from documents) and the
// undo steps their setters hand the document.

#include "VOScopedDevelopFilterInput.h"
#include "VOTestDocument.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(DevelopScopedInput, NewInputHasNeutralPropertyList) {
    VOScopedDevelopFilterInput input;
    // A new input's property list holds every setting at its neutral value and the colour as
    // white.
    const QVariantMap plist = input.plistRepresentation();
    EXPECT_DOUBLE_EQ(plist.value("details").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(plist.value("saturation").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(plist.value("brightness").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(plist.value("contrast").toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(plist.value("hue").toDouble(), 0.0);
    const QVariantMap color = plist.value("color").toMap();
    // QVariantMap keeps keys sorted, hence blue, green, red; the colour is stored without alpha.
    EXPECT_EQ(color.keys(), (QStringList{"blue", "green", "red"})); // no alpha
    EXPECT_NEAR(color.value("red").toDouble(), 1.0, 1e-6);
    EXPECT_NEAR(color.value("green").toDouble(), 1.0, 1e-6);
    EXPECT_NEAR(color.value("blue").toDouble(), 1.0, 1e-6);
}

TEST(DevelopScopedInput, PropertyListRoundTripAndResetRestoreEveryValue) {
    VOScopedDevelopFilterInput input;
    input.setDetails(0.8f);
    input.setSaturation(1.4f);
    input.setBrightness(-0.25f);
    input.setContrast(0.7f);
    input.setHue(42.5f);
    input.setColor(vorla::Color::rgb(0.9, 0.6, 0.3));

    VOScopedDevelopFilterInput copy;
    // Reading a property list back gives equal values and an equal list; reset() then returns
    // every value to a new input's.
    EXPECT_TRUE(copy.setFromPlistRepresentation(input.plistRepresentation()));
    EXPECT_FLOAT_EQ(copy.details(), 0.8f);
    EXPECT_FLOAT_EQ(copy.saturation(), 1.4f);
    EXPECT_FLOAT_EQ(copy.brightness(), -0.25f);
    EXPECT_FLOAT_EQ(copy.contrast(), 0.7f);
    EXPECT_FLOAT_EQ(copy.hue(), 42.5f);
    EXPECT_NEAR(copy.linearRed(), 0.9, 1e-6);
    EXPECT_NEAR(copy.linearGreen(), 0.6, 1e-6);
    EXPECT_NEAR(copy.linearBlue(), 0.3, 1e-6);
    EXPECT_EQ(copy.plistRepresentation(), input.plistRepresentation());

    copy.reset();
    EXPECT_EQ(copy.plistRepresentation(), VOScopedDevelopFilterInput().plistRepresentation());
}

TEST(DevelopScopedInput, MissingKeysKeepValuesButMissingColourIsWhite) {
    VOScopedDevelopFilterInput input;
    input.setHue(30.0f);
    input.setColor(vorla::Color::rgb(0.2, 0.4, 0.6));
    // Keys missing from the list keep their current values, except the colour, which goes back to
    // white when "color" is absent; the call still reports success.
    EXPECT_TRUE(input.setFromPlistRepresentation({{"details", 0.9}}));
    EXPECT_FLOAT_EQ(input.details(), 0.9f);
    EXPECT_FLOAT_EQ(input.hue(), 30.0f);                  // no "hue": unchanged
    EXPECT_EQ(input.color(), vorla::Color::rgb(1, 1, 1)); // no "color": white

    // A colour entry without "blue" reads it as 0; alpha is 1.
    EXPECT_TRUE(input.setFromPlistRepresentation({{"color", QVariantMap{{"red", 0.5}, {"green", 0.25}}}}));
    // A missing component reads as 0, and the resulting colour is opaque.
    EXPECT_EQ(input.color(), vorla::Color::rgb(0.5, 0.25, 0.0, 1.0));
}

// Property lists come from documents and presets: values of the wrong kind leave the value as it
// was, and out-of-range numbers are clamped rather than passed to the kernel.
TEST(DevelopScopedInput, MalformedPropertyListValuesAreIgnoredOrClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        QVariant value;
    };
    // Strings, booleans, lists, null variants and non-finite numbers are refused for numeric
    // settings.
    const Case ignored[] = {
        {"details", QStringLiteral("0.9")}, {"saturation", true},   {"brightness", nan}, {"contrast", inf},
        {"hue", QVariantList{1}},           {"details", QVariant()}};
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.key);
        VOScopedDevelopFilterInput input;
        const QVariantMap before = input.plistRepresentation();
        // The current colour is passed along so the colour entry stays valid and only the bad key
        // decides the false result and the unchanged list.
        EXPECT_FALSE(input.setFromPlistRepresentation({{c.key, c.value}, {"color", before.value("color")}}));
        EXPECT_EQ(input.plistRepresentation(), before);
    }

    VOScopedDevelopFilterInput input;
    // Hue 1e300 is clamped to 1e6 and integer variants are taken as numbers; brightness -5 passes
    // unchanged.
    EXPECT_TRUE(input.setFromPlistRepresentation({{"hue", 1e300}, {"brightness", qint64(-5)}}));
    EXPECT_FLOAT_EQ(input.hue(), 1e6f);
    EXPECT_FLOAT_EQ(input.brightness(), -5.0f);

    // A "color" that is not a dictionary keeps the colour; bad components read as 0.
    input.setColor(vorla::Color::rgb(0.1, 0.2, 0.3));
    EXPECT_FALSE(input.setFromPlistRepresentation({{"color", QStringLiteral("red")}}));
    EXPECT_EQ(input.color(), vorla::Color::rgb(0.1, 0.2, 0.3));
    // Each bad component reads as 0 and the call reports false, yet the valid blue still takes
    // effect, giving (0, 0, 0.5).
    EXPECT_FALSE(input.setFromPlistRepresentation(
        {{"color", QVariantMap{{"red", nan}, {"green", QStringLiteral("x")}, {"blue", 0.5}}}}));
    EXPECT_EQ(input.color(), vorla::Color::rgb(0, 0, 0.5));

    // Setters refuse values that are not numbers.
    input.setContrast(float(nan));
    EXPECT_FLOAT_EQ(input.contrast(), 0.5f);
}

TEST(DevelopScopedInput, ScopeKeysAndTitles) {
    // The order is compared exactly, not just the set of keys.
    EXPECT_EQ(
        VOScopedDevelopFilterInput::scopeKeys(),
        (QStringList{"overall", "dark", "bright", "red", "green", "blue", "probe0", "probe1", "probe2"}));
    EXPECT_EQ(VOScopedDevelopFilterInput::titleKeyForScope("overall"), "scope_overall");
    EXPECT_EQ(VOScopedDevelopFilterInput::titleKeyForScope("blue"), "scope_blue");
    // All probe scopes share one title key, and a key that is not a scope has an empty title key.
    EXPECT_EQ(VOScopedDevelopFilterInput::titleKeyForScope("probe2"), "scope_probe_x");
    EXPECT_TRUE(VOScopedDevelopFilterInput::titleKeyForScope("probe3").isEmpty());
}

// ---- Undo ------------------------------------------------------------------------------------------

class DevelopScopedInputUndo : public ::testing::Test {
protected:
    void SetUp() override {
        // The input is attached to the document so its setters can register undo steps; the
        // observer logs each undoRecording_ notification and marks those posted by another object.
        input = VOScopedDevelopFilterInput::scopedInput();
        input->setDocument(&document);
        token = document.notificationCenter()->addObserver({}, nullptr, [this](const vorla::Notification& n) {
            if (n.name.startsWith(QStringLiteral("undoRecording_")))
                recordings.append(n.name +
                                  (n.object == input.get() ? QString() : QStringLiteral(" (other sender)")));
        });
    }
    // The observer's lambda captures this, so it is removed before the fixture is destroyed.
    void TearDown() override { document.notificationCenter()->removeObserver(token); }

    // Lets the queued recordings post and the event's undo group close.
    void settle() {
        // First waits until no recordings are queued, then spins 20 more so the event's undo group
        // closes before the test inspects undo.
        ASSERT_TRUE(vorla::test::spinUntil([&] { return document.pendingUndoRecordings() == 0; }));
        vorla::test::spinFor(20);
    }

    VOTestDocument document;
    std::shared_ptr<VOScopedDevelopFilterInput> input;
    vorla::ObserverToken token = 0;
    QStringList recordings;
};

// Setting a value equal to the current one posts nothing; a new value posts one step named after
// its setter with a trailing colon, and undo and redo move between old and new values.
TEST_F(DevelopScopedInputUndo, NewValueRegistersNamedStepWhoseUndoRestoresTheOldValue) {
    input->setBrightness(0.0f); // the value it has: nothing
    settle();
    EXPECT_TRUE(recordings.isEmpty());
    EXPECT_FALSE(document.undo().canUndo());

    input->setBrightness(0.4f);
    settle();
    EXPECT_EQ(recordings, QStringList{"undoRecording_setBrightness:"});
    ASSERT_TRUE(document.undo().canUndo());
    document.undo().undo();
    EXPECT_FLOAT_EQ(input->brightness(), 0.0f);
    ASSERT_TRUE(document.undo().canRedo());
    document.undo().redo();
    EXPECT_FLOAT_EQ(input->brightness(), 0.4f);
}

TEST_F(DevelopScopedInputUndo, SliderBurstIsOneStepBackToTheStart) {
    // Four setContrast calls before the loop returns to events coalesce into one recording whose
    // undo goes straight back to 0.5, leaving nothing more to undo.
    for (float v : {0.55f, 0.6f, 0.65f, 0.7f})
        input->setContrast(v);
    settle();
    EXPECT_EQ(recordings, QStringList{"undoRecording_setContrast:"});
    document.undo().undo();
    EXPECT_FLOAT_EQ(input->contrast(), 0.5f);
    EXPECT_FALSE(document.undo().canUndo());
}

TEST_F(DevelopScopedInputUndo, EachUndoableSetterUsesItsOwnName) {
    input->setSaturation(1.5f);
    input->setDetails(0.7f);
    input->setHue(90.0f);
    input->setColor(vorla::Color::rgb(1, 0.5, 0.5));
    input->setColor(vorla::Color::rgb(1, 0.5, 0.5)); // equal colour: nothing more
    settle();
    // Sorted because only which steps were recorded is checked, not their order; the second, equal
    // colour adds no step.
    recordings.sort();
    EXPECT_EQ(recordings, (QStringList{"undoRecording_setColor:", "undoRecording_setDetails:",
                                       "undoRecording_setHue:", "undoRecording_setSaturation:"}));
    // Undoing every step returns all four settings to a new input's values.
    while (document.undo().canUndo())
        document.undo().undo();
    EXPECT_FLOAT_EQ(input->details(), 0.5f);
    EXPECT_FLOAT_EQ(input->hue(), 0.0f);
    EXPECT_EQ(input->color(), vorla::Color::rgb(1, 1, 1));
    EXPECT_FLOAT_EQ(input->saturation(), 1.0f);
}

TEST_F(DevelopScopedInputUndo, NoDocumentNoStepAndARecordingOutlivingItsInputIsHarmless) {
    VOScopedDevelopFilterInput loose;
    // With no document, a setter queues no recording, so the test document's count stays 0.
    loose.setHue(10.0f); // neither renderer nor document: nothing registered anywhere
    EXPECT_EQ(document.pendingUndoRecordings(), 0);

    input->setDetails(0.9f);
    // Dropping the last shared pointer before settle() lets the queued recording post after its
    // input is gone; the test only asks that this, and an undo if one exists, does not crash.
    input.reset(); // gone before the recording posts
    settle();
    if (document.undo().canUndo()) document.undo().undo(); // nothing to restore, and no crash
}

} // namespace
