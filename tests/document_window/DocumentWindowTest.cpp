// The document window in real widgets on a 1440 x 900 offscreen screen (the suite's configfile):
// the default frame, the fixed empty window, sheet placement, full screen, the inspector slide,
// the top bar, the menu rules, the open and save panels, File > Open of packages, revert, the
// empty window after the last image, the plug-in exit sheet, and a real window on the sample
// bracket grabbed as a PNG.
#include "VOAppPanels.h"
#include "VOAppWindowSideFactory.h"
#include "VOApplicationServices.h"
#include "VODocument.h"
#include "VODocumentController.h"
#include "VODocumentWindow.h"
#include "VOEditorView3.h"
#include "VOImage.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOShadowedView.h"
#include "VOTestBracket.h"
#include "VOThumbView.h"

#include "JXAlertPresenter.h"
#include "JXDebug.h"
#include "platform/core/UndoManager.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using vorla::test::spinFor;
using vorla::test::spinUntil;

namespace {

// The fake-clock time the tests advance after an import. The tests expect the window to take its
// default frame, and the inspector to appear, only once the clock has passed this delay.
constexpr std::chrono::milliseconds kDefaultFrameDelay{1000};

// The dialog's Open or Save button, as a click runs it.
void acceptDialog(QFileDialog* dialog) {
    // Calls the dialog's accept slot by name on this thread, so it has run before this call
    // returns, as a click on the accept button would. The dialog's own accept logic then decides
    // whether the selection is answered or a selected folder is entered.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
}

// Waits for a file dialog to become the application's active modal widget and returns it. Each
// poll overwrites the pointer, so a timed-out wait leaves it null, and callers assert on the
// result.
QFileDialog* activeFileDialog() {
    QFileDialog* dialog = nullptr;
    spinUntil([&] {
        dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        return dialog != nullptr;
    });
    return dialog;
}

// The names the dialog's file view lists in its current folder, once the folder has been read.
QStringList listedNames(QFileDialog* dialog, int expected) {
    // The view is found by the object name Qt's widget-based file dialog gives its list view. This
    // works only when the native dialog is not used.
    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    QStringList names;
    // The dialog's model reads a folder in the background, so the rows are collected afresh on
    // each poll until at least the expected count has appeared. A missing view or model keeps the
    // wait going.
    spinUntil([&] {
        names.clear();
        if (!view || !view->model()) return false;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            names << view->model()->index(row, 0, root).data().toString();
        return names.size() >= expected;
    });
    // Rows can still arrive after the expected count is reached, so after a short extra spin the
    // names are read once more and sorted. Comparisons then do not depend on listing order:
    // expecting 3 still returns every row, sorted, if a fourth arrived late.
    spinFor(50);
    names.clear();
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    names.sort();
    return names;
}

// Selects the named entries of the dialog's current folder in its file view, as clicks do.
void selectNames(QFileDialog* dialog, const QStringList& wanted) {
    auto* view = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
    ASSERT_TRUE(view);
    // Asking for one name waits until the folder has been read, so the rows exist before anything
    // is selected.
    listedNames(dialog, 1);
    // Any earlier selection is cleared, so only the wanted entries end up selected.
    view->selectionModel()->clearSelection();
    const QModelIndex root = view->rootIndex();
    int found = 0;
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        const QModelIndex index = view->model()->index(row, 0, root);
        if (!wanted.contains(index.data().toString())) continue;
        // Whole rows are selected through the selection model, which is the state a click leaves,
        // without sending mouse events.
        view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        ++found;
    }
    // Each wanted name must match a row. A name absent from the folder leaves the count short and
    // fails here.
    ASSERT_EQ(found, wanted.size());
}

// Each test gets the application's window-side factory, a recording termination handler, a fake
// clock and documents owned by the fixture. Every piece of global state is put back in TearDown.
class DocumentWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory installed before the test is kept for TearDown. Null is installed first, and
        // then the application's own factory.
        m_previous = VOWindowSideFactory::installed();
        VOWindowSideFactory::install(nullptr);
        VOAppWindowSideFactory::install();
        // Termination requests are recorded as status codes instead of ending the process, so a
        // test can check, for example, that Don't Save asks to end with status 0.
        VODocument::setTerminationHandler([this](int status) { terminations.push_back(status); });
    }
    void TearDown() override {
        // Each document is prepared for deallocation before its owner destroys it; a null entry is
        // skipped.
        for (auto& document : m_documents)
            if (document) document->prepareForDeallocation();
        m_documents.clear();
        // Commanded mode is state of the shared controller, so it is switched off for the next
        // test.
        VOApplicationServices::sharedAppController()->setCommanded(false);
        VODocument::setTerminationHandler({});
        VOWindowSideFactory::install(m_previous);
        // Widgets closed with delete-on-close are only destroyed when deferred deletes are
        // processed. Flushing them here keeps them from outliving the test.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Creates a document with its window controllers and keeps it in the fixture. The returned raw
    // pointer stays valid until TearDown.
    VODocument* makeDocument() {
        auto document = std::make_unique<VODocument>(false);
        document->makeWindowControllers();
        m_documents.push_back(std::move(document));
        return m_documents.back().get();
    }
    static VODocumentWindow* windowOf(VODocument* document) {
        return VOAppWindowSideFactory::windowForDocument(document);
    }
    // Imports the files and waits for the step to end.
    void import(VODocument* document, const QStringList& paths, int timeoutMs = 60000) {
        // Both conditions are needed: the count alone can match while the import step is still
        // finishing. A file that fails to import keeps the count short, so this helper suits only
        // imports where every path should load.
        document->addImagesWithPaths(paths);
        ASSERT_TRUE(spinUntil(
            [&] { return !document->isImporting() && document->matcher()->imageCount() == paths.size(); },
            timeoutMs));
    }
    // A shown document window with the bracket, grown to its default frame.
    VODocument* documentWithImages(const QStringList& paths) {
        VODocument* document = makeDocument();
        windowOf(document)->show();
        import(document, paths);
        // The delayed default frame follows the fake clock, not wall time, so advancing it starts
        // the frame change. The spin then waits for the inspector that the default frame shows,
        // without asserting that it appeared.
        clock.advance(kDefaultFrameDelay);
        spinUntil([&] { return document->isInspectorVisible(); });
        return document;
    }

    // Time source the document's timers follow in these tests; tests advance it by hand.
    vorla::test::FakeClock clock;
    // Status codes passed to the termination handler, in order.
    std::vector<int> terminations;

private:
    // The factory that was installed before the test, restored in TearDown.
    std::shared_ptr<VOWindowSideFactory> m_previous;
    // Documents owned for the test's length; TearDown prepares each one before clearing.
    std::vector<std::unique_ptr<VODocument>> m_documents;
};

// ---- Frames ---------------------------------------------------------------------------------------------

TEST_F(DocumentWindowTest, DefaultFrameOnTheScreenFollowsTheReferenceImage) {
    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    ASSERT_TRUE(window);
    const vorla::Rect visible = window->visibleScreenFrame();
    // Every expected frame below is derived from this visible frame, so the test stops if the
    // screen differs.
    ASSERT_EQ(visible, vorla::Rect(0, 0, 1440, 900)) << "the suite runs on a 1440 x 900 screen";

    struct Case {
        const char* name;
        std::optional<double> ratio;
        bool commanded;
        double x, y, width, height;
    };
    // Worked number: (810 - 428) / 1.333 = 286.57, and adding 216 gives 502.57. Then 810 * 798 =
    // 646380, and 646380 / 502.57 = 1286.14.
    const double w0 = 810.0 * 798 / ((810 - 428) / 1.333 + 216); // 1286.14
    // Frames are in points with y counted up from the screen's bottom, so a window flush with the
    // top has y = 900 - height, which is 102 for height 798. Portrait 3:4 gives width (810 - 216)
    // * 0.75 + 428 = 873.5, and ratio 1 gives 1022. The commanded case uses x = 0.5 * (1440 -
    // 1286.14) = 76.93 and y = 0.66 * 102 = 67.32.
    const Case cases[] = {
        {"no image: raised to the minimum, top left", std::nullopt, false, 0, 900 - 798, 1286.14, 798},
        {"portrait 3:4", 0.75, false, 0, 900 - 810, (810 - 216) * 0.75 + 428, 810},
        {"extent of height 0 counts as 1", 1.0, false, 0, 900 - 810, 810 - 216 + 428, 810},
        {"commanded: centred, 0.66 of the free height up", std::nullopt, true, 0.5 * (1440 - w0),
         0.66 * (900 - 798), w0, 798},
    };
    for (const Case& c : cases) {
        // Names the case in any failure raised inside this iteration.
        SCOPED_TRACE(c.name);
        const vorla::Rect frame = VODefaultWindowFrame(visible, c.ratio, c.commanded);
        EXPECT_NEAR(frame.origin.x, c.x, 0.01);
        EXPECT_NEAR(frame.origin.y, c.y, 0.01);
        EXPECT_NEAR(frame.size.width, c.width, 0.01);
        EXPECT_NEAR(frame.size.height, c.height, 0.01);
    }
    // The document asks its window's screen.
    EXPECT_NEAR(document->defaultWindowFrame().size.width, 1286.14, 0.01);

    // A window placed at a frame in points lands there (y up from the screen's bottom).
    window->show();
    document->setDefaultFrame();
    // geometry() is in Qt's top-down pixels, so (0, 0) is the top left. The same window read
    // through frame() is in points from the bottom, y = 900 - 798 = 102. The 1286.14-point width
    // lands as 1286 pixels.
    ASSERT_TRUE(spinUntil([&] { return window->geometry() == QRect(0, 0, 1286, 798); }));
    EXPECT_EQ(window->frame(), vorla::Rect(0, 102, 1286, 798));
}

