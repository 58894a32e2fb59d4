// The document's import step: which loaded files join the bracket, the alerts and the alignment
// that follow, cancelling, bad input, and the crop frame that the aligned images share.
#include "ImportFixture.h"

#include "tests/vo_auto_align/SyntheticBracket.h"

#include "VODocumentBase.h"
#include "platform/core/Exception.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/SystemLog.h"
#include "platform/core/UndoManager.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/imageio/ImportableTypes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace vo_test {
namespace {

// A set is used so tests compare which files joined, whatever order the parallel decodes added
// them in.
QSet<QString> sourcePaths(const VODocument& document) {
    QSet<QString> paths;
    for (const auto& image : document.matcher()->images())
        paths.insert(image->sourcePath());
    return paths;
}

// What an import alert says of its unreadable files: the lines "<file>: <reason>" under its first
// paragraph's sentence, in order.
QStringList unreadableLines(const VOAlert& alert) {
    // Keeps the text before the first blank line, splits it into lines and drops the first (the
    // sentence); for "Could not read:\na.jpg: x\nb.jpg: y\n\nMore" this gives ["a.jpg: x", "b.jpg:
    // y"].
    return alert.informativeText.section(QStringLiteral("\n\n"), 0, 0).split(QLatin1Char('\n')).mid(1);
}

// Whether lines name the files, in that order, each with a reason.
::testing::AssertionResult nameEachWithAReason(const QStringList& lines, const QStringList& paths) {
    // A different count fails at once, printing the lines found and the number of files expected.
    if (lines.size() != paths.size())
        return ::testing::AssertionFailure() << lines.join('\n').toStdString() << "\n(" << paths.size() << " files)";
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Alert lines name files by their file name only, so the prefix is built from the name,
        // not from the full path.
        const QString prefix = QFileInfo(paths[i]).fileName() + QStringLiteral(": ");
        // A line fails if it lacks the "<name>: " prefix, has nothing after it (no reason at all),
        // or gives "unknown reason" in place of a real one.
        if (!lines[i].startsWith(prefix) || lines[i].size() == prefix.size() ||
            lines[i].contains(QStringLiteral("unknown reason")))
            return ::testing::AssertionFailure() << "line " << i << ": " << lines[i].toStdString();
    }
    return ::testing::AssertionSuccess();
}

int countPosts(VODocument& document, const QString& name, const std::function<void()>& during) {
    int posts = 0;
    // Only posts whose sender is this document are counted; the observer is removed afterwards, so
    // its lambda never outlives the local counter it writes to.
    const auto token = document.notificationCenter()->addObserver(
        name, &document, [&](const vorla::Notification&) { ++posts; });
    during();
    document.notificationCenter()->removeObserver(token);
    return posts;
}

// ---- which files join

TEST_F(ImportTest, ParallelLoadsAreTakenInNaturalOrderAndUnreadableOnesTakeNoPlace) {
    vorla::test::LogCapture log;
    QStringList paths;
    // This file is never written, so its load fails with a missing-file reason.
    paths << dir.filePath(QStringLiteral("missing.jpg"));
    // Three hundred bytes of text under a JPEG name: the header check rejects it before any
    // decode.
    paths << writeBytes(QStringLiteral("junk.jpg"), QByteArray(300, 'x'));
    for (int i = 0; i < 4; ++i)
        paths << writeJpeg(QStringLiteral("e%1").arg(i), 40, 30, 20 + 30 * i, std::exp2(i) / 250.0);
    // Its 30 x 40 pixels differ from the 40 x 30 of the files around it.
    paths << writeJpeg(QStringLiteral("other-size"), 30, 40, 100);
    for (int i = 4; i < 9; ++i)
        paths << writeJpeg(QStringLiteral("e%1").arg(i), 40, 30, 20 + 25 * i, std::exp2(i) / 250.0);

    auto document = headlessDocument();
    import(*document, paths);
    // The first seven readable files of the first one's size, whatever order their decodes end in.
    QSet<QString> expected;
    // Only e0 to e6 are expected: the other-size file and e7, e8 come after the seventh place in
    // natural order.
    for (int i = 0; i < 7; ++i)
        expected.insert(dir.filePath(QStringLiteral("e%1.jpg").arg(i)));
    EXPECT_EQ(sourcePaths(*document), expected);
    EXPECT_FALSE(document->isImporting());
    // Each file left out has its line; an unreadable file's line says why.
    QStringList messages = document->takeImportMessages();
    // Five lines: two unreadable files and three files beyond the seventh place.
    ASSERT_EQ(messages.size(), 5) << messages.join('\n').toStdString();
    // In natural order: "junk" before "missing".
    const QString junkMessage = messages.takeFirst();
    // The junk file's reason comes from the decoder and varies, so only the text up to the opening
    // parenthesis is checked exactly.
    EXPECT_TRUE(junkMessage.startsWith(paths[1] + QStringLiteral(": cannot be read (")))
        << junkMessage.toStdString();
    EXPECT_FALSE(junkMessage.contains(QStringLiteral("unknown reason")));
    // The missing file's reason is fixed text.
    EXPECT_EQ(messages.takeFirst(), paths[0] + QStringLiteral(": cannot be read (no such file)"));
    // The file of another size comes after the seventh in natural order: it is one too many.
    const QStringList want = {
        paths[10] + QStringLiteral(": more than seven images, left out"),
        paths[11] + QStringLiteral(": more than seven images, left out"),
        paths[6] + QStringLiteral(": more than seven images, left out"),
    };
    // Indices 10, 11 and 6 are e7, e8 and other-size; "e" sorts before "o", so the size file comes
    // last.
    EXPECT_EQ(messages, want);
    EXPECT_TRUE(document->takeImportMessages().isEmpty()) << "taking the lines clears them";
}

// A document that records which files were decoded, and fails the decodes it is told to.
class DecodeRecordingDocument : public VODocument {
public:
    DecodeRecordingDocument() : VODocument(true) {}
    // Paths whose decode is refused; filled before the import starts and only read on the loading
    // workers.
    QStringList failing;
    // Returns a copy made under the lock, so the caller's list is not touched while workers are
    // still appending.
    QStringList decoded() const {
        std::lock_guard lock(mutex);
        return paths;
    }

protected:
    std::shared_ptr<VOImage> loadImportedImage(const QString& path, QThread* thread,
                                               std::function<std::shared_ptr<vorla::CIContext>()> context,
                                               QString* error) override {
        {
            std::lock_guard lock(mutex);
            // Every path is recorded before deciding whether to fail it, so refused decodes count
            // as tried.
            paths << path;
        }
        // A refused path never reaches the base loader; the document gets only the reason text and
        // a null image.
        if (failing.contains(path)) {
            *error = QStringLiteral("decoder refused the pixels");
            return nullptr;
        }
        return VODocument::loadImportedImage(path, thread, context, error);
    }

private:
    // Mutable so the const decoded() can still take the lock.
    mutable std::mutex mutex; // decodes run on the loading workers
    QStringList paths;
};

