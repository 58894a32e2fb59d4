// A saved document whose package lost part of one photograph (an interrupted copy): cut to its
// first 20 KB, or to half its length. The package opens with the photograph in its slot, the alert
// names it, its thumbnail shows it unreadable, the merged and developed pictures are those of the
// other photographs (no noise from a photograph without pixels), and opening writes nothing into
// the package.
#include "tests/app_journeys/AppJourney.h"

#include "VODocumentWindow.h"
#include "VOEditorView3.h"
#include "VOImage.h"
#include "VOImageView.h"
#include "VOInspectorViewController.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOThumbView.h"

#include "tests/support/PictureCompare.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include <cmath>
#include <map>

namespace vo_journey {
namespace {

// Every file of a folder tree with its bytes.
std::map<QString, QByteArray> treeContents(const QString& folder) {
    std::map<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        contents[QDir(folder).relativeFilePath(path)] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("?");
    }
    return contents;
}

bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target)) return false;
    }
    return true;
}

class UnreadablePhotographJourney : public AppJourney {
protected:
    static VOEditorView3* editorOf(VODocument* document) {
        return dynamic_cast<VOEditorView3*>(document->previewEditor());
    }
    static const VOInspectorViewController::Outlets& inspectorOf(VODocument* document) {
        return dynamic_cast<VOInspectorViewController*>(document->inspectorViewController())->outlets();
    }

    // The merged preview as the screen shows it: the preview of the photographs now in the
    // document, not one on the way.
    static QImage mergedPreview(VODocument* document, const vorla::CIImage& before = {}) {
        return settledPicture(document, before, false);
    }

    // The view's picture once it is other than before, the document has read its photographs, the
    // view has drawn its full-resolution pass and kept the picture for half a second (with
    // focused: a picture of the full-resolution tiles).
    static QImage settledPicture(VODocument* document, const vorla::CIImage& before, bool focused) {
        VOImageView* view = editorOf(document)->imageView();
        vorla::CIImage shown;
        QElapsedTimer kept;
        EXPECT_TRUE(waitLong([&] {
            const vorla::CIImage now = view->image();
            if (now.isNull() || now == before || document->isLoadingDocumentImages()) return false;
            if (focused && !VOImageView::isFocusedImage(now)) return false;
            // The view draws a preview first and the full-resolution pass a moment later.
            if (view->isHiresPassPending()) return false;
            if (now != shown) {
                shown = now;
                kept.start();
            }
            return kept.elapsed() >= 500;
        })) << "no settled picture";
        return vo_journey::shownPicture(view);
    }

    // The develop mode entered with a click on its marker; answers the developed picture.
    static QImage developedPicture(VODocument* document) {
        VOImageView* view = editorOf(document)->imageView();
        const vorla::CIImage before = view->image();
        QTest::mouseClick(inspectorOf(document).developLogoView, Qt::LeftButton);
        EXPECT_EQ(document->editingMode(), VOEditingModeDevelop);
        EXPECT_TRUE(waitLong([&] { return !document->renderer()->prepareBaseImageNeeded(); }))
            << "no developed picture";
        return settledPicture(document, before, true);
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
        const std::map<QString, QByteArray> onDisk = treeContents(copy);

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
        EXPECT_TRUE(treeContents(copy) == onDisk) << "the package changed on disk";
    }
}

} // namespace
} // namespace vo_journey
