// Undo as the user reaches it, in the program as main() assembles it: the picture in the editor
// after an undo is the picture from before the change, read back from the screen.
// - Develop changes: a drag of the saturation slider, a preset thumbnail clicked, a snapshot of
//   the preset stack recalled; each is one step that Ctrl+Z or Edit > Undo takes back whole.
// - Crop frame: a drag of the frame, a drag of one of its corners, an arrow key held down in a
//   number field: each one undo step, back to the frame from before the press.
// - Command keys: after Preferences, About and the export sheet have come and gone, Ctrl+Z typed
//   with a slider or a check box of the inspector focused undoes the last edit, and every command
//   key of the window answers with a slider focused.
#include "tests/app_journeys/AppJourney.h"

#include "VOApplicationDialogs.h"
#include "VODocumentBase.h"
#include "VODocumentWindow.h"
#include "VOEditorView3.h"
#include "VOExportSettingsSheet.h"
#include "VOImageView.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VOPresetCollectionItem.h"
#include "VOPresetThumbView.h"
#include "VORenderer.h"
#include "VOScopedDevelopFilterInput.h"

#include "JXSlider.h"
#include "tests/support/PictureCompare.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <cmath>
#include <string>

namespace vo_journey {
namespace {

// Two pictures of the editor differ by at most this many levels in any cell of a fine grid when
// they are the same picture (resampling of the view's tiles); a real change of the develop settings
// moves them much further.
constexpr int kSamePicture = 2;
constexpr int kVisibleChange = 12;

int pictureDifference(const QImage& a, const QImage& b) {
    const QSize cells(48, 32);
    return vorla::test::largestChannelDifference(vorla::test::reducedToCells(a, cells),
                                                 vorla::test::reducedToCells(b, cells));
}

class UndoJourney : public AppJourney {
protected:
    VOEditorView3* editor() const { return dynamic_cast<VOEditorView3*>(document->previewEditor()); }
    VOImageView* view() const { return editor()->imageView(); }
    VODocumentWindow* window() const { return windowOf(document); }
    std::shared_ptr<VORenderer> renderer() const { return document->renderer(); }
    const VOInspectorViewController::Outlets& inspector() const {
        return dynamic_cast<VOInspectorViewController*>(document->inspectorViewController())->outlets();
    }
    template <typename Control>
    Control* control(const char* objectName) const {
        auto* found = window()->findChild<Control*>(QString::fromLatin1(objectName));
        EXPECT_NE(found, nullptr) << objectName;
        return found;
    }

    // A document holding a generated scene (three exposures of a greenish ramp with a bright disc),
    // its window large enough for the inspector.
    void openScene() {
        launch();
        document = continueStartup();
        ASSERT_NE(document, nullptr);
        window()->resize(1280, 800);
        const vorla::CIImage empty = view()->image();
        app().openFiles(scene.paths());
        ASSERT_TRUE(waitLong([&] { return document->matcher()->imageCount() == 3 && !document->isImporting(); }));
        importedPicture(document, view(), empty);
    }

    // The scene opened and developed, the preset thumbnails shown.
    void openPresets() {
        openScene();
        ASSERT_FALSE(HasFatalFailure());
        enterDevelop();
        ASSERT_FALSE(HasFatalFailure());
        chooseDevelopPane(document, "Presets");
    }

    // The develop mode, entered with a click on its round marker, its picture in.
    void enterDevelop() {
        const vorla::CIImage before = view()->image();
        QTest::mouseClick(inspector().developLogoView, Qt::LeftButton);
        ASSERT_EQ(document->editingMode(), VOEditingModeDevelop);
        ASSERT_TRUE(waitLong(
            [&] { return !renderer()->prepareBaseImageNeeded() && !renderer()->presetShells().isEmpty(); }));
        newPicture(before, "develop");
    }

    // The thumbnail of the built-in preset with the identifier id; null when there is none.
    VOPresetCollectionItem* presetItem(const char* id) const {
        for (VOPresetCollectionItem* item : inspector().presetGrid->findChildren<VOPresetCollectionItem*>())
            if (item->representedObject().value(QStringLiteral("preset")).toMap().value(QStringLiteral("id")) ==
                QLatin1String(id))
                return item;
        return nullptr;
    }

