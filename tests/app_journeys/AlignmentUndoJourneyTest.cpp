// Reference points placed and dragged by hand, then "Align now", then Edit ▸ Undo and Redo: the
// automatic alignment is one step that undo takes back whole (the hand-placed points with every
// position and validity, their selection and the alignment switch) and redo puts back.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentWindow.h"
#include "VOEditorOverlays.h"
#include "VOEditorView3.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOSmartPoint.h"

#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTest>

namespace vo_journey {
namespace {

// Everything undo must bring back, compared exactly.
struct AlignmentSnapshot {
    std::vector<std::vector<std::array<double, 3>>> points; // per point, per image: x, y, valid
    std::set<qint64> selection;
    bool hasImageAlignment = false;

    static AlignmentSnapshot of(const VODocument& document) {
        AlignmentSnapshot snapshot;
        for (const auto& point : document.matcher()->referencePoints()) {
            std::vector<std::array<double, 3>> stacks;
            for (qint32 i = 0; i < point->stackCount(); ++i) {
                double c[2] = {0, 0};
                point->getCoords(c, i);
                stacks.push_back({c[0], c[1], point->isStackValid(i) ? 1.0 : 0.0});
            }
            snapshot.points.push_back(stacks);
        }
        snapshot.selection = document.matcher()->selectedPointIndexes();
        snapshot.hasImageAlignment = document.renderer()->hasImageAlignment();
        return snapshot;
    }
    bool operator==(const AlignmentSnapshot&) const = default;
};

class AlignmentUndoJourney : public AppJourney {
protected:
    VOEditorView3* editor() const { return dynamic_cast<VOEditorView3*>(document->previewEditor()); }
    const VOInspectorViewController::Outlets& inspector() const {
        return dynamic_cast<VOInspectorViewController*>(document->inspectorViewController())->outlets();
    }
    // The alignment pane's button titled title.
    QPushButton* alignmentButton(const char* title) const {
        for (QPushButton* button : inspector().viewV3Align->findChildren<QPushButton*>())
            if (button->text() == QString::fromLatin1(title)) return button;
        return nullptr;
    }
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        // The alignment pane may be scrolled or folded out of sight: then the button's own click.
        if (widget->isVisible())
            QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(8, widget->height() / 2));
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->click();
        QApplication::processEvents();
    }
    QPoint marker(size_t index) const {
        return editor()->pointLayers().at(index)->mapToScene(QPointF(0, 0)).toPoint();
    }
    void pressAndRelease(const QPoint& from, const QPoint& to) {
        QTest::mousePress(editor(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step)
            QTest::mouseEvent(QTest::MouseMove, editor(), Qt::NoButton, {}, from + (to - from) * step / 4);
        QTest::mouseRelease(editor(), Qt::LeftButton, {}, to);
        QApplication::processEvents();
    }

    // The program launched, a new document's window made large enough for the inspector, and the
    // photographs imported into it.
    void openHouse(const QStringList& photographs) {
        launch();
        document = continueStartup();
        ASSERT_NE(document, nullptr);
        windowOf(document)->resize(1280, 800);
        app().openFiles(photographs);
        ASSERT_TRUE(waitFor([&] { return document->matcher()->imageCount() == 4 && !document->isImporting(); }));
        // The steps the import records once the program is idle are in, as they are long before a
        // person's next click (a step recorded after the click would be the first one undone).
        ASSERT_TRUE(waitFor([&] { return document->notificationQueue()->pendingCount() == 0; }));
    }

    VODocument* document = nullptr;
};

TEST_F(AlignmentUndoJourney, UndoAfterAlignNowBringsBackTheHandPlacedPoints) {
    // Four real photographs of a house: the automatic alignment finds its corners.
    const QStringList photographs = housePhotographs();
    if (photographs.isEmpty()) GTEST_SKIP() << "the shared photographs are not there";

    openHouse(photographs);
    ASSERT_FALSE(HasFatalFailure());
    const auto matcher = document->matcher();

    // The alignment switch on: the editor edits the points.
    auto* alignSwitch = inspector().viewV3Align->findChild<QCheckBox*>(QStringLiteral("renderer.hasImageAlignment"));
    ASSERT_NE(alignSwitch, nullptr);
    if (!alignSwitch->isChecked()) click(alignSwitch);
    ASSERT_TRUE(document->renderer()->hasImageAlignment());
    ASSERT_TRUE(waitFor([&] { return document->editingMode() == VOEditingModeAlignment; }));

    // Three points added where the editor is pressed, then the first dragged and the second
    // picked: it stays selected.
    click(alignmentButton("Add points"));
    ASSERT_EQ(document->currentTool(), 1);
    const QPoint centre = editor()->rect().center();
    for (const QPoint& at : {centre + QPoint(-80, -50), centre + QPoint(90, -40), centre + QPoint(10, 70)})
        pressAndRelease(at, at);
    ASSERT_EQ(matcher->pointCount(), 3);
    ASSERT_TRUE(waitFor([&] { return editor()->pointLayers().size() == 3; }));
    click(alignmentButton("Pick points"));
    ASSERT_EQ(document->currentTool(), 0);
    double before[2] = {0, 0};
    matcher->referencePoints()[0]->getCoords(before, 2);
    pressAndRelease(marker(0), marker(0) + QPoint(23, 17));
    double after[2] = {0, 0};
    matcher->referencePoints()[0]->getCoords(after, 2);
    ASSERT_NE(after[0], before[0]) << "the drag moved the point";
    pressAndRelease(marker(1), marker(1));
    ASSERT_EQ(matcher->selectedPointIndexes(), (std::set<qint64>{1}));
    const AlignmentSnapshot placed = AlignmentSnapshot::of(*document);

    // Align now: the points are the automatic ones.
    click(alignmentButton("Align now"));
    ASSERT_TRUE(document->renderer()->hasImageAlignment()) << "the automatic alignment worked";
    const AlignmentSnapshot automatic = AlignmentSnapshot::of(*document);
    ASSERT_FALSE(automatic == placed);

    // Edit ▸ Undo: every hand-placed point where it was, in every photograph, the same selection
    // and the switch as it was; Redo: the automatic alignment again; Undo once more: the hand again.
    VODocumentWindow* window = windowOf(document);
    chooseMenuItem(window, QStringLiteral("undo:"));
    QApplication::processEvents();
    EXPECT_TRUE(AlignmentSnapshot::of(*document) == placed) << "undo";
    EXPECT_EQ(editor()->pointLayers().size(), 3u);
    chooseMenuItem(window, QStringLiteral("redo:"));
    QApplication::processEvents();
    EXPECT_TRUE(AlignmentSnapshot::of(*document) == automatic) << "redo";
    chooseMenuItem(window, QStringLiteral("undo:"));
    QApplication::processEvents();
    EXPECT_TRUE(AlignmentSnapshot::of(*document) == placed) << "undo after redo";
}

// A photographer who turned the automatic alignment off imports the bracket (no points, the switch
// off), presses "Align now", then Edit ▸ Undo: no points and the switch off again; Redo aligns.
TEST_F(AlignmentUndoJourney, UndoAfterAlignNowWithTheSwitchOffTurnsItOffAgain) {
    const QStringList photographs = housePhotographs();
    if (photographs.isEmpty()) GTEST_SKIP() << "the shared photographs are not there";

    const ScopedDefault noAutomaticAlignment(QStringLiteral("VOAutomaticallyAlignImages"), false);
    openHouse(photographs);
    ASSERT_FALSE(HasFatalFailure());

    auto* alignSwitch = inspector().viewV3Align->findChild<QCheckBox*>(QStringLiteral("renderer.hasImageAlignment"));
    ASSERT_NE(alignSwitch, nullptr);
    ASSERT_FALSE(alignSwitch->isChecked());
    ASSERT_FALSE(document->renderer()->hasImageAlignment());
    const AlignmentSnapshot off = AlignmentSnapshot::of(*document);
    const bool editingBefore = document->editingAlignment();
    const VOEditingMode modeBefore = document->editingMode();

    click(alignmentButton("Align now"));
    ASSERT_TRUE(document->renderer()->hasImageAlignment());
    EXPECT_TRUE(alignSwitch->isChecked());
    const AlignmentSnapshot aligned = AlignmentSnapshot::of(*document);
    EXPECT_FALSE(aligned.points.empty());

    VODocumentWindow* window = windowOf(document);
    chooseMenuItem(window, QStringLiteral("undo:"));
    QApplication::processEvents();
    EXPECT_TRUE(AlignmentSnapshot::of(*document) == off) << "undo";
    EXPECT_FALSE(alignSwitch->isChecked());
    EXPECT_TRUE(waitFor([&] { return editor()->pointLayers().empty(); })) << "no markers left on the picture";
    EXPECT_EQ(document->editingAlignment(), editingBefore);
    EXPECT_EQ(document->editingMode(), modeBefore);
    chooseMenuItem(window, QStringLiteral("redo:"));
    QApplication::processEvents();
    EXPECT_TRUE(AlignmentSnapshot::of(*document) == aligned) << "redo";
    EXPECT_TRUE(alignSwitch->isChecked());
    EXPECT_TRUE(waitFor([&] { return editor()->pointLayers().size() == aligned.points.size(); }));
}

} // namespace
} // namespace vo_journey
