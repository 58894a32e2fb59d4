// The inspector panel on a real windowed document of a generated bracket and the real engine: the
// pane stack per mode, the EV calculator in its balloon, the preset-stack slots, the sliders'
// double-click reset, the scope chooser, the mode titles' hover, the input-filter actions, the
// themes and the background.
#include "VOAppWindowSideFactory.h"
#include "VODocument.h"
#include "VODocumentBase.h"
#include "VOHistogramView.h"
#include "VOImage.h"
#include "VOInspectorBackgroundView.h"
#include "VOInspectorBinder.h"
#include "VOInspectorTheme.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VOPresetCollectionItem.h"
#include "VOPresetThumbView.h"
#include "VORenderer.h"
#include "VOScopedDevelopFilterInput.h"
#include "VOTestBracket.h"
#include "VOTestWindowSide.h"

#include "JXBalloonWindow.h"
#include "JXClickableTextField.h"
#include "JXSlider.h"
#include "platform/core/BindingRegistry.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/UndoManager.h"
#include "platform/image/CIContext.h"
#include "platform/ui/ThemeRegistry.h"
#include "tests/support/ExposureFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PictureCompare.h"
#include "tests/support/TestSupport.h"
#include "tests/support_widgets/WholeTitles.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using vorla::KeyValueObserving;

// The test window side with the real inspector in place of the recording one.
class RealInspectorSide : public VOTestWindowSide {
public:
    // Every document gets a new VOInspectorViewController, whatever document is passed in; the
    // argument is not used.
    std::shared_ptr<VOInspectorServices> makeInspector(VODocumentAbstraction*) override {
        return std::make_shared<VOInspectorViewController>();
    }
};

// Runs the event loop for the given time and at least a few turns (see spinFor).
void spin(int ms) {
    vorla::test::spinFor(ms);
}

// Gives each test a windowed VODocument whose inspector is the real controller. The inspector's
// view is moved into a 320 by 1000 window and placed at the origin, 300 wide and 1000 high. Later
// tests depend on these numbers: pane rectangles are expected to span x 0 to 300, and the
// short-inspector test shrinks the same view to 420 high.
class InspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        side = std::make_shared<RealInspectorSide>();
        // The side is installed before the document is built and put back to nullptr in TearDown,
        // so no later test sees this fixture's side.
        VOWindowSideFactory::install(side);
        // The false argument makes a windowed document. The ApplicationWindowSide test below shows
        // that a document built with true has no inspector controller at all.
        document = new VODocument(false);
        // The cast fails if the side handed back any other inspector type. A fatal failure in
        // SetUp stops gtest from running the test body.
        inspector = dynamic_cast<VOInspectorViewController*>(document->inspectorViewController());
        ASSERT_TRUE(inspector);
        window = new QWidget;
        window->resize(320, 1000);
        inspector->view()->setParent(window);
        inspector->view()->setGeometry(0, 0, 300, 1000);
        // The window has to be shown and exposed before the isVisible checks and the widget grabs
        // later in the tests mean anything.
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override {
        // prepareForDeallocation runs before the delete. As TheHistogramViewFollowsTheDocument
        // shows, it is the call that detaches the inspector's bindings and histogram from the
        // document. The window is deleted afterwards, and as the Qt parent it takes the reparented
        // inspector view with it.
        document->prepareForDeallocation();
        delete document;
        delete window;
        VOWindowSideFactory::install(nullptr);
    }
    void addImages(int count) {
        // Each call adds a new generated bracket of count photographs to the document's existing
        // images; two calls of addImages(1) give an image count of 2. The bracket objects are kept
        // in the fixture, so their paths stay valid until the test ends.
        brackets.push_back(std::make_unique<VOTestBracket>(count));
        document->addImagesWithPathsRunningEventLoop(brackets.back()->paths());
    }
    // A shorthand for the inspector's outlets. It is read afresh on every use, so it always
    // reflects the controller's current widgets.
    const VOInspectorViewController::Outlets& o() { return inspector->outlets(); }
    // Selects a row with a real mouse click on the row's visual rectangle, so the selection goes
    // through the list's own mouse handling, as a user's would. The row must exist and be laid out
    // in the viewport.
    void selectRow(int row) {
        QListWidget* list = o().imagesController;
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
    // A real double click: press, release, then the second press (a double-click event) and release.
    static void doubleClick(QWidget* widget) {
        // The point is the widget's own centre, in its local coordinates, and all four events land
        // there.
        const QPoint centre = widget->rect().center();
        QTest::mousePress(widget, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, centre);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, centre);
    }
    // A linear search of the inspector's key path to slider pairs. It returns nullptr when no
    // slider is bound to keyPath, which is why callers assert the result.
    JXSlider* slider(const QString& keyPath) {
        for (const auto& [key, s] : o().sliders)
            if (key == keyPath) return s;
        return nullptr;
    }

    std::shared_ptr<RealInspectorSide> side;
    std::vector<std::unique_ptr<VOTestBracket>> brackets;
    // Owned by the fixture and deleted in TearDown. The inspector below belongs to the document
    // and is only observed here.
    VODocument* document = nullptr;
    VOInspectorViewController* inspector = nullptr;
    QWidget* window = nullptr;
};

// Names of the panes (separators and spacers by kind and height).
QStringList paneNames(const QList<QWidget*>& panes) {
    QStringList names;
    for (QWidget* pane : panes) {
        if (pane->objectName() == QStringLiteral("spacer"))
            names.append(QStringLiteral("spacer%1").arg(pane->height()));
        else
            names.append(pane->objectName());
    }
    return names;
}

// Adding a second photograph inserts the align and ghosts panes, which are missing with one. The
// develop mode swaps the whole stack for a layout chosen by developMode: 0 shows presets, 1 shows
// the histogram and the develop sliders.
TEST_F(InspectorTest, PanesFollowTheModeAndImageCountAndStackBelowTheTitles) {
    addImages(1);
    const QStringList one{"separator", "viewV3Image", "spacer8", "viewInputFilter", "spacer10", "separator",
                          "spacer8", "viewV3Crop", "spacer8"};
    EXPECT_EQ(paneNames(inspector->displayedViews()), one);
    addImages(1);
    ASSERT_EQ(document->matcher()->imageCount(), 2);
    const QStringList two{"separator", "viewV3Image", "spacer8", "viewInputFilter", "spacer10", "separator",
                          "spacer8", "viewV3Align", "spacer8", "viewV3Crop", "spacer8", "viewV3Ghosts"};
    EXPECT_EQ(paneNames(inspector->displayedViews()), two);
    // Stacked from 60 below the top, each pane spanning the width at its own height.
    int top = 60;
    for (QWidget* pane : inspector->displayedViews()) {
        EXPECT_EQ(pane->geometry(), QRect(0, top, 300, pane->height())) << pane->objectName().toStdString();
        EXPECT_TRUE(pane->isVisible());
        top += pane->height();
    }

    document->setEditingMode(VOEditingModeDevelop);
    KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"), 0);
    EXPECT_EQ(paneNames(inspector->displayedViews()),
              (QStringList{"separator", "viewV3DevelopChooser", "viewV3DevelopPresets", "separator", "viewPresetStack"}));
    // A pane that leaves the displayed list is hidden, not merely left out of the list.
    EXPECT_FALSE(o().viewV3Image->isVisible());
    KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"), 1);
    EXPECT_EQ(paneNames(inspector->displayedViews()),
              (QStringList{"separator", "viewV3DevelopChooser", "viewHdrHistogram", "separator", "viewV3Develop",
                           "separator", "viewPresetStack"}));

    // A mode outside 0 to 4 has no panes.
    document->setEditingMode(7);
    // This assertion shows the document accepted 7. The empty pane lists that follow therefore
    // come from the inspector's handling of an unknown mode, not from a setter that refused the
    // value.
    ASSERT_EQ(document->editingMode(), 7);
    EXPECT_TRUE(inspector->displayedViews().isEmpty());
    EXPECT_TRUE(inspector->viewsForCurrentConfiguration().isEmpty());
    EXPECT_FALSE(o().viewV3Develop->isVisible());
}