    // The image view's picture as it shows on screen.
    QImage shownPicture() const { return vo_journey::shownPicture(view()); }

    // Waits for the editor's next picture after a change (before: the image shown until then),
    // with the full-resolution tiles once they are in, and answers it as the screen shows it.
    QImage newPicture(const vorla::CIImage& before, const char* what) const {
        return vo_journey::newPicture(view(), before, what);
    }

    // The difference between the picture shown after before and expected, once the picture has
    // settled: a picture drawn on the way (the state before the change drawn once more, a preview
    // before the sharper tiles) is waited out; a picture that never comes close to expected (a
    // mixture of settings) keeps its difference.
    int settledDifference(const vorla::CIImage& before, const char* what, const QImage& expected) const {
        int difference = pictureDifference(newPicture(before, what), expected);
        (void)waitLong(
            [&] {
                difference = pictureDifference(shownPicture(), expected);
                return difference <= kSamePicture;
            });
        return difference;
    }

    // The menus as they stand now.
    bool menuItemEnabled(const char* action) const {
        window()->validateMenus();
        QAction* item = window()->actionNamed(QString::fromLatin1(action));
        return item && item->isEnabled();
    }

    // ---- Real pointer events, through the window as the system delivers them ----

    QPoint inWindow(const QWidget* widget, const QPointF& point) const {
        return widget->mapTo(window(), point.toPoint());
    }
    // A press at from, moves to each of steps with the event loop running between them (as under a
    // hand, so that anything posted when idle is posted between two moves), a release at the last.
    void drag(const QPoint& from, const std::vector<QPoint>& steps) {
        QWindow* surface = window()->windowHandle();
        ASSERT_NE(surface, nullptr);
        QTest::mouseMove(surface, from);
        QTest::mousePress(surface, Qt::LeftButton, {}, from);
        for (const QPoint& p : steps) {
            QTest::mouseMove(surface, p);
            QTest::qWait(30);
        }
        QTest::mouseRelease(surface, Qt::LeftButton, {}, steps.empty() ? from : steps.back());
        QTest::qWait(30);
    }
    // Steps from a to b (b included).
    static std::vector<QPoint> stepsBetween(const QPoint& a, const QPoint& b, int count) {
        std::vector<QPoint> steps;
        for (int k = 1; k <= count; ++k) steps.push_back(a + (b - a) * k / count);
        return steps;
    }

    // The editor point over an image point (full-size image coordinates).
    QPoint editorPoint(const QPointF& imagePoint) const {
        return view()->mapTo(window(), view()->imageLayer()->mapToScene(imagePoint).toPoint());
    }

    vorla::Rect cropFrame() const { return renderer()->cropFrame(); }
    std::string frameText() const { return text(cropFrame()); }

    // key held down on the focused control: its press, repeats auto-repeated presses (each with
    // its auto-repeated release before it, as a keyboard sends them) with the event loop running
    // between them, then the real release.
    static void holdKey(QWidget* control, Qt::Key held, int repeats) {
        const auto key = [&](QEvent::Type type, bool autoRepeat) {
            QKeyEvent event(type, held, Qt::NoModifier, QString(), autoRepeat);
            QApplication::sendEvent(control, &event);
        };
        key(QEvent::KeyPress, false);
        for (int k = 0; k < repeats; ++k) {
            QTest::qWait(40);
            key(QEvent::KeyRelease, true);
            key(QEvent::KeyPress, true);
        }
        QTest::qWait(40);
        key(QEvent::KeyRelease, false);
        QTest::qWait(30);
    }

    // Ctrl+Z typed to the widget that has the keyboard focus.
    void typeUndo(QWidget* focus) {
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
        QApplication::processEvents();
    }

