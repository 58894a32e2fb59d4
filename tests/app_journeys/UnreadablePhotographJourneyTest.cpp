// A saved document whose package lost part of one photograph (an interrupted copy): cut to its
// first 20 KB, or to half its length. The package opens with the photograph in its slot, the alert
// names it, its thumbnail shows it unreadable, the merged and developed pictures are those of the
// other photographs (no noise from a photograph without pixels), and opening writes nothing into
// the package.
//
// The first photograph (the one the editor shows first) unreadable, cut short or replaced by noise:
// the package opens, and every place that shows that photograph (the editor when its row is
// picked, the alignment panel's loupe, the strip pressed in the alignment mode) shows the red
// unreadable card; the EV calculator and Export Aligned Images go on without its pixels. A package
// none of whose photographs can be read is refused, each photograph named with its reason. An
// exception a handler lets out is stopped at the event loop, and the program carries on.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentWindow.h"
#include "VOEditorOverlays.h"
#include "VOEditorView3.h"
#include "VOImage.h"
#include "VOImageView.h"
#include "VOInspectorViewController.h"
#include "VOMatchHUDController.h"
#include "VOMatchView.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOThumbView.h"

#include "platform/core/Exception.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/SystemLog.h"
#include "tests/support/PictureCompare.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <map>
#include <mutex>

namespace vo_journey {
namespace {

class UnreadablePhotographJourney : public AppJourney {
protected:
    // The system log is read: an exception stopped at the event loop is a fault of its own, even
    // when the picture looks right.
    void SetUp() override {
        AppJourney::SetUp();
        vorla::setSystemLogSink([this](const QString& line) {
            std::lock_guard lock(m_systemLogLock);
            m_systemLog << line;
        });
    }
    void TearDown() override {
        AppJourney::TearDown();
        vorla::setSystemLogSink({});
        for (const QString& line : stoppedExceptions()) ADD_FAILURE() << line.toStdString();
    }
    // The system log's lines about exceptions stopped at the event loop, taken (the next call
    // answers only newer ones).
    QStringList stoppedExceptions() {
        std::lock_guard lock(m_systemLogLock);
        QStringList stopped = m_systemLog.filter(QStringLiteral("and was stopped"));
        m_systemLog.clear();
        return stopped;
    }

    static VOEditorView3* editorOf(VODocument* document) {
        return dynamic_cast<VOEditorView3*>(document->previewEditor());
    }
    static const VOInspectorViewController::Outlets& inspectorOf(VODocument* document) {
        return dynamic_cast<VOInspectorViewController*>(document->inspectorViewController())->outlets();
    }

    // The merged preview as the screen shows it: the preview of the photographs now in the
    // document, not one on the way (the document has read its photographs and the view has drawn
    // the full-resolution pass of the picture it shows).
    static QImage mergedPreview(VODocument* document, const vorla::CIImage& before = {}) {
        return pictureOnceShown(document, [&](const vorla::CIImage& shown) {
            return !shown.isNull() && shown != before && !document->isLoadingDocumentImages();
        });
    }

    // The develop mode entered with a click on its marker; answers the developed picture once it
    // is final: the renderer has prepared the base layer, and the view shows the picture of its
    // full-resolution tiles with that pass drawn.
    static QImage developedPicture(VODocument* document) {
        VOImageView* view = editorOf(document)->imageView();
        const vorla::CIImage before = view->image();
        QTest::mouseClick(inspectorOf(document).developLogoView, Qt::LeftButton);
        EXPECT_EQ(document->editingMode(), VOEditingModeDevelop);
        EXPECT_TRUE(waitLong([&] { return !document->renderer()->prepareBaseImageNeeded(); }))
            << "no developed picture";
        return newPicture(view, before, "developed picture");
    }

    // The house bracket imported into the start-up document and saved as a package; its path.
    QString saveHousePackage(const QStringList& photographs) {
        launch();
        VODocument* original = continueStartup();
        EXPECT_NE(original, nullptr);
        if (!original) return {};
        app().openFiles(photographs);
        EXPECT_TRUE(waitLong([&] { return original->matcher()->imageCount() == 4 && !original->isImporting(); }));
        const QString package = scratch.filePath(QStringLiteral("House.vorladoc"));
        chooseMenuItem(windowOf(original), QStringLiteral("saveDocument:"));
        EXPECT_TRUE(answerSaveDialog(package));
        EXPECT_TRUE(waitLong([&] { return !original->isDocumentEdited() && !original->fileURL().isEmpty(); }));
        return package;
    }