// Calling prepareForDeallocation on the inspector directly must clear three links: the histogram's
// document, the exposure slider's value binding, and the inspector's own document.
TEST_F(InspectorTest, TheHistogramViewFollowsTheDocument) {
    EXPECT_EQ(o().histogramView->document(), document);
    EXPECT_TRUE(vorla::BindingRegistry::infoForBinding(o().exposureSlider, QStringLiteral("value")));
    inspector->prepareForDeallocation();
    EXPECT_EQ(o().histogramView->document(), nullptr);
    EXPECT_FALSE(vorla::BindingRegistry::infoForBinding(o().exposureSlider, QStringLiteral("value")))
        << "the controls let go of the document";
    EXPECT_EQ(inspector->document(), nullptr);
}

TEST_F(InspectorTest, TheSelectedImageIsTheListsAndItsIndexIsLogged) {
    addImages(3);
    selectRow(2);
    // The capture is made after the click, and passing true turns verbose logging on. So the
    // message checked next comes from the selectedImage() call itself, which logs the index it
    // resolves.
    vorla::test::LogCapture log(true);
    EXPECT_EQ(inspector->selectedImage(), document->matcher()->imageAt(2));
    EXPECT_EQ(log.messages(JXLogFlagVerbose).filter(QStringLiteral("selected index:")),
              QStringList{QStringLiteral("selected index: 2")});
    document->setSelectedImageIndexes({});
    // Clearing the log here keeps any messages from the selection change out of the check, leaving
    // only the one logged by the next selectedImage() call, which is −1 for an empty selection.
    log.clear();
    EXPECT_EQ(inspector->selectedImage(), nullptr);
    EXPECT_EQ(log.messages(JXLogFlagVerbose).filter(QStringLiteral("selected index:")),
              QStringList{QStringLiteral("selected index: -1")});
    // Without verbose logging, nothing.
    vorla::test::LogCapture quiet;
    inspector->selectedImage();
    EXPECT_TRUE(quiet.messages().filter(QStringLiteral("selected index:")).isEmpty());
}

// Opens the EV calculator balloon against image 1 of a two-image bracket, selected through the
// list. Image 0 is left alone so the tests can show that it is not touched. The 100 ms spin gives
// the balloon time to appear before the tests type into it.
class CalculatorTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        addImages(2);
        selectRow(1);
        image = document->matcher()->imageAt(1);
        ASSERT_EQ(inspector->selectedImage(), image);
        QTest::mouseClick(o().calculatorButton, Qt::LeftButton);
        ASSERT_TRUE(inspector->calculatorBalloon());
        spin(100);
    }
    // Select-all followed by Backspace empties the field through key events, then the text is
    // typed one character at a time. The field therefore sees edits as a user makes them, not
    // through setText.
    void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // Fills the fields in the calculator's order: ISO, f-number, exposure time.
    void enter(const QString& iso, const QString& fn, const QString& time) {
        type(o().calcIsoTF, iso);
        type(o().calcFnTF, fn);
        type(o().calcExpoTF, time);
    }
    std::shared_ptr<VOImage> image;
};

TEST_F(CalculatorTest, FieldsShowAndExposureGoesToTheListsSelectedImage) {
    // The list's selection is the document's: both name image 1.
    EXPECT_EQ(document->selectedImage(), image);
    // Before anything is typed, the fields show the selected image's EXIF ISO and exposure time.
    EXPECT_EQ(o().calcIsoTF->text().toDouble(), image->exifIso());
    EXPECT_NEAR(o().calcExpoTF->text().toDouble(), image->exifExposureTime(), 1e-9);
    // Image 0's override state is recorded so the test can show that computing changes only the
    // selected image.
    const bool otherOverrides = document->matcher()->imageAt(0)->overridesExposure();
    const double otherExposure = document->matcher()->imageAt(0)->overriddenExposure();
    EXPECT_TRUE(inspector->canCalculateEV());

    enter(QStringLiteral("100"), QStringLiteral("8"), QStringLiteral("0.008"));
    ASSERT_TRUE(o().calcComputeButton->isEnabled());
    QTest::mouseClick(o().calcComputeButton, Qt::LeftButton);
    EXPECT_TRUE(image->overridesExposure());
    // The expected values fit log2(N² / t) − log2(ISO / 100). With N = 8, t = 0.008 and ISO 100,
    // 64 / 0.008 = 8000 and log2(8000) ≈ 12.966, which the next check rounds to 12.97. Doubling
    // the ISO to 200 lowers the result by exactly one stop.
    EXPECT_NEAR(image->overriddenExposure(), std::log2(8000.0), 1e-9);
    EXPECT_NEAR(image->overriddenExposure(), 12.97, 0.005);
    EXPECT_EQ(document->matcher()->imageAt(0)->overridesExposure(), otherOverrides);
    EXPECT_EQ(document->matcher()->imageAt(0)->overriddenExposure(), otherExposure);

    enter(QStringLiteral("200"), QStringLiteral("8"), QStringLiteral("0.008"));
    // Calling calculateExposure directly must give the same result as clicking the Compute button.
    inspector->calculateExposure();
    EXPECT_NEAR(image->overriddenExposure(), std::log2(8000.0) - 1, 1e-9);
}

TEST_F(CalculatorTest, BoundsEnableComputingAndBadValuesChangeNothing) {
    // computes: whether the computation's own bounds let the values through.
    struct Case {
        const char* iso;
        const char* fn;
        const char* time;
        bool enabled;
        bool computes;
    };
    // The table reads as bounds: ISO 10 to 6400 enables the button while 9 and 6401 do not,
    // f/0.001 enables while f/51 does not, and 600 s enables while 601 does not. A time of 0
    // passes the button's check but the computation rejects it. Non-numbers, an empty field, an
    // overflowing 1e309, a negative value and nan all disable the button.
    const Case cases[] = {
        {"6400", "8", "0.01", true, true},    {"6401", "8", "0.01", false, true},
        {"10", "0.001", "600", true, true},   {"9", "8", "0.01", false, true},
        {"100", "51", "0.01", false, true},   {"100", "8", "601", false, true},
        {"100", "8", "0", true, false},       {"abc", "8", "0.01", false, false},
        {"", "8", "0.01", false, false},      {"1e309", "8", "0.01", false, false},
        {"-5", "8", "0.01", false, false},    {"nan", "8", "0.01", false, false},
        {"100", "8", "-1", false, false},
    };
    // This is the baseline that every case with computes false must leave untouched.
    const double before = image->overriddenExposure();
    const bool overrides = image->overridesExposure();
    for (const Case& c : cases) {
        enter(QString::fromLatin1(c.iso), QString::fromLatin1(c.fn), QString::fromLatin1(c.time));
        EXPECT_EQ(inspector->canCalculateEV(), c.enabled) << c.iso << " " << c.fn << " " << c.time;
        EXPECT_EQ(o().calcComputeButton->isEnabled(), c.enabled) << c.iso;
        // Rows whose values the computation would accept are only checked for whether the button
        // is enabled. Running them would change the exposure and spoil the baseline for the rows
        // after them.
        if (c.computes) continue;
        // Computing with a time of 0 (enabled) or with bad values changes nothing.
        inspector->calculateExposure();
        EXPECT_EQ(image->overriddenExposure(), before) << c.iso << " " << c.time;
        EXPECT_EQ(image->overridesExposure(), overrides);
        // Since the input was rejected, the balloon stays open for the user to correct it.
        EXPECT_TRUE(inspector->calculatorBalloon()->isBalloonVisible()) << "the balloon stays";
    }
}