// The list holds the junk file, g0, g1, a 30 x 40 file, then g2 to g10, so both header refusals
// and places beyond the seventh occur.
TEST_F(ImportTest, OnlyTheFilesChosenByTheirHeadersAreDecodedAndAFailedDecodeGivesItsPlaceToTheNext) {
    QStringList paths;
    paths << writeBytes(QStringLiteral("junk.jpg"), QByteArray(300, 'x'));
    for (int i = 0; i < 2; ++i)
        paths << writeJpeg(QStringLiteral("g%1").arg(i), 40, 30, 20 + 20 * i, std::exp2(i) / 250.0);
    paths << writeJpeg(QStringLiteral("other-size"), 30, 40, 100);
    for (int i = 2; i < 11; ++i)
        paths << writeJpeg(QStringLiteral("g%1").arg(i), 40, 30, 20 + 20 * i, std::exp2(i) / 250.0);
    const auto good = [&](int i) { return dir.filePath(QStringLiteral("g%1.jpg").arg(i)); };

    DecodeRecordingDocument document;
    // g1 passes its header but its decode is refused, which frees one of the seven places.
    document.failing = {good(1)};
    import(document, paths);
    // The file refused by its header and the files beyond the seventh are never decoded; the file
    // whose decode failed was tried, and the eighth readable file took its place.
    QStringList expectedDecoded;
    // Eight decodes: g0 to g6 fill the places, g1 fails, and g7 is decoded in its place; g8 to g10
    // and the other-size file are never decoded.
    for (int i = 0; i < 8; ++i)
        expectedDecoded << good(i);
    QStringList decoded = document.decoded();
    // Decodes finish in any order on the workers, so both lists are sorted before comparing.
    decoded.sort();
    expectedDecoded.sort();
    EXPECT_EQ(decoded, expectedDecoded);
    QSet<QString> kept;
    for (int i = 0; i < 8; ++i)
        if (i != 1) kept.insert(good(i));
    // Seven kept: g0 and g2 to g7.
    EXPECT_EQ(sourcePaths(document), kept);
    // The unreadable ones in natural order: "g1" before "junk".
    const QStringList want = {
        good(1) + QStringLiteral(": cannot be read (decoder refused the pixels)"),
        paths[0] + QStringLiteral(": cannot be read ("),
        good(8) + QStringLiteral(": more than seven images, left out"),
        good(9) + QStringLiteral(": more than seven images, left out"),
        good(10) + QStringLiteral(": more than seven images, left out"),
        paths[3] + QStringLiteral(": more than seven images, left out"),
    };
    // Natural order puts g1, the junk file, g8, g9 and g10 before "other-size", which is therefore
    // reported as one too many rather than for its size.
    const QStringList messages = document.takeImportMessages();
    ASSERT_EQ(messages.size(), want.size()) << messages.join('\n').toStdString();
    for (qsizetype i = 0; i < want.size(); ++i) {
        // The junk file's reason comes from the decoder, so only its prefix is compared.
        if (i == 1)
            EXPECT_TRUE(messages[i].startsWith(want[i])) << messages[i].toStdString();
        else
            EXPECT_EQ(messages[i], want[i]);
    }
}

TEST_F(ImportTest, AFailedDecodeOfTheFirstFileLeavesTheReferenceToTheNext) {
    // The first file's header passes but its pixels do not decode: the bracket is the next file's.
    const QStringList paths = {writeJpeg(QStringLiteral("first"), 40, 30, 50),
                               writeJpeg(QStringLiteral("small1"), 20, 15, 90, 1.0 / 125),
                               writeJpeg(QStringLiteral("small2"), 20, 15, 150, 1.0 / 250)};
    DecodeRecordingDocument document;
    // The first file is 40 x 30 and the others 20 x 15; once the first fails, small1 sets the
    // reference size and small2 matches it.
    document.failing = {paths[0]};
    import(document, paths);
    // Both small files join, so the size the others are checked against comes from the first file
    // that actually decoded.
    EXPECT_EQ(sourcePaths(document), (QSet<QString>{paths[1], paths[2]}));
    EXPECT_EQ(document.takeImportMessages().filter(QStringLiteral("cannot be read")),
              QStringList{paths[0] + QStringLiteral(": cannot be read (decoder refused the pixels)")});
}

// Run for a headless and a windowed document, since each may announce the import's steps in its
// own way.
TEST_F(ImportTest, TheStepsSignalsAreEmittedWithTheDocumentLockFree) {
    for (const bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "windowed");
        auto document = headless ? headlessDocument() : windowedDocument();
        // Asked from another thread: the lock is recursive, so this thread would always get it.
        const auto lockIsFree = [&] {
            bool free = false;
            std::thread probe([&] {
                // try_lock from the probe thread succeeds only if no thread holds the lock; when
                // it succeeds it is released at once.
                if (document->documentLock().try_lock()) {
                    free = true;
                    document->documentLock().unlock();
                }
            });
            // Joined before reading the flag, so the probe's write is seen.
            probe.join();
            return free;
        };
        QStringList heldDuring;
        // Returns a slot that records the signal's name whenever the document lock is held at the
        // moment the signal is emitted.
        const auto watch = [&](const char* what) {
            return [&, what] {
                if (!lockIsFree()) heldDuring << QLatin1String(what);
            };
        };
        QObject::connect(document.get(), &VODocument::isImportingChanged, watch("isImporting"));
        QObject::connect(document.get(), &VODocument::selectedImageIndexesChanged,
                         watch("selectedImageIndexes"));
        QObject::connect(document.get(), &VODocument::displayedViewChanged, watch("displayedView"));
        QObject::connect(document.get(), &VODocument::hasImagesChanged, watch("hasImages"));
        // The matcher's own signal is watched too, as it fires during the same step.
        QObject::connect(document->matcher().get(), &VOMatcher::imagesChanged, watch("matcher.images"));
        import(*document, bracket(QStringLiteral("signals%1_").arg(int(headless)), 3));
        ASSERT_EQ(document->matcher()->imageCount(), 3);
        // An empty list means none of the watched signals fired while the lock was held.
        EXPECT_TRUE(heldDuring.isEmpty()) << heldDuring.join(' ').toStdString();
    }
}