    // The windows on the screen, the modal one first, for a failure's message.
    static std::string whatShows() {
        QStringList shown;
        if (QWidget* modal = QApplication::activeModalWidget()) {
            const auto* box = qobject_cast<const QMessageBox*>(modal);
            shown << QStringLiteral("modal %1 \"%2\"").arg(QString::fromLatin1(modal->metaObject()->className()),
                                                         box ? box->text() + QLatin1Char(' ') + box->informativeText()
                                                             : modal->windowTitle());
        }
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible())
                shown << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(window->metaObject()->className()),
                                                       window->windowTitle());
        return shown.join(QStringLiteral("; ")).toStdString();
    }

    // A copy of the package named name whose members are damaged: cut to their first 20 KB, or
    // their bytes replaced by as many random ones.
    enum class Damage { CutTo20KB, RandomBytes };
    QString damagedCopy(const QString& package, const QString& name, const QStringList& members, Damage damage) {
        const QString copy = scratch.filePath(name + QStringLiteral(".vorladoc"));
        EXPECT_TRUE(copyTree(package, copy));
        for (const QString& member : members) {
            QFile file(QDir(copy).filePath(member));
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            const QByteArray whole = file.readAll();
            EXPECT_GT(whole.size(), 40 * 1024) << member.toStdString();
            QByteArray damaged = whole.left(20 * 1024);
            if (damage == Damage::RandomBytes) {
                QRandomGenerator random(quint32(whole.size()));
                damaged.resize(whole.size());
                for (char& byte : damaged) byte = char(random.bounded(256));
            }
            file.resize(0);
            file.seek(0);
            file.write(damaged);
        }
        return copy;
    }

    // Whether a picture shows the unreadable card over all of it: red over the whole, and in each
    // corner (the card fills the photograph's frame).
    static bool showsUnreadableCard(const QImage& picture) {
        if (picture.isNull()) return false;
        const auto reddish = [](QRgb c) { return qRed(c) > qGreen(c) + 30 && qRed(c) > qBlue(c) + 30; };
        const QImage whole = vorla::test::reducedToCells(picture, QSize(1, 1));
        const QImage cells = vorla::test::reducedToCells(picture, QSize(8, 8));
        return reddish(whole.pixel(0, 0)) && reddish(cells.pixel(0, 0)) && reddish(cells.pixel(7, 0)) &&
               reddish(cells.pixel(0, 7)) && reddish(cells.pixel(7, 7));
    }

    // The editor's picture once it is `expected` and drawn (full-resolution pass included).
    static QImage pictureOnceShown(VODocument* document, const std::function<bool(const vorla::CIImage&)>& expected) {
        VOImageView* view = editorOf(document)->imageView();
        EXPECT_TRUE(waitLong([&] { return expected(view->image()) && !view->isHiresPassPending(); }))
            << "the editor did not show the picture";
        return vo_journey::shownPicture(view);
    }

    // The row of the inspector's photograph list clicked; waits until the document selects it.
    static void clickPhotographRow(VODocument* document, int row) {
        QListWidget* list = inspectorOf(document).imagesController;
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->count(), row);
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        ASSERT_TRUE(waitFor([&] { return document->selectedImageIndexes() == std::set<qint64>{row}; }))
            << "row " << row << " not selected";
    }

    // The package at path opened as the desktop hands it over; answers the new document once its
    // window shows.
    VODocument* openPackage(const QString& path) {
        const QList<VODocument*> before = openDocuments();
        app().openFiles({path});
        VODocument* opened = nullptr;
        // A refusal comes as an alert instead of a window (the test's tear-down dismisses it).
        if (!waitLong([&] {
                for (VODocument* document : openDocuments())
                    if (!before.contains(document)) opened = document;
                if (!opened && qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return true;
                return opened && windowOf(opened) && windowOf(opened)->isVisible();
            }) ||
            !opened)
            return nullptr;
        windowOf(opened)->resize(1100, 760);
        return opened;
    }

private:
    std::mutex m_systemLogLock;
    QStringList m_systemLog;
};