TEST_F(CalculatorTest, AModeChangeHidesTheBalloonAtOnceAndEmptiesTheFields) {
    enter(QStringLiteral("100"), QStringLiteral("8"), QStringLiteral("0.008"));
    ASSERT_TRUE(inspector->calculatorBalloon()->isBalloonVisible());
    // The balloon's rectangle is taken in global screen coordinates while it is still shown. The
    // same rectangle is then cut from both full-screen grabs.
    const QRect balloon(inspector->calculatorBalloon()->mapToGlobal(QPoint(0, 0)),
                        inspector->calculatorBalloon()->size());
    // The balloon is a window of its own: let it be exposed and painted before the screen is read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector->calculatorBalloon()->window()));
    QCoreApplication::processEvents();
    const QImage shownGrab = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    document->setEditingMode(VOEditingModeDevelop);
    // This is checked straight after the mode change, with no event loop turn in between, so the
    // hiding has to happen synchronously.
    EXPECT_FALSE(inspector->calculatorBalloon()->isBalloonVisible());
    for (QLineEdit* field : {o().calcIsoTF, o().calcFnTF, o().calcExpoTF}) EXPECT_TRUE(field->text().isEmpty());
    // One turn of the event loop lets the area the balloon covered be repainted before the second
    // screen grab.
    QCoreApplication::processEvents();
    const QImage hiddenGrab = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_NE(shownGrab.copy(balloon), hiddenGrab.copy(balloon)) << "the balloon's pixels are gone from the screen";
}

// Puts a two-image document in the develop mode and keeps its document base, which holds the
// preset slots and the selected slot index.
class PresetStackTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        addImages(2);
        document->setEditingMode(VOEditingModeDevelop);
        base = document->documentBase();
        ASSERT_TRUE(base);
    }
    // Stores the current settings into the given slot by selecting it and then calling setPreset
    // with no sender.
    void storeInto(int slot) {
        base->setSelectedPresetIndex(slot);
        base->setPreset(nullptr);
    }
    VODocumentBase* base = nullptr;
};

// Storing into the selected slot advances the selection only when the next slot is empty.
// ipreset[k] is shown exactly when slot k holds a preset, and preset[k] is checked for the
// selected slot. Slot 4 is followed by slot 0.
TEST_F(PresetStackTest, StoringMovesToTheNextSlotOnlyWhenItIsFree) {
    storeInto(3);
    QTest::mouseClick(o().preset[2], Qt::LeftButton);
    EXPECT_EQ(base->selectedPresetIndex(), 2);
    QTest::mouseClick(o().setPresetButton, Qt::LeftButton);
    EXPECT_TRUE(base->isSetAtIndex(2));
    EXPECT_EQ(base->selectedPresetIndex(), 2) << "slot 3 holds a preset";
    EXPECT_TRUE(o().preset[2]->isChecked());

    // Emptying slot 3 while slot 2 is selected sets up the case where storing into slot 2 should
    // move the selection on to 3.
    base->setSelectedPresetIndex(3);
    base->unsetPreset(nullptr);
    base->setSelectedPresetIndex(2);
    inspector->setPreset();
    EXPECT_EQ(base->selectedPresetIndex(), 3) << "slot 3 is free";
    EXPECT_TRUE(o().preset[3]->isChecked());
    EXPECT_FALSE(o().preset[2]->isChecked());
    EXPECT_FALSE(o().ipreset[2]->isHidden());
    EXPECT_TRUE(o().ipreset[3]->isHidden());

    // Storing into slot 4, with slot 0 never filled, sends the selection back to 0.
    base->setSelectedPresetIndex(4);
    inspector->setPreset();
    EXPECT_EQ(base->selectedPresetIndex(), 0) << "the last slot wraps to a free slot 0";
}

// A double click on an empty slot stores the settings there and selects it. A double click on a
// slot that is already set empties it, and its ipreset indicator is hidden again.
TEST_F(PresetStackTest, ADoubleClickStoresIntoAnEmptySlotAndEmptiesASetOne) {
    ASSERT_FALSE(base->isSetAtIndex(1));
    doubleClick(o().preset[1]);
    EXPECT_TRUE(base->isSetAtIndex(1));
    EXPECT_EQ(base->selectedPresetIndex(), 1);
    EXPECT_FALSE(o().ipreset[1]->isHidden());
    doubleClick(o().preset[1]);
    EXPECT_FALSE(base->isSetAtIndex(1));
    EXPECT_TRUE(o().ipreset[1]->isHidden());
    // A single click only selects.
    QTest::mouseClick(o().preset[4], Qt::LeftButton);
    EXPECT_EQ(base->selectedPresetIndex(), 4);
    EXPECT_FALSE(base->isSetAtIndex(4));
}

TEST_F(PresetStackTest, ADoubleClickOnEveryDevelopSliderSetsTheModelsDefault) {
    KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"), 1);
    // The advanced options are turned on so every slider in the table is visible, which the loop
    // asserts before touching it.
    inspector->setShowsAdvancedOptions(true);
    spin(20);
    struct Case {
        const char* keyPath;
        double changed;
        double expected;
    };
    const Case cases[] = {
        {"renderer.exposure", 2.5, 0.0},
        {"renderer.shadows", 0.9, 0.5},
        {"renderer.highlights", -0.7, 0.0},
        {"renderer.previewExposureAmplitude", 0.6, 0.0},
        {"renderer.selectedScopedFilterInput.details", 0.1, 0.5},
        {"renderer.selectedScopedFilterInput.saturation", 1.7, 1.0},
        {"renderer.selectedScopedFilterInput.brightness", 0.4, 0.0},
        {"renderer.selectedScopedFilterInput.contrast", 0.9, 0.5},
        {"renderer.selectedScopedFilterInput.hue", 90.0, 0.0},
    };
    for (const Case& c : cases) {
        const QString keyPath = QString::fromLatin1(c.keyPath);
        JXSlider* s = slider(keyPath);
        ASSERT_TRUE(s) << c.keyPath;
        ASSERT_TRUE(s->isVisible()) << c.keyPath;
        ASSERT_TRUE(KeyValueObserving::setValueForKeyPath(document, keyPath, c.changed)) << c.keyPath;
        // The tolerance is 1e-6 plus 1% of the value, which allows for the slider's integer steps.
        // For the 2.5 exposure case, any reading from 2.475 to 2.525 passes.
        EXPECT_NEAR(VOInspectorBinder::sliderModelValue(s), c.changed, 1e-6 + std::abs(c.changed) * 0.01) << c.keyPath;
        QTest::mouseDClick(s, Qt::LeftButton, {}, QPoint(s->width() / 5, s->height() / 2));
        // The double click must put the model's default back, which is not the slider's midpoint.
        // For example, shadows return to 0.5 and saturation to 1.0.
        EXPECT_NEAR(KeyValueObserving::valueForKeyPath(document, keyPath).toDouble(), c.expected, 1e-6) << c.keyPath;
    }
    // A slider without a binding ignores double clicks.
    JXSlider unbound;
    unbound.setDelegate(inspector);
    unbound.resize(100, 20);
    unbound.show();
    QTest::mouseDClick(&unbound, Qt::LeftButton, {}, QPoint(50, 10));
    // The exposure is 0 here because the first row of the table reset it. The unbound slider's
    // double click must leave it there.
    EXPECT_EQ(document->renderer()->exposure(), 0.0);
}