TEST_F(DocumentWindowTest, DerivedStateFollowsTheImageCount) {
    VOTestBracket bracket(3);
    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    int changes = 0;
    // Counts emissions of the window's interface-state signal. The import has to emit it at least
    // once for anything bound to the derived properties to refresh.
    QObject::connect(window, &VODocumentWindow::interfaceStateChanged, [&] { ++changes; });
    // Reads derived state by name through Qt's property system and converts it to bool. An unknown
    // name yields an invalid QVariant, which reads as false.
    const auto property = [&](const char* name) { return window->property(name).toBool(); };
    EXPECT_TRUE(property("displaysDropTitle"));
    EXPECT_TRUE(property("canAddImage"));
    EXPECT_FALSE(property("has1orMoreImages"));
    import(document, bracket.paths());
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(property("displaysDropTitle"));
    // With three images, has1 through has3 are true and has4 through has7 are false. The name is
    // built for each n, for example "has5orMoreImages".
    for (int n = 1; n <= 7; ++n)
        EXPECT_EQ(property(QStringLiteral("has%1orMoreImages").arg(n).toLatin1().constData()), n <= 3) << n;
    EXPECT_TRUE(property("canAddImage"));
    // These properties are expected to stay false whatever the document holds.
    for (const char* constant : {"hasAperture", "hasLightroom", "hasiPhoto", "hasSharingServices",
                                 "hasTwitter", "hasFacebook", "hasFlickr", "isMediaBrowserAvailable"})
        EXPECT_FALSE(property(constant)) << constant;
    EXPECT_TRUE(property("hasMountainLionOrGreater"));
}

TEST_F(DocumentWindowTest, NewWindowsCascade) {
    const QRect screen(0, 0, 1440, 900);
    // With no previous window, the cascade starts at the screen's top left.
    EXPECT_EQ(VODocumentWindow::cascadePoint(QRect(), screen, QSize(900, 600)), QPoint(0, 0));
    // A new window steps 22 pixels right and down from the previous one: (100, 50) becomes (122,
    // 72).
    EXPECT_EQ(VODocumentWindow::cascadePoint(QRect(100, 50, 900, 600), screen, QSize(900, 600)),
              QPoint(122, 72));
    // Stepping from x = 530 gives 552, and 552 plus the 900-pixel width passes the 1440 edge, so
    // the point falls back to (0, 0).
    EXPECT_EQ(VODocumentWindow::cascadePoint(QRect(530, 50, 900, 600), screen, QSize(900, 600)), QPoint(0, 0))
        << "a step off the screen starts again at the top left";

    VODocumentWindow* first = windowOf(makeDocument());
    first->show();
    // The second window is placed when it is created, relative to the shown first one, before
    // being shown itself.
    VODocumentWindow* second = windowOf(makeDocument());
    EXPECT_EQ(second->pos(), first->pos() + QPoint(22, 22));
}

TEST_F(DocumentWindowTest, TheEmptyWindowKeepsItsSizeAndAWindowWithImagesResizes) {
    VOTestBracket bracket(2);
    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    window->show();
    const QSize empty = window->size();
    // A fresh window opens at the fixed empty size, and the document's empty frame has the same
    // size.
    EXPECT_EQ(empty, QSize(VODocumentWindow::kEmptyWidth, VODocumentWindow::kEmptyHeight));
    EXPECT_EQ(document->emptyWindowFrame().size, vorla::Size(empty.width(), empty.height()));
    // While the window is empty, resizes are refused: both the widget and the document's resize
    // hook hold the empty size.
    window->resize(1200, 800);
    EXPECT_EQ(window->size(), empty);
    EXPECT_EQ(document->windowWillResize(vorla::Size(1200, 800)), vorla::Size(empty.width(), empty.height()));
    // The empty window shows the drop title over its background; the editor takes the drops.
    EXPECT_TRUE(window->dropTitle()->isVisible());
    // The background view neither accepts drops nor takes mouse events, so drags pass through it
    // to the editor below.
    EXPECT_FALSE(window->dropBackgroundImageView()->acceptDrops());
    EXPECT_TRUE(window->dropBackgroundImageView()->testAttribute(Qt::WA_TransparentForMouseEvents));

    import(document, bracket.paths());
    EXPECT_FALSE(window->dropTitle()->isVisible());
    clock.advance(kDefaultFrameDelay);
    ASSERT_TRUE(spinUntil([&] { return document->isInspectorVisible(); }));
    // Once the default frame is taken, the window gets a minimum size and resizes freely above it,
    // for example to 1300 x 850.
    EXPECT_EQ(window->minimumSize(), QSize(832, 798));
    window->resize(1300, 850);
    EXPECT_EQ(window->size(), QSize(1300, 850));
}

TEST_F(DocumentWindowTest, ImagesRemovedBeforeTheDefaultFrameLeaveTheEmptyWindowAlone) {
    VOTestBracket bracket(2);
    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    window->show();
    const QRect empty = window->geometry();
    import(document, bracket.paths());
    // All images are gone before the delayed default frame fires. When the clock then passes the
    // delay, the window must keep its empty geometry and show no inspector, so the delayed step
    // depends on the image count at the time it runs.
    document->matcher()->removeAllImages(nullptr);
    clock.advance(kDefaultFrameDelay);
    // Lets any frame animation run before the geometry is compared.
    spinFor(200);
    EXPECT_EQ(window->geometry(), empty);
    EXPECT_FALSE(document->isInspectorVisible());
}

// ---- Sheets, full screen, split view --------------------------------------------------------------------

TEST_F(DocumentWindowTest, SheetsArePlacedHigherAndFullScreenHidesTheTopBar) {
    // A sheet's rectangle moves up 14 in a window and 24 in full screen, keeping x and size: y =
    // 200 becomes 186 and 176.
    EXPECT_EQ(VODocumentWindow::positionSheet(QRect(100, 200, 300, 100), false), QRect(100, 186, 300, 100));
    EXPECT_EQ(VODocumentWindow::positionSheet(QRect(100, 200, 300, 100), true), QRect(100, 176, 300, 100));

    VOTestBracket bracket(2);
    VODocument* document = documentWithImages(bracket.paths());
    VODocumentWindow* window = windowOf(document);
    ASSERT_TRUE(window->isVisible());
    // Shows a real window-modal message box on the window, reads its top and closes it.
    // Delete-on-close plus the flush destroy it before the next call, so sheets never pile up.
    const auto sheetTop = [&] {
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("m"),
                                    QMessageBox::Ok, window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->show();
        EXPECT_TRUE(window->hasAttachedSheet());
        const int top = box->y();
        box->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return top;
    };
    // In a window, a sheet sits 14 above the lower edge of the top bar, and the editor area is 10
    // shorter than the stage.
    EXPECT_EQ(sheetTop(), window->y() + VODocumentWindow::kTopBarHeight - 14);
    const int windowedEditorHeight = window->editorArea()->height();
    EXPECT_EQ(windowedEditorHeight, window->stage()->height() - 10);

    // Full screen is allowed here because the document holds images; the last-image test sees the
    // same check fail once they are gone.
    EXPECT_TRUE(window->validateAction(QStringLiteral("toggleFullScreen:")));
    window->performAction(QStringLiteral("toggleFullScreen:"));
    ASSERT_TRUE(spinUntil([&] { return window->isInFullScreen(); }));
    // In full screen the top bar is hidden, a sheet moves to 24 above the window's top, and the
    // editor and inspector take the whole stage height.
    EXPECT_FALSE(window->topEmbossBar()->isVisible());
    EXPECT_EQ(sheetTop(), window->y() - 24);
    EXPECT_EQ(window->editorArea()->height(), window->stage()->height());
    EXPECT_EQ(window->inspectorView()->height(), window->stage()->height());
    window->performAction(QStringLiteral("toggleFullScreen:"));
    ASSERT_TRUE(spinUntil([&] { return !window->isInFullScreen(); }));
    EXPECT_TRUE(window->topEmbossBar()->isVisible());
}