TEST_F(UnreadablePhotographJourney, APhotographCutShortStaysInItsSlotAndOutOfTheMerge) {
    const QStringList photographs = housePhotographs();
    if (photographs.isEmpty()) GTEST_SKIP() << "the shared photographs are not there";

    // The bracket imported and saved as a package.
    launch();
    VODocument* original = continueStartup();
    ASSERT_NE(original, nullptr);
    app().openFiles(photographs);
    ASSERT_TRUE(waitLong([&] { return original->matcher()->imageCount() == 4 && !original->isImporting(); }));
    const QString package = scratch.filePath(QStringLiteral("House.vorladoc"));
    chooseMenuItem(windowOf(original), QStringLiteral("saveDocument:"));
    ASSERT_TRUE(answerSaveDialog(package));
    ASSERT_TRUE(waitLong([&] { return !original->isDocumentEdited() && !original->fileURL().isEmpty(); }));
    const QString member = QStringLiteral("B.jpg");
    ASSERT_TRUE(QFileInfo(QDir(package).filePath(member)).isFile());
    const QByteArray whole = [&] {
        QFile file(QDir(package).filePath(member));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_GT(whole.size(), 40 * 1024);

    // What the other three photographs give: the whole package opened and B removed from it.
    const QString intact = scratch.filePath(QStringLiteral("Intact.vorladoc"));
    ASSERT_TRUE(copyTree(package, intact));
    VODocument* withoutB = openPackage(intact);
    ASSERT_NE(withoutB, nullptr);
    ASSERT_TRUE(waitLong([&] { return !withoutB->isLoadingDocumentImages() && withoutB->matcher()->imageCount() == 4; }));
    const vorla::CIImage withB = editorOf(withoutB)->imageView()->image();
    withoutB->matcher()->removeObjectFromImagesAtIndex(1);
    ASSERT_EQ(withoutB->matcher()->imageCount(), 3);
    const QImage mergedWithoutB = vorla::test::reducedToCells(mergedPreview(withoutB, withB), QSize(32, 24));
    const QImage developedWithoutB = vorla::test::reducedToCells(developedPicture(withoutB), QSize(32, 24));

    struct Case {
        const char* name;
        qsizetype length;
    };
    const Case cases[] = {{"cut to 20 KB", 20 * 1024}, {"cut to half", whole.size() / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString copy = scratch.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')) +
                                              QStringLiteral(".vorladoc"));
        ASSERT_TRUE(copyTree(package, copy));
        {
            QFile file(QDir(copy).filePath(member));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(whole.left(c.length));
        }
        const QMap<QString, QByteArray> onDisk = packageFiles(copy);

        // It opens; the alert names the photograph.
        VODocument* document = openPackage(copy);
        ASSERT_NE(document, nullptr) << "the package is refused";
        auto* box = vorla::test::activeModalDialog<QMessageBox>(QString(), 60000);
        ASSERT_NE(box, nullptr) << "no alert";
        EXPECT_TRUE(box->informativeText().contains(member)) << box->informativeText().toStdString();
        ASSERT_FALSE(box->buttons().isEmpty());
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        ASSERT_TRUE(waitLong([&] { return !document->isLoadingDocumentImages(); }));

        // B keeps its slot, marked unreadable on the strip; the others are read.
        const auto matcher = document->matcher();
        ASSERT_EQ(matcher->imageCount(), 4);
        for (qint64 i = 0; i < 4; ++i)
            EXPECT_EQ(matcher->imageAt(i)->isUnreadable(), i == 1) << i;
        EXPECT_EQ(VODocument::packageMemberName(*matcher->imageAt(1)), member);
        auto* strip = windowOf(document)->findChild<VOThumbView*>();
        ASSERT_NE(strip, nullptr);
        ASSERT_EQ(strip->thumbnails().size(), 4);
        EXPECT_EQ(strip->thumbnails()[1], VODocument::unreadableThumbnail());
        EXPECT_NE(strip->thumbnails()[0], VODocument::unreadableThumbnail());
        if (strip->isVisible()) {
            const QImage shown = strip->grab().toImage();
            const QRectF up = VOThumbView::frameForIndex(1);
            const double dpr = shown.devicePixelRatio();
            const QRect slot(int(up.x() * dpr), int((strip->height() - up.bottom()) * dpr), int(up.width() * dpr),
                             int(up.height() * dpr));
            const QRgb mean = vorla::test::reducedToCells(shown.copy(slot), QSize(1, 1)).pixel(0, 0);
            EXPECT_GT(qRed(mean), qGreen(mean) + 30) << "the slot shows the unreadable card";
        }

        // The merged preview and the developed picture are those of the other three photographs.
        const QImage merged = vorla::test::reducedToCells(mergedPreview(document), QSize(32, 24));
        EXPECT_LE(vorla::test::largestChannelDifference(merged, mergedWithoutB), 8) << "merged preview";
        const QImage developed = vorla::test::reducedToCells(developedPicture(document), QSize(32, 24));
        // The develop measures its picture (histogram, base layer) on previews: a few levels apart
        // at most, where a photograph without pixels in the merge would be far off.
        EXPECT_LE(vorla::test::largestChannelDifference(developed, developedWithoutB), 16) << "developed picture";

        // Opening wrote nothing into the package.
        QTest::qWait(500);
        EXPECT_TRUE(packageFiles(copy) == onDisk) << "the package changed on disk";
    }
}

TEST_F(UnreadablePhotographJourney, AnUnreadableFirstPhotographShowsTheUnreadableCardWhereverItIsShown) {
    const QStringList photographs = housePhotographs();
    if (photographs.isEmpty()) GTEST_SKIP() << "the shared photographs are not there";
    const QString package = saveHousePackage(photographs);
    ASSERT_FALSE(HasFatalFailure());
    const QString member = QStringLiteral("A.jpg");

    // What the other three photographs give: the whole package opened and A removed from it.
    const QString intact = scratch.filePath(QStringLiteral("Intact.vorladoc"));
    ASSERT_TRUE(copyTree(package, intact));
    VODocument* withoutA = openPackage(intact);
    ASSERT_NE(withoutA, nullptr);
    ASSERT_TRUE(waitLong([&] { return !withoutA->isLoadingDocumentImages() && withoutA->matcher()->imageCount() == 4; }));
    withoutA->matcher()->removeObjectFromImagesAtIndex(0);
    ASSERT_EQ(withoutA->matcher()->imageCount(), 3);
    const QImage developedWithoutA = vorla::test::reducedToCells(developedPicture(withoutA), QSize(32, 24));

    struct Case {
        const char* name;
        Damage damage;
    };
    // Random bytes give no header at all (as a large photograph cut inside its metadata does);
    // cut to 20 KB, the small photograph keeps its header and fails in the decoding.
    for (const Case& c : {Case{"A-random-bytes", Damage::RandomBytes}, Case{"A-cut-to-20KB", Damage::CutTo20KB}}) {
        SCOPED_TRACE(c.name);
        const QString copy = damagedCopy(package, QString::fromLatin1(c.name), {member}, c.damage);

        // It opens (the program goes on); the alert names the photograph.
        VODocument* document = openPackage(copy);
        ASSERT_NE(document, nullptr) << "the package is refused";
        auto* box = vorla::test::activeModalDialog<QMessageBox>(QString(), 60000);
        ASSERT_NE(box, nullptr) << "no alert";
        EXPECT_TRUE(box->informativeText().contains(member + QStringLiteral(": "))) << box->informativeText().toStdString();
        ASSERT_FALSE(box->buttons().isEmpty());
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        ASSERT_TRUE(waitLong([&] { return !document->isLoadingDocumentImages(); }));
        const auto matcher = document->matcher();
        ASSERT_EQ(matcher->imageCount(), 4);
        const std::shared_ptr<VOImage> first = matcher->imageAt(0);
        ASSERT_TRUE(first->isUnreadable());
        for (qint64 i = 1; i < 4; ++i) EXPECT_FALSE(matcher->imageAt(i)->isUnreadable()) << i;
        const vorla::CIImage card = VOImageView::unreadablePicture(first->hiresExtent());
        ASSERT_FALSE(card.isNull());

        // The merge goes on without it: the developed picture is that of the other three.
        const QImage developed = vorla::test::reducedToCells(developedPicture(document), QSize(32, 24));
        EXPECT_LE(vorla::test::largestChannelDifference(developed, developedWithoutA), 16) << "developed picture";
        QTest::mouseClick(inspectorOf(document).prepareLogoView, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return document->editingMode() == VOEditingModeImage; }));

        // Its row picked in the inspector's list: the editor shows the unreadable card over the
        // photograph's frame; the next row shows its photograph.
        clickPhotographRow(document, 1);
        ASSERT_FALSE(HasFatalFailure());
        const QImage second = pictureOnceShown(document, [&](const vorla::CIImage& shown) {
            return !shown.isNull() && shown != card;
        });
        EXPECT_FALSE(showsUnreadableCard(second)) << "the second photograph shows";
        clickPhotographRow(document, 0);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(showsUnreadableCard(pictureOnceShown(document, [&](const vorla::CIImage& shown) {
            return shown == card;
        }))) << "the editor shows the unreadable card";
        screenshot(windowOf(document), QStringLiteral("unreadable-first-photograph"));
        // Its row in the list carries the card too.
        const QIcon rowIcon = inspectorOf(document).imagesController->item(0)->icon();
        EXPECT_TRUE(showsUnreadableCard(rowIcon.pixmap(QSize(64, 40)).toImage())) << "the row's picture";

        // The EV calculator on it: the exposure is set, the card stays.
        const auto& inspector = inspectorOf(document);
        ASSERT_NE(inspector.calculatorButton, nullptr);
        inspector.calculatorButton->click();
        inspector.calcIsoTF->setText(QStringLiteral("100"));
        inspector.calcFnTF->setText(QStringLiteral("8"));
        inspector.calcExpoTF->setText(QStringLiteral("0.004"));
        ASSERT_TRUE(inspector.calcComputeButton->isEnabled());
        inspector.calcComputeButton->click();
        EXPECT_NEAR(first->exposureValue(), std::log2(64 / 0.004), 1e-6);
        EXPECT_TRUE(showsUnreadableCard(pictureOnceShown(document, [&](const vorla::CIImage& shown) {
            return shown == card;
        })));

        // The alignment mode: the mean picture is that of the other three; the strip pressed on
        // the first slot shows the card while pressed; the alignment panel's loupe of the first
        // photograph shows the card, the others their photographs.
        auto* editing = inspector.viewV3Align->findChild<QCheckBox*>(QStringLiteral("editingAlignment"));
        ASSERT_NE(editing, nullptr);
        editing->click();
        ASSERT_TRUE(waitFor([&] { return document->editingMode() == VOEditingModeAlignment; }));
        const QImage mean = pictureOnceShown(document, [&](const vorla::CIImage& shown) {
            return !shown.isNull() && shown != card;
        });
        EXPECT_FALSE(showsUnreadableCard(mean));
        auto* strip = windowOf(document)->findChild<VOThumbView*>();
        ASSERT_NE(strip, nullptr);
        const QRectF slot = VOThumbView::frameForIndex(0);
        const QPoint inSlot(int(slot.center().x()), int(strip->height() - slot.center().y()));
        QTest::mousePress(strip, Qt::LeftButton, {}, inSlot);
        VOImageView* view = editorOf(document)->imageView();
        EXPECT_EQ(view->temporaryImage(), card) << "the strip shows the card while pressed";
        EXPECT_TRUE(showsUnreadableCard(vo_journey::shownPicture(view)));
        QTest::mouseRelease(strip, Qt::LeftButton, {}, inSlot);
        EXPECT_TRUE(view->temporaryImage().isNull());

        // Align now (with the three photographs that have pixels), then a point picked on the
        // picture.
        QPushButton* alignNow = nullptr;
        for (QPushButton* button : inspector.viewV3Align->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Align now")) alignNow = button;
        ASSERT_NE(alignNow, nullptr);
        alignNow->click();
        ASSERT_GT(matcher->pointCount(), 0) << "the alignment found points";
        VOEditorView3* editor = editorOf(document);
        ASSERT_TRUE(waitFor([&] { return editor->pointLayers().size() == size_t(matcher->pointCount()); }));
        const QPoint marker = editor->pointLayers().front()->mapToScene(QPointF(0, 0)).toPoint();
        QTest::mouseClick(editor, Qt::LeftButton, {}, marker);
        ASSERT_EQ(matcher->selectedPointIndexes(), std::set<qint64>{0}) << "the point picked";
        auto* hud = dynamic_cast<VOMatchHUDController*>(document->matchHUDController());
        ASSERT_NE(hud, nullptr);
        hud->showWindow();
        ASSERT_TRUE(waitFor([&] { return hud->zoomViews().size() >= 4; }));
        const auto loupePicture = [&](size_t index) {
            VOMatchView* loupe = hud->zoomViews()[index].get();
            return loupe->grab().toImage().copy(QRect(QPoint(4, 4), loupe->size() - QSize(8, 8)));
        };
        EXPECT_EQ(hud->zoomViews()[0]->imageIndex(), 0);
        screenshot(hud->zoomViews()[0]->parentWidget(), QStringLiteral("unreadable-first-photograph-loupes"));
        EXPECT_TRUE(showsUnreadableCard(loupePicture(0))) << "the first photograph's loupe shows the card";
        EXPECT_FALSE(showsUnreadableCard(loupePicture(1))) << "the second photograph's loupe shows it";
        hud->closeWindow();

        // Export Aligned Images: the three photographs with pixels are written; the first is named
        // in the alert with its reason, and no file stands for it.
        const QString aligned = scratch.filePath(QStringLiteral("%1-aligned.tiff").arg(QString::fromLatin1(c.name)));
        chooseMenuItem(windowOf(document), QStringLiteral("exportWarpedImages:"));
        ASSERT_TRUE(answerSaveDialog(aligned));
        auto* failed = vorla::test::activeModalDialog<QMessageBox>(QString(), 60000);
        ASSERT_NE(failed, nullptr) << "no alert for the photograph left out";
        const QString base = aligned.left(aligned.size() - 5);
        EXPECT_TRUE(failed->informativeText().contains(base + QStringLiteral("_01.tiff (the photograph could not be read)")))
            << failed->informativeText().toStdString();
        QTest::mouseClick(failed->buttons().first(), Qt::LeftButton);
        EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("_01.tiff")));
        for (const char* written : {"_02.tiff", "_03.tiff", "_04.tiff"})
            EXPECT_GT(QFileInfo(base + QString::fromLatin1(written)).size(), 100 * 1024) << written;
    }
}