TEST_F(PresetStackTest, SliderStepsGoThroughTheModelsSetterAndUndo) {
    KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"), 1);
    spin(50);
    // Undo actions from the mode switch are cleared after the spin, so only the slider steps below
    // can be undone.
    document->undoManager()->removeAllActions();
    JXSlider* exposure = o().exposureSlider;
    ASSERT_EQ(exposure, slider(QStringLiteral("renderer.exposure")));
    ASSERT_EQ(exposure->value(), 500);
    exposure->setFocus();
    QTest::keyClick(exposure, Qt::Key_Right);
    QTest::keyClick(exposure, Qt::Key_Right);
    // From the expected values, slider value 500 means exposure 0 and each unit is 8/1000 of
    // exposure. Two presses give value 502 and exposure 0.016.
    EXPECT_NEAR(document->renderer()->exposure(), 2 * 8.0 / 1000, 1e-9) << "every step is written (continuous)";
    // The spin lets the last step's undo group close before undo is called.
    spin(50);
    // Each press of the key is a step of its own (a key held down is one, see the journeys).
    ASSERT_TRUE(document->undoManager()->canUndo());
    document->undoManager()->undo();
    spin(20);
    // One undo takes back only the second press, leaving one step of 0.008, which is slider value
    // 501.
    EXPECT_NEAR(document->renderer()->exposure(), 8.0 / 1000, 1e-9);
    EXPECT_EQ(exposure->value(), 501) << "the slider follows the model";
    document->undoManager()->undo();
    spin(20);
    EXPECT_EQ(document->renderer()->exposure(), 0.0);
    EXPECT_EQ(exposure->value(), 500);
}

