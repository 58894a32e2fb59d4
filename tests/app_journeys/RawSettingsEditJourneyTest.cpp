// A RAW setting is an edit, in the program as main() assembles it: in a saved package of three RAW
// photographs, opened as a user opens it, the first photograph's RAW boost dragged to its maximum
// on the inspector's slider changes the picture, marks the title "*" and is autosaved; Edit ▸ Undo
// gives back the picture and the slider from before the drag in one step, Edit ▸ Redo the boosted
// ones; File ▸ Close asks, and Don't Save leaves the package the user saved byte for byte. The RAW
// boost and shadow boost sliders run over what the RAW decoder takes, and every part of their
// travel shows in the picture.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentWindow.h"
#include "VOEditorView3.h"
#include "VOImage.h"
#include "VOImageView.h"
#include "VOMatcher.h"

#include "JXSlider.h"
#include "tests/support/PictureCompare.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <chrono>

namespace vo_journey {
namespace {

using namespace std::chrono_literals;

// Two pictures of the editor differ by at most this many levels in any cell of a fine grid when
// they are the same picture (resampling of the view's tiles).
constexpr int kSamePicture = 2;

int pictureDifference(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull()) return 255;
    const QSize cells(48, 32);
    return vorla::test::largestChannelDifference(vorla::test::reducedToCells(a, cells),
                                                 vorla::test::reducedToCells(b, cells));
}

// The picture's mean level (0 to 255).
int meanLevel(const QImage& picture) {
    return qGray(vorla::test::reducedToCells(picture, QSize(1, 1)).pixel(0, 0));
}

class RawSettingsEdit : public AppJourney {
protected:
    static VOImageView* view(const VODocument* document) {
        return dynamic_cast<VOEditorView3*>(document->previewEditor())->imageView();
    }
    // The picture the view shows once it is another than before (the image shown until then).
    static QImage changedPicture(const VODocument* document, const vorla::CIImage& before, const char* what) {
        EXPECT_TRUE(waitLong([&] { return !view(document)->image().isNull() && view(document)->image() != before; }))
            << "no new picture: " << what;
        return shownPicture(view(document));
    }
    // The difference between the picture shown and expected, once it has come close (a picture drawn
    // on the way is waited out; one that never comes close keeps its difference).
    static int differenceFrom(const VODocument* document, const QImage& expected) {
        int difference = 255;
        (void)waitFor([&] {
            difference = pictureDifference(shownPicture(view(document)), expected);
            return difference <= kSamePicture;
        });
        return difference;
    }