TEST_F(ImportTest, EightFilesGiveSevenAndTheTooManyAlertWhoseCancelEmptiesTheDocument) {
    struct Case {
        int answer;
        qint64 imagesAfter;
    };
    // Answer 0 picks "OK" and keeps seven images; answer 1 picks "Cancel" and the document ends
    // with none.
    for (const Case c : {Case{0, 7}, Case{1, 0}}) {
        auto document = windowedDocument();
        side->testAlerts().shown.clear();
        // The queued answer is consumed by the single alert the import raises.
        side->testAlerts().answers = {c.answer};
        import(*document, bracket(QStringLiteral("eight%1_").arg(c.answer), 8));
        ASSERT_EQ(side->testAlerts().shown.size(), 1u);
        const VOAlert& alert = side->testAlerts().shown.front();
        EXPECT_EQ(alert.messageText, QStringLiteral("Too many photos"));
        // The alert states the seven-photo limit.
        EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("7")))
            << alert.informativeText.toStdString();
        // Cancel is offered because too many photos were given.
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}));
        EXPECT_EQ(document->matcher()->imageCount(), c.imagesAfter) << "answer " << c.answer;
    }
}

// A document whose decodes end in the reverse of the files' order: each waits longer the earlier
// its file comes in the natural order.
class ReverseFinishingDocument : public VODocument {
public:
    ReverseFinishingDocument() : VODocument(true) {}
    QStringList naturalOrder;

protected:
    std::shared_ptr<VOImage> loadImportedImage(const QString& path, QThread* thread,
                                               std::function<std::shared_ptr<vorla::CIContext>()> context,
                                               QString* error) override {
        // later is the number of files from this one to the end of the natural order; with eight
        // files the first waits 8 x 40 = 320 ms and the last 40 ms. A path not in the list would
        // get size + 1.
        const qsizetype later = naturalOrder.size() - naturalOrder.indexOf(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(40 * later));
        return VODocument::loadImportedImage(path, thread, context, error);
    }
};

TEST_F(ImportTest, EightPhotographsGivenInLexicalOrderKeepTheFirstSevenInNaturalOrder) {
    // 4.jpg to 11.jpg, as a file panel hands them over: 10, 11, 4, 5, ..., 9.
    QStringList natural;
    // Files 4.jpg to 11.jpg, each a step darker than the one before.
    for (int i = 4; i <= 11; ++i)
        natural << writeJpeg(QString::number(i), 40, 30, 20 + 25 * (i - 4), std::exp2(i - 4) / 250.0);
    QStringList lexical = natural;
    // Text sorting puts "10" and "11" before "4", as the check on the next line confirms.
    lexical.sort();
    ASSERT_EQ(QFileInfo(lexical.first()).fileName(), QStringLiteral("10.jpg"));
    // The first seven in natural order: 4.jpg to 10.jpg.
    const QSet<QString> kept(natural.begin(), natural.begin() + 7);

    // The window's alert names the photograph left out.
    auto windowed = windowedDocument();
    side->testAlerts().shown.clear();
    // Answer 0 keeps the seven photos instead of cancelling.
    side->testAlerts().answers = {0};
    import(*windowed, lexical);
    EXPECT_EQ(sourcePaths(*windowed), kept);
    ASSERT_EQ(side->testAlerts().messages(), QStringList{QStringLiteral("Too many photos")});
    // The photograph left out is named after a blank line at the end of the alert's text.
    EXPECT_TRUE(side->testAlerts().shown.front().informativeText.endsWith(QStringLiteral("\n\n11.jpg")))
        << side->testAlerts().shown.front().informativeText.toStdString();

    // The same choice when the decodes end last to first.
    ReverseFinishingDocument reversed;
    // Set before the import, since the overridden loader reads it from the workers.
    reversed.naturalOrder = natural;
    import(reversed, lexical);
    EXPECT_EQ(sourcePaths(reversed), kept);
    // 11.jpg is still the one left out, even though its decode ends first.
    EXPECT_EQ(reversed.takeImportMessages(),
              QStringList{natural.last() + QStringLiteral(": more than seven images, left out")});
}

// Five first, then three more: only two fit below the limit of seven.
TEST_F(ImportTest, ThreeMoreIntoFiveAddTwo) {
    auto document = windowedDocument();
    import(*document, bracket(QStringLiteral("five"), 5));
    ASSERT_EQ(document->matcher()->imageCount(), 5);
    // Five images fit without any alert.
    EXPECT_TRUE(side->testAlerts().shown.empty());
    import(*document, bracket(QStringLiteral("three"), 3));
    EXPECT_EQ(document->matcher()->imageCount(), 7);
    // The second step raises the too-many alert, since one of its three files has no place.
    EXPECT_EQ(side->testAlerts().messages(), QStringList{QStringLiteral("Too many photos")});
}

TEST_F(ImportTest, APortraitAmongLandscapesOfOneSensorIsSkippedWithTheBadSizeAlert) {
    auto document = windowedDocument();
    // All three files are 64 x 48 pixels; the middle one differs only in its last writeJpeg
    // argument and is refused for size or orientation.
    const QStringList paths = {writeJpeg(QStringLiteral("land1"), 64, 48, 60, 1.0 / 250),
                               writeJpeg(QStringLiteral("portrait"), 64, 48, 120, 1.0 / 125, 6),
                               writeJpeg(QStringLiteral("land2"), 64, 48, 180, 1.0 / 60)};
    import(*document, paths);
    EXPECT_EQ(sourcePaths(*document), (QSet<QString>{paths[0], paths[2]}));
    ASSERT_EQ(side->testAlerts().shown.size(), 1u);
    EXPECT_EQ(side->testAlerts().shown.front().messageText, QStringLiteral("Some photos were not added"));
    // A windowed document reports through the alert and keeps no lines for takeImportMessages.
    EXPECT_TRUE(document->takeImportMessages().isEmpty()) << "a window shows the alert instead";

    // A headless document keeps the same images and shows nothing; its line names the file.
    auto headless = headlessDocument();
    // The shown list is cleared so that any alert from the headless import would show up.
    side->testAlerts().shown.clear();
    import(*headless, paths);
    EXPECT_EQ(sourcePaths(*headless), (QSet<QString>{paths[0], paths[2]}));
    EXPECT_TRUE(side->testAlerts().shown.empty());
    EXPECT_EQ(headless->takeImportMessages(),
              QStringList{paths[1] + QStringLiteral(": size or orientation differs from the first image")});
}

