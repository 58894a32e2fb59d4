// The ghost-zone toolbar (pane width and centring, check boxes bound to the selected ghost zone),
// the HUD background, the separator and the localising transformer.
#include "VOGhostToolbarViewController.h"
#include "VOSmallViews.h"

#include "VODocument.h"
#include "VOGhostZone.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "platform/core/ValueTransformer.h"

#include <QApplication>
#include <QTemporaryDir>

#include "WidgetPixels.h"
#include "tests/support_widgets/WholeTitles.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Fixture that keeps one temporary directory per test, so every image file that addImages writes
// is under a path that exists for the whole test.
class GhostToolbarTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Writes count flat grey 32x24 PNGs and adds them to the document's matcher in one call, named
    // by channel ch0, ch1 and so on. Grey falls by 25 per index: image 0 is 200 and image 2 is
    // 150.
    void addImages(VODocument& document, int count) {
        VOMatcher::ImageList images;
        for (int i = 0; i < count; ++i) {
            QImage pixels(32, 24, QImage::Format_RGB888);
            pixels.fill(QColor(200 - 25 * i, 200 - 25 * i, 200 - 25 * i));
            // The count is part of the name, so the 3-image and 7-image runs of one test write
            // separate files in the shared directory.
            const QString path = dir.filePath(QStringLiteral("g%1_%2.png").arg(count).arg(i));
            EXPECT_TRUE(pixels.save(path));
            images.push_back(VOImage::imageWithChannelName(QStringLiteral("ch%1").arg(i), path));
        }
        document.matcher()->addImages(images);
    }
    QTemporaryDir dir;
};

// With three images the pane ends 268 narrower than its initial frame; with seven it keeps its
// width. In both cases it is centred in a 1000-wide window.
TEST_F(GhostToolbarTest, PaneNarrowsPerMissingImageAndCentres) {
    struct Case {
        int images;
        int narrower;
    };
    for (const Case c : {Case{3, 268}, Case{7, 0}}) {
        VODocument document(true);
        addImages(document, c.images);
        VOGhostToolbarViewController controller;
        // The comma operator runs controller.view() first, so the view is built before its initial
        // frame is read. Only the frame is kept.
        const QRect initial = (controller.view(), controller.checkBoxPaneInitialFrame());
        // Without a window nothing changes.
        controller.setDocument(&document);
        // No window is set yet, so this update must leave the pane where it was.
        controller.updateCheckBoxPane();
        EXPECT_EQ(controller.checkBoxPane()->geometry(), initial) << c.images;
        QWidget window;
        window.resize(1000, 100);
        // The view spans the full 1000-point window, so the pane's centre is x 500.
        controller.view()->setParent(&window);
        controller.view()->setGeometry(0, 60, 1000, 36);
        controller.updateCheckBoxPane();
        const QRect pane = controller.checkBoxPane()->geometry();
        EXPECT_EQ(pane.width(), initial.width() - c.narrower) << c.images;
        // The centre rounds to the nearest point. For example, a 300-wide pane must start at 350.
        EXPECT_EQ(pane.x(), int(std::lround(500 - pane.width() / 2.0))) << c.images;
        EXPECT_EQ(pane.y(), initial.y());
        // isVisibleTo is used because the window is never shown. Only the first c.images boxes
        // count as visible.
        for (int i = 0; i < VOGhostToolbarViewController::MaximumImages; ++i)
            EXPECT_EQ(controller.checkBox(i)->isVisibleTo(&window), i < c.images) << i;
        EXPECT_EQ(controller.checkBox(1)->text(), document.matcher()->imageAt(1)->channelName());
        // The view is detached before the stack window is destroyed. Otherwise Qt's parent
        // deletion would delete the view along with the window.
        controller.view()->setParent(nullptr);
    }
}