TEST_F(DocumentWindowTest, TheLeftColumnIsFixedAndCollapsible) {
    // Only the left subview at divider 0 can collapse, and a double click collapses it on that
    // divider alone.
    EXPECT_TRUE(VODocumentWindow::canCollapseSubview(true, 0));
    EXPECT_FALSE(VODocumentWindow::canCollapseSubview(true, 1));
    EXPECT_FALSE(VODocumentWindow::canCollapseSubview(false, 0));
    EXPECT_TRUE(VODocumentWindow::shouldCollapseForDoubleClick(true, 0, 0));
    EXPECT_FALSE(VODocumentWindow::shouldCollapseForDoubleClick(true, 0, 1));
    struct Bound {
        bool left;
        int divider;
        double min, max;
    };
    // Divider 0 on the left is pinned, with min and max both 340, so the column has a fixed width.
    // Every other case ranges from 50 to 10000.
    for (const Bound& b : {Bound{true, 0, 340, 340}, Bound{false, 0, 50, 10000}, Bound{true, 1, 50, 10000}}) {
        EXPECT_EQ(VODocumentWindow::constrainMinCoordinate(b.left, b.divider), b.min);
        EXPECT_EQ(VODocumentWindow::constrainMaxCoordinate(b.left, b.divider), b.max);
    }
    // Worked example at 1000 x 700 with a 1-pixel divider: the column takes x 0 to 339 and the
    // divider x 340. The right part starts at 341 with width 1000 - 341 = 659. Collapsed, the
    // right part starts just past the divider, at 1 with width 999.
    EXPECT_EQ(VODocumentWindow::leftColumnFrames(1000, 700, 1, false),
              std::make_pair(QRect(0, 0, 340, 700), QRect(341, 0, 659, 700)));
    EXPECT_EQ(VODocumentWindow::leftColumnFrames(1000, 700, 1, true).second, QRect(1, 0, 999, 700));

    VOTestBracket bracket(3);
    VODocument* document = documentWithImages(bracket.paths());
    VODocumentWindow* window = windowOf(document);
    // The source list has one row per image and keeps its 340 width when the window grows or the
    // column is restored.
    EXPECT_EQ(window->sourceList()->width(), 340);
    EXPECT_EQ(window->sourceList()->count(), 3);
    window->resize(1400, 850);
    EXPECT_EQ(window->sourceList()->width(), 340);
    window->setLeftColumnCollapsed(true);
    EXPECT_TRUE(window->isLeftColumnCollapsed());
    // Collapsed, the stage fills the split view except for the handle.
    EXPECT_EQ(window->stage()->width(),
              window->leftColumnSV()->width() - window->leftColumnSV()->handleWidth());
    window->setLeftColumnCollapsed(false);
    EXPECT_EQ(window->sourceList()->width(), 340);
}

// ---- Inspector and top bar -----------------------------------------------------------------------------

TEST_F(DocumentWindowTest, TheInspectorSlidesInFromTheRightAndShowInspectorToggles) {
    VOTestBracket bracket(2);
    VODocument* document = documentWithImages(bracket.paths());
    VODocumentWindow* window = windowOf(document);
    QWidget* inspector = window->inspectorView();
    ASSERT_TRUE(inspector);
    ASSERT_TRUE(document->isInspectorVisible()) << "the default frame shows the inspector";
    const int w = window->stage()->width();
    const int iw = inspector->width();
    // The inspector keeps the controller's fixed width and sits over the right of the stage; the
    // editor takes the rest. With stage width w, the editor is w - iw wide and the inspector
    // starts at x = w - iw.
    EXPECT_EQ(iw, VOInspectorViewController::kViewWidth);
    EXPECT_EQ(window->editorArea()->width(), w - iw);
    EXPECT_EQ(inspector->x(), w - iw);

    document->showInspector(); // a toggle: hides
    EXPECT_FALSE(document->isInspectorVisible());
    // Hidden, the inspector is taken out of the widget tree, not merely hidden, and the editor
    // spans the whole stage.
    EXPECT_EQ(inspector->parentWidget(), nullptr);
    EXPECT_EQ(window->editorArea()->width(), w);

    // Animated: from just right of the stage to its end frame in 0.25 s.
    document->toggleInspectorAnimated();
    EXPECT_TRUE(document->isInspectorVisible());
    // Right after the toggle the document reports the inspector visible, but its x is still at or
    // right of its end position. The wait covers the slide.
    EXPECT_GE(inspector->x(), w - iw);
    ASSERT_TRUE(
        spinUntil([&] { return inspector->x() == w - iw && window->editorArea()->width() == w - iw; }));

    // Hidden in the middle of a slide: the editor takes the whole stage again.
    document->showInspector();
    // A slide started and hidden again at once: the visible flag flips immediately. Waiting for
    // the animation to stop checks that the stopped slide does not narrow the editor again.
    document->toggleInspectorAnimated();
    document->showInspector();
    ASSERT_TRUE(spinUntil([&] { return !vorla::test::animationRunning(window); }));
    EXPECT_FALSE(document->isInspectorVisible());
    EXPECT_EQ(window->editorArea()->width(), w);

    // The info segment toggles it too.
    window->segment(VODocumentWindow::Segment::ShowInspector)->click();
    EXPECT_TRUE(document->isInspectorVisible());
    window->segment(VODocumentWindow::Segment::ShowInspector)->click();
    EXPECT_FALSE(document->isInspectorVisible());
}