TEST_F(ImportTest, AWindowedStepShowsProgressAndTheFirstImagesGrowTheWindowASecondLater) {
    auto document = windowedDocument();
    // The test window's parts record what the document did to them, so the checks below read their
    // logs.
    VOTestDocumentWindow& window = parts(*document);
    import(*document, bracket(QStringLiteral("first"), 3));
    ASSERT_EQ(document->matcher()->imageCount(), 3);
    const qsizetype welcome = window.editor->log.indexOf(QStringLiteral("removeWelcomeLayer"));
    ASSERT_GE(welcome, 0) << window.editor->log.join(' ').toStdString();
    // The welcome layer's removal is followed at once by stopping the animation.
    EXPECT_EQ(window.editor->log.value(welcome + 1), QStringLiteral("stopAnimation"));
    // The progress HUD is shown once with its title and dismissed once.
    EXPECT_EQ(window.progressHUD->log, (QStringList{"present:Importing Photos", "dismiss"}));
    EXPECT_EQ(document->selectedImageIndexes(), (std::set<qint64>{0}));
    // displayedView follows the image count here: 3 now, 5 after the two more below.
    EXPECT_EQ(document->displayedView(), 3);
    // Nothing is drawn until the window has grown.
    EXPECT_EQ(window.imageView->mode, VOImageViewServices::DisplayNothing);

    // The window grows to its default frame 1.0 s after the first images, not before.
    EXPECT_FALSE(window.window->log.contains(QStringLiteral("setFrame:animated")));
    // The test clock is advanced by hand: at 0.9 s the frame change has not happened yet.
    clock.advanceSeconds(0.9);
    EXPECT_FALSE(window.window->log.contains(QStringLiteral("setFrame:animated")));
    // At 1.1 s in total it has happened, exactly once.
    clock.advanceSeconds(0.2);
    EXPECT_EQ(window.window->log.count(QStringLiteral("setFrame:animated")), 1);
    EXPECT_EQ(window.imageView->mode, VOImageViewServices::DisplayPicture);

    // Further images do not move the window again.
    import(*document, bracket(QStringLiteral("more"), 2));
    // Two more seconds after the second import still leave a single frame change.
    clock.advanceSeconds(2);
    EXPECT_EQ(window.window->log.count(QStringLiteral("setFrame:animated")), 1);
    EXPECT_EQ(document->displayedView(), 5);
}

// ---- a step that adds nothing keeps the user's work

TEST_F(ImportTest, AStepWithNothingReadableKeepsPointsUndoExposureAndCropAndStillAnnounces) {
    // Alignment is switched on so that an import which adds images would try to align them.
    setAutomaticAlignment(true);
    auto document = windowedDocument();
    import(*document, bracket(QStringLiteral("ok"), 2));
    ASSERT_EQ(document->matcher()->imageCount(), 2);
    document->matcher()->addReferencePoint(0.25, 0.5);
    document->matcher()->addReferencePoint(0.75, 0.5);
    const auto points = document->matcher()->referencePoints();
    ASSERT_TRUE(document->undoManager());
    // A closed undo group is put on the stack so the test can see whether the empty import wipes
    // it.
    document->undoManager()->registerUndo([](vorla::UndoManager&) {});
    document->undoManager()->endUndoGrouping();
    ASSERT_TRUE(document->undoManager()->canUndo());
    // The alignment state and editing mode are read before the step and compared after it.
    const bool alignedBefore = document->renderer()->hasImageAlignment();
    const VOEditingMode modeBefore = document->editingMode();
    // The exposure and the crop frame as the user set them.
    document->renderer()->setExposure(1.25);
    document->renderer()->setCropFrame(vorla::Rect(4, 6, 52, 40));
    ASSERT_TRUE(spinUntil([&] { return document->notificationQueue()->pendingCount() == 0; }))
        << "their undo steps recorded";
    const vorla::Rect cropBefore = document->renderer()->cropFrame();
    const int changesBefore = document->changeCount();
    side->testAlerts().shown.clear();

    // A valid JPEG is written and read back whole so that a truncated copy of it can be made.
    QFile whole(writeJpeg(QStringLiteral("whole"), 64, 48, 90));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Five ways to be unreadable: a missing file, an empty file, noise under a camera extension, a
    // JPEG cut to its first third, and a folder.
    const QStringList unreadable = {
        dir.filePath(QStringLiteral("gone.jpg")), writeBytes(QStringLiteral("empty.jpg"), {}),
        writeBytes(QStringLiteral("noise.CR2"), QByteArray(4096, '\x5a')),
        writeBytes(QStringLiteral("truncated.jpg"), bytes.left(bytes.size() / 3)), dir.path()};
    QStringList logged;
    std::mutex loggedLock; // the loading workers log
    vorla::setSystemLogSink([&](const QString& line) {
        std::lock_guard lock(loggedLock);
        logged << line;
    });
    // countPosts wraps the import, so only posts made during this step are counted.
    const int posts =
        countPosts(*document, VODocumentDidImportImages, [&] { import(*document, unreadable); });
    vorla::setSystemLogSink({});
    // One announcement even though nothing was added.
    EXPECT_EQ(posts, 1);
    // Every file left out is named in the log.
    for (const QString& path : unreadable)
        EXPECT_FALSE(logged.filter(path).isEmpty()) << path.toStdString();
    // Two images, unchanged: nothing from this step was added.
    EXPECT_EQ(document->matcher()->imageCount(), 2);
    EXPECT_EQ(document->matcher()->referencePoints(), points);
    EXPECT_TRUE(document->undoManager()->canUndo());
    EXPECT_EQ(document->renderer()->hasImageAlignment(), alignedBefore);
    EXPECT_EQ(document->editingMode(), modeBefore);
    // Pending notifications are drained first, so the exposure and crop read below are the final
    // ones.
    ASSERT_TRUE(spinUntil([&] { return document->notificationQueue()->pendingCount() == 0; }));
    EXPECT_EQ(document->renderer()->exposure(), 1.25);
    EXPECT_EQ(document->renderer()->cropFrame(), cropBefore);
    // The change count is compared so that a step adding nothing leaves it as it was.
    EXPECT_EQ(document->changeCount(), changesBefore) << "nothing added, nothing changed";
    // The user is told, by one alert naming every file with its reason, in natural order.
    ASSERT_EQ(side->testAlerts().shown.size(), 1u);
    const VOAlert& alert = side->testAlerts().shown.front();
    EXPECT_EQ(alert.messageText, QStringLiteral("Some photos could not be read"));
    // The files are compared in natural order, which is the order the alert lists them in.
    EXPECT_TRUE(nameEachWithAReason(unreadableLines(alert), vorla::naturallySorted(unreadable)));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
}