    VODocument* document = nullptr;
    const VOTestBracket scene{3, 240, 160, VOTestBracket::Content::Scene};
};

// ---- Develop changes -----------------------------------------------------------------------------

TEST_F(UndoJourney, ASaturationDragIsOneStepThatCtrlZTakesBackToThePictureBefore) {
    openScene();
    ASSERT_FALSE(HasFatalFailure());
    enterDevelop();
    ASSERT_FALSE(HasFatalFailure());
    chooseDevelopPane(document, "Controls");
    const auto overall = renderer()->scopedFilterInputForKey(QStringLiteral("overall"));

    // Something to redo first: glow switched on with a click, and undone.
    auto* glow = control<QCheckBox>("renderer.hasGlow");
    ASSERT_TRUE(glow && glow->isVisible());
    {
        const vorla::CIImage before = view()->image();
        QTest::mouseClick(glow, Qt::LeftButton, {}, QPoint(8, glow->height() / 2));
        ASSERT_TRUE(renderer()->hasGlow());
        newPicture(before, "glow");
    }
    QImage original;
    {
        const vorla::CIImage before = view()->image();
        chooseMenuItem(window(), QStringLiteral("undo:"));
        ASSERT_FALSE(renderer()->hasGlow());
        original = newPicture(before, "glow undone");
    }
    ASSERT_TRUE(menuItemEnabled("redo:"));

    // The saturation slider's handle (the middle: saturation 1 of 0 to 2) dragged to its left end.
    auto* saturation = control<JXSlider>("renderer.selectedScopedFilterInput.saturation");
    ASSERT_TRUE(saturation && saturation->isVisible());
    ASSERT_EQ(overall->saturation(), 1.0f);
    QImage grey;
    {
        const vorla::CIImage before = view()->image();
        const int y = saturation->height() / 2;
        const QPoint handle = inWindow(saturation, QPointF(saturation->width() / 2.0, y));
        drag(handle, stepsBetween(handle, inWindow(saturation, QPointF(0, y)), 6));
        ASSERT_LT(overall->saturation(), 0.1f) << "the drag moved the slider";
        grey = newPicture(before, "saturation");
    }
    ASSERT_GT(pictureDifference(grey, original), kVisibleChange) << "the saturation shows";
    EXPECT_TRUE(menuItemEnabled("undo:")) << "the drag is a step to undo";
    EXPECT_FALSE(menuItemEnabled("redo:")) << "a new change ends what could be redone";

    // One Ctrl+Z, typed with the slider focused: the picture from before.
    saturation->setFocus();
    ASSERT_TRUE(saturation->hasFocus());
    {
        const vorla::CIImage before = view()->image();
        typeUndo(saturation);
        EXPECT_EQ(overall->saturation(), 1.0f);
        EXPECT_LE(settledDifference(before, "saturation undone", original), kSamePicture);
    }
    EXPECT_FALSE(renderer()->hasGlow());
    // And the whole drag comes back with one redo.
    chooseMenuItem(window(), QStringLiteral("redo:"));
    EXPECT_LT(overall->saturation(), 0.1f);
}

TEST_F(UndoJourney, APresetAndASnapshotRecallAreUndoneToThePictureBefore) {
    openPresets();
    ASSERT_FALSE(HasFatalFailure());
    VOPresetCollectionItem* blackAndWhite = presetItem("preset_blackwhite");
    ASSERT_NE(blackAndWhite, nullptr);
    ASSERT_TRUE(blackAndWhite->isVisible());

    // The picture as developed, kept in the first slot of the preset stack: the slot clicked, then
    // Set.
    const QImage developed = shownPicture();
    QTest::mouseClick(inspector().preset[0], Qt::LeftButton);
    QTest::mouseClick(inspector().setPresetButton, Qt::LeftButton);
    ASSERT_TRUE(document->documentBase()->isSetAtIndex(0));

    // The Black and White preset, clicked: one step that Edit > Undo takes back whole.
    QImage blackAndWhitePicture;
    {
        const vorla::CIImage before = view()->image();
        QTest::mouseClick(blackAndWhite->thumbView(), Qt::LeftButton);
        blackAndWhitePicture = newPicture(before, "black and white");
    }
    ASSERT_GT(pictureDifference(blackAndWhitePicture, developed), kVisibleChange);
    {
        const vorla::CIImage before = view()->image();
        chooseMenuItem(window(), QStringLiteral("undo:"));
        EXPECT_LE(settledDifference(before, "preset undone", developed), kSamePicture)
            << "the picture from before the preset, not a mixture";
        EXPECT_EQ(renderer()->scopedFilterInputForKey(QStringLiteral("overall"))->saturation(), 1.0f);
    }
    // Redone: black and white again.
    {
        const vorla::CIImage before = view()->image();
        chooseMenuItem(window(), QStringLiteral("redo:"));
        EXPECT_LE(settledDifference(before, "preset redone", blackAndWhitePicture), kSamePicture);
    }

    // The snapshot recalled with a click on its slot: the developed picture; undone, black and
    // white again, exactly.
    {
        const vorla::CIImage before = view()->image();
        QTest::mouseClick(inspector().preset[0], Qt::LeftButton);
        ASSERT_EQ(document->documentBase()->selectedPresetIndex(), 0);
        EXPECT_LE(settledDifference(before, "snapshot", developed), kSamePicture);
    }
    {
        const vorla::CIImage before = view()->image();
        chooseMenuItem(window(), QStringLiteral("undo:"));
        EXPECT_LE(settledDifference(before, "snapshot undone", blackAndWhitePicture), kSamePicture)
            << "the picture from before the recall, not a mixture";
    }
}

// The develop pane's Reset after a preset: every setting it puts back returns with one Edit ▸ Undo,
// and the picture is the preset's again.
TEST_F(UndoJourney, TheDevelopResetIsOneStepThatUndoTakesBackWhole) {
    openPresets();
    ASSERT_FALSE(HasFatalFailure());
    VOPresetCollectionItem* blackAndWhite = presetItem("preset_blackwhite");
    ASSERT_NE(blackAndWhite, nullptr);
    const auto overall = renderer()->scopedFilterInputForKey(QStringLiteral("overall"));
    QImage blackAndWhitePicture;
    {
        const vorla::CIImage before = view()->image();
        QTest::mouseClick(blackAndWhite->thumbView(), Qt::LeftButton);
        blackAndWhitePicture = newPicture(before, "black and white");
    }
    const float presetSaturation = overall->saturation();
    ASSERT_LT(presetSaturation, 0.5f);
    // Glow on as well, with its own click: Reset turns it off.
    chooseDevelopPane(document, "Controls");
    auto* glow = control<QCheckBox>("renderer.hasGlow");
    ASSERT_TRUE(glow && glow->isVisible());
    QImage glowing;
    {
        const vorla::CIImage before = view()->image();
        QTest::mouseClick(glow, Qt::LeftButton, {}, QPoint(8, glow->height() / 2));
        ASSERT_TRUE(renderer()->hasGlow());
        glowing = newPicture(before, "glow");
    }

    QPushButton* reset = nullptr;
    for (QPushButton* button : inspector().viewV3Develop->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Reset")) reset = button;
    ASSERT_TRUE(reset && reset->isVisible());
    {
        const vorla::CIImage before = view()->image();
        QTest::mouseClick(reset, Qt::LeftButton);
        EXPECT_EQ(overall->saturation(), 1.0f);
        EXPECT_FALSE(renderer()->hasGlow());
        EXPECT_GT(pictureDifference(newPicture(before, "reset"), glowing), kVisibleChange);
    }
    {
        const vorla::CIImage before = view()->image();
        chooseMenuItem(window(), QStringLiteral("undo:"));
        EXPECT_EQ(overall->saturation(), presetSaturation) << "one undo puts back every setting";
        EXPECT_TRUE(renderer()->hasGlow());
        EXPECT_TRUE(glow->isChecked());
        EXPECT_LE(settledDifference(before, "reset undone", glowing), kSamePicture);
    }
    // One more undo takes back the glow alone.
    chooseMenuItem(window(), QStringLiteral("undo:"));
    EXPECT_FALSE(renderer()->hasGlow());
    EXPECT_EQ(overall->saturation(), presetSaturation);
}

// The right arrow held down on the exposure slider: the picture follows each step, and one Edit ▸
// Undo gives back the exposure from before the key went down; a single press is a step of its own.
TEST_F(UndoJourney, AnArrowKeyHeldOnASliderIsOneUndoStep) {
    openScene();
    ASSERT_FALSE(HasFatalFailure());
    enterDevelop();
    ASSERT_FALSE(HasFatalFailure());
    chooseDevelopPane(document, "Controls");
    JXSlider* exposure = inspector().exposureSlider;
    ASSERT_TRUE(exposure && exposure->isVisible());
    exposure->setFocus();
    ASSERT_TRUE(exposure->hasFocus());
    const double start = renderer()->exposure();

    holdKey(exposure, Qt::Key_Right, 8);
    const double held = renderer()->exposure();
    EXPECT_GT(held, start) << "the exposure followed the held key";
    chooseMenuItem(window(), QStringLiteral("undo:"));
    QApplication::processEvents();
    EXPECT_EQ(renderer()->exposure(), start) << "one undo: the exposure from before the key went down";
    chooseMenuItem(window(), QStringLiteral("redo:"));
    EXPECT_EQ(renderer()->exposure(), held);

    QTest::keyClick(exposure, Qt::Key_Left);
    QTest::qWait(30);
    EXPECT_LT(renderer()->exposure(), held);
    chooseMenuItem(window(), QStringLiteral("undo:"));
    QApplication::processEvents();
    EXPECT_EQ(renderer()->exposure(), held) << "a single press, one step";
}

// ---- Crop frame ------------------------------------------------------------------------------------

TEST_F(UndoJourney, EachCropDragAndEachHeldArrowKeyIsOneUndoStep) {
    openScene();
    ASSERT_FALSE(HasFatalFailure());
    // Crop switched on with a click: the frame is the whole picture.
    auto* crop = control<QCheckBox>("renderer.cropped");
    ASSERT_TRUE(crop && crop->isVisible());
    QTest::mouseClick(crop, Qt::LeftButton, {}, QPoint(8, crop->height() / 2));
    ASSERT_EQ(document->editingMode(), VOEditingModeCropFrame);
    ASSERT_EQ(frameText(), text(vorla::Rect(0, 0, 240, 160)));
    QTest::qWait(50);

    const auto undo = [&](const char* what) {
        SCOPED_TRACE(what);
        chooseMenuItem(window(), QStringLiteral("undo:"));
        QApplication::processEvents();
    };

    // The corner at the largest x and y, pressed on its handle and pulled in, in six moves.
    {
        const QPoint handle = editorPoint({240, 160}) + QPoint(-3, 3);
        const QPoint target = editorPoint({160, 100});
        drag(handle, stepsBetween(handle, target, 6));
        const vorla::Rect pulled = cropFrame();
        ASSERT_LT(pulled.size.width, 200) << "the corner drag changed the frame";
        ASSERT_LT(pulled.size.height, 140);
        undo("corner");
        EXPECT_EQ(frameText(), text(vorla::Rect(0, 0, 240, 160))) << "one undo: the frame from before the press";
        EXPECT_TRUE(renderer()->cropped()) << "and no further";
        chooseMenuItem(window(), QStringLiteral("redo:"));
        EXPECT_EQ(frameText(), text(pulled)) << "one redo: the frame at the release";
    }

    // The frame moved from inside, in six moves.
    {
        const vorla::Rect before = cropFrame();
        const QPoint inside = editorPoint({before.size.width / 2, before.size.height / 2});
        drag(inside, stepsBetween(inside, editorPoint({before.size.width / 2 + 50, before.size.height / 2 + 40}), 6));
        ASSERT_NE(cropFrame(), before) << "the drag moved the frame";
        // Whole pixels: a move by a fraction of a pixel may widen the frame by one.
        EXPECT_NEAR(cropFrame().size.width, before.size.width, 1.0);
        EXPECT_NEAR(cropFrame().size.height, before.size.height, 1.0);
        undo("move");
        EXPECT_EQ(frameText(), text(before));
        undo("the corner before it");
        EXPECT_EQ(frameText(), text(vorla::Rect(0, 0, 240, 160)));
    }

    // The up arrow held down in the width field: the frame follows each auto-repeated step, and the
    // whole hold is one undo step.
    auto* width = control<QDoubleSpinBox>("renderer.cropWidth");
    ASSERT_TRUE(width && width->isVisible());
    renderer()->setCropFrame(vorla::Rect(0, 0, 120, 80));
    QTest::qWait(50); // its own step
    width->setFocus();
    ASSERT_TRUE(width->hasFocus());
    ASSERT_EQ(width->value(), 120);
    holdKey(width, Qt::Key_Up, 8);
    EXPECT_GT(cropFrame().size.width, 121) << "the frame followed the held key";
    EXPECT_EQ(cropFrame().size.height, 80);
    EXPECT_EQ(width->value(), cropFrame().size.width);
    undo("held key");
    EXPECT_EQ(frameText(), text(vorla::Rect(0, 0, 120, 80))) << "one undo: the width from before the key went down";
    EXPECT_EQ(width->value(), 120);

    // A single press of the down arrow is a step of its own.
    QTest::keyClick(width, Qt::Key_Down);
    QTest::qWait(30);
    EXPECT_EQ(cropFrame().size.width, 119);
    undo("single key");
    EXPECT_EQ(cropFrame().size.width, 120);
}

// ---- Command keys ---------------------------------------------------------------------------------

// The develop controls with a slider and a check box, and the ways a dialog comes and goes as the
// user opens and closes it.
class CommandKeysJourney : public UndoJourney {
protected:
    void SetUp() override {
        UndoJourney::SetUp();
        openScene();
        ASSERT_FALSE(HasFatalFailure());
        enterDevelop();
        ASSERT_FALSE(HasFatalFailure());
        chooseDevelopPane(document, "Controls");
        slider = inspector().exposureSlider;
        box = control<QCheckBox>("renderer.hasVignetting");
        ASSERT_TRUE(slider && slider->isVisible());
        ASSERT_TRUE(box && box->isVisible());
    }

    // Preferences from its menu item, closed with Escape.
    void preferencesComeAndGo() {
        chooseMenuItem(window(), QStringLiteral("showPreferences:"));
        VOPreferencesWindow* preferences = app().preferenceWindow();
        ASSERT_TRUE(preferences && waitFor([&] { return preferences->isVisible(); }));
        QTest::keyClick(preferences, Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !preferences->isVisible(); }));
    }
    // About from its menu item, answered with its button.
    void aboutComesAndGoes() {
        chooseMenuItem(window(), QStringLiteral("showAbout:"));
        ASSERT_TRUE(answerAlert(QStringLiteral("OK")));
        ASSERT_TRUE(waitFor([] { return !QApplication::activeModalWidget(); }));
    }
    // The export sheet of the mail export, cancelled with its button.
    void exportSheetComesAndGoes() {
        chooseMenuItem(window(), QStringLiteral("exportToMail:"));
        VOExportSettingsSheet* sheet = nullptr;
        ASSERT_TRUE(waitFor([&] {
            sheet = window()->findChild<VOExportSettingsSheet*>();
            return sheet && sheet->isVisible();
        }));
        auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !sheet->isVisible(); }));
    }

    // The slider's handle dragged a little to the right: the exposure goes up; the slider then
    // holds the focus.
    void dragTheSlider() {
        const int y = slider->height() / 2;
        const QPoint handle = inWindow(slider, QPointF(slider->width() / 2.0, y));
        drag(handle, stepsBetween(handle, handle + QPoint(30, 0), 3));
    }

    JXSlider* slider = nullptr;
    QCheckBox* box = nullptr;
};