TEST_F(PresetStackTest, OneDragOfASliderIsOneUndoStep) {
    KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"), 1);
    spin(50);
    vorla::UndoManager* undo = document->undoManager();
    undo->removeAllActions();
    JXSlider* exposure = o().exposureSlider;
    ASSERT_EQ(exposure->value(), 500);
    // Press on the handle, drag in several steps with the event loop idle between them (as a
    // hand does), release.
    const int y = exposure->height() / 2;
    const int x0 = exposure->width() / 2;
    QTest::mousePress(exposure, Qt::LeftButton, {}, QPoint(x0, y));
    for (int step = 1; step <= 4; ++step) {
        // Each move is built by hand so its buttons state carries the held left button during the
        // drag. Each move moves 8 pixels further right, reaching x0 + 32 at the release.
        QMouseEvent move(QEvent::MouseMove, QPointF(x0 + 8 * step, y), exposure->mapToGlobal(QPointF(x0 + 8 * step, y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(exposure, &move);
        // Spinning between moves puts each move in its own turn of the event loop, so the whole
        // drag can only become one undo step if the press-to-release grouping does it.
        spin(30);
    }
    QTest::mouseRelease(exposure, Qt::LeftButton, {}, QPoint(x0 + 32, y));
    spin(50);
    ASSERT_GT(document->renderer()->exposure(), 0.0) << "the drag moved the slider";
    ASSERT_TRUE(undo->canUndo());
    undo->undo();
    spin(20);
    EXPECT_EQ(document->renderer()->exposure(), 0.0) << "one undo takes back the whole drag";
    // Nothing is left to undo, which shows the four moves became a single step and not several.
    EXPECT_FALSE(undo->canUndo());
    undo->redo();
    spin(20);
    EXPECT_GT(document->renderer()->exposure(), 0.0) << "and one redo brings it back";

    // Keyboard steps are not a drag: they still coalesce as before.
    exposure->setFocus();
    QTest::keyClick(exposure, Qt::Key_Right);
    spin(50);
    // A key step after the drag still records an undo action of its own.
    EXPECT_TRUE(undo->canUndo());
}

TEST_F(PresetStackTest, SwitchingTheScopeMovesTheScopeSlidersAndWritesOnlyTheNewScope) {
    KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"), 1);
    std::shared_ptr<VORenderer> renderer = document->renderer();
    const QString details = QStringLiteral("renderer.selectedScopedFilterInput.details");
    // Sets 0.2 in the scope selected at the start. That scope later becomes chooser index 0.
    KeyValueObserving::setValueForKeyPath(document, details, 0.2);
    // Adding a probe adds a scope. The chooser then has at least two entries and selects the new
    // last one, which receives the value 0.8.
    renderer->addProbe(nullptr);
    ASSERT_GE(o().scopeChooser->count(), 2);
    ASSERT_EQ(o().scopeChooser->currentIndex(), o().scopeChooser->count() - 1);
    KeyValueObserving::setValueForKeyPath(document, details, 0.8);
    JXSlider* s = slider(details);
    // From the expectations, the slider's value is 1000 times details, so 0.8 reads as 800 and 0.3
    // is written by setValue(300).
    EXPECT_EQ(s->value(), 800);
    o().scopeChooser->setCurrentIndex(0);
    // Changing the chooser's index also moves the renderer's selected scoped input, so the key
    // path now resolves to scope 0.
    EXPECT_EQ(renderer->indexOfSelectedScopedFilterInput(), 0u);
    EXPECT_EQ(s->value(), 200) << "the slider shows the new scope's value";
    s->setValue(300); // as a drag does
    EXPECT_NEAR(KeyValueObserving::valueForKeyPath(document, details).toDouble(), 0.3, 1e-6);
    o().scopeChooser->setCurrentIndex(o().scopeChooser->count() - 1);
    EXPECT_NEAR(KeyValueObserving::valueForKeyPath(document, details).toDouble(), 0.8, 1e-6)
        << "the other scope kept its value";
}

// In the image mode, hovering the develop title lights its icon and leaving turns it off again.
// Once develop is the active mode, hovering does not change its icon. The inspector exposes two
// mode tracking areas, prepare first and develop second.
TEST_F(InspectorTest, HoverChangesOnlyTheInactiveModesIcon) {
    addImages(1);
    auto icon = [](QLabel* logo) { return logo->property("imageName").toString(); };
    EXPECT_EQ(icon(o().prepareLogoView), QStringLiteral("mode_icon_prepare_on"));
    EXPECT_EQ(icon(o().developLogoView), QStringLiteral("mode_icon_develop_off"));
    EXPECT_TRUE(o().importFieldShadow->isHidden());
    EXPECT_FALSE(o().developFieldShadow->isHidden());

    const QPoint develop = o().developArea->mapToGlobal(o().developArea->rect().center());
    const QPoint away = window->mapToGlobal(QPoint(150, 900));
    // The cursor is moved well away first, so no hover from an earlier position is still active
    // when the develop field is entered.
    QCursor::setPos(away);
    QTest::mouseMove(window, window->mapFromGlobal(away));
    QTest::mouseMove(o().developField, QPoint(3, 3));
    spin(20);
    EXPECT_EQ(icon(o().developLogoView), QStringLiteral("mode_icon_develop_on"));
    QTest::mouseMove(window, window->mapFromGlobal(away));
    spin(20);
    EXPECT_EQ(icon(o().developLogoView), QStringLiteral("mode_icon_develop_off"));

    // In the develop mode (entered by clicking the title) hovering "develop" leaves its icon.
    QTest::mouseClick(o().developField, Qt::LeftButton);
    ASSERT_EQ(document->editingMode(), VOEditingModeDevelop);
    EXPECT_EQ(icon(o().developLogoView), QStringLiteral("mode_icon_develop_on"));
    QTest::mouseMove(o().developField, QPoint(3, 3));
    spin(20);
    QTest::mouseMove(window, window->mapFromGlobal(away));
    spin(20);
    EXPECT_EQ(icon(o().developLogoView), QStringLiteral("mode_icon_develop_on"));
    EXPECT_TRUE(o().developFieldShadow->isHidden());
    (void)develop;
    const auto areas = inspector->trackingAreas();
    ASSERT_EQ(areas.size(), 2);
    EXPECT_EQ(areas[0].type, QStringLiteral("mode"));
    EXPECT_EQ(areas[0].tid, QStringLiteral("prepare"));
    EXPECT_EQ(areas[1].tid, QStringLiteral("develop"));
    // The field's geometry is shifted by the area's top-left corner before the test, so it is
    // compared in the same coordinates as the tracking area.
    EXPECT_TRUE(areas[1].rect.contains(o().developField->geometry().translated(areas[1].rect.topLeft())));
}

// WCAG 2 relative luminance of an opaque colour and the contrast ratio of two (1 to 21).
double relativeLuminance(const QColor& colour) {
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // Adding 0.05 to both luminances keeps the ratio finite. White against black is 1.05 / 0.05 =
    // 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast between a mode word's glyphs and the panel behind it, as the inspector shows them:
// the panel is the colour at the word's corner, the text the pixel that stands out most from it.
double wordContrast(QWidget* view, QWidget* word) {
    const QImage picture = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect area = QRect(word->mapTo(view, QPoint(0, 0)), word->size()).intersected(picture.rect());
    const QColor panel = picture.pixelColor(area.topLeft());
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrastRatio(picture.pixelColor(x, y), panel));
    return best;
}

TEST_F(InspectorTest, BothModeWordsReadOnThePanelSelectedOrNot) {
    addImages(1);
    // 15-point bold titles are large text: 3:1 would do; they keep the 4.5:1 of body text.
    constexpr double kReadable = 4.5;
    struct Case {
        VOEditingMode mode;
        QWidget* selected;
        QWidget* other;
    };
    // The alignment mode highlights the import word, the same as the image mode.
    const Case cases[] = {{VOEditingModeImage, o().importField, o().developField},
                          {VOEditingModeDevelop, o().developField, o().importField},
                          {VOEditingModeAlignment, o().importField, o().developField}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        document->setEditingMode(c.mode);
        spin(20);
        EXPECT_GE(wordContrast(inspector->view(), c.selected), kReadable) << "the selected word";
        EXPECT_GE(wordContrast(inspector->view(), c.other), kReadable) << "the other word";
        // The two words still differ: the selected one is not drawn like the other.
        EXPECT_NE(c.selected->palette().color(QPalette::WindowText), c.other->palette().color(QPalette::WindowText));
    }
}

// A real click (press and release) at a point of a widget, as the pointer makes it: delivered to
// the widget under that point of the window.
void clickInWindow(QWidget* window, const QPoint& point) {
    QWidget* target = window->childAt(point);
    if (!target) target = window;
    const QPoint local = target->mapFrom(window, point);
    QTest::mousePress(target, Qt::LeftButton, {}, local);
    QTest::mouseRelease(target, Qt::LeftButton, {}, local);
}

TEST_F(InspectorTest, AClickOnEitherMarkerOrWordSwitchesTheMode) {
    addImages(1);
    struct Spot {
        const char* name;
        std::function<QPoint()> at; // in the window
    };
    // The positions are lambdas called only at click time, so each one is computed from the layout
    // as it stands after the previous mode switch.
    const auto centreOf = [this](QWidget* w) { return w->mapTo(window, w->rect().center()); };
    const auto in = [this](QWidget* w, int x, int y) { return w->mapTo(window, QPoint(x, y)); };
    const Spot developSpots[] = {
        {"develop marker", [&] { return centreOf(o().developLogoView); }},
        {"develop marker's edge", [&] { return in(o().developLogoView, 2, 12); }},
        {"between develop's marker and word", [&] { return in(o().developArea, 27, 20); }},
        {"develop word", [&] { return centreOf(o().developField); }},
    };
    const Spot prepareSpots[] = {
        {"prepare marker", [&] { return centreOf(o().prepareLogoView); }},
        {"between prepare's marker and word", [&] { return in(o().prepareArea, 27, 20); }},
        {"prepare word", [&] { return centreOf(o().importField); }},
    };
    // Every develop spot is paired with every prepare spot, giving 4 × 3 = 12 round trips. Each
    // click must change the mode from the other one.
    for (const Spot& develop : developSpots)
        for (const Spot& prepare : prepareSpots) {
            SCOPED_TRACE(std::string(develop.name) + ", then " + prepare.name);
            clickInWindow(window, develop.at());
            spin(10);
            EXPECT_EQ(document->editingMode(), VOEditingModeDevelop);
            clickInWindow(window, prepare.at());
            spin(10);
            EXPECT_EQ(document->editingMode(), VOEditingModeImage);
        }
    // Beside the areas nothing switches.
    clickInWindow(window, in(o().developArea, o().developArea->width() + 30, 20));
    EXPECT_EQ(document->editingMode(), VOEditingModeImage);
}

TEST_F(InspectorTest, EveryControlIsNamedByItsTranslatedTitle) {
    addImages(2);
    QList<QWidget*> controls;
    // Only interactive widgets are collected: buttons, sliders, line edits, combo boxes and lists.
    for (QWidget* w : inspector->view()->findChildren<QWidget*>())
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QAbstractSlider*>(w) || qobject_cast<QLineEdit*>(w) ||
            qobject_cast<QComboBox*>(w) || qobject_cast<QListWidget*>(w))
            controls.append(w);
    for (QWidget* w : o().calculatorView->findChildren<QWidget*>())
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w)) controls.append(w);
    // More than 40 controls must be found, so an empty or partial widget tree cannot pass the
    // check below without testing anything.
    ASSERT_GT(controls.size(), 40);
    for (QWidget* control : controls) {
        // Qt's own parts of composite controls (scroll bars, a spin box's editor).
        if (qobject_cast<QScrollBar*>(control) || control->objectName().startsWith(QStringLiteral("qt_"))) continue;
        EXPECT_FALSE(control->accessibleName().isEmpty())
            << control->metaObject()->className() << " " << control->objectName().toStdString();
    }
    // The texts come from the application's table.
    EXPECT_EQ(o().calcComputeButton->accessibleName(), QStringLiteral("Compute"));
    EXPECT_EQ(o().developField->text(), QStringLiteral("develop"));
}