// Two zones, the second excluding image 1. The boxes reflect whichever zone is selected, and a
// click writes only to that zone.
TEST_F(GhostToolbarTest, CheckBoxesFollowTheSelectedGhostZone) {
    VODocument document(true);
    addImages(document, 3);
    const auto renderer = document.renderer();
    auto first = std::make_shared<VOGhostZone>();
    auto second = std::make_shared<VOGhostZone>();
    second->setImage1Included(false);
    renderer->setGhostZones({first, second});
    VOGhostToolbarViewController controller;
    // The view is built before the document is set, so the check boxes exist when the controller
    // binds them.
    controller.view();
    controller.setDocument(&document);
    // No zone selected: the boxes are disabled.
    EXPECT_FALSE(controller.checkBox(0)->isEnabled());
    renderer->setSelectedGhostZoneIndexes({0});
    EXPECT_TRUE(controller.checkBox(1)->isEnabled());
    EXPECT_TRUE(controller.checkBox(1)->isChecked());
    // Switching to the second zone clears box 1 but leaves box 0 ticked.
    renderer->setSelectedGhostZoneIndexes({1});
    EXPECT_FALSE(controller.checkBox(1)->isChecked());
    EXPECT_TRUE(controller.checkBox(0)->isChecked());
    // A click writes back to the selected zone.
    controller.checkBox(2)->click();
    EXPECT_FALSE(second->image2Included());
    EXPECT_TRUE(first->image2Included());
}

// The editor's dark background behind the toolbar (its gradient runs from 0.15 to 0.1 grey).
class DarkEditorBackground : public QWidget {
protected:
    // A flat 0.12 grey, inside the 0.15-to-0.1 range of the gradient this widget stands in for.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    }
};

// The greatest grey-level difference from the background inside the check box's title, and the
// grey of that ink.
std::pair<int, int> titleContrast(const QImage& shot, QCheckBox* box, QWidget* window, int background) {
    // titleRect is in box coordinates. Translating it by the box's offset in the window lets it
    // index the window screenshot.
    const QRect title = vorla::test::titleRect(box).translated(box->mapTo(window, QPoint(0, 0)));
    // Starting at the background means a title with no differing pixel reports contrast 0.
    int ink = background;
    for (int y = title.top(); y <= title.bottom(); ++y)
        for (int x = title.left(); x <= title.right(); ++x) {
            const int g = qGray(shot.pixel(x, y));
            // The pixel farthest from the background is kept, whether lighter or darker. On a tie,
            // the strict comparison keeps the first one found.
            if (std::abs(g - background) > std::abs(ink - background)) ink = g;
        }
    // For example, with background 30 and brightest pixel 200, this returns {170, 200}.
    return {std::abs(ink - background), ink};
}