TEST_F(CommandKeysJourney, CtrlZUndoesWithASliderOrACheckBoxFocusedAfterEachDialog) {
    const std::pair<const char*, std::function<void()>> dialogs[] = {
        {"preferences", [this] { preferencesComeAndGo(); }},
        {"about", [this] { aboutComesAndGoes(); }},
        {"export sheet", [this] { exportSheetComesAndGoes(); }},
    };
    for (const auto& [name, comeAndGo] : dialogs) {
        SCOPED_TRACE(name);
        comeAndGo();
        ASSERT_FALSE(HasFatalFailure());

        // A check box clicked: vignetting on; Ctrl+Z typed to the box, which holds the focus.
        const bool vignetting = renderer()->hasVignetting();
        const int changes = document->changeCount();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        ASSERT_NE(renderer()->hasVignetting(), vignetting);
        // The click is recorded as a step once the event loop is idle, as any setting's change is
        // (a user's next key comes after that).
        ASSERT_TRUE(waitFor([&] { return document->changeCount() != changes; }));
        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        typeUndo(box);
        EXPECT_EQ(renderer()->hasVignetting(), vignetting) << "Ctrl+Z with the check box focused";

        // The slider dragged: the exposure up; Ctrl+Z typed to the slider, which holds the focus.
        const double exposure = renderer()->exposure();
        dragTheSlider();
        ASSERT_GT(renderer()->exposure(), exposure);
        slider->setFocus();
        ASSERT_TRUE(slider->hasFocus());
        typeUndo(slider);
        EXPECT_EQ(renderer()->exposure(), exposure) << "Ctrl+Z with the slider focused";
    }
}