// The exposure, aperture and ISO the inspector shows for photographs with and without exposure data.
TEST_F(InspectorTest, PhotographsWithoutExifShowTheEstimatedExposureAndNoApertureOrIso) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Three exposures of one horizontal ramp, each a stop darker (sRGB-encoded linear light).
    const auto picture = [](int stop) {
        auto pixels = vorla::imageio::PixelData::allocate(96, 64, 3, vorla::imageio::SampleType::UInt8);
        for (int row = 0; row < 64; ++row)
            for (int x = 0; x < 96; ++x) {
                const double linear = (0.03 + 0.9 * x / 95.0) * std::exp2(-stop);
                std::fill_n(pixels.mutableRow(row) + x * 3, 3, uchar(std::lround(255 * std::pow(linear, 1 / 2.2))));
            }
        return pixels;
    };
    const auto writeBracket = [&](const QString& prefix, bool withExif) {
        QStringList paths;
        for (int stop = 0; stop < 3; ++stop) {
            const QString path = folder.filePath(QStringLiteral("%1%2.jpg").arg(prefix).arg(stop));
            const QVariantMap exif =
                withExif ? vorla::test::exposureExif(std::exp2(-stop) / 60, 8.0, 200) : QVariantMap();
            EXPECT_TRUE(vorla::test::writeExposureJpeg(path, picture(stop), exif)) << path.toStdString();
            paths << path;
        }
        return paths;
    };
    const auto label = [&](const char* keyPath) {
        auto* shown = inspector->view()->findChild<QLabel*>(QString::fromLatin1(keyPath));
        // A label is found by an object name equal to its key path. A missing label produces a
        // marker text, so the comparison fails with a message instead of dereferencing null.
        return shown ? shown->text() : QStringLiteral("<no label>");
    };
    const auto rowTexts = [&] {
        QStringList texts;
        for (int row = 0; row < o().imagesController->count(); ++row)
            texts << o().imagesController->item(row)->text();
        return texts;
    };
    const auto expectedRows = [&] {
        QStringList texts;
        // The letter the image takes in the sorted bracket (the reference marked), its file, the
        // exposure the merge uses.
        for (const auto& image : document->matcher()->images())
            texts << QStringLiteral("%1  %2  %3 EV")
                         .arg(image->channelName(), QFileInfo(image->sourcePath()).fileName(),
                              QString::number(image->exposureValue(), 'f', 2));
        return texts;
    };

    // Without exposure data: each row shows the estimate the merge uses (a darker photograph a
    // higher value), the aperture and ISO nothing.
    document->addImagesWithPathsRunningEventLoop(writeBracket(QStringLiteral("plain"), false));
    ASSERT_EQ(document->matcher()->imageCount(), 3);
    // Without EXIF data, the darker images 1 and 2 must still be estimated more than half a stop
    // apart from the reference.
    for (qint64 i = 1; i < 3; ++i)
        EXPECT_GT(document->matcher()->imageAt(i)->deltaEV(), 0.5) << "image " << i;
    QCoreApplication::processEvents();
    EXPECT_EQ(rowTexts().join(QLatin1Char('\n')).toStdString(), expectedRows().join(QLatin1Char('\n')).toStdString());
    // The second row's letter B is followed by a bullet, so the reference image is the second in
    // the sorted bracket.
    EXPECT_TRUE(rowTexts().value(1).startsWith(QStringLiteral("B\u2022  "))) << rowTexts().value(1).toStdString();
    selectRow(2);
    ASSERT_EQ(inspector->selectedImage(), document->matcher()->imageAt(2));
    // With no EXIF data, the aperture and ISO labels are empty strings, not a placeholder.
    EXPECT_EQ(label("selectedImageProxy.aperture"), QString());
    EXPECT_EQ(label("selectedImageProxy.iso"), QString());

    // With them: as the file says.
    document->matcher()->removeAllImages(nullptr);
    document->addImagesWithPathsRunningEventLoop(writeBracket(QStringLiteral("exif"), true));
    ASSERT_EQ(document->matcher()->imageCount(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(rowTexts().join(QLatin1Char('\n')).toStdString(), expectedRows().join(QLatin1Char('\n')).toStdString());
    // Following the calculator's formula with N = 8, t = 1/60 and ISO 200: log2(64 × 60) − 1 =
    // log2(3840) − 1 ≈ 10.91.
    EXPECT_NEAR(document->matcher()->imageAt(0)->exposureValue(), std::log2(64 * 60.0) - 1, 0.01);
    selectRow(1);
    EXPECT_EQ(label("selectedImageProxy.aperture"), QStringLiteral("f/8"));
    EXPECT_EQ(label("selectedImageProxy.iso"), QStringLiteral("200"));
}

TEST_F(InspectorTest, ImportProgressAndPresetThumbnailsFollowTheDocument) {
    document->setIsImporting(true);
    EXPECT_TRUE(o().importProgress->isVisible());
    document->setIsImporting(false);
    EXPECT_FALSE(o().importProgress->isVisible());

    addImages(2);
    document->setEditingMode(VOEditingModeDevelop);
    KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"), 0);
    QElapsedTimer timer;
    timer.start();
    while (document->renderer()->presetShells().isEmpty() && timer.elapsed() < 60000) spin(20);
    const QVariantList shells = document->renderer()->presetShells();
    ASSERT_FALSE(shells.isEmpty());
    const QList<VOPresetCollectionItem*> items = o().presetGrid->findChildren<VOPresetCollectionItem*>();
    // The preset grid shows exactly one item per shell, in the same order, which the check on the
    // first item's name confirms.
    ASSERT_EQ(items.size(), shells.size());
    EXPECT_EQ(items.first()->representedObject().value(QStringLiteral("name")),
              shells.first().toMap().value(QStringLiteral("name")));
    EXPECT_TRUE(items.first()->isVisible());
}

// A picture reduced to 4 x 4 area averages.
QImage cells(const QImage& picture) {
    // Averaging over 4 × 4 cells compares only coarse tone and colour, so detail differences
    // between renders at different sizes are ignored.
    return vorla::test::reducedToCells(picture, QSize(4, 4));
}

int largestDifference(const QImage& a, const QImage& b) {
    return vorla::test::largestChannelDifference(a, b);
}

// The picture a preset's thumbnail shows: the document's photograph developed with the preset by
// the renderer (tone mapped, with the preset's exposure, shadows, highlights and scoped inputs; a
// thumbnail leaves out glow, vignetting and frame), cut to the square a thumbnail draws.
QImage developedWithPreset(VORenderer& renderer, const QVariantMap& preset) {
    // These calls change the renderer passed in, here the document's own renderer. It keeps this
    // preset and the glow, vignetting and frame settings after the call returns.
    renderer.setFromPreset(preset);
    renderer.setHasToneMapping(true);
    renderer.setHasGlow(false);
    renderer.setHasVignetting(false);
    renderer.setHasFrame(false);
    const vorla::CIImage developed = renderer.developedImage();
    const vorla::Rect e = developed.extent();
    QImage pixels(int(e.size.width), int(e.size.height), QImage::Format_RGBA8888_Premultiplied);
    // A single static context is created on first use and reused for every later call.
    static const auto context = vorla::CIContext::context();
    // The renderer writes RGBA8 straight into the QImage's buffer using its row stride. If the
    // render fails, a null image is returned, and callers assert that it is not null.
    if (!context->render(developed, pixels.bits(), pixels.bytesPerLine(), e, vorla::kCIFormatRGBA8,
                         vorla::ColorSpace::genericRGB()))
        return {};
    return pixels.copy(VOPresetThumbView::sourceSquare(pixels.size()).toRect());
}

// The picture inside a thumbnail's card, read from the screen (the border and its line left out).
QImage thumbnailPicture(VOPresetThumbView* thumb) {
    const QImage grab = thumb->grab().toImage();
    const double dpr = grab.devicePixelRatio();
    // The rectangle is pulled in by one pixel on each side to leave out the card's border line.
    const QRectF inner = thumb->pictureRect().adjusted(1, 1, -1, -1);
    EXPECT_NEAR(inner.width(), inner.height(), 1) << "a square of the picture is drawn undistorted";
    // The grab is in device pixels, so the logical rectangle is scaled by the ratio. At a ratio of
    // 2, a 40 × 40 inner square at (1, 1) becomes 80 × 80 at (2, 2).
    return grab.copy(QRectF(inner.topLeft() * dpr, inner.size() * dpr).toRect());
}

TEST_F(InspectorTest, EachPresetThumbnailShowsThePhotographDevelopedWithItsPreset) {
    brackets.push_back(std::make_unique<VOTestBracket>(3, 96, 64, VOTestBracket::Content::Scene));
    document->addImagesWithPathsRunningEventLoop(brackets.back()->paths());
    ASSERT_EQ(document->matcher()->imageCount(), 3);
    KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"), 0);
    const auto renderer = document->renderer();

    // Enters the develop mode and waits for the thumbnails made after its preparation; answers the
    // pictures the thumbnails show.
    const auto developAndReadThumbnails = [&](const QVariantList& before) {
        document->setEditingMode(VOEditingModeDevelop);
        QElapsedTimer timer;
        timer.start();
        // The loop waits for a set of shells that is both non-empty and different from before. On
        // the second call, shells left over from the first preparation therefore do not count. The
        // extra spin after it lets the grid catch up.
        while ((renderer->presetShells().isEmpty() || renderer->presetShells() == before) && timer.elapsed() < 60000)
            spin(20);
        spin(20);
        QList<QImage> pictures;
        for (VOPresetCollectionItem* item : o().presetGrid->findChildren<VOPresetCollectionItem*>()) {
            EXPECT_TRUE(item->isVisible());
            pictures.append(thumbnailPicture(item->thumbView()));
        }
        return pictures;
    };
    const auto expectEachShowsItsPreset = [&](const QList<QImage>& pictures) {
        const QVariantList shells = renderer->presetShells();
        ASSERT_EQ(pictures.size(), shells.size());
        // At least eight presets are required, so a grid with only a few items cannot pass.
        ASSERT_GE(shells.size(), 8);
        for (qsizetype k = 0; k < shells.size(); ++k) {
            const QVariantMap shell = shells[k].toMap();
            SCOPED_TRACE(shell.value(QStringLiteral("name")).toString().toStdString());
            ASSERT_GT(pictures[k].width(), 40);
            // This runs after the thumbnails have been read, because developedWithPreset leaves
            // the shared renderer changed.
            const QImage expected = developedWithPreset(*renderer, shell.value(QStringLiteral("preset")).toMap());
            ASSERT_FALSE(expected.isNull());
            // The thumbnails are developed over the merge at their own small size: the coarse
            // picture agrees, its details may not.
            EXPECT_LE(largestDifference(cells(pictures[k]), cells(expected)), 12);
        }
    };

    const QList<QImage> first = developAndReadThumbnails({});
    expectEachShowsItsPreset(first);
    if (!first.isEmpty()) {
        first.first().save(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/preset_first.png"));
        inspector->view()->grab().save(QCoreApplication::applicationDirPath() +
                                       QStringLiteral("/../test-output/inspector_presets.png"));
    }

    // Another photograph in the bracket: back in the develop mode the thumbnails show the new merge.
    const QVariantList shells = renderer->presetShells();
    // The document leaves the develop mode before the image is added, so entering it again starts
    // a new preparation for a four-image merge.
    document->setEditingMode(VOEditingModeImage);
    addImages(1);
    ASSERT_EQ(document->matcher()->imageCount(), 4);
    const QList<QImage> second = developAndReadThumbnails(shells);
    expectEachShowsItsPreset(second);
    ASSERT_EQ(second.size(), first.size());
    // The new merge must change the first thumbnail's coarse picture by more than 24, twice the
    // tolerance used for a match. A stale thumbnail cannot pass this check.
    EXPECT_GT(largestDifference(cells(second.first()), cells(first.first())), 24);
}

// With the application's own factory installed, a windowed document creates a real inspector tied
// to itself and to its histogram, and a headless document creates none. The inner block destroys
// both documents before the factory is reset.
TEST(ApplicationWindowSide, EveryWindowedDocumentMakesARealInspector) {
    VOAppWindowSideFactory::install();
    {
        VODocument windowed(false);
        auto* inspector = dynamic_cast<VOInspectorViewController*>(windowed.inspectorViewController());
        ASSERT_TRUE(inspector);
        EXPECT_EQ(inspector->document(), &windowed);
        EXPECT_EQ(inspector->outlets().histogramView->document(), &windowed);
        VODocument headless(true);
        EXPECT_EQ(headless.inspectorViewController(), nullptr);
        windowed.prepareForDeallocation();
        EXPECT_EQ(inspector->document(), nullptr);
        EXPECT_EQ(inspector->outlets().histogramView->document(), nullptr);
    }
    VOWindowSideFactory::install(nullptr);
}

TEST(InspectorThemes, AreRegisteredInOrderWithTheirColours) {
    VORegisterInspectorThemes();
    using vorla::ui::ThemeRegistry;
    const QStringList keys = ThemeRegistry::registeredKeys();
    const qsizetype first = keys.indexOf(QStringLiteral("inspectorTheme"));
    ASSERT_GE(first, 0);
    // The three themes must be registered one after another in this order, wherever they start in
    // the key list.
    EXPECT_EQ(keys.mid(first, 3), (QStringList{"inspectorTheme", "darkTextTheme", "darkInputTheme"}));
    EXPECT_EQ(ThemeRegistry::color("inspectorTheme", "strokeColor"), QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1));
    EXPECT_EQ(ThemeRegistry::color("inspectorTheme", "sliderTrackColor"), QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1));
    EXPECT_EQ(ThemeRegistry::color("darkTextTheme", "textColor"), QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1));
    EXPECT_EQ(ThemeRegistry::color("darkTextTheme", "disabledTextColor"), QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.3f));
    EXPECT_EQ(ThemeRegistry::color("darkInputTheme", "strokeColor"), QColor::fromRgbF(0, 0, 0, 0.2f));
    // The input theme inherits the text colours.
    EXPECT_EQ(ThemeRegistry::color("darkInputTheme", "textColor"), QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1));
    // A key that a theme does not define gives an invalid colour, not a default one.
    EXPECT_FALSE(ThemeRegistry::color("darkTextTheme", "strokeColor").isValid());
    // A control naming its theme gets the colours.
    QLabel label;
    label.setProperty(vorla::ui::ThemeKeyProperty, QStringLiteral("darkInputTheme"));
    ThemeRegistry::applyToTree(&label);
    // applyToTree sets both the active and the disabled WindowText, so a disabled control gets the
    // 0.3 alpha text.
    EXPECT_EQ(label.palette().color(QPalette::Active, QPalette::WindowText), QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1));
    EXPECT_EQ(label.palette().color(QPalette::Disabled, QPalette::WindowText),
              QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.3f));
    // Applying a theme that was never registered returns false.
    EXPECT_FALSE(ThemeRegistry::apply(&label, QStringLiteral("noSuchTheme")));
}