TEST_F(UnreadablePhotographJourney, APackageWithNoReadablePhotographIsRefusedNamingEach) {
    const QStringList photographs = housePhotographs();
    if (photographs.isEmpty()) GTEST_SKIP() << "the shared photographs are not there";
    const QString package = saveHousePackage(photographs);
    ASSERT_FALSE(HasFatalFailure());
    const QStringList members{QStringLiteral("A.jpg"), QStringLiteral("B.jpg"), QStringLiteral("C.jpg"),
                              QStringLiteral("D.jpg")};

    struct Case {
        const char* name;
        Damage damage;
    };
    // Cut short, the files still give their headers and fail in the decoding; random bytes fail
    // at once.
    for (const Case& c : {Case{"all-cut-to-20KB", Damage::CutTo20KB}, Case{"all-random-bytes", Damage::RandomBytes}}) {
        SCOPED_TRACE(c.name);
        const QString copy = damagedCopy(package, QString::fromLatin1(c.name), members, c.damage);
        const QMap<QString, QByteArray> onDisk = packageFiles(copy);
        const qsizetype documentsBefore = openDocuments().size();

        app().openFiles({copy});
        QMessageBox* box = nullptr;
        ASSERT_TRUE(waitLong([&] {
            box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return box && box->text().contains(QFileInfo(copy).fileName());
        })) << "no refusal; on the screen: " << whatShows();
        const QString text = box->informativeText();
        screenshot(box, QStringLiteral("refused-%1").arg(QString::fromLatin1(c.name)));
        EXPECT_FALSE(text.contains(QStringLiteral("Can't find document image"))) << text.toStdString();
        // Each on a line of its own: "<member>: <reason>".
        for (const QString& member : members)
            EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("^%1: \\S.*$").arg(QRegularExpression::escape(member)),
                                                         QRegularExpression::MultilineOption)))
                << member.toStdString() << " not named with a reason: " << text.toStdString();
        QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return openDocuments().size() == documentsBefore; })) << "a document stays open";
        EXPECT_TRUE(packageFiles(copy) == onDisk) << "the package changed on disk";
    }
}