TEST_F(GhostToolbarTest, TheImageTitlesAreLightOnTheDarkEditorWhetherTickedOrNot) {
    VODocument document(true);
    addImages(document, 3);
    const auto renderer = document.renderer();
    auto zone = std::make_shared<VOGhostZone>();
    // Excluding image 1 gives both an unticked box and ticked boxes to measure.
    zone->setImage1Included(false);
    renderer->setGhostZones({zone});
    DarkEditorBackground editor;
    editor.resize(600, 200);
    VOGhostToolbarViewController controller;
    controller.setDocument(&document);
    QWidget* toolbar = controller.view();
    toolbar->setParent(&editor);
    // The toolbar lies along the bottom edge of the 200-high editor.
    toolbar->setGeometry(0, 200 - VOGhostToolbarViewController::ToolbarHeight, 600,
                         VOGhostToolbarViewController::ToolbarHeight);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // The pane is placed now that the toolbar has a window. Without one the update leaves it
    // unchanged.
    controller.updateCheckBoxPane();
    // The expected grey comes from the same colour that paintEvent fills with.
    const int background = qGray(QColor::fromRgbF(0.12f, 0.12f, 0.12f).rgb());
    struct Case {
        const char* name;
        bool selected;
        int contrast; // at least
    };
    // Enabled titles must differ by at least 120 greys. Disabled ones, with no zone selected, must
    // differ by at least 40.
    for (const Case c : {Case{"zone selected", true, 120}, Case{"no zone", false, 40}}) {
        renderer->setSelectedGhostZoneIndexes(c.selected ? VOIndexSet{0} : VOIndexSet{});
        const QImage shot = editor.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The save result is not checked, so a missing output directory does not fail the test.
        shot.save(
            QCoreApplication::applicationDirPath() +
            QStringLiteral("/../test-output/ghost_toolbar_%1.png").arg(c.selected ? "selected" : "none"));
        for (int i = 0; i < 3; ++i) {
            QCheckBox* box = controller.checkBox(i);
            ASSERT_TRUE(box->isVisible());
            EXPECT_EQ(box->isEnabled(), c.selected);
            const auto [contrast, ink] = titleContrast(shot, box, &editor, background);
            EXPECT_GE(contrast, c.contrast) << c.name << ", box " << i << ": title grey " << ink;
            EXPECT_GT(ink, background) << c.name << ", box " << i << ": the title is lighter than the editor";
        }
        // cutTitles must report nothing over the pane's whole rectangle.
        EXPECT_TRUE(
            vorla::test::cutTitles(controller.checkBoxPane(), controller.checkBoxPane()->rect()).isEmpty());
    }
}

TEST(SmallViews, SeparatorRows) {
    VOHudSeparator separator;
    separator.resize(40, 20);
    // Qt row is height minus one minus the row from the bottom: 20 - 1 - 10 = 9 for the light row,
    // and 8 for row 11.
    EXPECT_EQ(VOHudSeparator::lightRow(20), 10);
    const QImage drawn = renderOf(separator);
    // Rows counted from the bottom: light at 10 (Qt row 9), dark at 11 (Qt row 8).
    const QColor light = drawn.pixelColor(20, 9), dark = drawn.pixelColor(20, 8);
    EXPECT_NEAR(light.alphaF(), 0.2, 0.01);
    EXPECT_EQ(light.red(), 255);
    EXPECT_NEAR(dark.alphaF(), 0.2, 0.01);
    EXPECT_EQ(dark.red(), 0);
    // Rows 10 and 7, on either side of the pair, stay fully transparent.
    EXPECT_EQ(drawn.pixelColor(20, 10).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(20, 7).alpha(), 0);
}

TEST(SmallViews, HudBackgroundFillAndStroke) {
    VOHUDBackgroundView background;
    background.resize(100, 60);
    const QImage drawn = renderOf(background);
    const QColor fill = drawn.pixelColor(50, 30);
    EXPECT_NEAR(fill.alphaF(), 0.65, 0.01);
    EXPECT_EQ(fill.red(), 0);
    // The stroke along the top edge (1.5 in: the row at y 1) is light.
    const QColor stroke = drawn.pixelColor(50, 1);
    EXPECT_GT(stroke.red(), 150);
    EXPECT_GT(stroke.alpha(), 100);
    // The corners are cut round.
    EXPECT_EQ(drawn.pixelColor(1, 1).alpha(), 0);
}

TEST(SmallViews, LocalisingTransformerFallsBackToTheKey) {
    // The transformer is fetched back through the registry by name, so this also checks that
    // registration worked.
    VOLocalizeStringTransformer::registerByName();
    const auto transformer = vorla::ValueTransformer::valueTransformerForName(QStringLiteral("VOLocalizeStringTransformer"));
    ASSERT_NE(transformer, nullptr);
    EXPECT_FALSE(transformer->allowsReverseTransformation());
    // An unknown key comes back unchanged, and an invalid QVariant stays invalid.
    EXPECT_EQ(transformer->transformedValue(QStringLiteral("no_such_key_anywhere")).toString(),
              QStringLiteral("no_such_key_anywhere"));
    EXPECT_FALSE(transformer->transformedValue(QVariant()).isValid());
}

} // namespace