TEST_F(CommandKeysJourney, EveryCommandKeyAnswersWithASliderFocusedAfterTheDialogs) {
    preferencesComeAndGo();
    aboutComesAndGoes();
    exportSheetComesAndGoes();
    ASSERT_FALSE(HasFatalFailure());
    // Something to undo and to redo.
    dragTheSlider();
    dragTheSlider();
    chooseMenuItem(window(), QStringLiteral("undo:"));

    // Every command of the window with a key, but those that end the window or the program.
    QStringList commands;
    for (QAction* item : window()->findChildren<QAction*>())
        if (!item->shortcut().isEmpty() && item->objectName().endsWith(QLatin1Char(':')) &&
            item->objectName() != QLatin1String("performClose:") && item->objectName() != QLatin1String("terminate:"))
            commands << item->objectName();
    commands.removeDuplicates();
    ASSERT_GE(commands.size(), 10) << commands.join(QLatin1Char(' ')).toStdString();

    const QList<VODocument*> documentsBefore = openDocuments();
    for (const QString& command : commands) {
        SCOPED_TRACE(command.toStdString());
        QAction* item = window()->actionNamed(command);
        ASSERT_NE(item, nullptr);
        window()->validateMenus();
        if (!item->isEnabled()) continue; // a key answers only when its command can run
        int triggered = 0;
        const auto connection = QObject::connect(item, &QAction::triggered, [&] { ++triggered; });
        slider->setFocus();
        ASSERT_TRUE(slider->hasFocus());
        QTest::keySequence(slider, item->shortcut());
        QApplication::processEvents();
        QObject::disconnect(connection);
        EXPECT_EQ(triggered, 1) << item->shortcut().toString().toStdString();

        // What the command brought up goes again: dialogs, Preferences, a new document, full screen.
        for (int i = 0; i < 4 && QApplication::activeModalWidget(); ++i) {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
            QApplication::processEvents();
        }
        if (VOPreferencesWindow* preferences = app().preferenceWindow(); preferences && preferences->isVisible())
            preferences->reject();
        for (VODocument* other : openDocuments())
            if (!documentsBefore.contains(other)) chooseMenuItem(windowOf(other), QStringLiteral("performClose:"));
        ASSERT_TRUE(waitFor([&] { return openDocuments() == documentsBefore; }));
        if (window()->isFullScreen()) window()->showNormal();
        if (command == QLatin1String("nextDisplayedView:"))
            chooseMenuItem(window(), QStringLiteral("previousDisplayedView:"));
        else if (command == QLatin1String("previousDisplayedView:"))
            chooseMenuItem(window(), QStringLiteral("nextDisplayedView:"));
        else if (command == QLatin1String("showInspector:") && !slider->isVisible())
            chooseMenuItem(window(), QStringLiteral("showInspector:"));
        window()->activateWindow();
        ASSERT_TRUE(waitFor([&] { return window()->isActiveWindow() && slider->isVisible(); }));
    }
}

} // namespace
} // namespace vo_journey