// One alert for the whole step, whatever is refused in it: the unreadable files first, each with
// its reason, then the photographs of another size, then those beyond the seventh.
TEST_F(ImportTest, OneAlertNamesTheUnreadableFilesThenThoseOfAnotherSizeThenThoseTooMany) {
    struct Case {
        const char* what;
        int readable;      // one-stop exposures of one size
        bool otherSize;    // and a portrait of the same sensor
        const char* title;
        QStringList paragraphs; // what the alert's paragraphs begin with, in order
        bool cancels;           // the too-many "Cancel" is offered (and chosen)
        qint64 imagesAfter;
    };
    // Each string is how one of the alert's paragraphs begins.
    const QString unreadable = QStringLiteral("These files are damaged, incomplete or not photos that ");
    const QString badSize = QStringLiteral("Every photo of a document must have the size and orientation");
    const QString tooMany = QStringLiteral("Vorla merges at most 7 photos");
    // Cancel is chosen only in "and too many", leaving no images; in "and both" the answer is OK,
    // so seven stay.
    const Case cases[] = {
        {"with readable photos", 2, false, "Some photos could not be read", {unreadable}, false, 2},
        {"and a bad size", 2, true, "Some photos were not added", {unreadable, badSize}, false, 2},
        {"and too many", 8, false, "Some photos were not added", {unreadable, tooMany}, true, 0},
        {"and both", 8, true, "Some photos were not added", {unreadable, badSize, tooMany}, false, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Spaces in the case name are replaced so it can be used in file names.
        const QString prefix = QString::fromLatin1(c.what).replace(' ', '_');
        QStringList paths = bracket(prefix, c.readable);
        // Right after the first photograph in natural order, before the bracket is full.
        if (c.otherSize) paths << writeJpeg(prefix + QStringLiteral("0_portrait"), 64, 48, 120, 1.0 / 125, 6);
        // A damaged file among them (a JPEG cut short) and one whose name holds an argument marker.
        QFile whole(paths.front());
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        // The first 200 bytes of the first photo: a JPEG header with its data cut short.
        const QString cut = writeBytes(prefix + QStringLiteral("_cut.jpg"), whole.readAll().left(200));
        // nameEachWithAReason needs the literal "_%1.jpg: " prefix, so a name changed by argument
        // substitution fails the check.
        const QString marked = writeBytes(prefix + QStringLiteral("_%1.jpg"), QByteArray(500, 'z'));
        // Put second in the list, so its natural-order position in the alert is not simply the
        // order it was given in.
        paths.insert(1, cut);
        paths << marked;

        auto document = windowedDocument();
        side->testAlerts().shown.clear();
        // Answers 1 (Cancel) only in the case that offers Cancel and expects the document emptied.
        side->testAlerts().answers = {c.cancels ? 1 : 0};
        import(*document, paths);
        ASSERT_EQ(side->testAlerts().messages(), QStringList{QString::fromLatin1(c.title)});
        const VOAlert& alert = side->testAlerts().shown.front();
        EXPECT_TRUE(alert.informativeText.startsWith(c.paragraphs.first())) << alert.informativeText.toStdString();
        // at holds the last paragraph's position; each paragraph must be found after the one
        // before it.
        qsizetype at = -1;
        for (const QString& start : c.paragraphs) {
            const qsizetype found = alert.informativeText.indexOf(start);
            EXPECT_GT(found, at) << start.toStdString() << "\n" << alert.informativeText.toStdString();
            at = found;
        }
        // In natural order: "_%1" before "_cut".
        EXPECT_TRUE(nameEachWithAReason(unreadableLines(alert), {marked, cut})) << alert.informativeText.toStdString();
        // Cancel is offered exactly when the too-many paragraph is present.
        const bool offersCancel = c.paragraphs.contains(tooMany);
        const QStringList buttons = offersCancel ? QStringList{QStringLiteral("OK"), QStringLiteral("Cancel")}
                                                 : QStringList{QStringLiteral("OK")};
        EXPECT_EQ(alert.buttons, buttons);
        EXPECT_EQ(document->matcher()->imageCount(), c.imagesAfter);
        EXPECT_TRUE(document->takeImportMessages().isEmpty()) << "a window shows the alert instead";

        // The next step names only its own files.
        side->testAlerts().shown.clear();
        // Answers are cleared so the next alert gets no leftover answer.
        side->testAlerts().answers.clear();
        import(*document, {cut});
        ASSERT_EQ(side->testAlerts().shown.size(), 1u);
        // The single unreadable line names only cut, none of the earlier step's files.
        EXPECT_TRUE(nameEachWithAReason(unreadableLines(side->testAlerts().shown.front()), {cut}));
    }
}

// A camera file without picture data is unreadable whatever its header says: named so, with its
// reason, not as a photograph of another size (its header states a size other than the bracket's).
TEST_F(ImportTest, ACameraFileWithoutPicturesIsNamedUnreadableWhateverSizeItsHeaderStates) {
    // A shared data folder; the test skips when it is not there.
    const QString folder = vorla::test::sharedDataPath(QStringLiteral("raw"));
    // Canonical, as the images answer their source paths; empty when the folder is absent.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty()) GTEST_SKIP() << "needs the camera files of " << folder.toStdString();
    const QDir raw(canonical);
    // Copied under names whose natural order puts the Kodak file first (its size is the bracket's).
    const auto copied = [&](const char* name, const char* as) {
        const QString copy = dir.filePath(QString::fromLatin1(as));
        EXPECT_TRUE(QFile::copy(raw.filePath(QString::fromLatin1(name)), copy)) << name;
        return QFileInfo(copy).canonicalFilePath();
    };
    // Prefixes 1-, 2- and 3- fix the natural order, so the KDC file comes first and sets the
    // bracket's size.
    const QString kdc = copied("RAW_KODAK_DC50.KDC", "1-RAW_KODAK_DC50.KDC");
    const QString dng = copied("IMG_1361_pruned.dng", "2-IMG_1361_pruned.dng");
    const QString cr3 = copied("Canon-R6-pruned.CR3", "3-Canon-R6-pruned.CR3");
    auto document = windowedDocument();
    side->testAlerts().shown.clear();
    import(*document, {kdc, dng, cr3});
    // Only the KDC file joins; the DNG and CR3 copies give no picture.
    EXPECT_EQ(sourcePaths(*document), QSet<QString>{kdc});
    ASSERT_EQ(side->testAlerts().messages(), QStringList{QStringLiteral("Some photos could not be read")});
    const VOAlert& alert = side->testAlerts().shown[0];
    EXPECT_TRUE(nameEachWithAReason(unreadableLines(alert), {dng, cr3})) << alert.informativeText.toStdString();
    // The DNG's line gives the missing picture data as its reason.
    EXPECT_TRUE(unreadableLines(alert).value(0).contains(QStringLiteral("no readable picture")))
        << alert.informativeText.toStdString();
    // No size paragraph appears, even though the headers state another size.
    EXPECT_FALSE(alert.informativeText.contains(QStringLiteral("size and orientation")));

    // Headless, its line says so too.
    auto headless = headlessDocument();
    import(*headless, {kdc, dng});
    const QStringList messages = headless->takeImportMessages();
    // Only the DNG is reported, since the KDC file joins.
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages[0].startsWith(dng + QStringLiteral(": cannot be read ("))) << messages[0].toStdString();
}