// On a busy machine the document's window can show before its photographs are decoded: the
// refusal then comes while that window is on the screen, and the window goes with the document.
// The refusal must stay on the screen until it is answered. The decoding is held back here until
// the window shows.
TEST_F(UnreadablePhotographJourney, ARefusalThatComesAfterTheWindowShowsStaysUntilAnswered) {
    const QStringList photographs = housePhotographs();
    if (photographs.isEmpty()) GTEST_SKIP() << "the shared photographs are not there";
    const QString package = saveHousePackage(photographs);
    ASSERT_FALSE(HasFatalFailure());
    const QString copy = damagedCopy(package, QStringLiteral("cut-late"),
                                     {QStringLiteral("A.jpg"), QStringLiteral("B.jpg"), QStringLiteral("C.jpg"),
                                      QStringLiteral("D.jpg")},
                                     Damage::CutTo20KB);
    const qsizetype documentsBefore = openDocuments().size();

    vorla::OperationQueue* workers = vorla::OperationQueue::globalQueue();
    workers->setSuspended(true);
    app().openFiles({copy});
    VODocument* refused = nullptr;
    const bool shown = waitLong([&] {
        for (VODocument* document : openDocuments())
            if (QFileInfo(document->fileURL().toLocalFile()).fileName() == QFileInfo(copy).fileName() &&
                windowOf(document) && windowOf(document)->isVisible())
                refused = document;
        return refused != nullptr;
    });
    workers->setSuspended(false);
    ASSERT_TRUE(shown) << "the document's window did not show";

    QPointer<QMessageBox> box;
    ASSERT_TRUE(waitLong([&] {
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        return box && box->isVisible() && box->text().contains(QFileInfo(copy).fileName()) &&
               openDocuments().size() == documentsBefore;
    })) << "no refusal on the screen once the document has gone; on the screen: " << whatShows();
    // It stays until it is answered: the closed window's deferred deletion has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_TRUE(box && box->isVisible()) << "the refusal went with the document's window";
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("A.jpg: "))) << box->informativeText().toStdString();
    QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
}