    // The slider's knob dragged with the pointer to the right end of its groove, in small moves.
    static void dragToMaximum(JXSlider* slider) {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.singleStep = slider->singleStep();
        option.pageStep = slider->pageStep();
        const QRect knob = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        const QPoint from = knob.center();
        const QPoint to(slider->width() + 20, from.y());
        QTest::mousePress(slider, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 8; ++step) {
            QMouseEvent move(QEvent::MouseMove, from + (to - from) * step / 8, slider->mapToGlobal(from + (to - from) * step / 8),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(slider, &move);
            QTest::qWait(20);
        }
        QTest::mouseRelease(slider, Qt::LeftButton, {}, to);
        QApplication::processEvents();
    }
};

TEST_F(RawSettingsEdit, TheRawBoostIsAnEditThatUndoAndRedoTakeBackAndDontSaveLosesCleanly) {
    const QString raw = vorla::test::sharedDataPath(QStringLiteral("raw/RAW_KODAK_DC50.KDC"));
    if (!QFile::exists(raw)) GTEST_SKIP() << "the shared RAW photograph is not there";

    // Three copies of the RAW photograph, imported without the automatic alignment (the copies are
    // one picture) and saved as a package, then closed.
    const ScopedDefault noAutomaticAlignment(QStringLiteral("VOAutomaticallyAlignImages"), false);
    QStringList copies;
    for (int i = 1; i <= 3; ++i) {
        copies << scratch.filePath(QStringLiteral("DC50_%1.KDC").arg(i));
        ASSERT_TRUE(QFile::copy(raw, copies.last()));
    }
    launch();
    VODocument* made = continueStartup();
    ASSERT_NE(made, nullptr);
    app().openFiles(copies);
    ASSERT_TRUE(waitLong([&] { return made->matcher()->imageCount() == 3 && !made->isImporting(); }));
    const QString package = scratch.filePath(QStringLiteral("kodak.vorladoc"));
    chooseMenuItem(windowOf(made), QStringLiteral("saveDocument:"));
    ASSERT_TRUE(answerSaveDialog(package));
    ASSERT_TRUE(waitFor([&] { return !made->isDocumentEdited() && !made->fileURL().isEmpty(); }));
    const QPointer<VODocument> closing = made;
    chooseMenuItem(windowOf(made), QStringLiteral("performClose:"));
    ASSERT_TRUE(waitFor([&] { return !closing || closing->isClosed(); }));
    const QMap<QString, QByteArray> saved = packageFiles(package);

    // The package opened as File ▸ Open opens it: nothing edited.
    VODocument* document = reopen(package);
    ASSERT_NE(document, nullptr);
    VODocumentWindow* window = windowOf(document);
    const QImage plain = importedPicture(document, view(document), vorla::CIImage());
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_FALSE(document->isDocumentEdited());
    document->setAutosavingDelay(50ms);

    // The first photograph selected; its RAW boost dragged to the right end of its slider.
    const std::shared_ptr<VOImage> first = document->matcher()->imageAt(0);
    ASSERT_TRUE(first->isRaw());
    document->setSelectedImageIndexes({0});
    auto* boost = window->findChild<JXSlider*>(QStringLiteral("selectedImageProxy.rawBoost"));
    ASSERT_TRUE(boost && boost->isVisible());
    const double plainBoost = first->rawBoost();
    const int plainPosition = boost->value();
    const vorla::CIImage plainImage = view(document)->image();
    dragToMaximum(boost);
    const QImage boosted = changedPicture(document, plainImage, "boosted");
    const vorla::CIImage boostedImage = view(document)->image();
    ASSERT_EQ(first->rawBoost(), 1.0) << "the slider's right end is the largest boost";
    ASSERT_EQ(boost->value(), boost->maximum());
    EXPECT_GT(meanLevel(boosted), meanLevel(plain) + 20) << "the boost shows plainly";
    screenshot(window, QStringLiteral("raw-boosted"));

    // An edit: the title's mark, and the document autosaved in place.
    EXPECT_TRUE(waitFor([&] { return window->isWindowModified(); })) << "the title says \"*\"";
    EXPECT_TRUE(waitFor([&] { return !document->hasUnautosavedChanges() && packageFiles(package) != saved; }))
        << "autosaved";

    // Edit ▸ Undo: the picture and the slider from before the drag, in one step.
    chooseMenuItem(window, QStringLiteral("undo:"));
    QApplication::processEvents();
    EXPECT_EQ(first->rawBoost(), plainBoost);
    EXPECT_EQ(boost->value(), plainPosition);
    changedPicture(document, boostedImage, "undone");
    EXPECT_LE(differenceFrom(document, plain), kSamePicture) << "the picture from before the drag";
    EXPECT_FALSE(document->undoManager()->canUndo()) << "the drag was one step";

    // Edit ▸ Redo: the boosted picture and slider.
    chooseMenuItem(window, QStringLiteral("redo:"));
    QApplication::processEvents();
    EXPECT_EQ(first->rawBoost(), 1.0);
    EXPECT_EQ(boost->value(), boost->maximum());
    EXPECT_LE(differenceFrom(document, boosted), kSamePicture) << "the boosted picture again";
    EXPECT_TRUE(waitFor([&] { return window->isWindowModified(); }));

    // File ▸ Close asks; Don't Save gives up the boost and leaves the package as it was saved.
    const QPointer<VODocument> open = document;
    chooseMenuItem(window, QStringLiteral("performClose:"));
    ASSERT_TRUE(answerAlert(QStringLiteral("Don't Save"))) << "closing asks";
    ASSERT_TRUE(waitFor([&] { return !open || open->isClosed(); }));
    EXPECT_EQ(packageFiles(package), saved) << "the package the user saved, byte for byte";
}

// The RAW boost and shadow boost sliders run over what the RAW decoder takes: no boost at their
// left end, 1 (boost) and 2 (shadow boost) at their right end, and a tenth of their travel from the
// left end already shows in the picture, as their right end shows more; a double click sets no boost
// again. The tint's two ends show as well. A package saved with
// negative boosts (which the sliders once set, and the decoder takes as none) opens unedited with
// its sliders at their left end and the picture of no boost.
TEST_F(RawSettingsEdit, TheBoostSlidersRunOverWhatTheDecoderTakesAndEveryPartOfThemShows) {
    const QString raw = vorla::test::sharedDataPath(QStringLiteral("raw/RAW_KODAK_DC50.KDC"));
    if (!QFile::exists(raw)) GTEST_SKIP() << "the shared RAW photograph is not there";
    const QString copy = scratch.filePath(QStringLiteral("DC50.KDC"));
    ASSERT_TRUE(QFile::copy(raw, copy));
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    VODocumentWindow* window = windowOf(document);
    const vorla::CIImage empty = view(document)->image();
    app().openFiles({copy});
    ASSERT_TRUE(waitLong([&] { return document->matcher()->imageCount() == 1 && !document->isImporting(); }));
    importedPicture(document, view(document), empty);
    // As the view draws it once its window is at rest and its full-resolution pass is in.
    ASSERT_TRUE(atRest(window));
    ASSERT_TRUE(waitLong([&] { return !view(document)->isHiresPassPending(); }));
    const QImage plain = shownPicture(view(document));
    const std::shared_ptr<VOImage> image = document->matcher()->imageAt(0);
    ASSERT_TRUE(image->isRaw());
    document->setSelectedImageIndexes({0});
    activate(window);
    ASSERT_FALSE(HasFatalFailure());
    const auto type = [&](Qt::Key key, int times = 1) {
        for (int i = 0; i < times; ++i) QTest::keyClick(window->windowHandle(), key);
        QApplication::processEvents();
    };

    struct Case {
        const char* keyPath;
        double largest; // what the decoder takes at most
        double (VOImage::*value)() const;
    };
    const Case cases[] = {
        {"selectedImageProxy.rawBoost", 1.0, &VOImage::rawBoost},
        {"selectedImageProxy.rawShadowBoost", 2.0, &VOImage::rawShadowBoost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyPath);
        auto* slider = window->findChild<JXSlider*>(QString::fromLatin1(c.keyPath));
        ASSERT_TRUE(slider && slider->isVisible());
        slider->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == slider; }));

