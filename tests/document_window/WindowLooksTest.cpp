// The document window as a user sees it, at its default frame on a 1440 x 900 screen and at
// 1280 x 800: every title of the inspector is whole in each mode, its last control can be brought
// into view, and a hovered top-bar button keeps its title legible. Grabs go to
// test-output/looks/.
#include "VOAppWindowSideFactory.h"
#include "VODocument.h"
#include "VODocumentWindow.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VOTestBracket.h"

#include "platform/core/KeyValueObserving.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestSupport.h"
#include "tests/support_widgets/WholeTitles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using vorla::test::spinFor;
using vorla::test::spinUntil;

namespace {

QString looksFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/looks");
    QDir().mkpath(folder);
    return folder;
}

// Grey level (0 to 255) of a colour.
int grey(QRgb c) {
    return qGray(c);
}

class WindowLooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = VOWindowSideFactory::installed();
        VOWindowSideFactory::install(nullptr);
        VOAppWindowSideFactory::install();
    }
    void TearDown() override {
        if (m_document) m_document->prepareForDeallocation();
        m_document.reset();
        VOWindowSideFactory::install(m_previous);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A shown window with a bracket of three, at its default frame with the inspector in.
    VODocument* documentWithBracket() {
        m_document = std::make_unique<VODocument>(false);
        m_document->makeWindowControllers();
        window()->show();
        m_document->addImagesWithPaths(m_bracket.paths());
        EXPECT_TRUE(spinUntil(
            [&] { return !m_document->isImporting() && m_document->matcher()->imageCount() == 3; }, 20000));
        m_clock.advance(std::chrono::milliseconds(1000));
        EXPECT_TRUE(spinUntil([&] { return m_document->isInspectorVisible(); }));
        EXPECT_TRUE(spinUntil([&] { return !vorla::test::animationRunning(window()); })); // the slide ends
        return m_document.get();
    }
    VODocumentWindow* window() const { return VOAppWindowSideFactory::windowForDocument(m_document.get()); }
    VOInspectorViewController* inspector() const {
        return dynamic_cast<VOInspectorViewController*>(m_document->inspectorViewController());
    }

    vorla::test::FakeClock m_clock;
    VOTestBracket m_bracket{3};
    std::unique_ptr<VODocument> m_document;

private:
    std::shared_ptr<VOWindowSideFactory> m_previous;
};

TEST_F(WindowLooksTest, InspectorTitlesAreWholeAndItsLastControlCanBeReachedInEveryMode) {
    VODocument* document = documentWithBracket();
    VODocumentWindow* w = window();
    VOInspectorViewController* controller = inspector();
    ASSERT_TRUE(controller);
    QWidget* view = w->inspectorView();
    QScrollArea* scroll = controller->scrollArea();
    ASSERT_TRUE(scroll);
    QWidget* content = controller->contentView();

    struct Size {
        const char* name;
        QSize size; // empty: the default frame
    };
    struct Mode {
        const char* name;
        int editingMode;
        int developMode;
        bool advanced;
        const char* lastControl; // the accessible name of the pane stack's last control
    };
    const Mode modes[] = {
        {"prepare", VOEditingModeImage, 0, false, "Edit ghost zones"},
        {"develop-presets", VOEditingModeDevelop, 0, false, "Unset"},
        {"develop-controls", VOEditingModeDevelop, 1, false, "Unset"},
        {"develop-advanced", VOEditingModeDevelop, 1, true, "Unset"},
    };
    for (const Size& size : {Size{"default", QSize()}, Size{"1280x800", QSize(1280, 800)}}) {
        if (!size.size.isEmpty()) w->resize(size.size);
        spinFor(50);
        ASSERT_EQ(view->width(), VOInspectorViewController::kViewWidth);
        // The inspector lies whole inside the window.
        EXPECT_TRUE(w->rect().contains(QRect(view->mapTo(w, QPoint(0, 0)), view->size()))) << size.name;
        for (const Mode& mode : modes) {
            const std::string where = std::string(size.name) + " " + mode.name;
            document->setEditingMode(mode.editingMode);
            vorla::KeyValueObserving::setValueForKey(document, QStringLiteral("developMode"),
                                                     mode.developMode);
            controller->setShowsAdvancedOptions(mode.advanced);
            spinFor(50);
            // Every title whole, and every control on the content the scroll area can show.
            const QStringList cut = vorla::test::cutTitles(content, content->rect());
            EXPECT_TRUE(cut.isEmpty()) << where << ": " << cut.join(QStringLiteral("; ")).toStdString();
            // The content scrolls exactly as far as its last pane reaches.
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(),
                      std::max(0, content->height() - scroll->viewport()->height()))
                << where;
            QWidget* last = nullptr;
            for (QWidget* control : content->findChildren<QWidget*>())
                if (control->isVisibleTo(content) &&
                    control->accessibleName() == QLatin1String(mode.lastControl))
                    last = control;
            ASSERT_TRUE(last) << where;
            scroll->ensureWidgetVisible(last, 0, 0);
            spinFor(20);
            const QRect onView(last->mapTo(view, QPoint(0, 0)), last->size());
            EXPECT_TRUE(view->rect().contains(onView))
                << where << ": " << mode.lastControl << " at y " << onView.y() << ".." << onView.bottom()
                << " of " << view->height();
            view->grab().save(looksFolder() + QStringLiteral("/inspector-%1-%2.png")
                                                  .arg(QLatin1String(size.name), QLatin1String(mode.name)));
            scroll->verticalScrollBar()->setValue(0);
        }
    }
    w->grab().save(looksFolder() + QStringLiteral("/window-1280x800.png"));
}

TEST_F(WindowLooksTest, AHoveredTopBarButtonKeepsItsTitleLegible) {
    documentWithBracket();
    VODocumentWindow* w = window();
    QToolButton* button = w->segment(VODocumentWindow::Segment::AddPhotos);
    ASSERT_TRUE(button);
    const QPoint centre = button->rect().center();
    QTest::mouseMove(w, button->mapTo(w, centre));
    ASSERT_TRUE(spinUntil([&] { return button->underMouse(); }));
    spinFor(50);
    const QImage shot = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(looksFolder() + QStringLiteral("/topbar-hovered-button.png"));
    // The panel is the button's commonest grey; the title's ink is the grey that differs most from it.
    std::array<int, 256> counts{};
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            ++counts[size_t(grey(shot.pixel(x, y)))];
    const int panel = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
    int ink = panel;
    // Inside the button's frame.
    for (int y = 4; y < shot.height() - 4; ++y)
        for (int x = 4; x < shot.width() - 4; ++x)
            if (std::abs(grey(shot.pixel(x, y)) - panel) > std::abs(ink - panel))
                ink = grey(shot.pixel(x, y));
    EXPECT_GE(std::abs(ink - panel), 100) << "panel grey " << panel << ", title grey " << ink;
    // The hovered panel stays a dark bar's button: the bar's light title colour stays readable.
    EXPECT_LT(panel, 128);
}

} // namespace
