// The developed picture follows the settings it is made from, in the program as main() assembles it:
// whatever way a setting gets its value (a control, Undo, Redo, Revert to Saved), the picture, the
// histograms and the preset thumbnails are those a freshly opened document shows with the same
// settings.
// - The colour temperature of a photograph changed in prepare shows in develop at once; Undo and
//   Redo typed in develop give back each picture, as a second document given the same temperature
//   develops it.
// - File ▸ Revert to Saved in develop shows what opening the saved package shows: the mode, the
//   picture, the histograms, the preset thumbnails and the title.
// - A long session of mixed changes (develop controls, switches, a colour scope, a probe, a
//   snapshot, a preset, the colour temperature and the crop in prepare), undone and redone with the
//   keys, passes through the pictures shown on the way.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentBase.h"
#include "VODocumentWindow.h"
#include "VODevelopProbe.h"
#include "VOEditorView3.h"
#include "VOHistogramView.h"
#include "VOImage.h"
#include "VOImageView.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VOPresetCollectionItem.h"
#include "VOPresetThumbView.h"
#include "VORenderer.h"

#include "JXSlider.h"
#include "QVSampledFunction.h"
#include "tests/support/PictureCompare.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <string>

namespace vo_journey {
namespace {

using namespace std::chrono_literals;

// Two pictures of the editor differ by at most this many levels in any cell of a fine grid when
// they are the same picture (resampling of the view's tiles); a real change of the settings moves
// them much further.
constexpr int kSamePicture = 2;
constexpr int kVisibleChange = 12;

int pictureDifference(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull()) return 255;
    const QSize cells(48, 32);
    return vorla::test::largestChannelDifference(vorla::test::reducedToCells(a, cells),
                                                 vorla::test::reducedToCells(b, cells));
}

// Whether two histograms hold the same samples (to float rounding).
bool sameHistogram(const QVSampledFunction& a, const QVSampledFunction& b) {
    if (a.sampleCount() != b.sampleCount() || a.componentCount() != b.componentCount() || a.sampleCount() == 0)
        return false;
    for (std::uint64_t i = 0; i < a.sampleCount(); ++i)
        for (std::uint64_t c = 0; c < a.componentCount(); ++c)
            if (std::abs(a.sample(i, c) - b.sample(i, c)) > 1e-6f) return false;
    return true;
}

class PicturesFollowSettings : public AppJourney {
protected:
    static VOEditorView3* editor(const VODocument* document) {
        return dynamic_cast<VOEditorView3*>(document->previewEditor());
    }
    static VOImageView* view(const VODocument* document) { return editor(document)->imageView(); }
    static const VOInspectorViewController::Outlets& inspector(const VODocument* document) {
        return dynamic_cast<VOInspectorViewController*>(document->inspectorViewController())->outlets();
    }
    template <typename Control>
    static Control* control(const VODocument* document, const char* objectName) {
        auto* found = windowOf(document)->findChild<Control*>(QString::fromLatin1(objectName));
        EXPECT_NE(found, nullptr) << objectName;
        return found;
    }
    static bool menuItemEnabled(const VODocument* document, const char* action) {
        VODocumentWindow* window = windowOf(document);
        window->validateMenus();
        QAction* item = window->actionNamed(QString::fromLatin1(action));
        return item && item->isEnabled();
    }

    // A window of its own (the start-up window's Continue for the first, File ▸ New after it), sized
    // as every window of these journeys, with the scene's photographs imported and shown at their
    // actual size.
    VODocument* importedScene() {
        VODocument* document = nullptr;
        if (openDocuments().isEmpty()) {
            launch();
            document = continueStartup();
        } else {
            document = newDocument();
        }
        EXPECT_NE(document, nullptr);
        if (!document) return nullptr;
        windowOf(document)->resize(1280, 800);
        const vorla::CIImage empty = view(document)->image();
        app().openFiles(scene.paths());
        EXPECT_TRUE(waitLong([&] { return document->matcher()->imageCount() == 3 && !document->isImporting(); }));
        importedPicture(document, view(document), empty);
        // View ▸ Actual Size: the picture at its own pixels, so that pictures are compared without
        // resampling, whatever the window's size.
        chooseMenuItem(windowOf(document), QStringLiteral("zoomToActualSize:"));
        return document;
    }