TEST_F(ImportTest, ACameraFileWithoutPictureDataIsNamedWithTheUnreadableOnes) {
    // Skips the test when that file is not in the shared data.
    VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("raw/IMG_1361_pruned.dng"));
    const QString empty = dir.filePath(QStringLiteral("IMG_1361_pruned.dng"));
    ASSERT_TRUE(QFile::copy(vorla::test::sharedDataPath(QStringLiteral("raw/IMG_1361_pruned.dng")), empty));
    auto document = windowedDocument();
    side->testAlerts().shown.clear();
    import(*document, {empty});
    // The file has no picture, so nothing is added rather than a black image.
    EXPECT_EQ(document->matcher()->imageCount(), 0) << "no black photograph joins";
    ASSERT_EQ(side->testAlerts().messages(), QStringList{QStringLiteral("Some photos could not be read")});
    EXPECT_TRUE(nameEachWithAReason(unreadableLines(side->testAlerts().shown[0]), {empty}))
        << side->testAlerts().shown[0].informativeText.toStdString();

    // Headless, its line says why.
    auto headless = headlessDocument();
    import(*headless, {empty});
    EXPECT_EQ(headless->matcher()->imageCount(), 0);
    const QStringList messages = headless->takeImportMessages();
    ASSERT_EQ(messages.size(), 1) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages[0].startsWith(empty + QStringLiteral(": cannot be read ("))) << messages[0].toStdString();
    // The reason must be a real one, not the generic placeholder.
    EXPECT_FALSE(messages[0].contains(QStringLiteral("unknown reason"))) << messages[0].toStdString();
}

TEST_F(ImportTest, TheSizeAlertNamesEveryPhotographItRefused) {
    auto document = windowedDocument();
    // b-small has half the size and d-portrait is refused for orientation; both are refused
    // against a-land, the first file.
    const QStringList paths = {writeJpeg(QStringLiteral("a-land"), 64, 48, 60, 1.0 / 250),
                               writeJpeg(QStringLiteral("b-small"), 32, 24, 120, 1.0 / 125),
                               writeJpeg(QStringLiteral("c-land"), 64, 48, 180, 1.0 / 60),
                               writeJpeg(QStringLiteral("d-portrait"), 64, 48, 120, 1.0 / 125, 6)};
    import(*document, paths);
    EXPECT_EQ(sourcePaths(*document), (QSet<QString>{paths[0], paths[2]}));
    ASSERT_EQ(side->testAlerts().shown.size(), 1u);
    const VOAlert& alert = side->testAlerts().shown.front();
    EXPECT_EQ(alert.messageText, QStringLiteral("Some photos were not added"));
    // The whole text is checked: the rule, a blank line, then the refused file names,
    // comma-separated, in natural order.
    EXPECT_EQ(
        alert.informativeText,
        QStringLiteral("Every photo of a document must have the size and orientation of its first photo."
                       "\n\nb-small.jpg, d-portrait.jpg"));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
}

TEST_F(ImportTest, AFileWhoseLoadingThrowsIsSkippedWithALogLine) {
    class RefusingDocument : public VODocument {
    public:
        RefusingDocument() : VODocument(true) {}
        QString refused;

    protected:
        std::shared_ptr<VOImage>
        loadImportedImage(const QString& path, QThread* thread,
                          std::function<std::shared_ptr<vorla::CIContext>()> context,
                          QString* error) override {
            // Throws instead of returning an error, so the test covers a loader that fails by
            // exception.
            if (path == refused) throw vorla::Exception(QStringLiteral("Could not create input filter"));
            return VODocument::loadImportedImage(path, thread, context, error);
        }
    };
    vorla::test::LogCapture log;
    const QStringList paths = bracket(QStringLiteral("raw"), 3);
    RefusingDocument document;
    document.refused = paths[1];
    import(document, paths);
    EXPECT_EQ(sourcePaths(document), (QSet<QString>{paths[0], paths[2]}));
    // Exactly one log line names both the file and the exception's text.
    EXPECT_EQ(log.messages().filter(paths[1]).filter(QStringLiteral("Could not create input filter")).size(),
              1)
        << log.messages().join('\n').toStdString();
    // The exception's text is the reason of the file's line.
    EXPECT_EQ(document.takeImportMessages(),
              QStringList{paths[1] + QStringLiteral(": cannot be read (Could not create input filter)")});
}

// ---- waiting and cancelling

TEST_F(ImportTest, WaitingRunsTheStepOnTheMainThreadAndIsRefusedThere) {
    auto document = headlessDocument();
    const QStringList paths = bracket(QStringLiteral("wait"), 3);
    try {
        // Waiting from the main thread is refused with an exception before any work starts.
        document->addImagesWithPaths(paths, true);
        ADD_FAILURE() << "waiting on the main thread must raise";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        // The reason is the text of the condition that was refused.
        EXPECT_EQ(e.reason(), QStringLiteral("!(waitTillReady && callerIsMainThread)"));
    }
    EXPECT_FALSE(document->isImporting());
    // The refused call left nothing behind: the document is not importing and has no images.
    EXPECT_EQ(document->matcher()->imageCount(), 0);

    // From a worker, the call returns once the step has ended on the main thread.
    std::atomic<bool> returned{false};
    qint64 countSeenByWorker = -1;
    // The worker blocks in the waiting call while the main thread stays in spinUntil below;
    // joining first would block the main thread that the step runs on.
    std::thread worker([&] {
        document->addImagesWithPaths(paths, true);
        countSeenByWorker = document->matcher()->imageCount();
        returned = true;
    });
    ASSERT_TRUE(spinUntil([&] { return returned.load(); }));
    worker.join();
    // Read only after join, so the worker's write is visible; three means the images were in place
    // when the call returned.
    EXPECT_EQ(countSeenByWorker, 3);
    EXPECT_FALSE(document->isImporting());
}