// The editor's right edge carries its inner shadow exactly while the inspector is beside it; the
// navigator is kept hidden while the inspector slides in and comes back when the slide ends.
TEST_F(DocumentWindowTest, TheInspectorSlideShadowsTheEditorsRightEdgeAndHidesTheNavigatorMeanwhile) {
    VOTestBracket bracket(2);
    VODocument* document = documentWithImages(bracket.paths());
    VODocumentWindow* window = windowOf(document);
    // The preview editor is cast to the concrete editor type to reach its shadow view and
    // navigator flag. The test stops if it is another type.
    auto* editor = dynamic_cast<VOEditorView3*>(document->previewEditor());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(document->isInspectorVisible());
    VOShadowedView* shadowed = editor->shadowedView();
    ASSERT_TRUE(shadowed);
    // The alpha of the shadow alone at the middle of the editor's right and left edges.
    const auto edgeAlpha = [&] {
        // Only the shadow view, with its children, is rendered into a transparent premultiplied
        // image, so a pixel's alpha is the shadow's own coverage. The rightmost and leftmost
        // pixels of the middle row are sampled.
        QImage image(shadowed->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        shadowed->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const int y = image.height() / 2;
        return std::pair{qAlpha(image.pixel(image.width() - 1, y)), qAlpha(image.pixel(0, y))};
    };
    EXPECT_TRUE(shadowed->right());
    // A right-edge alpha above 20 counts as a visible shadow, and 0 as none.
    EXPECT_GT(edgeAlpha().first, 20);
    EXPECT_EQ(edgeAlpha().second, 0); // the left edge has none

    document->showInspector(); // hides
    EXPECT_FALSE(shadowed->right());
    EXPECT_EQ(edgeAlpha().first, 0);

    ASSERT_FALSE(editor->navViewForceHide());
    document->toggleInspectorAnimated();
    // The shadow is set when the slide starts. The navigator is held hidden until the editor has
    // reached its narrowed width, and is released after that.
    EXPECT_TRUE(shadowed->right()); // at once, while the slide runs
    EXPECT_TRUE(editor->navViewForceHide());
    const int w = window->stage()->width(), iw = window->inspectorView()->width();
    ASSERT_TRUE(spinUntil([&] { return window->editorArea()->width() == w - iw; }));
    EXPECT_TRUE(spinUntil([&] { return !editor->navViewForceHide(); }));
    EXPECT_GT(edgeAlpha().first, 20);

    // A slide cut short by hiding the inspector again ends there: the navigator comes back.
    document->showInspector();
    document->toggleInspectorAnimated();
    // Cutting the slide short has to undo both at once: the forced hiding is lifted and the shadow
    // removed without waiting for the animation.
    EXPECT_TRUE(editor->navViewForceHide());
    document->showInspector();
    EXPECT_FALSE(editor->navViewForceHide());
    EXPECT_FALSE(shadowed->right());
}

TEST_F(DocumentWindowTest, TopBarAddsPhotosAndItsNavigatorFollowsTheDisplayedView) {
    VOTestBracket bracket(3);
    VODocument* document = documentWithImages(bracket.paths());
    VODocumentWindow* window = windowOf(document);
    // The document offers four displayed views, and the label shows the name of the one set by
    // index.
    const QStringList names = document->displayedViewNames();
    ASSERT_EQ(names.size(), 4);
    document->setDisplayedView(1);
    EXPECT_EQ(window->displayedViewLabel()->text(), names.at(1));
    document->setDisplayedView(3);
    EXPECT_EQ(window->displayedViewLabel()->text(), names.at(3));
    // The navigator's buttons step through the images, cyclically.
    document->setSelectedImageIndexes({0});
    EXPECT_EQ(window->selectedImageLabel()->text(), QStringLiteral("1 / 3"));
    window->navigatorButton(2)->click();
    EXPECT_EQ(window->selectedImageLabel()->text(), QStringLiteral("2 / 3"));
    window->navigatorButton(0)->click();
    window->navigatorButton(0)->click();
    EXPECT_EQ(window->selectedImageLabel()->text(), QStringLiteral("3 / 3"));

    // The add segment runs the import panel.
    window->segment(VODocumentWindow::Segment::AddPhotos)->click();
    // The import panel is window-modal on the document window and takes several existing files.
    // Rejecting it leaves the document as it was.
    QFileDialog* dialog = activeFileDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->reject();
}

// ---- Menus ------------------------------------------------------------------------------------------

TEST_F(DocumentWindowTest, MenuItemsFollowTheDocumentOutsideAndInCommandedMode) {
    VOTestBracket bracket(3);
    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    // Validates every menu of the window before reading one item, so the result is the validated
    // state. A missing action fails the expectation and counts as disabled.
    const auto enabled = [&](const char* action) {
        window->validateMenus();
        QAction* item = window->actionNamed(QString::fromLatin1(action));
        EXPECT_TRUE(item) << action;
        return item && item->isEnabled();
    };
    // Empty document.
    for (const char* action : {"exportToFile:", "showInspector:", "removeAllImages:", "exportWarpedImages:",
                               "nextDisplayedView:", "selectNextPoint:", "toggleFullScreen:", "undo:"})
        EXPECT_FALSE(enabled(action)) << action;
    EXPECT_TRUE(enabled("importPhotos:"));
    EXPECT_TRUE(enabled("saveDocument:"));
    EXPECT_TRUE(enabled("saveDocumentAs:"));
    // An untitled document's Save item ends in an ellipsis.
    EXPECT_EQ(window->actionNamed(QStringLiteral("saveDocument:"))->text(), QStringLiteral("Save…"));
    // Application items follow the delegate: the default one enables none.
    EXPECT_FALSE(enabled("newDocument:"));
    EXPECT_FALSE(enabled("showBatchWindow:"));

    import(document, bracket.paths());
    for (const char* action : {"exportToFile:", "showInspector:", "removeAllImages:", "exportWarpedImages:",
                               "nextDisplayedView:", "previousDisplayedView:", "toggleFullScreen:"})
        EXPECT_TRUE(enabled(action)) << action;
    // Point navigation: mode 1 with points only.
    struct PointCase {
        VOEditingMode mode;
        int points;
        bool enabled;
    };
    // Points are only added, never removed, so each case starts with the points the earlier cases
    // left. The last case has one point in image mode and must still be disabled. Only alignment
    // mode with at least one point enables both point items.
    for (const PointCase& c :
         {PointCase{VOEditingModeImage, 0, false}, PointCase{VOEditingModeAlignment, 0, false},
          PointCase{VOEditingModeAlignment, 1, true}, PointCase{VOEditingModeImage, 1, false}}) {
        document->setEditingMode(c.mode);
        while (document->matcher()->pointCount() < c.points)
            document->matcher()->addPoint(nullptr);
        EXPECT_EQ(enabled("selectNextPoint:"), c.enabled) << int(c.mode) << " " << c.points;
        EXPECT_EQ(enabled("selectPreviousPoint:"), c.enabled);
    }
    // Back to image mode before the flashing checks.
    document->setEditingMode(VOEditingModeImage);
    // The flashing item shows the editor's state.
    auto* editor = dynamic_cast<VOEditorView3*>(document->previewEditor());
    // The action toggles the editor's flashing, and validation then marks the item checked.
    window->performAction(QStringLiteral("toggleFlashingExtremes:"));
    EXPECT_TRUE(editor->flashingExtremes());
    window->validateMenus();
    EXPECT_TRUE(window->actionNamed(QStringLiteral("toggleFlashingExtremes:"))->isChecked());
    // Changed on the editor itself, the item follows at once, before any menu opens.
    editor->setFlashingExtremes(false);
    EXPECT_FALSE(window->actionNamed(QStringLiteral("toggleFlashingExtremes:"))->isChecked());
    editor->setFlashingExtremes(true);
    EXPECT_TRUE(window->actionNamed(QStringLiteral("toggleFlashingExtremes:"))->isChecked());
    // Switched off again before the commanded checks.
    editor->setFlashingExtremes(false);

    // Commanded: Save goes back to the host and is titled so; Save As is off.
    VOApplicationServices::sharedAppController()->setCommanded(true);
    EXPECT_TRUE(enabled("saveDocument:"));
    EXPECT_EQ(window->actionNamed(QStringLiteral("saveDocument:"))->text(),
              QStringLiteral("Save and Return to Host"));
    EXPECT_FALSE(enabled("saveDocumentAs:"));
}

// The items follow the document as it changes, without a menu opening: a key works as soon as
// the document allows its command.
TEST_F(DocumentWindowTest, MenuItemsFollowTheDocumentWithoutAMenuOpening) {
    VOTestBracket bracket(2);
    VODocument* document = documentWithImages(bracket.paths());
    VODocumentWindow* window = windowOf(document);
    window->activateWindow();
    // Key sequences from QTest reach the window's shortcuts only while it is the active window.
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == window; }));
    QAction* next = window->actionNamed(QStringLiteral("selectNextPoint:"));
    QAction* remove = window->actionNamed(QStringLiteral("delete:"));
    QAction* undo = window->actionNamed(QStringLiteral("undo:"));
    ASSERT_TRUE(next && remove && undo);

    // An undo step: the item is enabled, and its key takes the step back.
    document->undoManager()->removeAllActions();
    const double exposure = document->renderer()->exposure();
    document->renderer()->setExposure(exposure + 1.0);
    // The change becomes an undo step only after the event loop runs. The short spin afterwards
    // lets the action's enabled state catch up.
    ASSERT_TRUE(spinUntil([&] { return document->undoManager()->canUndo(); }));
    spinFor(20);
    EXPECT_TRUE(undo->isEnabled());
    // The platform's Undo key goes to the window. The step restores the exposure exactly, and with
    // no steps left the item turns off.
    QTest::keySequence(window, QKeySequence::Undo);
    EXPECT_DOUBLE_EQ(document->renderer()->exposure(), exposure);
    EXPECT_FALSE(undo->isEnabled());

    // Reference points and their selection, in alignment mode (its panel takes the keyboard).
    document->setEditingMode(VOEditingModeAlignment);
    // Without points, next stays disabled. Adding a reference point enables it at once, and delete
    // follows the point selection, all without validateMenus.
    EXPECT_FALSE(next->isEnabled());
    document->matcher()->addReferencePoint(0.5, 0.5);
    EXPECT_TRUE(next->isEnabled());
    document->matcher()->setSelectedPointIndexes({0});
    EXPECT_TRUE(remove->isEnabled());
    document->matcher()->setSelectedPointIndexes({});
    EXPECT_FALSE(remove->isEnabled());
    document->setEditingMode(VOEditingModeImage);
    EXPECT_FALSE(next->isEnabled());
}