        // Home: the left end is no boost, the photograph as it was imported.
        type(Qt::Key_Home);
        ASSERT_EQ((*image.*c.value)(), 0.0) << "the left end";
        EXPECT_EQ(slider->value(), slider->minimum());
        EXPECT_LE(differenceFrom(document, plain), kSamePicture);

        // A tenth of the travel (ten pages) shows.
        const vorla::CIImage before = view(document)->image();
        type(Qt::Key_PageUp, 10);
        EXPECT_NEAR((*image.*c.value)(), c.largest / 10, 1e-9);
        const QImage tenth = changedPicture(document, before, "a tenth of the travel");
        const vorla::CIImage tenthImage = view(document)->image();
        EXPECT_GT(pictureDifference(tenth, plain), kSamePicture) << "a tenth of the travel shows";

        // End: the right end is the largest boost the decoder takes, and shows more.
        type(Qt::Key_End);
        EXPECT_EQ((*image.*c.value)(), c.largest) << "the right end";
        EXPECT_EQ(slider->value(), slider->maximum());
        EXPECT_GT(pictureDifference(changedPicture(document, tenthImage, "the right end"), tenth), kSamePicture);

        // A double click sets no boost again (the neutral value, not the middle of the travel).
        QTest::mouseDClick(slider, Qt::LeftButton, {}, slider->rect().center());
        ASSERT_TRUE(waitFor([&] { return (*image.*c.value)() == 0.0; })) << (*image.*c.value)();
        EXPECT_LE(differenceFrom(document, plain), kSamePicture) << "back to the imported picture";

        // Home again: no boost, the plain picture.
        type(Qt::Key_End);
        type(Qt::Key_Home);
        EXPECT_EQ((*image.*c.value)(), 0.0);
        EXPECT_LE(differenceFrom(document, plain), kSamePicture) << "back to the imported picture";
    }

    // The tint runs over what the decoder takes too (-150 to 150): each end shows, and a double
    // click sets the middle, no tint.
    {
        auto* slider = window->findChild<JXSlider*>(QStringLiteral("selectedImageProxy.rawTint"));
        ASSERT_TRUE(slider && slider->isVisible());
        slider->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == slider; }));
        const double neutral = image->rawTint();
        for (const auto& [key, end] : {std::pair{Qt::Key_End, 150.0}, std::pair{Qt::Key_Home, -150.0}}) {
            const vorla::CIImage before = view(document)->image();
            type(key);
            EXPECT_EQ(image->rawTint(), end);
            EXPECT_GT(pictureDifference(changedPicture(document, before, "a tint at one end"), plain), kSamePicture)
                << "the tint " << end << " shows";
        }
        QTest::mouseDClick(slider, Qt::LeftButton, {}, slider->rect().center());
        ASSERT_TRUE(waitFor([&] { return image->rawTint() == 0.0; })) << image->rawTint();
        if (neutral == 0.0) {
            EXPECT_LE(differenceFrom(document, plain), kSamePicture) << "no tint";
        }
    }

    // Negative boosts, as the sliders once stored them, saved in a package that is then opened.
    image->setRawBoost(-0.5);
    image->setRawShadowBoost(-1.0);
    const QString package = scratch.filePath(QStringLiteral("negative.vorladoc"));
    chooseMenuItem(window, QStringLiteral("saveDocument:"));
    ASSERT_TRUE(answerSaveDialog(package));
    ASSERT_TRUE(waitFor([&] { return !document->isDocumentEdited() && !document->fileURL().isEmpty(); }));
    const QPointer<VODocument> closing = document;
    chooseMenuItem(window, QStringLiteral("performClose:"));
    ASSERT_TRUE(waitFor([&] { return !closing || closing->isClosed(); }));

    VODocument* opened = reopen(package);
    ASSERT_NE(opened, nullptr);
    importedPicture(opened, view(opened), vorla::CIImage());
    opened->setSelectedImageIndexes({0});
    QApplication::processEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyPath);
        auto* slider = windowOf(opened)->findChild<JXSlider*>(QString::fromLatin1(c.keyPath));
        ASSERT_TRUE(slider && slider->isVisible());
        EXPECT_EQ(slider->value(), slider->minimum()) << "a negative boost shows at the left end";
    }
    EXPECT_LE(differenceFrom(opened, plain), kSamePicture) << "the picture of no boost";
    EXPECT_FALSE(opened->isDocumentEdited()) << "opening changes nothing";
    EXPECT_FALSE(windowOf(opened)->isWindowModified());
}

} // namespace
} // namespace vo_journey