TEST_F(ImportTest, AWaitingCallerGetsTheNextFileWhenADecodeFails) {
    // Eight files for seven places: the second one's decode fails, so the eighth is decoded in a
    // second pass, which the waiting caller runs too.
    const QStringList paths = bracket(QStringLiteral("waitfail"), 8);
    DecodeRecordingDocument document;
    // The second file's decode fails, so the eighth file has to be decoded to fill the seventh
    // place.
    document.failing = {paths[1]};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        document.addImagesWithPaths(paths, true);
        returned = true;
    });
    ASSERT_TRUE(spinUntil([&] { return returned.load(); }));
    worker.join();
    QSet<QString> kept(paths.begin(), paths.end());
    kept.remove(paths[1]);
    EXPECT_EQ(sourcePaths(document), kept);
    // All eight files were decoded, the eighth among them.
    EXPECT_EQ(document.decoded().size(), 8);
    EXPECT_FALSE(document.isImporting());
}

TEST_F(ImportTest, CancellingTheProgressAddsNothingAndClearsImporting) {
    auto document = windowedDocument();
    VOTestProgressHUD& hud = *parts(*document).progressHUD;
    // Without waiting the call returns while the step is still running, so isImporting is still
    // true.
    document->addImagesWithPaths(bracket(QStringLiteral("cancel"), 3));
    EXPECT_TRUE(document->isImporting());
    ASSERT_TRUE(hud.cancellationHandler);
    // Pressing Cancel calls the HUD's cancellation handler.
    hud.pressCancel();
    ASSERT_TRUE(spinUntil([&] { return !document->isImporting(); }));
    EXPECT_EQ(document->matcher()->imageCount(), 0);
    EXPECT_TRUE(side->testAlerts().shown.empty());
    // Cancelling adds nothing, shows no alert and leaves the document not processing.
    EXPECT_FALSE(document->processing());
}

TEST_F(ImportTest, ATornDownDocumentTakesNoImagesFromAStepStillLoading) {
    auto document = headlessDocument();
    document->addImagesWithPaths(bracket(QStringLiteral("late"), 3));
    // Torn down while its decodes are still queued.
    document->prepareForDeallocation();
    // The loads are let finish and queued events settled, so any late hand-over of images would
    // have happened by now.
    document->imageLoadingQueue()->waitUntilAllOperationsAreFinished();
    settle();
    EXPECT_EQ(document->matcher()->imageCount(), 0);
    // The document is released explicitly while the test's other state is still in place.
    document.reset();
}

// ---- alignment after the import

TEST_F(ImportTest, AutomaticAlignmentFollowsTheSettingAndItsResult) {
    constexpr int kW = 1024, kH = 768;
    const QImage scene = renderScene(kW, kH, {});
    // The same scene moved 40 pixels right and 25 down.
    const QImage shifted = renderScene(kW, kH, {40, 25, 0});
    // Gains of 1.0 and 0.5 make the two frames a stop apart, along with their exposure times.
    const QStringList alignable = {writeJpeg(QStringLiteral("bright"), expose(scene, 1.0), 1.0 / 60),
                                   writeJpeg(QStringLiteral("dark"), expose(shifted, 0.5), 1.0 / 125)};
    // The bracket helper's frames are the case where alignment is expected to fail.
    const QStringList flat = bracket(QStringLiteral("flat"), 2);

    struct Case {
        const char* name;
        bool setting;
        bool alignable;
        bool aligned;
        VOEditingMode mode;
        QStringList alerts;
    };
    const Case cases[] = {
        {"off", false, true, false, VOEditingModeImage, {}},
        {"on, aligned", true, true, true, VOEditingModeAlignment, {}},
        {"on, failed",
         true,
         false,
         false,
         VOEditingModeImage,
         {QStringLiteral("The photos could not be aligned")}},
    };
    // The setting is applied before each document is made, so every case starts with the setting
    // it lists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setAutomaticAlignment(c.setting);
        auto document = windowedDocument();
        side->testAlerts().shown.clear();
        import(*document, c.alignable ? alignable : flat);
        ASSERT_EQ(document->matcher()->imageCount(), 2);
        // Alignment happens only when the setting is on and the frames can be aligned.
        EXPECT_EQ(document->renderer()->hasImageAlignment(), c.aligned);
        EXPECT_EQ(document->editingMode(), c.mode);
        EXPECT_EQ(side->testAlerts().messages(), c.alerts);

        if (c.aligned) {
            // The crop frame all aligned images cover: the reference frame less the shift.
            const bool croppedBefore = document->renderer()->cropped();
            const vorla::Rect frameBefore = document->renderer()->cropFrame();
            QCoreApplication::processEvents(); // the import's own steps are recorded
            // Asks for the largest frame that all the aligned images cover.
            document->findBestCropFrame();
            const vorla::Rect crop = document->renderer()->cropFrame();
            EXPECT_TRUE(document->renderer()->cropped());
            // The 40-pixel horizontal shift narrows the frame to about 984 pixels.
            EXPECT_NEAR(crop.size.width, kW - 40, 2.0);
            EXPECT_NEAR(crop.size.height, kH - 25, 2.0);
            // y up: the shifted image lacks the reference's bottom rows and right columns.
            EXPECT_NEAR(crop.origin.x, 0, 2.0);
            // In y-down pixels the shifted image covers rows 0 to 742; turned to y up with the
            // 768-pixel height, that puts the frame's bottom edge at 25.
            EXPECT_NEAR(crop.origin.y, 25, 2.0);
            // Finding the crop switches to crop-frame editing.
            EXPECT_EQ(document->editingMode(), VOEditingModeCropFrame);
            // One undo step takes the whole crop back: the switch and the frame.
            QCoreApplication::processEvents();
            // A single undo puts back both the cropped flag and the frame from before.
            document->undoManager()->undo();
            QCoreApplication::processEvents();
            EXPECT_EQ(document->renderer()->cropped(), croppedBefore);
            EXPECT_EQ(document->renderer()->cropFrame(), frameBefore);
        }
    }
}

TEST_F(ImportTest, ADocumentReadFromAPackageNeverAligns) {
    setAutomaticAlignment(true);
    auto document = windowedDocument();
    // Marked as read from a file before the import, so automatic alignment is skipped.
    document->setLoadedFromFile(true);
    document->renderer()->setHasImageAlignment(true);
    import(*document, bracket(QStringLiteral("pkg"), 2));
    EXPECT_EQ(document->matcher()->imageCount(), 2);
    // The alignment flag set by hand is kept, neither cleared nor recomputed.
    EXPECT_TRUE(document->renderer()->hasImageAlignment());
    EXPECT_EQ(document->editingMode(), VOEditingModeImage);
    EXPECT_TRUE(side->testAlerts().shown.empty());
}