// A delegate that records the actions it is sent and enables those it is told to.
class RecordingDelegate : public VOApplicationServices {
public:
    // Records each action as "name(argument)". A null argument prints as empty, giving for example
    // "newDocument()".
    void performAction(const QString& action, const QVariant& argument) override {
        performed << action + QLatin1Char('(') + argument.toString() + QLatin1Char(')');
    }
    // Only actions listed in enabled validate as enabled.
    bool validateAction(const QString& action) const override { return enabled.contains(action); }
    // The single example title offered under Help > Examples.
    QStringList exampleTitles() const override { return {QStringLiteral("Garden at Night")}; }
    QStringList enabled;
    QStringList performed;
};

TEST_F(DocumentWindowTest, ApplicationItemsGoToTheDelegateByName) {
    auto delegate = std::make_shared<RecordingDelegate>();
    // Four delegate actions are enabled. Every item is triggered below, yet the expected record
    // holds only three entries, in item order, plus the example opened later.
    delegate->enabled = {VOApplicationServices::kNewDocumentAction,
                         VOApplicationServices::kShowBatchWindowAction,
                         VOApplicationServices::kOpenExampleAction, VOApplicationServices::kQuitAction};
    // Installs the recorder as the shared controller; it is cleared at the end of the test.
    VOApplicationServices::setSharedAppController(delegate);
    VODocumentWindow* window = windowOf(makeDocument());
    struct Item {
        const char* action;
        QString delegateAction;
        bool enabled;
    };
    // Maps each window action name to the delegate action it forwards, and whether the recorder
    // enables it.
    const Item items[] = {
        {"newDocument:", VOApplicationServices::kNewDocumentAction, true},
        {"openDocument:", VOApplicationServices::kOpenDocumentAction, false},
        {"showPreferences:", VOApplicationServices::kShowPreferencesAction, false},
        {"terminate:", VOApplicationServices::kQuitAction, true},
        {"toggleAlignmentPanel:", VOApplicationServices::kToggleAlignmentPanelAction, false},
        {"showBatchWindow:", VOApplicationServices::kShowBatchWindowAction, true},
        {"showMediaBrowser:", VOApplicationServices::kShowMediaBrowserAction, false},
        {"getUserGuide:", VOApplicationServices::kGetUserGuideAction, false},
        {"showAcknowledgments:", VOApplicationServices::kShowAcknowledgmentsAction, false},
        {"showAbout:", VOApplicationServices::kShowAboutAction, false},
    };
    window->validateMenus();
    for (const Item& item : items) {
        QAction* action = window->actionNamed(QString::fromLatin1(item.action));
        ASSERT_TRUE(action) << item.action;
        EXPECT_EQ(action->isEnabled(), item.enabled) << item.action;
        action->trigger();
    }
    EXPECT_EQ(delegate->performed, (QStringList{"newDocument()", "terminate()", "showBatchWindow()"}));
    // Help > Examples lists the delegate's examples and opens one by its title.
    auto* examples = window->findChild<QMenu*>(QStringLiteral("examples"));
    ASSERT_TRUE(examples);
    // Emitting aboutToShow fills the menu, as opening it does; its one title comes from the
    // recorder.
    emit examples->aboutToShow();
    ASSERT_EQ(examples->actions().size(), 1);
    EXPECT_EQ(examples->actions().first()->text(), QStringLiteral("Garden at Night"));
    // Triggering the entry sends the open-example action with the title as its argument.
    examples->actions().first()->trigger();
    EXPECT_EQ(delegate->performed.last(), QStringLiteral("openExample(Garden at Night)"));
    VOApplicationServices::setSharedAppController(nullptr);
}

TEST_F(DocumentWindowTest, PhotosDroppedOnTheEmptyWindowReachTheEditor) {
    VOTestBracket bracket(2);
    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    window->show();
    ASSERT_TRUE(window->dropTitle()->isVisible());
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : bracket.paths())
        urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // Real drag events through the window, at the middle of the drop title.
    const QPoint at = window->dropTitle()->mapTo(window, window->dropTitle()->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &enter);
    // The enter is accepted, and the editor shows its drop border even though the drop title
    // covers it.
    EXPECT_TRUE(enter.isAccepted());
    auto* editor = dynamic_cast<VOEditorView3*>(document->previewEditor());
    EXPECT_GT(editor->dropBorderWidth(), 0) << "the editor under the drop title shows its drop border";
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &drop);
    ASSERT_TRUE(
        spinUntil([&] { return !document->isImporting() && document->matcher()->imageCount() == 2; }, 20000));
    EXPECT_FALSE(window->dropTitle()->isVisible());
}

TEST_F(DocumentWindowTest, ADamagedPhotographOfADropIsNamedInAnAlertAndTheOthersArrive) {
    VOTestBracket bracket(2);
    QTemporaryDir dir;
    // A copy of the first photograph cut to a third of its length.
    const QString damaged = dir.filePath(QStringLiteral("damaged.jpg"));
    ASSERT_TRUE(QFile::copy(bracket.paths().front(), damaged));
    // The cut copy keeps its JPEG name, so it is offered to the importer and fails while being
    // read.
    ASSERT_TRUE(QFile::resize(damaged, QFileInfo(damaged).size() / 3));

    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    window->show();
    QApplication::setActiveWindow(window);
    QMimeData data;
    // The damaged file sits between two readable ones, so the alert must not stop the others.
    data.setUrls({QUrl::fromLocalFile(bracket.paths()[0]), QUrl::fromLocalFile(damaged),
                  QUrl::fromLocalFile(bracket.paths()[1])});
    const QPoint at = window->dropTitle()->mapTo(window, window->dropTitle()->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window->windowHandle(), &drop);
    // Only the end of importing is awaited; the count is checked on its own, since it stays at 2.
    ASSERT_TRUE(spinUntil([&] { return !document->isImporting(); }, 20000));
    EXPECT_EQ(document->matcher()->imageCount(), 2) << "the readable photographs of the drop arrive";

    // One alert on the document window names the damaged file, and only it.
    QMessageBox* box = nullptr;
    // The assignment inside the condition keeps the last box found for the checks below.
    ASSERT_TRUE(spinUntil([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }));
    EXPECT_EQ(box->text(), QStringLiteral("Some photos could not be read"));
    // On its line, with the reason.
    const QStringList lines = box->informativeText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << box->informativeText().toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("damaged.jpg: ")) && lines[1].size() > 13)
        << box->informativeText().toStdString();
    // The box is a window-modal sheet on the document window with one button. Clicking it closes
    // the box, and no second alert follows.
    EXPECT_EQ(box->window()->parentWidget(), window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_EQ(box->buttons().size(), 1);
    box->buttons().front()->click();
    spinFor(50);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(document->matcher()->imageCount(), 2);
}