    // The mode markers clicked.
    static void enterDevelop(VODocument* document) {
        QTest::mouseClick(inspector(document).developLogoView, Qt::LeftButton);
        ASSERT_EQ(document->editingMode(), VOEditingModeDevelop);
    }
    static void enterPrepare(VODocument* document) {
        QTest::mouseClick(inspector(document).prepareLogoView, Qt::LeftButton);
        ASSERT_EQ(document->editingMode(), VOEditingModeImage);
    }

    // Whether the developed picture has settled: develop mode, no base preparation due, the view's
    // picture the full-resolution one and drawn.
    static bool developedPictureSettled(const VODocument* document) {
        const std::shared_ptr<VORenderer> renderer = document->renderer();
        return document->editingMode() == VOEditingModeDevelop && renderer && !renderer->prepareBaseImageNeeded() &&
               !document->isLoadingDocumentImages() && VOImageView::isFocusedImage(view(document)->image()) &&
               !view(document)->isHiresPassPending();
    }
    // The picture as the screen shows it once the markers over it have ended their fading.
    static QImage steadyPicture(const VODocument* document) {
        editor(document)->finishOverlayAnimations();
        return shownPicture(view(document));
    }
    // The developed picture once it has settled, as the screen shows it.
    static QImage settledPicture(const VODocument* document, const std::string& what) {
        EXPECT_TRUE(waitLong([&] { return developedPictureSettled(document); }))
            << "no settled developed picture: " << what;
        return steadyPicture(document);
    }
    // The next developed picture after a change (before: the image shown until then), settled.
    static QImage changedPicture(const VODocument* document, const vorla::CIImage& before, const std::string& what) {
        newPicture(view(document), before, what.c_str());
        return settledPicture(document, what);
    }
    // The difference between the settled picture and expected; a picture drawn on the way to it is
    // waited out, a picture that never comes close keeps its difference.
    static int settledDifference(const VODocument* document, const std::string& what, const QImage& expected) {
        int difference = pictureDifference(settledPicture(document, what), expected);
        (void)waitLong(
            [&] {
                difference = developedPictureSettled(document)
                                 ? pictureDifference(steadyPicture(document), expected)
                                 : 255;
                return difference <= kSamePicture;
            });
        return difference;
    }

    // The difference between the developed pictures of two documents, each shown at its own pixels
    // (View ▸ Actual Size: the same frame whatever the windows' sizes) once both have settled.
    static int differenceAtActualSize(VODocument* a, VODocument* b) {
        for (VODocument* document : {a, b}) chooseMenuItem(windowOf(document), QStringLiteral("zoomToActualSize:"));
        int difference = 255;
        (void)waitFor([&] {
            difference = developedPictureSettled(a) && developedPictureSettled(b)
                             ? pictureDifference(steadyPicture(a), steadyPicture(b))
                             : 255;
            return difference <= kSamePicture;
        });
        return difference;
    }