TEST_F(UnreadablePhotographJourney, AnExceptionLeftOutOfAHandlerIsStoppedAndTheProgramGoesOn) {
    launch();
    VODocument* document = continueStartup();
    ASSERT_NE(document, nullptr);
    // An exception of the image code thrown from a queued call and from a timer, as the editor's
    // refresh calls it.
    bool after = false;
    QMetaObject::invokeMethod(
        editorOf(document),
        [] {
            throw vorla::Exception(QStringLiteral("Could not create input filter from image file (gone.jpg)"),
                                   QStringLiteral("_rawFilter == nil"));
        },
        Qt::QueuedConnection);
    QTimer::singleShot(0, editorOf(document), [] { throw std::runtime_error("a fault of the drawing"); });
    QTimer::singleShot(50, windowOf(document), [&] { after = true; });
    ASSERT_TRUE(waitFor([&] { return after; })) << "the event loop did not go on";
    const QStringList logged = stoppedExceptions();
    ASSERT_EQ(logged.size(), 2) << logged.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logged[0].contains(QStringLiteral("Could not create input filter from image file (gone.jpg) (_rawFilter == nil)")))
        << logged[0].toStdString();
    EXPECT_TRUE(logged[0].contains(QStringLiteral("VOEditorView3"))) << logged[0].toStdString();
    EXPECT_TRUE(logged[1].contains(QStringLiteral("a fault of the drawing"))) << logged[1].toStdString();

    // The program goes on: photographs handed over come in.
    importBracket(document);
    EXPECT_EQ(document->matcher()->imageCount(), 3);
}

} // namespace
} // namespace vo_journey