TEST_F(DocumentWindowTest, OneAlertNamesTheUnreadableFileAndThePhotographsOfAnotherSize) {
    // Two photographs of one size, two of another size (the second in portrait), one unreadable file.
    VOTestBracket kept(2);
    // This bracket is built with other size arguments, so its photographs differ in size from the
    // kept ones.
    VOTestBracket otherSize(2, 64, 96);
    QTemporaryDir dir;
    const QString wide = dir.filePath(QStringLiteral("wide.jpg"));
    const QString tall = dir.filePath(QStringLiteral("tall.jpg"));
    const QString unreadable = dir.filePath(QStringLiteral("unreadable.CR3"));
    ASSERT_TRUE(QFile::copy(otherSize.paths()[0], wide));
    ASSERT_TRUE(QFile::copy(otherSize.paths()[1], tall));
    // The unreadable file has a raw-photo name but holds 4096 copies of one byte. The test expects
    // it to be reported as unreadable.
    QFile junk(unreadable);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, '\x5a'));
    junk.close();

    // The photographs of one import are taken in natural order: the kept ones come first.
    const QString keptFirst = dir.filePath(QStringLiteral("a0.jpg"));
    const QString keptSecond = dir.filePath(QStringLiteral("a1.jpg"));
    ASSERT_TRUE(QFile::copy(kept.paths()[0], keptFirst));
    ASSERT_TRUE(QFile::copy(kept.paths()[1], keptSecond));

    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    window->show();
    QApplication::setActiveWindow(window);
    document->addImagesWithPaths({keptFirst, wide, unreadable, keptSecond, tall});
    ASSERT_TRUE(spinUntil([&] { return !document->isImporting(); }, 20000));
    // Only the two kept photographs arrive.
    EXPECT_EQ(document->matcher()->imageCount(), 2);

    // One alert on the document window, answered as a user would; no other follows it.
    QMessageBox* box = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }));
    EXPECT_EQ(box->text(), QStringLiteral("Some photos were not added"));
    // The informative text has three paragraphs split by blank lines. The first names the
    // unreadable file on its second line, the second states the size rule, and the third lists the
    // rejected names.
    const QStringList paragraphs = box->informativeText().split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 3) << box->informativeText().toStdString();
    EXPECT_TRUE(paragraphs[0].section(QLatin1Char('\n'), 1).startsWith(QStringLiteral("unreadable.CR3: ")))
        << box->informativeText().toStdString();
    EXPECT_EQ(paragraphs[1], QStringLiteral("Every photo of a document must have the size and orientation of its first photo."));
    EXPECT_EQ(paragraphs[2], QStringLiteral("tall.jpg, wide.jpg")); // in natural order
    EXPECT_EQ(box->window()->parentWidget(), window);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    // A window manager makes the box the active window; it still is when its answer arrives.
    QApplication::setActiveWindow(box);
    box->buttons().front()->click();
    spinFor(200);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no second alert";
    EXPECT_EQ(document->matcher()->imageCount(), 2);
}

TEST_F(DocumentWindowTest, MenuBarHasTheApplicationsNameAndADebugMenuOnlyWithExtendedLogging) {
    // Lists the titles of the window's top-level menus.
    const auto titles = [](QWidget* window) {
        QStringList list;
        for (QAction* action : static_cast<VODocumentWindow*>(window)->menuBar()->actions())
            list << action->text();
        return list;
    };
    // Extended logging is read when a window builds its menu bar. It is set before each
    // makeDocument and switched off again right after the debug window exists.
    JXDebugDisableExtendedLogging();
    VODocumentWindow* plain = windowOf(makeDocument());
    // Five top-level menus without the debug menu. The quit and about items carry the
    // application's name.
    EXPECT_EQ(titles(plain).size(), 5);
    EXPECT_EQ(plain->actionNamed(QStringLiteral("terminate:"))->text(), QStringLiteral("Quit Vorla"));
    EXPECT_EQ(plain->actionNamed(QStringLiteral("showAbout:"))->text(), QStringLiteral("About Vorla"));
    JXDebugEnableExtendedLogging();
    VODocumentWindow* debug = windowOf(makeDocument());
    JXDebugDisableExtendedLogging();
    // Six menus with extended logging; the extra one is found by its object name "debug".
    EXPECT_EQ(titles(debug).size(), 6);
    EXPECT_TRUE(debug->findChild<QMenu*>(QStringLiteral("debug")));
}

// ---- Panels ----------------------------------------------------------------------------------------------

TEST_F(DocumentWindowTest, ImportPanelListsOnlyImportableFilesAndAnswersSeveral) {
    QTemporaryDir dir;
    // Each file holds one byte, since the panel's filter looks only at names.
    for (const char* name : {"a.jpg", "b.TIF", "c.txt", "d.png", "e.vorladoc.zip"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    window->show();
    QApplication::setActiveWindow(window);
    QStringList answered;
    bool answeredOnce = false;
    VOOpenPanelRequest request;
    // The panel request is limited to the document's importable extensions and opened in the
    // temporary folder.
    request.allowedExtensions = VODocument::importableImageExtensions();
    request.directory = dir.path();
    // The panel answers later through this callback. answeredOnce tells a real answer apart from
    // an empty list.
    document->panels()->runOpenPanel(request, [&](const QStringList& paths) {
        answered = paths;
        answeredOnce = true;
    });
    QFileDialog* dialog = activeFileDialog();
    ASSERT_TRUE(dialog);
    // The dialog is parented to the document window and uses Qt's widget dialog, which the name
    // and selection helpers above rely on.
    EXPECT_EQ(dialog->parentWidget(), window);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    // Only three of the five files are listed. b.TIF is kept, so extensions match whatever their
    // case, while c.txt and the .zip file are left out.
    EXPECT_EQ(listedNames(dialog, 3), (QStringList{"a.jpg", "b.TIF", "d.png"}));
    selectNames(dialog, {QStringLiteral("a.jpg"), QStringLiteral("b.TIF")});
    acceptDialog(dialog);
    ASSERT_TRUE(spinUntil([&] { return answeredOnce; }));
    // The selection is answered as full paths in the folder.
    EXPECT_EQ(answered, (QStringList{dir.filePath("a.jpg"), dir.filePath("b.TIF")}));

    // What the dialog answers is checked again: a missing file or another type is left out.
    EXPECT_EQ(VOAppPanels::acceptedPaths(
                  {dir.filePath("c.txt"), dir.filePath("zz.jpg"), dir.filePath("d.png")}, request),
              QStringList{dir.filePath("d.png")});
}

TEST_F(DocumentWindowTest, ExportAlignedImagesOffersOnlyTiff) {
    VOTestBracket bracket(2);
    VODocument* document = documentWithImages(bracket.paths());
    VODocumentWindow* window = windowOf(document);
    QApplication::setActiveWindow(window);
    // Exporting aligned images opens a save panel with a single TIFF filter, covering both
    // spellings in both cases, and tiff as its default suffix.
    window->performAction(QStringLiteral("exportWarpedImages:"));
    QFileDialog* dialog = activeFileDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("*.tiff *.TIFF *.tif *.TIF")});
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("tiff"));
    dialog->reject();
    VOSavePanelRequest request;
    request.allowedExtensions = {QStringLiteral("tiff"), QStringLiteral("tif")};
    // A name with no allowed extension gets .tiff added, and an allowed one is kept whatever its
    // case. Any other extension stays part of the name: out.jpg becomes out.jpg.tiff.
    EXPECT_EQ(VOAppPanels::acceptedSavePath(QStringLiteral("/x/out"), request),
              QStringLiteral("/x/out.tiff"));
    EXPECT_EQ(VOAppPanels::acceptedSavePath(QStringLiteral("/x/out.TIF"), request),
              QStringLiteral("/x/out.TIF"));
    EXPECT_EQ(VOAppPanels::acceptedSavePath(QStringLiteral("/x/out.jpg"), request),
              QStringLiteral("/x/out.jpg.tiff"));
}

TEST_F(DocumentWindowTest, FileOpenChoosesAPackageFolderAsOneDocumentAndBrowsesPlainFolders) {
    VOTestBracket bracket(2);
    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("Scene.vorladoc"));
    {
        // A separate document is saved as a package holding two photographs, then prepared for
        // deallocation, so only the package on disk remains.
        auto saved = std::make_unique<VODocument>(true);
        saved->addImagesWithPathsRunningEventLoop(bracket.paths());
        ASSERT_TRUE(saved->saveAs(QUrl::fromLocalFile(package)));
        saved->prepareForDeallocation();
    }
    // A plain folder, and an empty plain file named like a package, sit beside the package.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Plain")));
    QFile fake(dir.filePath(QStringLiteral("Fake.vorladoc")));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.close();

    VODocumentController controller;
    VOAppPanels panels;
    // Opens the File > Open panel, which is awaited next. Opened documents are collected by the
    // controller.
    VOAppPanels::openDocuments(panels);
    QFileDialog* dialog = activeFileDialog();
    ASSERT_TRUE(dialog);
    dialog->setDirectory(dir.path());
    // A plain folder is entered, not chosen.
    selectNames(dialog, {QStringLiteral("Plain")});
    acceptDialog(dialog);
    // Accepting with a plain folder selected enters it. The dialog stays open inside Plain, and no
    // document is opened.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(QDir(dialog->directory()).dirName(), QStringLiteral("Plain"));
    EXPECT_TRUE(controller.documents().isEmpty());
    dialog->setDirectory(dir.path());
    selectNames(dialog, {QStringLiteral("Scene.vorladoc")});
    // The package folder is answered as one document instead of being entered.
    acceptDialog(dialog);
    ASSERT_TRUE(spinUntil([&] { return controller.documents().size() == 1; }));
    auto* opened = qobject_cast<VODocument*>(controller.documents().first());
    ASSERT_TRUE(opened);
    EXPECT_EQ(QFileInfo(opened->fileURL().toLocalFile()).fileName(), QStringLiteral("Scene.vorladoc"));
    // The document has its file URL as soon as it opens, and its images load afterwards.
    ASSERT_TRUE(spinUntil([&] { return opened->matcher()->imageCount() == 2; }, 20000));
    // The package is now a recent document of File > Open Recent.
    auto* recent = windowOf(opened)->findChild<QMenu*>(QStringLiteral("openRecent"));
    ASSERT_TRUE(recent);
    // Emitting aboutToShow fills the recent menu, whose first entry is the package just opened.
    emit recent->aboutToShow();
    ASSERT_FALSE(recent->actions().isEmpty());
    EXPECT_EQ(recent->actions().first()->text(), QStringLiteral("Scene.vorladoc"));
    // A plain file named like a package is never answered.
    VOOpenPanelRequest request;
    request.packageExtension = VODocument::packageExtension();
    request.allowedExtensions = {VODocument::packageExtension()};
    // Neither the plain file named like a package nor the plain folder is accepted.
    EXPECT_TRUE(VOAppPanels::acceptedPaths({fake.fileName(), dir.filePath("Plain")}, request).isEmpty());
    // The opened document is not in the fixture's list, so it is prepared for deallocation here.
    opened->prepareForDeallocation();
}