TEST_F(InspectorTest, ApplyToAllAndResetOfTheColourTemperatureAreEachOneUndoStep) {
    addImages(3);
    ASSERT_EQ(document->matcher()->imageCount(), 3);
    selectRow(0);
    // Once earlier changes have closed their undo groups, clearing the actions leaves the
    // apply-to-all click as the only undoable step.
    spin(50); // let earlier changes close their undo groups
    document->undoManager()->removeAllActions();
    JXSlider* temperature = slider(QStringLiteral("selectedImageProxy.colorTemperature"));
    ASSERT_TRUE(temperature);
    std::vector<double> before;
    for (const auto& image : document->matcher()->images()) before.push_back(image->colorTemperature());
    QTest::mouseDClick(temperature, Qt::LeftButton, {}, QPoint(5, temperature->height() / 2));
    // Image 0 is given a temperature that differs from the others, so apply-to-all has something
    // to copy.
    document->matcher()->imageAt(0)->setColorTemperature(4000);
    spin(50);
    document->undoManager()->removeAllActions();
    QTest::mouseClick(o().applyToAllButton, Qt::LeftButton);
    for (const auto& image : document->matcher()->images()) EXPECT_EQ(image->colorTemperature(), 4000);
    spin(50);
    ASSERT_TRUE(document->undoManager()->canUndo());
    document->undoManager()->undo();
    spin(50);
    // The undo restores images 1 and 2 to their earlier values. Image 0 keeps 4000, because
    // apply-to-all did not change it.
    EXPECT_EQ(document->matcher()->imageAt(0)->colorTemperature(), 4000);
    EXPECT_EQ(document->matcher()->imageAt(1)->colorTemperature(), before[1]);
    EXPECT_EQ(document->matcher()->imageAt(2)->colorTemperature(), before[2]);

    // Reset puts the selected photograph's temperature back to daylight; one undo gives back the
    // value it had, and the slider shows it.
    document->undoManager()->removeAllActions();
    QTest::mouseClick(o().resetInputFiltersButton, Qt::LeftButton);
    // Reset puts the selected photograph back to 6500. It is one undo step, and undoing it
    // restores 4000 without touching the other images.
    EXPECT_EQ(document->matcher()->imageAt(0)->colorTemperature(), 6500);
    spin(50);
    ASSERT_TRUE(document->undoManager()->canUndo()) << "the reset is a step to undo";
    document->undoManager()->undo();
    spin(50);
    EXPECT_EQ(document->matcher()->imageAt(0)->colorTemperature(), 4000);
    EXPECT_EQ(document->matcher()->imageAt(1)->colorTemperature(), before[1]);
}