TEST_F(ImportTest, BestCropFrameNeedsAnAlignmentAndIsTheFullFrameForIdenticalImages) {
    auto document = headlessDocument();
    import(*document, bracket(QStringLiteral("crop"), 2, 80, 60));
    ASSERT_EQ(document->matcher()->imageCount(), 2);
    // Uncropped first, so that a later cropped() reading true can only come from
    // findBestCropFrame.
    document->renderer()->setCropped(false);
    ASSERT_FALSE(document->renderer()->hasImageAlignment());
    const vorla::Rect before = document->renderer()->cropFrame();
    // Without an alignment nothing changes: frame, crop flag and editing mode stay as they were.
    document->findBestCropFrame();
    EXPECT_FALSE(document->renderer()->cropped());
    EXPECT_EQ(document->renderer()->cropFrame(), before);
    EXPECT_EQ(document->editingMode(), VOEditingModeImage);

    // Identity homographies: every image covers the whole reference frame.
    document->renderer()->setHasImageAlignment(true);
    document->findBestCropFrame();
    EXPECT_TRUE(document->renderer()->cropped());
    // With identity homographies the frame is the whole 80 x 60 image.
    EXPECT_EQ(document->renderer()->cropFrame(), vorla::Rect(0, 0, 80, 60));
    EXPECT_EQ(document->editingMode(), VOEditingModeCropFrame);
}

// ---- the types the import offers

TEST_F(ImportTest, TheOpenPanelOffersTheReadableTypesAndItsChoiceIsImported) {
    auto document = windowedDocument();
    const QStringList paths = bracket(QStringLiteral("panel"), 2);
    // The test panel answers the first open request with these paths.
    side->testPanels().openAnswers = {paths};
    document->importPhotos();
    ASSERT_EQ(side->testPanels().openRequests.size(), 1u);
    const QStringList offered = side->testPanels().openRequests.front().allowedExtensions;
    // Raw camera extensions are offered together with the common image types.
    for (const char* ext : {"jpg", "jpeg", "tif", "tiff", "png", "exr", "hdr", "cr2", "nef", "dng", "pef"})
        EXPECT_TRUE(offered.contains(QLatin1String(ext))) << ext;
    EXPECT_TRUE(side->testPanels().openRequests.front().allowsMultipleSelection);
    // The import started from the panel runs asynchronously, so the test waits for it to end.
    ASSERT_TRUE(
        spinUntil([&] { return document->matcher()->imageCount() == 2 && !document->isImporting(); }));
}

TEST_F(ImportTest, AFolderIsImportedInNaturalOrderWithTheAdditionalTypes) {
    QStringList made;
    // Bytes only: the folder listing goes by name and type, not by content.
    for (const char* name : {"img_11.pef", "IMG_10.JPG", "notes.txt", "IMG_9.jpg"})
        made << writeBytes(QLatin1String(name), QByteArray("x"));
    const QStringList listed =
        vorla::imageio::imageFilesInFolder(dir.path(), VODocumentBase::additionalImageTypes());
    // The three image files in natural order, whatever their case; the text file is left out.
    EXPECT_EQ(listed, (QStringList{made[3], made[1], made[0]}));
}

// ---- exposures without EXIF

// The merge's mean luminance, in EV.
double meanMergeEV(VODocument& document) {
    // The merge is rendered at the document's full render size.
    const vorla::CIImage merged = document.renderer()->mergedImage();
    const vorla::Size size = document.hiresRenderSize();
    const int w = int(size.width), h = int(size.height);
    std::vector<float> pixels(size_t(w) * h * 4);
    auto context = vorla::CIContext::context();
    // Four 32-bit floats per pixel make 16 bytes a row pixel, read back in linear RGB.
    EXPECT_TRUE(context && context->render(merged, pixels.data(), qsizetype(w) * 16, vorla::Rect(0, 0, w, h),
                                           vorla::kCIFormatRGBAf, vorla::ColorSpace::genericLinearRGB()));
    double sum = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i)
        sum += 0.2126 * pixels[4 * i] + 0.7152 * pixels[4 * i + 1] + 0.0722 * pixels[4 * i + 2];
    // The floor keeps an all-black render finite: log2 of 1e-9 is about -29.9 instead of minus
    // infinity.
    return std::log2(std::max(sum / (double(w) * h), 1e-9));
}

TEST_F(ImportTest, FramesWithoutExifMergeLikeTheSameFramesWithExif) {
    vorla::test::LogCapture log;
    const QImage scene = renderScene(256, 192, {});
    // Exposure times of 1/60, 1/125 and 1/250 s.
    const double times[] = {1.0 / 60, 1.0 / 125, 1.0 / 250};
    double ev[2] = {0, 0};
    double delta[2][3] = {};
    // Pass 0 writes the frames without EXIF (exposure time 0), pass 1 with it.
    for (int withExif = 0; withExif < 2; ++withExif) {
        QStringList paths;
        // Gains of times[i] x 60 give 1.0, 0.48 and 0.24, matching each frame's exposure time.
        for (int i = 0; i < 3; ++i)
            paths << writeJpeg(QStringLiteral("frame%1_%2").arg(i).arg(withExif),
                               expose(scene, times[i] * 60), withExif ? times[i] : 0);
        auto document = headlessDocument();
        import(*document, paths);
        // All three frames join in both passes; only their exposure values may differ.
        ASSERT_EQ(document->matcher()->imageCount(), 3);
        // The estimate's line reaches the document's import lines too (programs print those).
        EXPECT_EQ(document->takeImportMessages().filter(QStringLiteral("; using estimates")).size(),
                  withExif ? 0 : 1);
        // Without EXIF each darker frame still gets a higher exposure value (the estimate).
        for (qint64 i = 1; i < 3; ++i)
            EXPECT_GT(document->matcher()->imageAt(i)->deltaEV(), 0.5)
                << "frame " << i << " exif " << withExif;
        // The per-frame values are kept so the two passes can be compared after the loop.
        for (qint64 i = 0; i < 3; ++i)
            delta[withExif][i] = document->matcher()->imageAt(i)->deltaEV();
        // Each pass's merge is reduced to one mean EV for the comparison below.
        ev[withExif] = meanMergeEV(*document);
    }
    // The estimated steps follow the EXIF ones (1.06 and 1 EV) closely enough that both merges agree
    // within a tenth of a stop.
    for (qint64 i = 1; i < 3; ++i)
        EXPECT_NEAR(delta[0][i], delta[1][i], 0.1) << "frame " << i;
    // Both merges come out within a tenth of a stop of each other.
    EXPECT_NEAR(ev[0], ev[1], 0.1);
    // Logged once in all: only the pass without EXIF has no exposure data to use.
    EXPECT_EQ(log.messages().filter(QStringLiteral("exposure data missing or inconsistent")).size(), 1);
}

} // namespace
} // namespace vo_test