    // key held down on control: its press, repeats auto-repeated presses with the event loop
    // running between them, then the real release (one undo step).
    static void holdKey(QWidget* control, Qt::Key held, int repeats) {
        ASSERT_NE(control, nullptr);
        control->setFocus();
        const auto key = [&](QEvent::Type type, bool autoRepeat) {
            QKeyEvent event(type, held, Qt::NoModifier, QString(), autoRepeat);
            QApplication::sendEvent(control, &event);
        };
        key(QEvent::KeyPress, false);
        for (int k = 0; k < repeats; ++k) {
            QTest::qWait(30);
            key(QEvent::KeyRelease, true);
            key(QEvent::KeyPress, true);
        }
        QTest::qWait(30);
        key(QEvent::KeyRelease, false);
        QApplication::processEvents();
    }
    // A check box clicked where its box is.
    static void click(QCheckBox* box) {
        ASSERT_TRUE(box && box->isVisible());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QApplication::processEvents();
    }
    // Ctrl+Z (Ctrl+Shift+Z with redo) typed to the widget that has the keyboard focus in the
    // document's window (the window itself when none has).
    static void typeUndo(const VODocument* document, bool redo = false) {
        QWidget* focus = windowOf(document)->focusWidget();
        if (!focus) focus = windowOf(document);
        QTest::keyClick(focus, Qt::Key_Z, redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
        QApplication::processEvents();
    }

    // A colour probe added with its button in the develop controls (it is selected).
    static void addProbe(VODocument* document) {
        chooseDevelopPane(document, "Controls");
        QPushButton* add = nullptr;
        for (QPushButton* button : inspector(document).viewV3Develop->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Add probe")) add = button;
        ASSERT_TRUE(add && add->isVisible());
        const size_t before = document->renderer()->probes().size();
        QTest::mouseClick(add, Qt::LeftButton);
        ASSERT_EQ(document->renderer()->probes().size(), before + 1);
    }

    // The scope chosen in its menu with the keyboard (a choice, not an edit); a colour scope leaves
    // the probes unselected.
    static void chooseScope(const VODocument* document, int index) {
        QComboBox* chooser = inspector(document).scopeChooser;
        ASSERT_TRUE(chooser && chooser->isVisible());
        chooser->setFocus();
        while (chooser->currentIndex() < index) QTest::keyClick(chooser, Qt::Key_Down);
        while (chooser->currentIndex() > index) QTest::keyClick(chooser, Qt::Key_Up);
        ASSERT_EQ(document->renderer()->indexOfSelectedScopedFilterInput(), quint64(index));
    }

    // The thumbnail of the built-in preset with the identifier id; null when there is none.
    static VOPresetCollectionItem* presetItem(const VODocument* document, const char* id) {
        for (VOPresetCollectionItem* item : inspector(document).presetGrid->findChildren<VOPresetCollectionItem*>())
            if (item->representedObject().value(QStringLiteral("preset")).toMap().value(QStringLiteral("id")) ==
                QLatin1String(id))
                return item;
        return nullptr;
    }
    // The preset's thumbnail as the grid shows it (null when it is not there).
    static QImage presetThumbnail(const VODocument* document, const char* id) {
        VOPresetCollectionItem* item = presetItem(document, id);
        if (!item || !item->thumbView()->isVisible()) return {};
        return item->thumbView()->grab().toImage();
    }
    // The presets pane of both documents shown: the natural preset's thumbnails come to be the same.
    static void expectSamePresetThumbnails(VODocument* document, VODocument* fresh) {
        chooseDevelopPane(document, "Presets");
        chooseDevelopPane(fresh, "Presets");
        int thumbnailDifference = 255;
        EXPECT_TRUE(waitFor([&] {
            thumbnailDifference = pictureDifference(presetThumbnail(document, "preset_natural"),
                                                    presetThumbnail(fresh, "preset_natural"));
            return thumbnailDifference <= kSamePicture;
        })) << "the preset thumbnails differ by " << thumbnailDifference;
    }

    const VOTestBracket scene{3, 240, 160, VOTestBracket::Content::Scene};
};

// ---- The colour temperature, changed in prepare, then Undo and Redo in develop -----------------------

TEST_F(PicturesFollowSettings, TheColourTemperatureShowsInDevelopAndComesBackWithUndoAndRedo) {
    VODocument* document = importedScene();
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    const std::shared_ptr<VOImage> first = document->matcher()->imageAt(0);

    // Developed once as imported, with a colour probe added (the probe reads the full-size merge):
    // the warm picture.
    enterDevelop(document);
    ASSERT_FALSE(HasFatalFailure());
    settledPicture(document, "develop");
    addProbe(document);
    ASSERT_FALSE(HasFatalFailure());
    chooseScope(document, 0);
    ASSERT_FALSE(HasFatalFailure());
    const QImage warm = settledPicture(document, "probe");
    const double warmKelvin = first->colorTemperature();

    // Back in prepare, the colour temperature of the selected (first) photograph held down with
    // Page Down on its slider: colder.
    enterPrepare(document);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(document->selectedImage(), first);
    auto* temperature = control<JXSlider>(document, "selectedImageProxy.colorTemperature");
    ASSERT_TRUE(temperature && temperature->isVisible());
    holdKey(temperature, Qt::Key_PageDown, 20);
    const double coldKelvin = first->colorTemperature();
    ASSERT_LT(coldKelvin, warmKelvin - 1000) << "the slider moved the temperature";

    QImage cold;
    {
        const vorla::CIImage before = view(document)->image();
        enterDevelop(document);
        ASSERT_FALSE(HasFatalFailure());
        cold = changedPicture(document, before, "develop after the temperature");
    }
    EXPECT_GT(pictureDifference(cold, warm), kVisibleChange) << "the temperature shows in develop";

    // Undo and Redo typed in develop: the warm picture, then the cold one.
    typeUndo(document);
    ASSERT_EQ(first->colorTemperature(), warmKelvin);
    EXPECT_LE(settledDifference(document, "temperature undone", warm), kSamePicture);
    typeUndo(document, true);
    ASSERT_EQ(first->colorTemperature(), coldKelvin);
    EXPECT_LE(settledDifference(document, "temperature redone", cold), kSamePicture);

    // A second document of the same photographs, given the cold temperature before it is ever
    // developed, and a probe: the same picture, the same HDR histogram, the same preset thumbnail.
    VODocument* fresh = importedScene();
    ASSERT_NE(fresh, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    fresh->matcher()->imageAt(0)->setColorTemperature(coldKelvin);
    enterDevelop(fresh);
    ASSERT_FALSE(HasFatalFailure());
    settledPicture(fresh, "fresh develop");
    addProbe(fresh);
    ASSERT_FALSE(HasFatalFailure());
    chooseScope(fresh, 0);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LE(differenceAtActualSize(document, fresh), kSamePicture)
        << "the cold picture is the one a fresh document develops";
    const auto histogram = document->renderer()->hdrHistogram();
    const auto freshHistogram = fresh->renderer()->hdrHistogram();
    ASSERT_TRUE(histogram && freshHistogram);
    EXPECT_TRUE(sameHistogram(*histogram, *freshHistogram)) << "the HDR histogram is the fresh document's";
    expectSamePresetThumbnails(document, fresh);
}

// ---- File ▸ Revert to Saved in develop ----------------------------------------------------------------

TEST_F(PicturesFollowSettings, RevertToSavedInDevelopShowsWhatOpeningTheSavedPackageShows) {
    VODocument* document = importedScene();
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    enterDevelop(document);
    ASSERT_FALSE(HasFatalFailure());
    settledPicture(document, "develop");

    // Black and White from the presets, then File ▸ Save as a package; a copy of the package as
    // saved is opened afresh at the end.
    chooseDevelopPane(document, "Presets");
    VOPresetCollectionItem* blackAndWhite = presetItem(document, "preset_blackwhite");
    ASSERT_TRUE(blackAndWhite && blackAndWhite->isVisible());
    {
        const vorla::CIImage before = view(document)->image();
        QTest::mouseClick(blackAndWhite->thumbView(), Qt::LeftButton);
        changedPicture(document, before, "black and white");
    }
    const QString package = scratch.filePath(QStringLiteral("garden.vorladoc"));
    chooseMenuItem(windowOf(document), QStringLiteral("saveDocument:"));
    ASSERT_TRUE(answerSaveDialog(package));
    ASSERT_TRUE(waitFor([&] { return !document->isDocumentEdited() && !document->fileURL().isEmpty(); }));
    const QString copy = scratch.filePath(QStringLiteral("garden copy.vorladoc"));
    ASSERT_TRUE(copyTree(package, copy));

    // Saturation, exposure and contrast held up in the controls, autosaved in place.
    document->setAutosavingDelay(50ms);
    chooseDevelopPane(document, "Controls");
    {
        const vorla::CIImage before = view(document)->image();
        holdKey(control<JXSlider>(document, "renderer.selectedScopedFilterInput.saturation"), Qt::Key_PageUp, 12);
        holdKey(inspector(document).exposureSlider, Qt::Key_PageUp, 12);
        holdKey(control<JXSlider>(document, "renderer.selectedScopedFilterInput.contrast"), Qt::Key_PageUp, 12);
        changedPicture(document, before, "edited");
    }
    ASSERT_TRUE(waitFor([&] { return document->differsFromSavedVersion() && !document->hasUnautosavedChanges(); }));

    // File ▸ Revert to Saved, answered with Revert.
    chooseMenuItem(windowOf(document), QStringLiteral("revertDocumentToSaved:"));
    ASSERT_TRUE(answerAlert(QStringLiteral("Revert")));
    ASSERT_TRUE(waitLong([&] {
        return document->matcher()->imageCount() == 3 && !document->isLoadingDocumentImages() &&
               !document->hasSavedVersion();
    }));
    EXPECT_EQ(document->editingMode(), VOEditingModeDevelop);
    settledPicture(document, "reverted");

    // The copy opened as the desktop hands it over, in a window of the same size.
    app().openFiles({copy});
    VODocument* fresh = nullptr;
    ASSERT_TRUE(waitLong([&] {
        for (VODocument* open : openDocuments())
            if (open->fileURL() == QUrl::fromLocalFile(copy) && open->matcher()->hasImages() &&
                !open->isLoadingDocumentImages())
                fresh = open;
        return fresh && windowOf(fresh) && windowOf(fresh)->isVisible();
    }));
    windowOf(fresh)->resize(1280, 800);
    ASSERT_EQ(fresh->editingMode(), VOEditingModeDevelop);
    settledPicture(fresh, "opened");

    // The same mode, picture and title.
    EXPECT_LE(differenceAtActualSize(document, fresh), kSamePicture) << "the reverted picture is the saved one";
    EXPECT_EQ(windowOf(document)->windowTitle().toStdString(),
              windowOf(fresh)->windowTitle().replace(QStringLiteral("garden copy"), QStringLiteral("garden")).toStdString());
    // The same HDR histogram, counted and drawn (the developed histogram is counted from the
    // picture as sharp as the view shows it, so it may differ by the views' frames).
    ASSERT_TRUE(document->renderer()->hdrHistogram() && fresh->renderer()->hdrHistogram());
    EXPECT_TRUE(sameHistogram(*document->renderer()->hdrHistogram(), *fresh->renderer()->hdrHistogram()));
    chooseDevelopPane(document, "Controls");
    chooseDevelopPane(fresh, "Controls");
    const auto hdrHistogramPicture = [](const VODocument* d) {
        VOHistogramView* histogram = inspector(d).histogramView;
        return histogram->grab().toImage().copy(0, 0, histogram->width(), histogram->height() / 2);
    };
    int histogramDifference = 255;
    EXPECT_TRUE(waitFor([&] {
        histogramDifference = pictureDifference(hdrHistogramPicture(document), hdrHistogramPicture(fresh));
        return histogramDifference == 0;
    })) << "the HDR histograms drawn differ by " << histogramDifference;
    // The same preset thumbnails.
    expectSamePresetThumbnails(document, fresh);
    EXPECT_EQ(inspector(document).presetGrid->findChildren<VOPresetCollectionItem*>().size(),
              inspector(fresh).presetGrid->findChildren<VOPresetCollectionItem*>().size());
}

// ---- A long session undone and redone ------------------------------------------------------------------

TEST_F(PicturesFollowSettings, ALongSessionUndoneAndRedoneShowsThePicturesOfTheWay) {
    VODocument* document = importedScene();
    ASSERT_NE(document, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    enterDevelop(document);
    ASSERT_FALSE(HasFatalFailure());
    chooseDevelopPane(document, "Controls");
    settledPicture(document, "develop");
    const std::shared_ptr<VORenderer> renderer = document->renderer();
    const auto slider = [&](const char* name) { return control<JXSlider>(document, name); };
    const auto scoped = [&](const char* name) {
        return control<JXSlider>(document, ("renderer.selectedScopedFilterInput." + std::string(name)).c_str());
    };

    // A probe, added with its button and dragged aside in the picture, then left (the overall scope
    // chosen): adding and moving a probe are not steps to undo, so it stays for the whole session.
    {
        addProbe(document);
        ASSERT_FALSE(HasFatalFailure());
        const QPointF from = renderer->probes().front()->qposition();
        const auto inWindow = [&](const QPointF& imagePoint) {
            return view(document)->mapTo(windowOf(document),
                                         view(document)->imageLayer()->mapToScene(imagePoint).toPoint());
        };
        const QPoint press = inWindow(from), release = inWindow(from + QPointF(-60, 30));
        QWindow* surface = windowOf(document)->windowHandle();
        QTest::mouseMove(surface, press);
        QTest::mousePress(surface, Qt::LeftButton, {}, press);
        for (int k = 1; k <= 5; ++k) {
            QTest::mouseMove(surface, press + (release - press) * k / 5);
            QTest::qWait(30);
        }
        QTest::mouseRelease(surface, Qt::LeftButton, {}, release);
        QApplication::processEvents();
        ASSERT_NE(renderer->probes().front()->qposition(), from) << "the drag moved the probe";
        chooseScope(document, 0);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(renderer->selectedProbeIndexes().empty());
    }

    // The steps made in develop, each one step to undo; the picture after each is recorded.
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"exposure", [&] { holdKey(inspector(document).exposureSlider, Qt::Key_PageUp, 8); }},
        {"shadows", [&] { holdKey(slider("renderer.shadows"), Qt::Key_PageUp, 10); }},
        {"highlights", [&] { holdKey(slider("renderer.highlights"), Qt::Key_PageDown, 10); }},
        {"glow", [&] { click(control<QCheckBox>(document, "renderer.hasGlow")); }},
        {"vignetting", [&] { click(control<QCheckBox>(document, "renderer.hasVignetting")); }},
        {"frame", [&] { click(control<QCheckBox>(document, "renderer.hasFrame")); }},
        {"details", [&] { holdKey(scoped("details"), Qt::Key_PageUp, 10); }},
        {"saturation", [&] { holdKey(scoped("saturation"), Qt::Key_PageDown, 10); }},
        {"brightness", [&] { holdKey(scoped("brightness"), Qt::Key_PageUp, 10); }},
        {"contrast", [&] { holdKey(scoped("contrast"), Qt::Key_PageUp, 10); }},
        {"hue", [&] { holdKey(scoped("hue"), Qt::Key_PageUp, 10); }},
        {"green scope",
         [&] {
             chooseScope(document, 4);
             holdKey(scoped("saturation"), Qt::Key_PageUp, 20);
         }},
        {"probe brightness",
         [&] {
             chooseScope(document, 6); // the probe's scope selects the probe
             holdKey(scoped("brightness"), Qt::Key_PageUp, 20);
             // The slot set with the probe's picture: a snapshot is kept, not an edit.
             QTest::mouseClick(inspector(document).preset[0], Qt::LeftButton);
             QTest::mouseClick(inspector(document).setPresetButton, Qt::LeftButton);
             ASSERT_TRUE(document->documentBase()->isSetAtIndex(0));
             chooseScope(document, 0);
         }},
        {"preset",
         [&] {
             chooseDevelopPane(document, "Presets");
             VOPresetCollectionItem* warm = presetItem(document, "preset_warm");
             ASSERT_TRUE(warm && warm->isVisible());
             QTest::mouseClick(warm->thumbView(), Qt::LeftButton);
         }},
    };
    const int developSteps = int(std::size(steps));
    std::vector<QImage> pictures{settledPicture(document, "develop")};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ASSERT_FALSE(HasFatalFailure());
        QApplication::processEvents();
        pictures.push_back(settledPicture(document, step.name));
    }

    // In prepare: the colour temperature of the first photograph held down, the crop switched on
    // and its width held down (three steps); then develop again.
    enterPrepare(document);
    ASSERT_FALSE(HasFatalFailure());
    const double kelvin = document->matcher()->imageAt(0)->colorTemperature();
    holdKey(control<JXSlider>(document, "selectedImageProxy.colorTemperature"), Qt::Key_PageDown, 20);
    ASSERT_LT(document->matcher()->imageAt(0)->colorTemperature(), kelvin - 1000);
    click(control<QCheckBox>(document, "renderer.cropped"));
    ASSERT_TRUE(renderer->cropped());
    holdKey(control<QDoubleSpinBox>(document, "renderer.cropWidth"), Qt::Key_Down, 20);
    ASSERT_LT(renderer->cropFrame().size.width, 230);
    const int prepareSteps = 3;
    enterDevelop(document);
    ASSERT_FALSE(HasFatalFailure());
    const QImage last = settledPicture(document, "develop again");
    EXPECT_GT(pictureDifference(last, pictures.back()), kVisibleChange) << "the temperature shows";

    // Ctrl+Z and Ctrl+Shift+Z typed in develop, without waiting between the presses; the picture
    // is compared where the presses stop. State k: after the first k develop steps; the last state,
    // after the prepare steps too.
    const int end = developSteps + 1;
    int state = end;
    const auto press = [&](int presses, bool redo) {
        for (int k = 0; k < presses; ++k) {
            ASSERT_TRUE(menuItemEnabled(document, redo ? "redo:" : "undo:")) << "press " << k;
            typeUndo(document, redo);
        }
    };
    const auto pressUntil = [&](int stop) {
        const bool redo = stop > state;
        int presses = 0;
        for (int k = state; k != stop; k += redo ? 1 : -1)
            presses += (redo ? k + 1 : k) == end ? prepareSteps : 1;
        press(presses, redo);
        state = stop;
        SCOPED_TRACE(std::string(redo ? "redone to " : "undone to ") +
                     (stop == 0 ? "the start" : stop == end ? "the end" : steps[stop - 1].name));
        const int difference = settledDifference(document, "undo", stop == end ? last : pictures[size_t(stop)]);
        EXPECT_LE(difference, kSamePicture);
        return difference <= kSamePicture;
    };
    // Back over the prepare steps first: the picture of the last develop step.
    // The comparisons stop at the first picture that is not its step's: the steps after it say
    // nothing more.
    for (const int stop : {developSteps, 10, 3, 0}) {
        const bool same = pressUntil(stop);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(same);
    }
    // On until Undo greys: the import's own steps (the exposures it estimated) are undone too, and
    // the picture is developed for them.
    int importSteps = 0;
    for (; importSteps < 5 && menuItemEnabled(document, "undo:"); ++importSteps) typeUndo(document);
    EXPECT_FALSE(menuItemEnabled(document, "undo:")) << "everything is undone";
    EXPECT_TRUE(waitLong([&] { return developedPictureSettled(document); })) << "a developed picture with nothing done";
    press(importSteps, true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LE(settledDifference(document, "import redone", pictures.front()), kSamePicture);
    for (const int stop : {5, 12, end}) {
        const bool same = pressUntil(stop);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(same);
    }
    EXPECT_FALSE(menuItemEnabled(document, "redo:")) << "everything is redone";
    // And the same after a switch of modes.
    enterPrepare(document);
    ASSERT_FALSE(HasFatalFailure());
    enterDevelop(document);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LE(settledDifference(document, "modes switched", last), kSamePicture);
}

} // namespace
} // namespace vo_journey