TEST_F(InspectorTest, AShortInspectorScrollsToItsLastControlAndPanesFollowTheirShownControls) {
    addImages(3);
    QWidget* view = inspector->view();
    QScrollArea* scroll = inspector->scrollArea();
    QWidget* content = inspector->contentView();
    ASSERT_TRUE(scroll && content);
    // Tall enough: nothing scrolls and the panes span the whole width.
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(o().viewV3Image->width(), 300);

    // At 420 high the stack no longer fits, so the vertical scroll bar appears and the panes
    // shrink to the viewport's width beside it.
    view->setGeometry(0, 0, 300, 420);
    spin(20);
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // The panes stand beside the scroll bar, every title still whole.
    EXPECT_EQ(o().viewV3Image->width(), scroll->viewport()->width());
    // cutTitles returns the titles that are not fully drawn inside the content rectangle. An empty
    // list means every title is still whole.
    const QStringList cut = vorla::test::cutTitles(content, content->rect());
    EXPECT_TRUE(cut.isEmpty()) << cut.join(QStringLiteral("; ")).toStdString();
    QCheckBox* last = nullptr;
    for (QCheckBox* box : o().viewV3Ghosts->findChildren<QCheckBox*>())
        if (box->accessibleName() == QStringLiteral("Edit ghost zones")) last = box;
    ASSERT_TRUE(last);
    // The ghost-zone box, the last control, starts outside the visible view, and scrolling to the
    // maximum brings it fully into view.
    EXPECT_FALSE(view->rect().contains(QRect(last->mapTo(view, QPoint(0, 0)), last->size())));
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    spin(20);
    EXPECT_TRUE(view->rect().contains(QRect(last->mapTo(view, QPoint(0, 0)), last->size())));
    // The pointer there is over the box itself.
    EXPECT_EQ(view->childAt(last->mapTo(view, last->rect().center())), last);

    // A pane takes the height its shown controls ask for, and the panes below move with it.
    view->setGeometry(0, 0, 300, 1000);
    document->setEditingMode(VOEditingModeDevelop);
    KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"), 1);
    spin(20);
    const int plain = o().viewV3Develop->height();
    inspector->setShowsAdvancedOptions(true);
    spin(50);
    EXPECT_GT(o().viewV3Develop->height(), plain);
    const QList<QWidget*> panes = inspector->displayedViews();
    for (qsizetype k = 1; k < panes.size(); ++k)
        EXPECT_EQ(panes[k]->y(), panes[k - 1]->geometry().bottom() + 1)
            << panes[k]->objectName().toStdString();
    inspector->setShowsAdvancedOptions(false);
    spin(50);
    EXPECT_EQ(o().viewV3Develop->height(), plain);
}

TEST(InspectorBackground, DrawsTheGradientOverTheWindowColour) {
    VOInspectorBackgroundView view;
    // A width of 101 puts the two ends at x 0 and x 100 and the exact middle at x 50.
    view.resize(101, 10);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, Qt::black);
    view.setPalette(palette);
    const QImage image = view.grab().toImage();
    // 180 degrees: white 0.8 at the right edge, 0.9 at the left, at alpha 0.65 over black.
    EXPECT_NEAR(qRed(image.pixel(100, 5)), 0.8 * 0.65 * 255, 2.5);
    EXPECT_NEAR(qRed(image.pixel(0, 5)), 0.9 * 0.65 * 255, 2.5);
    EXPECT_NEAR(qRed(image.pixel(50, 5)), 0.85 * 0.65 * 255, 2.5);
    // Full alpha shows that the gradient is composited over the opaque window colour and not drawn
    // over transparency.
    EXPECT_EQ(qAlpha(image.pixel(50, 5)), 255);
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    // The output folder is created if it is missing, so the save below has somewhere to write.
    QDir().mkpath(folder);
    image.save(folder + QStringLiteral("/inspector_background.png"));
}

} // namespace