// ---- Revert and the last image ----------------------------------------------------------------------------

TEST_F(DocumentWindowTest, RevertBringsBackTheSavedPackage) {
    VOTestBracket bracket(2);
    QTemporaryDir dir;
    VODocument* document = documentWithImages(bracket.paths());
    VODocumentWindow* window = windowOf(document);
    document->renderer()->setExposure(0.75);
    const QString package = dir.filePath(QStringLiteral("Kept.vorladoc"));
    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(package)));
    // Right after saving, at exposure 0.75, there is nothing to revert.
    EXPECT_FALSE(window->validateAction(QStringLiteral("revertDocumentToSaved:")));
    document->renderer()->setExposure(2.0);
    // The change is recorded as an undo step once the event loop is idle (a drag is one step); the
    // step makes the document edited.
    ASSERT_TRUE(spinUntil([&] { return document->isDocumentEdited(); }));
    ASSERT_TRUE(window->validateAction(QStringLiteral("revertDocumentToSaved:")));
    // The name given to the undo manager shows in the undo item's title after validation.
    document->undoManager()->setActionName(QStringLiteral("Exposure"));
    window->validateMenus();
    EXPECT_EQ(window->actionNamed(QStringLiteral("undo:"))->text(), QStringLiteral("Undo Exposure"));
    // The revert asks first, naming the document; Cancel keeps the changes.
    auto presenter = std::make_shared<JXRecordingAlertPresenter>();
    JXScopedAlertPresenter scoped(presenter);
    presenter->answers = {1};
    window->performAction(QStringLiteral("revertDocumentToSaved:"));
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].buttons, (QStringList{"Revert", "Cancel"}));
    // The message names the document by its display name, without extension, in curly quotes.
    EXPECT_TRUE(presenter->shown[0].messageText.contains(QStringLiteral("“Kept”")))
        << presenter->shown[0].messageText.toStdString();
    EXPECT_DOUBLE_EQ(document->renderer()->exposure(), 2.0);
    EXPECT_TRUE(document->isDocumentEdited());
    // Revert reloads the package: exposure returns to the saved 0.75, the two images load again,
    // and the document is no longer edited.
    presenter->answers = {0};
    window->performAction(QStringLiteral("revertDocumentToSaved:"));
    EXPECT_EQ(presenter->shown.size(), 2u);
    ASSERT_TRUE(spinUntil([&] { return !document->isLoadingDocumentImages(); }, 20000));
    EXPECT_DOUBLE_EQ(document->renderer()->exposure(), 0.75);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->matcher()->imageCount(), 2);
}

TEST_F(DocumentWindowTest, RemovingTheLastImageEmptiesTheWindow) {
    VOTestBracket bracket(2);
    VODocument* document = documentWithImages(bracket.paths());
    VODocumentWindow* window = windowOf(document);
    // Alignment mode with one point gives the removal some mode and point state to reset.
    document->setEditingMode(VOEditingModeAlignment);
    document->matcher()->addPoint(nullptr);
    ASSERT_TRUE(document->isInspectorVisible());
    // Removing every image resets to image mode, hides the inspector, clears undo, shows the drop
    // title and turns off full screen. The window returns to the empty frame, awaited below.
    window->performAction(QStringLiteral("removeAllImages:"));
    EXPECT_EQ(document->matcher()->imageCount(), 0);
    EXPECT_EQ(document->editingMode(), VOEditingModeImage);
    EXPECT_FALSE(document->isInspectorVisible());
    ASSERT_TRUE(spinUntil([&] { return window->frame() == document->emptyWindowFrame(); }));
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_TRUE(window->dropTitle()->isVisible());
    EXPECT_FALSE(window->validateAction(QStringLiteral("toggleFullScreen:")));
}

// ---- Commanded mode ---------------------------------------------------------------------------------------

TEST_F(DocumentWindowTest, PluginExitSheetDecidesTheClose) {
    // Answers index the buttons Save, Don't Save and Cancel.
    auto presenter = std::make_shared<JXRecordingAlertPresenter>();
    JXScopedAlertPresenter scoped(presenter);
    VOApplicationServices::sharedAppController()->setCommanded(true);
    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    window->show();
    // The commanded window is centred on the screen.
    EXPECT_LE((window->geometry().center() - QRect(0, 0, 1440, 900).center()).manhattanLength(), 2);
    // Without the host's output path the document refuses the export: logged, never thrown into
    // the event loop.
    EXPECT_NO_THROW(window->performAction(QStringLiteral("saveDocument:")));
    QTemporaryDir host;
    // With the host's output path set and file export chosen, the plug-in save button shows with
    // tag 109 and an icon.
    document->renderer()->setRequestedOutputPath(host.filePath(QStringLiteral("host.tif")));
    document->setExportService(VOExportServiceFile);
    EXPECT_TRUE(window->pluginSaveButton()->isVisible());
    EXPECT_EQ(window->pluginSaveButton()->property("tag").toInt(), 109);
    EXPECT_FALSE(window->pluginSaveButton()->icon().isNull()) << "the image \"button_pluginsave\"";

    presenter->answers = {2}; // Cancel
    // Cancel refuses the close: the window stays open, the document open and no termination is
    // requested.
    window->close();
    ASSERT_EQ(presenter->shown.size(), 1u);
    EXPECT_EQ(presenter->shown[0].buttons, (QStringList{"Save", "Don't Save", "Cancel"}));
    EXPECT_FALSE(presenter->shown[0].messageText.isEmpty());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(document->isClosed());
    EXPECT_TRUE(terminations.empty());

    // Save: the host export, on the next turn of the clock.
    presenter->answers = {0};
    // Right after the close the export service is unchanged. Advancing the clock by zero runs the
    // deferred step, which switches to the host.
    window->close();
    EXPECT_NE(document->exportService(), VOExportServiceHostApplication);
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_EQ(document->exportService(), VOExportServiceHostApplication);
    // Reset to file export, so each following path can be seen switching again.
    document->setExportService(VOExportServiceFile);
    // The Save menu item and the tag-109 button go back to the host as well.
    window->performAction(QStringLiteral("saveDocument:"));
    EXPECT_EQ(document->exportService(), VOExportServiceHostApplication);
    document->setExportService(VOExportServiceFile);
    window->pluginSaveButton()->click();
    EXPECT_EQ(document->exportService(), VOExportServiceHostApplication);
    // So does the export button, without its menu.
    document->setExportService(VOExportServiceFile);
    // In commanded mode the export button goes straight to the host and opens no popup menu.
    window->showExportMenu();
    EXPECT_EQ(document->exportService(), VOExportServiceHostApplication);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    presenter->answers = {1}; // Don't Save
    // Don't Save requests termination with status 0 and hides the window.
    window->close();
    EXPECT_EQ(terminations, std::vector<int>{0});
    EXPECT_FALSE(window->isVisible());
}

TEST_F(DocumentWindowTest, SaveAfterTheWindowHasGoneDoesNothing) {
    auto presenter = std::make_shared<JXRecordingAlertPresenter>();
    JXScopedAlertPresenter scoped(presenter);
    VOApplicationServices::sharedAppController()->setCommanded(true);
    VODocument* document = makeDocument();
    windowOf(document)->show();
    // Save is answered, but the document is torn down before the deferred step runs. When the
    // clock turns, nothing is exported and no termination is requested.
    presenter->answers = {0};
    windowOf(document)->close();
    document->prepareForDeallocation();
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_NE(document->exportService(), VOExportServiceHostApplication);
    EXPECT_TRUE(terminations.empty());
}

TEST_F(DocumentWindowTest, TheFrameAnimationEndingAfterTeardownDoesNothing) {
    VOTestBracket bracket(2);
    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    window->show();
    import(document, bracket.paths());
    clock.advance(kDefaultFrameDelay); // the 0.1 s animation starts
    // The document is torn down while the frame animation runs. When the animation ends, the
    // window must not show the inspector.
    document->prepareForDeallocation();
    ASSERT_TRUE(spinUntil([&] { return !vorla::test::animationRunning(window); }));
    spinFor(30);
    EXPECT_FALSE(window->isInspectorVisible());
}

TEST_F(DocumentWindowTest, AnActiveWindowMakesItsDocumentCurrent) {
    VODocumentController controller;
    // The controller opens two untitled documents and displays their windows.
    auto* first = qobject_cast<VODocument*>(controller.openUntitledDocumentAndDisplay(true));
    auto* second = qobject_cast<VODocument*>(controller.openUntitledDocumentAndDisplay(true));
    ASSERT_TRUE(first && second);
    for (VODocument* document : {first, second}) {
        VODocumentWindow* window = windowOf(document);
        ASSERT_TRUE(window);
        // Activating each window in turn makes its document the controller's current one.
        window->activateWindow();
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(spinUntil([&] { return controller.currentDocument() == document; }));
    }
    // Closing a window ends its document, which stops being current.
    windowOf(second)->close();
    // The wait accepts either outcome of the close; the check after it requires that the second
    // document is no longer current.
    EXPECT_TRUE(
        spinUntil([&] { return second->isClosed() || controller.currentDocument() != second; }));
    EXPECT_NE(controller.currentDocument(), second);
}

TEST_F(DocumentWindowTest, SavingAnUntitledDocumentAsksWhereThroughASavePanel) {
    VOTestBracket bracket(2);
    QTemporaryDir dir;
    VODocument* document = documentWithImages(bracket.paths());
    VODocumentWindow* window = windowOf(document);
    QApplication::setActiveWindow(window);
    // Saving an untitled document opens a save panel with the package suffix as default. Typing
    // "Named" and accepting saves to Named.vorladoc in the chosen folder.
    window->performAction(QStringLiteral("saveDocument:"));
    QFileDialog* dialog = activeFileDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("vorladoc"));
    dialog->setDirectory(dir.path());
    // fileNameEdit is the object name of the name field in Qt's widget file dialog.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("Named"));
    acceptDialog(dialog);
    ASSERT_TRUE(spinUntil([&] { return !document->fileURL().isEmpty(); }));
    EXPECT_EQ(document->fileURL().toLocalFile(), dir.filePath(QStringLiteral("Named.vorladoc")));
    // The saved package is a directory, not a file.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Named.vorladoc"))).isDir());
}

TEST_F(DocumentWindowTest, GenericProgressShowsTheActivityHUDOverTheEditor) {
    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    window->show();
    // Starting generic progress marks the document as processing and shows the HUD over the
    // editor; stopping reverses both.
    document->startGenericProgressWithTitle(QStringLiteral("Working"));
    EXPECT_TRUE(document->processing());
    ASSERT_TRUE(document->progressHUDController());
    EXPECT_TRUE(document->progressHUDController()->isVisible());
    document->stopGenericProgress();
    EXPECT_FALSE(document->processing());
    EXPECT_FALSE(document->progressHUDController()->isVisible());
}

// ---- A real window on the sample bracket
// -------------------------------------------------------------------

TEST_F(DocumentWindowTest, SampleBracketWindowTakesTheDefaultFrame) {
    const QDir samples(QStringLiteral(VORLA_TEST_DATA_DIR "/../../samples/kebun_samsung_note9"));
    // The samples folder must hold three JPEGs; they are taken in name order.
    const QStringList names = samples.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    ASSERT_EQ(names.size(), 3) << samples.path().toStdString();
    QStringList paths;
    for (const QString& name : names)
        paths << samples.filePath(name);

    VODocument* document = makeDocument();
    VODocumentWindow* window = windowOf(document);
    window->show();
    import(document, paths, 120000);
    clock.advance(kDefaultFrameDelay);
    ASSERT_TRUE(spinUntil([&] { return document->isInspectorVisible(); }));
    // fromPoints turns the point frame, with y counted up from the bottom, into Qt geometry on a
    // 900-pixel-high screen.
    const QRect expected = VODocumentWindow::fromPoints(document->defaultWindowFrame(), 900);
    EXPECT_EQ(window->geometry(), expected);
    // The same 1286 x 798 as the no-image case on this screen.
    EXPECT_EQ(window->size(), QSize(1286, 798)) << "4:3 photographs on 1440 x 900";

    auto* strip = dynamic_cast<VOThumbView*>(document->thumbView());
    ASSERT_TRUE(strip);
    EXPECT_TRUE(spinUntil([&] { return strip->thumbnails().size() == 3; }));
    EXPECT_FALSE(window->dropTitle()->isVisible());
    // The title is the display name plus " (Prepare)". The [*] modified-marker placeholder is
    // removed before comparing.
    EXPECT_EQ(window->windowTitle().remove(QStringLiteral("[*]")),
              document->displayName() + QStringLiteral(" (Prepare)"));

    // A short spin lets the window paint before grabbing.
    spinFor(100);
    // Grabbing window 0 of the primary screen captures the whole 1440 x 900 screen. The window's
    // own grab renders just the widget at its size.
    const QImage grab = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    ASSERT_FALSE(grab.isNull());
    EXPECT_EQ(grab.size(), QSize(1440, 900));
    const QImage shot = window->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(1286, 798));
    QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output"));
    // The window image is written as a PNG under test-output, beside the test binary's folder.
    shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/document_window.png"));
}

} // namespace

TEST_F(DocumentWindowTest, WindowShortcutsWorkAfterADialogAndWhateverChildHasTheFocus) {
    VOTestBracket bracket(2);
    VODocument* document = documentWithImages(bracket.paths());
    VODocumentWindow* window = windowOf(document);
    window->activateWindow();
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == window; }));
    window->validateMenus();
    // Ctrl+E, as the keyboard sends it to whatever has the focus, opens the export settings sheet;
    // the sheet is cancelled again.
    const auto exportKeyOpensTheSheet = [&](QWidget* focus) {
        // The key click goes to the given focus widget, or to the window when nothing has focus.
        // The lambda waits for any modal dialog, rejects it and waits until none is left, and
        // returns false if none appeared.
        QTest::keyClick(focus ? focus : window, Qt::Key_E, Qt::ControlModifier);
        QDialog* sheet = nullptr;
        spinUntil([&] { return (sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr; });
        if (!sheet) return false;
        sheet->reject();
        spinUntil([] { return QApplication::activeModalWidget() == nullptr; });
        spinFor(50);
        return true;
    };
    EXPECT_TRUE(exportKeyOpensTheSheet(QApplication::focusWidget()));
    // The message reports which window is active, and whether it is visible, when the check fails.
    EXPECT_EQ(QApplication::activeWindow(), window) << "the window is active again after its sheet: " << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none") << " " << (QApplication::activeWindow() ? QApplication::activeWindow()->isVisible() : 0);
    // A second Ctrl+E shows that shortcuts still reach the window once the first sheet has closed.
    EXPECT_TRUE(exportKeyOpensTheSheet(QApplication::focusWidget())) << "and its keys work after a dialog";

    // A number field of the window with the focus does not swallow the window's command keys.
    QWidget* field = nullptr;
    // Takes the last visible, enabled, editable spin box of the window.
    for (QAbstractSpinBox* box : window->findChildren<QAbstractSpinBox*>())
        if (box->isVisible() && box->isEnabled() && !box->isReadOnly()) field = box;
    ASSERT_NE(field, nullptr) << "the inspector shows number fields";
    // Focus is given to the field and awaited, so the key starts inside an editor that could
    // consume Ctrl+E.
    field->setFocus();
    ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == field; }));
    EXPECT_TRUE(exportKeyOpensTheSheet(field)) << "from a text field";
}
