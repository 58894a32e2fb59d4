// Batch processing: collecting and cutting photographs into brackets, editing the job list, and
// processing jobs on the worker with their flags, outputs, progress and stop. Photographs are made
// by the test with the camera model and capture time in their metadata.
#include "tests/vo_document_import/ImportFixture.h"

#include "VOBatchManager.h"
#include "VODocumentStrings.h"

#include "tests/support/ExposureFiles.h"
#include "tests/support/LogCapture.h"

#include "platform/core/FileUtilities.h"
#include "platform/core/RunLoopThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

namespace vo_test {
namespace {

class BatchTest : public ImportTest {
protected:
    void TearDown() override {
        // setOutputFolderURL stores the folder in the user defaults, as a test below checks;
        // removing the key keeps one test's folder from becoming the next manager's default.
        vorla::UserDefaults::standard().removeObjectForKey(VOBatchManager::OutputFolderDefaultsKey);
        ImportTest::TearDown();
    }

    // A flat photograph with a model (none when empty) and a capture time (none when invalid).
    QString photo(const QString& relative, const QString& model, const QDateTime& time, int width = 48,
                  int level = 100) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Every photograph carries a 1/60 s exposure. The capture time goes in DateTimeOriginal in
        // the "yyyy:MM:dd HH:mm:ss" form, and the model under the TIFF dictionary.
        QVariantMap exif = vorla::test::exposureExif(1.0 / 60);
        if (time.isValid())
            exif.insert(QStringLiteral("DateTimeOriginal"), time.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
        QVariantMap properties;
        if (!model.isEmpty())
            properties.insert(QStringLiteral("{TIFF}"), QVariantMap{{QStringLiteral("Model"), model}});
        // The height is three quarters of the width, e.g. 48 gives 36, the stamp size checked
        // later; level is the grey of the flat picture.
        EXPECT_TRUE(vorla::test::writeExposureJpeg(
            path, vorla::test::flatPicture(width, width * 3 / 4, level), exif, properties));
        return path;
    }

    // Capture times are offsets in seconds from one fixed morning, so at(300) is five minutes
    // after at(0).
    static QDateTime at(int seconds) {
        return QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0)).addSecs(seconds);
    }

    // The number of photographs in each job, in list order, e.g. {5, 5}: the shape every
    // expectation compares.
    static std::vector<int> sizes(const VOBatchManager& manager) {
        std::vector<int> counts;
        for (const auto& job : manager.jobs()) counts.push_back(int(job->sourcePaths().size()));
        return counts;
    }

    QList<QUrl> folder(const QString& name) { return {QUrl::fromLocalFile(dir.filePath(name))}; }

    // Drops urls on the manager and runs the event loop until their jobs are in.
    static void add(VOBatchManager& manager, const QList<QUrl>& urls) {
        manager.addJobsFromURLs(urls);
        // addJobsFromURLs returns before anything is read, as a later test shows, so the event
        // loop is spun until importing ends; a timeout fails the test here.
        ASSERT_TRUE(spinUntil([&] { return !manager.importing(); }));
    }

    static void process(VOBatchManager& manager) {
        bool ended = false;
        // The completion handler only sets a flag, and the loop is spun until it has run.
        manager.processWithCompletionHandler([&] { ended = true; });
        ASSERT_TRUE(spinUntil([&] { return ended; }));
    }
};

TEST_F(BatchTest, BurstsAreCutByTimeCountModelAndWidth) {
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> make;
        std::vector<int> expected;
    };
    const std::vector<Case> cases{
        {"two bursts of five, 5 minutes apart",
         [&](const QString& f) {
             // Adding 10 to the index keeps every name two digits long, so name order is time
             // order. The second burst starts 300 s later, at(300 + 10) after at(8).
             for (int i = 0; i < 10; ++i)
                 photo(QStringLiteral("%1/IMG_%2.jpg").arg(f).arg(i + 10), QStringLiteral("Cam"),
                       at((i < 5 ? 0 : 300) + 2 * i));
         },
         {5, 5}},
        {"nine within 20 s",
         [&](const QString& f) {
             // Nine photographs 2 s apart, the last at 16 s, all one burst; the expected cut into
             // seven and two shows that a job is ended at seven photographs.
             for (int i = 0; i < 9; ++i)
                 photo(QStringLiteral("%1/IMG_%2.jpg").arg(f).arg(i + 10), QStringLiteral("Cam"), at(2 * i));
         },
         {7, 2}},
        {"two models of different widths",
         [&](const QString& f) {
             // Both models share the same capture times, so only the model and the width can
             // separate the two jobs of three.
             for (int i = 0; i < 3; ++i) {
                 photo(QStringLiteral("%1/a%2.jpg").arg(f).arg(i), QStringLiteral("Small"), at(i), 40);
                 photo(QStringLiteral("%1/b%2.jpg").arg(f).arg(i), QStringLiteral("Large"), at(i), 64);
             }
         },
         {3, 3}},
        {"no model, then an unreadable file that the next joins",
         [&](const QString& f) {
             // Two photographs with no model, 1 s apart, then two files that cannot be read; the
             // expected {1, 1, 2} puts each model-less photograph in a job of its own and the two
             // unreadable files together.
             photo(QStringLiteral("%1/n1.jpg").arg(f), QString(), at(0));
             photo(QStringLiteral("%1/n2.jpg").arg(f), QString(), at(1));
             for (const char* name : {"/z_broken1.jpg", "/z_broken2.jpg"}) {
                 QFile junk(dir.filePath(f + QString::fromLatin1(name)));
                 junk.open(QIODevice::WriteOnly);
                 junk.write("not a picture");
             }
         },
         {1, 1, 2}},
        {"across midnight",
         [&](const QString& f) {
             // Fifty seconds apart across midnight, yet one job: the gap is taken on the full date
             // and time, not the time of day.
             photo(QStringLiteral("%1/m1.jpg").arg(f), QStringLiteral("Cam"),
                   QDateTime(QDate(2024, 5, 1), QTime(23, 59, 30)));
             photo(QStringLiteral("%1/m2.jpg").arg(f), QStringLiteral("Cam"),
                   QDateTime(QDate(2024, 5, 2), QTime(0, 0, 20)));
         },
         {2}},
        {"numbered names across a digit boundary",
         [&](const QString& f) {
             // IMG_98, IMG_99 and img_100 are 1 s apart and stay together despite the extra digit
             // and the lower-case name; 101 to 103 come at about 400 s, a separate job.
             photo(QStringLiteral("%1/IMG_98.jpg").arg(f), QStringLiteral("Cam"), at(0));
             photo(QStringLiteral("%1/IMG_99.jpg").arg(f), QStringLiteral("Cam"), at(1));
             photo(QStringLiteral("%1/img_100.jpg").arg(f), QStringLiteral("Cam"), at(2));
             for (int i = 101; i <= 103; ++i)
                 photo(QStringLiteral("%1/IMG_%2.jpg").arg(f).arg(i), QStringLiteral("Cam"), at(300 + i));
         },
         {3, 3}},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a folder of its own, so each manager sees only that case's files.
        const QString f = QStringLiteral("case%1").arg(++serial);
        c.make(f);
        // A new manager for each case, so no earlier case's jobs count as already added.
        VOBatchManager manager;
        add(manager, folder(f));
        EXPECT_EQ(sizes(manager), c.expected);
        EXPECT_TRUE(manager.hasPendingJobs());
        // Every source has one stamp, unreadable files included.
        for (const auto& job : manager.jobs())
            EXPECT_EQ(job->stamps().size(), job->sourcePaths().size());
        // The same folder again adds nothing.
        add(manager, folder(f));
        // The second drop adds nothing: files already in a job are recognized and skipped.
        EXPECT_EQ(sizes(manager), c.expected);
    }
}

// The numbers in the names are compared as numbers, 98 before 99 before 100, whatever the case of
// the prefix.
TEST_F(BatchTest, TheDigitBoundaryKeepsTheBracketsInNaturalOrder) {
    photo(QStringLiteral("n/IMG_98.jpg"), QStringLiteral("Cam"), at(0));
    photo(QStringLiteral("n/IMG_99.jpg"), QStringLiteral("Cam"), at(1));
    photo(QStringLiteral("n/img_100.jpg"), QStringLiteral("Cam"), at(2));
    VOBatchManager manager;
    add(manager, folder(QStringLiteral("n")));
    ASSERT_EQ(manager.jobs().size(), 1u);
    QStringList names;
    for (const QString& path : manager.jobs()[0]->sourcePaths()) names << QFileInfo(path).fileName();
    EXPECT_EQ(names, (QStringList{"IMG_98.jpg", "IMG_99.jpg", "img_100.jpg"}));
}

TEST_F(BatchTest, LinksAreNotFollowedAndOtherFilesAreSkipped) {
    photo(QStringLiteral("l/a.jpg"), QStringLiteral("Cam"), at(0));
    // A link to the folder inside itself, which would lead back into the folder again if followed.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("l")), dir.filePath(QStringLiteral("l/loop"))));
    QFile text(dir.filePath(QStringLiteral("l/notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("notes");
    text.close();
    photo(QStringLiteral("l/.hidden.jpg"), QStringLiteral("Cam"), at(1));
    VOBatchManager manager;
    add(manager, folder(QStringLiteral("l")));
    // Only the two photographs, the hidden one among them, make the single job; neither the link
    // nor the text file adds anything.
    EXPECT_EQ(sizes(manager), std::vector<int>{2});
}

TEST_F(BatchTest, MergingAndSplittingKeepSourcesStampsAndOptions) {
    // Three models of three widths give three jobs, of four, four and three.
    for (int i = 0; i < 4; ++i) photo(QStringLiteral("m/a%1.jpg").arg(i), QStringLiteral("A"), at(i), 64);
    for (int i = 0; i < 4; ++i) photo(QStringLiteral("m/b%1.jpg").arg(i), QStringLiteral("B"), at(i), 56);
    for (int i = 0; i < 3; ++i) photo(QStringLiteral("m/c%1.jpg").arg(i), QStringLiteral("C"), at(i), 48);
    VOBatchManager manager;
    add(manager, folder(QStringLiteral("m")));
    ASSERT_EQ(sizes(manager), (std::vector<int>{4, 4, 3}));
    // Four and four would be eight, above the seven a job holds, so the merge leaves the list as
    // it was.
    manager.mergeJobWithPrevious(manager.jobs()[1].get()); // 4 + 4: too many
    EXPECT_EQ(sizes(manager), (std::vector<int>{4, 4, 3}));
    manager.jobs()[1]->setAutoAligns(true);
    manager.jobs()[1]->setPresetIndex(5);
    // Merges the third job into the second, which set auto-align and preset 5. The merged job of
    // seven keeps auto-align but reads preset index 0, and all seven stamps come along.
    manager.mergeJobWithPrevious(manager.jobs()[2].get());
    ASSERT_EQ(sizes(manager), (std::vector<int>{4, 7}));
    EXPECT_TRUE(manager.jobs()[1]->autoAligns());
    EXPECT_EQ(manager.jobs()[1]->presetIndex(), 0);
    EXPECT_EQ(manager.jobs()[1]->stamps().size(), 7);

    // A split at index 0 changes nothing; at 2 the first two stay, and the remaining five become a
    // new job right after, auto-align included.
    manager.splitJob(manager.jobs()[1].get(), 0);
    EXPECT_EQ(sizes(manager), (std::vector<int>{4, 7}));
    manager.splitJob(manager.jobs()[1].get(), 2);
    ASSERT_EQ(sizes(manager), (std::vector<int>{4, 2, 5}));
    EXPECT_EQ(manager.jobs()[2]->stamps().size(), 5);
    EXPECT_TRUE(manager.jobs()[2]->autoAligns());
    // Removing a source takes its stamp with it, keeping the two lists the same length.
    manager.jobs()[2]->removeSourceAtIndex(0);
    EXPECT_EQ(manager.jobs()[2]->sourcePaths().size(), 4);
    EXPECT_EQ(manager.jobs()[2]->stamps().size(), 4);

    VOBatchJob empty;
    // Merging from an empty job throws vorla::Exception.
    EXPECT_THROW(empty.jobByMergingWithJob(*manager.jobs()[0]), vorla::Exception);
}

TEST_F(BatchTest, AFailedAlignmentWritesADocumentAndShowsTheWarning) {
    // Two flat pictures, grey 60 and 120, give auto-align nothing to lock on, so the alignment
    // fails.
    for (int i = 0; i < 2; ++i)
        photo(QStringLiteral("f/flat%1.jpg").arg(i), QStringLiteral("Cam"), at(i), 48, 60 + 60 * i);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    VOBatchManager manager;
    manager.setOutputFolderURL(QUrl::fromLocalFile(out));
    EXPECT_EQ(vorla::UserDefaults::standard().stringForKey(VOBatchManager::OutputFolderDefaultsKey), out);
    add(manager, folder(QStringLiteral("f")));
    ASSERT_EQ(manager.jobs().size(), 1u);
    VOBatchJob& job = *manager.jobs()[0];
    job.setAutoAligns(true);
    process(manager);
    // A failed alignment still finishes the job, writing both the package and the image and
    // showing the warning icon; its tool tip begins with the space that leads each failure text.
    EXPECT_TRUE(job.finished());
    EXPECT_FALSE(job.processing());
    EXPECT_TRUE(job.flags() & VOBatchJob::AlignmentFailed);
    EXPECT_TRUE(job.outputDocumentPath().endsWith(QStringLiteral(".vorladoc")));
    EXPECT_TRUE(QFileInfo(job.outputDocumentPath()).isDir());
    EXPECT_TRUE(QFileInfo(job.outputImagePath()).isFile());
    EXPECT_EQ(job.statusImage(), QStringLiteral("status_warning16"));
    EXPECT_TRUE(job.statusToolTip().startsWith(QLatin1Char(' ')));
    EXPECT_FALSE(manager.processing());
    EXPECT_TRUE(manager.hasFinishedJobs());
    EXPECT_FALSE(manager.hasPendingJobs());

    // A program that only wants the image turns the document off.
    VOBatchManager imageOnly;
    // Unique names are off so this run writes under the same names; removing the earlier package
    // means the check below for no .vorladoc in the folder sees only this run.
    imageOnly.setMakesUniqueNames(false);
    imageOnly.setOutputFolderURL(QUrl::fromLocalFile(out));
    vorla::files::removeTree(job.outputDocumentPath());
    add(imageOnly, folder(QStringLiteral("f")));
    imageOnly.jobs()[0]->setAutoAligns(true);
    imageOnly.jobs()[0]->setWritesDocumentWhenAlignmentFails(false);
    process(imageOnly);
    // With the document turned off the flags are exactly AlignmentFailed and no document path is
    // set.
    EXPECT_EQ(imageOnly.jobs()[0]->flags(), qint32(VOBatchJob::AlignmentFailed));
    EXPECT_TRUE(imageOnly.jobs()[0]->outputDocumentPath().isEmpty());
    EXPECT_TRUE(QDir(out).entryList({QStringLiteral("*.vorladoc")}, QDir::Dirs).isEmpty());
}

TEST_F(BatchTest, TheToolTipNamesEachFailureAndAnUnreadableSourceKeepsAStamp) {
    const QString alignment = VODocumentStrings::localized(QStringLiteral("batch_status_alignment_failed"));
    const QString saving = VODocumentStrings::localized(QStringLiteral("batch_status_docsaving_failed"));
    // Flags 3 give both texts, alignment before saving, each led by a space; flag 2 gives the
    // saving text alone.
    EXPECT_EQ(VOBatchJob::statusToolTipForFlags(3), QStringLiteral(" %1 %2").arg(alignment, saving));
    EXPECT_EQ(VOBatchJob::statusToolTipForFlags(2), QLatin1Char(' ') + saving);
    // The render-failure tip is not just the bare string key after a space.
    EXPECT_NE(VOBatchJob::statusToolTipForFlags(4), QStringLiteral(" batch_status_render_failed"));
    VOBatchJob job;
    // A job with no run yet answers null strings, not just empty ones.
    EXPECT_TRUE(job.statusToolTip().isNull());
    EXPECT_TRUE(job.statusImage().isNull());
    vorla::test::LogCapture log;
    // A missing file still gets a placeholder stamp, so stamps and sources stay one to one.
    job.setSourcePaths({dir.filePath(QStringLiteral("none.jpg"))});
    EXPECT_EQ(job.stamps().size(), 1); // a placeholder
    // With the second argument false, two paths that do not exist still give two stamps.
    job.setSourcePaths({QStringLiteral("/a.jpg"), QStringLiteral("/b.jpg")}, false);
    EXPECT_EQ(job.stamps().size(), 2);
}

// A photograph that could not be read keeps its reason through the edits of the job list (its stamp
// the unreadable card), and what the job's import finds replaces what the drop found: a photograph
// spoilt after it was added is named by the run, in its job's tool tip and in the run's report.
TEST_F(BatchTest, AnUnreadablePhotographIsNamedWithItsReasonThroughEditsAndTheRun) {
    for (int i = 0; i < 3; ++i) photo(QStringLiteral("named/IMG_%1.jpg").arg(i), QStringLiteral("Cam"), at(i));
    // The file is truncated and filled with text, so a name that was a photograph becomes
    // unreadable in place.
    const auto spoil = [&](const QString& name) {
        QFile junk(dir.filePath(QStringLiteral("named/") + name));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
        junk.write("not a picture");
    };
    spoil(QStringLiteral("IMG_3.jpg"));
    VOBatchManager manager;
    vorla::test::LogCapture log;
    add(manager, folder(QStringLiteral("named")));
    // The three readable photographs make one job, and the junk file a job of its own.
    ASSERT_EQ(sizes(manager), (std::vector<int>{3, 1}));
    // Exactly one unreadable line, "name: " followed by at least one character of reason; for
    // "IMG_3.jpg" the line must be longer than 9 + 2 characters.
    const auto named = [](const VOBatchJob& job, const char* name) {
        const QStringList lines = job.unreadableLines();
        return lines.size() == 1 && lines[0].startsWith(QLatin1String(name) + QStringLiteral(": ")) &&
               lines[0].size() > int(qstrlen(name)) + 2;
    };
    EXPECT_TRUE(manager.jobs()[0]->unreadableLines().isEmpty());
    EXPECT_TRUE(named(*manager.jobs()[1], "IMG_3.jpg")) << manager.jobs()[1]->unreadableLines().join(QLatin1Char('|')).toStdString();
    // The first stamp of the junk job is the unreadable card.
    EXPECT_EQ(manager.jobs()[1]->stamp0(), VOBatchJob::unreadableStamp());

    // Merged, then split again before it: the reason goes with the photograph.
    manager.mergeJobWithPrevious(manager.jobs()[1].get());
    ASSERT_EQ(sizes(manager), (std::vector<int>{4}));
    EXPECT_TRUE(named(*manager.jobs()[0], "IMG_3.jpg"));
    // A split at 3 after the merge puts the junk file back alone, and its line goes with it.
    manager.splitJob(manager.jobs()[0].get(), 3);
    ASSERT_EQ(sizes(manager), (std::vector<int>{3, 1}));
    EXPECT_TRUE(manager.jobs()[0]->unreadableLines().isEmpty());
    EXPECT_TRUE(named(*manager.jobs()[1], "IMG_3.jpg"));

    // IMG_1 spoilt after the drop: the run finds it, writes the bracket of the two others, and names
    // both files that could not be read.
    spoil(QStringLiteral("IMG_1.jpg"));
    const QString out = dir.filePath(QStringLiteral("named-out"));
    QDir().mkpath(out);
    manager.setOutputFolderURL(QUrl::fromLocalFile(out));
    // The run imports the files again and finds IMG_1 spoilt since the drop.
    process(manager);
    const VOBatchJob& bracket = *manager.jobs()[0];
    // One unreadable photograph in a bracket is no failure: the flags stay 0 and the image is
    // written from the two readable ones. The second stamp becomes the card, and the tool tip is
    // the unreadable lines alone.
    EXPECT_EQ(bracket.flags(), 0);
    EXPECT_TRUE(QFileInfo(bracket.outputImagePath()).isFile());
    EXPECT_TRUE(named(bracket, "IMG_1.jpg")) << bracket.unreadableLines().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(bracket.stamp1(), VOBatchJob::unreadableStamp());
    EXPECT_EQ(bracket.statusImage(), QStringLiteral("status_warning16"));
    EXPECT_EQ(bracket.statusToolTip(), bracket.unreadableLines().join(QLatin1Char('\n')));
    const VOBatchJob& junk = *manager.jobs()[1];
    // A job with nothing readable fails to render; its tool tip ends with its unreadable lines
    // after a newline.
    EXPECT_TRUE(junk.flags() & VOBatchJob::RenderFailed);
    EXPECT_TRUE(junk.statusToolTip().endsWith(QLatin1Char('\n') + junk.unreadableLines().join(QLatin1Char('\n'))))
        << junk.statusToolTip().toStdString();
    // Three lines: the run-ended text filled with the arguments 1 and 2, then the unreadable lines
    // of both jobs in job order.
    const QStringList report = manager.runReport().split(QLatin1Char('\n'));
    ASSERT_EQ(report.size(), 3) << manager.runReport().toStdString();
    EXPECT_EQ(report[0], VODocumentStrings::localized(QStringLiteral("batch_run_ended")).arg(1).arg(2));
    EXPECT_EQ(report.mid(1), bracket.unreadableLines() + junk.unreadableLines());
}

// Counts the files opened in one folder (inotify), by name.
class OpenCounter {
public:
    // Non-blocking, so read returns at once when no event is queued; close-on-exec keeps child
    // processes from inheriting the descriptor. IN_OPEN on the folder reports each file opened
    // inside it, by name.
    explicit OpenCounter(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0) m_watch = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenCounter() {
        // Closing the inotify descriptor also drops its watch.
        if (m_fd >= 0) ::close(m_fd);
    }
    // True only when both the instance and the watch were made.
    bool watching() const { return m_fd >= 0 && m_watch >= 0; }
    // The opens since the last call, by file name.
    std::map<QString, int> take() {
        std::map<QString, int> opens;
        // The buffer is aligned for inotify_event so its records can be read in place; reads go on
        // until one returns nothing or fails, which drains the queue.
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // A record with no name is the watched folder itself, and IN_ISDIR ones are
                // subfolders; neither is counted.
                if (event->len > 0 && !(event->mask & IN_ISDIR)) ++opens[QString::fromUtf8(event->name)];
                // Each record is the fixed header followed by len bytes of padded name, so this
                // steps to the next one.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int m_fd = -1;
    int m_watch = -1;
};

TEST_F(BatchTest, ADroppedPhotographIsReadOnceForItsGroupingAndItsStamp) {
    const QString folderPath = dir.filePath(QStringLiteral("once"));
    // Each photograph is its own grey, 40, 120 and 200, so each stamp can be matched to its
    // source.
    for (int i = 0; i < 3; ++i)
        photo(QStringLiteral("once/IMG_%1.jpg").arg(i), QStringLiteral("Cam"), at(i), 48, 40 + 80 * i);
    {
        QFile junk(folderPath + QStringLiteral("/z_broken.jpg"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
    }
    // The watch starts after the files are written, so only the manager's opens are counted.
    OpenCounter counter(folderPath);
    ASSERT_TRUE(counter.watching());
    VOBatchManager manager;
    vorla::test::LogCapture log;
    add(manager, folder(QStringLiteral("once")));
    ASSERT_EQ(sizes(manager), (std::vector<int>{3, 1}));
    const std::map<QString, int> expected{{QStringLiteral("IMG_0.jpg"), 1},
                                          {QStringLiteral("IMG_1.jpg"), 1},
                                          {QStringLiteral("IMG_2.jpg"), 1},
                                          {QStringLiteral("z_broken.jpg"), 1}};
    // Every file, the unreadable one included, is opened exactly once for both its grouping and
    // its stamp.
    EXPECT_EQ(counter.take(), expected);
    // The stamps are the photographs' thumbnails (each of its own grey), the unreadable file's the
    // placeholder.
    const QList<QImage> stamps = manager.jobs()[0]->stamps();
    ASSERT_EQ(stamps.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The 48 by 36 picture gives a 48 by 36 stamp; its centre grey must be within 3 of the
        // level, leaving room for JPEG rounding.
        EXPECT_EQ(stamps[i].size(), QSize(48, 36));
        EXPECT_NEAR(qGray(stamps[i].pixel(24, 18)), 40 + 80 * i, 3);
    }
    ASSERT_EQ(manager.jobs()[1]->stamps().size(), 1);
    // The placeholder is stampSize wide and three quarters of that high.
    EXPECT_EQ(manager.jobs()[1]->stamps()[0].size(), QSize(VOBatchJob::stampSize, VOBatchJob::stampSize * 3 / 4));

    // The same folder dropped again reads none of the photographs already in a job.
    add(manager, folder(QStringLiteral("once")));
    EXPECT_EQ(sizes(manager), (std::vector<int>{3, 1}));
    // No file is opened on the second drop.
    EXPECT_TRUE(counter.take().empty());
}

// The names of the photographs of each job, in the list's order.
std::vector<QStringList> jobNames(const VOBatchManager& manager) {
    // One list of file names per job, in the job list's order.
    std::vector<QStringList> names;
    for (const auto& job : manager.jobs()) {
        names.emplace_back();
        for (const QString& path : job->sourcePaths()) names.back() << QFileInfo(path).fileName();
    }
    return names;
}

TEST_F(BatchTest, ADropReturnsAtOnceAndItsBracketsComeThroughTheEventLoopInTheBatchOrder) {
    // Nine of a wide camera within 20 s (seven, then two), three of a narrower one: the wider
    // come first although their names sort later.
    for (int i = 0; i < 3; ++i) photo(QStringLiteral("r/a%1.jpg").arg(i), QStringLiteral("Small"), at(i), 40);
    for (int i = 0; i < 9; ++i) photo(QStringLiteral("r/b%1.jpg").arg(i), QStringLiteral("Large"), at(2 * i), 64);
    VOBatchManager manager;
    // The number of jobs at each jobsChanged; {1, 2, 3} means one bracket per signal.
    std::vector<size_t> countsAtChange;
    bool offTheMainThread = false;
    // Each addition is a turn of the event loop of its own: what is posted during one runs before
    // the next.
    bool postedRan = true, loopTurnedBetween = true;
    // Each change posts a queued callback. If the next change comes before that callback has run,
    // loopTurnedBetween turns false; it starts true so the first change passes.
    QObject::connect(&manager, &VOBatchManager::jobsChanged, &manager, [&] {
        countsAtChange.push_back(manager.jobs().size());
        offTheMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        loopTurnedBetween &= postedRan;
        postedRan = false;
        QMetaObject::invokeMethod(&manager, [&] { postedRan = true; }, Qt::QueuedConnection);
    });
    std::vector<bool> importing;
    QObject::connect(&manager, &VOBatchManager::importingChanged, &manager,
                     [&] { importing.push_back(manager.importing()); });

    manager.addJobsFromURLs(folder(QStringLiteral("r")));
    // Right after the call there is no job yet and importing is already on.
    EXPECT_TRUE(manager.jobs().empty()) << "nothing is read before the call returns";
    EXPECT_TRUE(manager.importing());
    ASSERT_TRUE(spinUntil([&] { return !manager.importing(); }));
    const std::vector<QStringList> expected{
        {"b0.jpg", "b1.jpg", "b2.jpg", "b3.jpg", "b4.jpg", "b5.jpg", "b6.jpg"},
        {"b7.jpg", "b8.jpg"},
        {"a0.jpg", "a1.jpg", "a2.jpg"},
    };
    EXPECT_EQ(jobNames(manager), expected);
    EXPECT_EQ(countsAtChange, (std::vector<size_t>{1, 2, 3})) << "one bracket per change";
    EXPECT_FALSE(offTheMainThread);
    EXPECT_TRUE(loopTurnedBetween);
    // importingChanged fires exactly twice, on and then off.
    EXPECT_EQ(importing, (std::vector<bool>{true, false}));
    EXPECT_TRUE(manager.hasPendingJobs());
    for (const auto& job : manager.jobs()) EXPECT_EQ(job->stamps().size(), job->sourcePaths().size());
}

TEST_F(BatchTest, DropsAreReadInTurnAndEachFileOnceWhereverItIsDroppedAgain) {
    const QString first = dir.filePath(QStringLiteral("d1"));
    // Two bursts in d1, 600 s apart, x0 and x1; d2 comes at 3000 s, far from both.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            photo(QStringLiteral("d1/x%1_%2.jpg").arg(j).arg(i), QStringLiteral("Cam"), at(600 * j + i));
    for (int i = 0; i < 2; ++i) photo(QStringLiteral("d2/y%1.jpg").arg(i), QStringLiteral("Cam"), at(3000 + i));
    // Only d1 is watched, the folder holding the photograph named over and over.
    OpenCounter counter(first);
    ASSERT_TRUE(counter.watching());
    VOBatchManager manager;
    // One drop names a photograph twice, once inside its folder; the next, made while the first is
    // still being read, names it again.
    const QUrl again = QUrl::fromLocalFile(first + QStringLiteral("/x0_0.jpg"));
    // The second drop is made while the first is still being read, so x0_0 is named four times in
    // all.
    manager.addJobsFromURLs({again, QUrl::fromLocalFile(first), again});
    manager.addJobsFromURLs({QUrl::fromLocalFile(dir.filePath(QStringLiteral("d2"))), again});
    ASSERT_TRUE(spinUntil([&] { return !manager.importing(); }));
    const std::vector<QStringList> expected{
        {"x0_0.jpg", "x0_1.jpg"}, {"x1_0.jpg", "x1_1.jpg"}, {"y0.jpg", "y1.jpg"}};
    // Three jobs, in drop order, with x0_0 in just one of them.
    EXPECT_EQ(jobNames(manager), expected);
    const std::map<QString, int> once{{QStringLiteral("x0_0.jpg"), 1},
                                      {QStringLiteral("x0_1.jpg"), 1},
                                      {QStringLiteral("x1_0.jpg"), 1},
                                      {QStringLiteral("x1_1.jpg"), 1}};
    // Every d1 file is opened exactly once, despite the repeats and the overlapping drops.
    EXPECT_EQ(counter.take(), once);
}

TEST_F(BatchTest, AManagerGoneDuringTheReadingStopsItsReaderAndWhatItHandedOverFindsNoManager) {
    for (int i = 0; i < 12; ++i) photo(QStringLiteral("gone/g%1.jpg").arg(i), QStringLiteral("Cam"), at(100 * i));
    auto manager = std::make_unique<VOBatchManager>();
    manager->addJobsFromURLs(folder(QStringLiteral("gone")));
    // Destroyed right after the drop, while its reader is still going.
    manager.reset(); // stops and joins the reader (a thread left running would end the program)
    // The brackets handed over before it stopped run against a manager that is gone.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST_F(BatchTest, StoppingDuringTheSecondOfFourJobsFinishesItAndStartsNoOther) {
    // Four jobs of two photographs, 600 s apart, each pair grey 60 and 120.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 2; ++i)
            photo(QStringLiteral("s/j%1_%2.jpg").arg(j).arg(i), QStringLiteral("Cam"), at(j * 600 + i), 48,
                  60 + 60 * i);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    VOBatchManager manager;
    manager.setOutputFolderURL(QUrl::fromLocalFile(out));
    add(manager, folder(QStringLiteral("s")));
    ASSERT_EQ(manager.jobs().size(), 4u);
    VOBatchJob* second = manager.jobs()[1].get();
    std::vector<double> reported;
    double whileSecondRan = -1;
    QObject::connect(&manager, &VOBatchManager::progressChanged, &manager,
                     [&] { reported.push_back(manager.progress()); });
    // When the second job starts, the progress is recorded and a stop asked for. The clear and
    // split that follow must change nothing, since processing is still on.
    QObject::connect(second, &VOBatchJob::stateChanged, &manager, [&] {
        if (second->processing()) {
            whileSecondRan = manager.progress();
            manager.stopProcessing();
            // The list cannot change while processing runs.
            manager.clearFinishedJobs();
            manager.splitJob(second, 1);
        }
    });
    process(manager);
    // The share done: one of four while the second job runs, two of four once it has ended.
    EXPECT_DOUBLE_EQ(whileSecondRan, 0.25);
    EXPECT_EQ(reported, (std::vector<double>{0.25, 0.5}));
    EXPECT_DOUBLE_EQ(manager.progress(), 0.5);
    // Still four jobs, so the clear and the split were refused; the running job finished and none
    // after it began.
    EXPECT_EQ(manager.jobs().size(), 4u);
    EXPECT_TRUE(manager.jobs()[0]->finished());
    EXPECT_TRUE(manager.jobs()[1]->finished());
    EXPECT_FALSE(manager.jobs()[2]->finished());
    EXPECT_FALSE(manager.jobs()[3]->finished());
    EXPECT_FALSE(manager.processing());
}

TEST_F(BatchTest, OutputNamesOfARunAreMadeUniqueUnlessTheJobReplacesThem) {
    // Two brackets with the same file names (so the same output name), in two folders.
    for (const char* sub : {"u/one", "u/two"})
        for (int i = 0; i < 2; ++i)
            photo(QStringLiteral("%1/IMG_%2.jpg").arg(QString::fromLatin1(sub)).arg(i), QStringLiteral("Cam"),
                  at(i + (sub[2] == 'o' ? 0 : 900)), 48, 60 + 60 * i);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    VOBatchManager manager;
    manager.setOutputFolderURL(QUrl::fromLocalFile(out));
    // Dropping the parent folder reads both subfolders.
    add(manager, folder(QStringLiteral("u")));
    ASSERT_EQ(manager.jobs().size(), 2u);
    process(manager);
    const QString first = manager.jobs()[0]->outputImagePath(), second = manager.jobs()[1]->outputImagePath();
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    // The second job's output takes a "_2" suffix rather than overwriting the first.
    EXPECT_TRUE(QFileInfo(second).completeBaseName().endsWith(QStringLiteral("_2")));

    // With the option off, a new run replaces the old output.
    const QDateTime before = QFileInfo(first).lastModified();
    VOBatchManager replacing;
    replacing.setMakesUniqueNames(false);
    replacing.setOutputFolderURL(QUrl::fromLocalFile(out));
    add(replacing, folder(QStringLiteral("u/one")));
    process(replacing);
    EXPECT_EQ(replacing.jobs()[0]->outputImagePath(), first);
    // Still only two files, so the run wrote over the first output instead of adding one.
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2);
    (void)before;
}

TEST_F(BatchTest, ExtraFormatsComeFromTheSameDocumentUnderTheJobsName) {
    for (int i = 0; i < 2; ++i)
        photo(QStringLiteral("x/e%1.jpg").arg(i), QStringLiteral("Cam"), at(i), 64, 60 + 60 * i);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    VOBatchManager manager;
    manager.setOutputFolderURL(QUrl::fromLocalFile(out));
    add(manager, folder(QStringLiteral("x")));
    ASSERT_EQ(manager.jobs().size(), 1u);
    VOBatchJob& job = *manager.jobs()[0];
    job.setOutputName(QStringLiteral("named"));
    job.setOutputSizing(0);
    // Extra format 3 yields the EXR written below, from the same merged result under the job's
    // output name.
    job.setExtraOutputFormats({3});
    // The step handler is called from the worker, so the list it fills is guarded by a mutex.
    std::mutex stepsLock;
    QStringList steps;
    job.setStepHandler([&](const QString& step) {
        std::lock_guard lock(stepsLock);
        steps << step;
    });
    process(manager);
    EXPECT_EQ(job.flags(), 0);
    // The steps in order: load, align, merge, then one write per format, main first.
    EXPECT_EQ(steps, (QStringList{"load", "align", "merge", "jpeg", "exr"}));
    EXPECT_EQ(job.importedPaths().size(), 2);
    EXPECT_EQ(job.outputImagePath(), QDir(out).filePath(QStringLiteral("named.jpg")));
    EXPECT_EQ(job.extraOutputPaths(), QStringList{QDir(out).filePath(QStringLiteral("named.exr"))});
    EXPECT_GT(QFileInfo(QDir(out).filePath(QStringLiteral("named.exr"))).size(), 0);
    // An unknown format is a flagged job, not an exception on the worker.
    VOBatchManager bad;
    bad.setOutputFolderURL(QUrl::fromLocalFile(out));
    add(bad, folder(QStringLiteral("x")));
    // 99 is no known format; the job is flagged RenderFailed and the run goes on.
    bad.jobs()[0]->setOutputFormat(99);
    vorla::test::LogCapture log;
    process(bad);
    EXPECT_EQ(bad.jobs()[0]->flags(), qint32(VOBatchJob::RenderFailed));
}

TEST_F(BatchTest, OutputsWrittenTogetherReplaceTheOldPairOnlyWhenEveryOneIsComplete) {
    for (int i = 0; i < 2; ++i)
        photo(QStringLiteral("p/e%1.jpg").arg(i), QStringLiteral("Cam"), at(i), 64, 60 + 60 * i);
    struct Case {
        const char* name;
        bool exrIsFolder;
    };
    for (const Case c : {Case{"the second output cannot be written", true}, Case{"both written", false}}) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(QStringLiteral("together_%1").arg(int(c.exrIsFolder)));
        // Both outputs go into their own folder per case, with a file of old content standing
        // where the JPEG will go.
        const QString jpg = QDir(out).filePath(QStringLiteral("pair.jpg")), exr = QDir(out).filePath(QStringLiteral("pair.exr"));
        QDir().mkpath(out);
        QFile old(jpg);
        // Eight bytes of "old jpeg", so it can be told whether the JPEG was replaced.
        ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old jpeg") == 8);
        old.close();
        if (c.exrIsFolder) {
            // A folder at the EXR path makes writing the second output fail.
            ASSERT_TRUE(QDir().mkpath(exr));
        }
        VOBatchManager manager;
        manager.setMakesUniqueNames(false);
        manager.setOutputFolderURL(QUrl::fromLocalFile(out));
        add(manager, folder(QStringLiteral("p")));
        ASSERT_EQ(manager.jobs().size(), 1u);
        VOBatchJob& job = *manager.jobs()[0];
        job.setOutputName(QStringLiteral("pair"));
        job.setOutputSizing(0);
        job.setExtraOutputFormats({3});
        job.setWritesOutputsTogether(true);
        process(manager);
        // In both cases no hidden .tmp file is left in the folder.
        const QStringList hidden = QDir(out).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden);
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join(QStringLiteral(", ")).toStdString();
        QFile written(jpg);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        // When one output fails, the old JPEG is kept intact, no output path is set, and the error
        // names the EXR path.
        if (c.exrIsFolder) {
            EXPECT_EQ(job.flags(), qint32(VOBatchJob::RenderFailed));
            EXPECT_TRUE(job.outputError().contains(exr + QStringLiteral(" is a folder"))) << job.outputError().toStdString();
            EXPECT_EQ(written.readAll(), QByteArray("old jpeg"));
            EXPECT_TRUE(job.outputImagePath().isEmpty());
        } else {
            EXPECT_EQ(job.flags(), 0);
            EXPECT_TRUE(job.outputError().isEmpty());
            EXPECT_NE(written.readAll(), QByteArray("old jpeg"));
            EXPECT_EQ(job.outputImagePath(), jpg);
            EXPECT_EQ(job.extraOutputPaths(), QStringList{exr});
            EXPECT_GT(QFileInfo(exr).size(), 0);
        }
    }
}

TEST_F(BatchTest, AQuitDuringProcessingWaitsForTheCurrentJob) {
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            photo(QStringLiteral("q/j%1_%2.jpg").arg(j).arg(i), QStringLiteral("Cam"), at(j * 600 + i), 48,
                  60 + 60 * i);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    int quits = 0;
    bool firstFinishedAtQuit = false;
    VOBatchManager manager;
    // The quit handler is shared by all managers, so it is reset to null once the run is over.
    VOBatchManager::setQuitHandler([&] {
        ++quits;
        firstFinishedAtQuit = manager.jobs()[0]->finished();
    });
    manager.setOutputFolderURL(QUrl::fromLocalFile(out));
    add(manager, folder(QStringLiteral("q")));
    ASSERT_EQ(manager.jobs().size(), 2u);
    VOBatchJob* first = manager.jobs()[0].get();
    bool answered = true;
    QObject::connect(first, &VOBatchJob::stateChanged, &manager, [&] {
        // A quit asked while the first job runs answers false; the handler runs once, after that
        // job has finished, and the second job never starts.
        if (first->processing()) answered = manager.requestQuit();
    });
    process(manager);
    VOBatchManager::setQuitHandler(nullptr);
    EXPECT_FALSE(answered);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(firstFinishedAtQuit);
    EXPECT_FALSE(manager.jobs()[1]->finished());
}

TEST_F(BatchTest, AManagerThatGoesDuringABatchWaitsForTheRunningJobAndStartsNoOther) {
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            photo(QStringLiteral("g/j%1_%2.jpg").arg(j).arg(i), QStringLiteral("Cam"), at(j * 600 + i), 48,
                  60 + 60 * i);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    auto manager = std::make_unique<VOBatchManager>();
    manager->setOutputFolderURL(QUrl::fromLocalFile(out));
    add(*manager, folder(QStringLiteral("g")));
    ASSERT_EQ(manager->jobs().size(), 2u);
    // Shared pointers to the jobs keep them alive after the manager is destroyed.
    const std::shared_ptr<VOBatchJob> first = manager->jobs()[0], second = manager->jobs()[1];
    // Sets createsDocument through Qt's property system.
    first->setProperty("createsDocument", true);
    manager->processWithCompletionHandler({});
    ASSERT_TRUE(spinUntil([&] { return first->processing(); }));
    ASSERT_TRUE(manager->hasRunningWorker());
    // Destruction waits for the running job to end.
    manager.reset();
    // The running job ended (its package and picture whole), the next never started.
    EXPECT_TRUE(first->finished());
    EXPECT_EQ(first->flags(), 0);
    EXPECT_TRUE(QFileInfo(first->outputDocumentPath()).isDir());
    EXPECT_TRUE(QImage(first->outputImagePath()).width() == 48) << first->outputImagePath().toStdString();
    EXPECT_FALSE(second->finished());
    EXPECT_FALSE(second->processing());
    // Only the first job's package and picture are in the folder, with no temporary or hidden
    // leftover.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2)
        << QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(' ').toStdString();
}

TEST_F(BatchTest, AJobWritesItsDocumentOnTheThreadThatMadeIt) {
    for (int i = 0; i < 2; ++i)
        photo(QStringLiteral("w/s%1.jpg").arg(i), QStringLiteral("Cam"), at(i), 48, 60 + 60 * i);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    VOBatchManager manager;
    manager.setOutputFolderURL(QUrl::fromLocalFile(out));
    add(manager, folder(QStringLiteral("w")));
    ASSERT_EQ(manager.jobs().size(), 1u);
    VOBatchJob& job = *manager.jobs()[0];
    job.setCreatesDocument(true);
    // From the alignment on, the main thread is kept busy until the package is written (a guard
    // of two minutes against a save that waits for it).
    std::atomic<bool> saved{false};
    bool savedWhileMainThreadBusy = false;
    // At the align step the worker posts a wait to the main thread, which keeps it busy until the
    // document step sets saved or two minutes pass. A package write that needed the main thread
    // would wait out that loop and leave the flag false.
    job.setStepHandler([&](const QString& step) {
        if (step == QLatin1String("align"))
            vorla::performOnMainThread(
                [&] {
                    const auto start = std::chrono::steady_clock::now();
                    while (!saved && std::chrono::steady_clock::now() - start < std::chrono::minutes(2))
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    savedWhileMainThreadBusy = saved;
                },
                false);
        if (step == QLatin1String("document")) saved = true;
    });
    process(manager);
    EXPECT_EQ(job.flags(), 0);
    EXPECT_TRUE(QFileInfo(job.outputDocumentPath()).isDir());
    // The package is written where the job's document was made and imported, on the worker.
    EXPECT_TRUE(savedWhileMainThreadBusy);
}

TEST_F(BatchTest, AQuitRequestedWithItsOwnWayQuitsThatWayOnceTheJobHasEnded) {
    // Photographs 600 s apart, so each is a job of one.
    for (int j = 0; j < 2; ++j)
        photo(QStringLiteral("r/j%1.jpg").arg(j), QStringLiteral("Cam"), at(j * 600), 48);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    VOBatchManager manager;
    manager.setOutputFolderURL(QUrl::fromLocalFile(out));
    int idleQuits = 0;
    // Asked while idle, requestQuit answers true and calls its way at once.
    EXPECT_TRUE(manager.requestQuit([&] { ++idleQuits; }));
    EXPECT_EQ(idleQuits, 1);

    add(manager, folder(QStringLiteral("r")));
    ASSERT_EQ(manager.jobs().size(), 2u);
    VOBatchJob* first = manager.jobs()[0].get();
    int quits = 0;
    bool firstFinishedAtQuit = false;
    QObject::connect(first, &VOBatchJob::stateChanged, &manager, [&] {
        if (first->processing()) {
            // While a job runs the answer is false, and the given way is called only once that job
            // has finished.
            EXPECT_FALSE(manager.requestQuit([&] {
                ++quits;
                firstFinishedAtQuit = first->finished();
            }));
        }
    });
    process(manager);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(firstFinishedAtQuit);
    EXPECT_FALSE(manager.jobs()[1]->finished());
}

TEST_F(BatchTest, AMissingOutputFolderFlagsTheJobInsteadOfEndingTheProgram) {
    photo(QStringLiteral("g/a.jpg"), QStringLiteral("Cam"), at(0));
    VOBatchManager manager;
    // The folder is never created; the job ends flagged RenderFailed with a tool tip, and the log
    // capture holds what is logged.
    manager.setOutputFolderURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("removed"))));
    add(manager, folder(QStringLiteral("g")));
    vorla::test::LogCapture log;
    process(manager);
    ASSERT_EQ(manager.jobs().size(), 1u);
    EXPECT_TRUE(manager.jobs()[0]->finished());
    EXPECT_EQ(manager.jobs()[0]->flags(), qint32(VOBatchJob::RenderFailed));
    EXPECT_FALSE(manager.jobs()[0]->statusToolTip().isEmpty());
}

} // namespace
} // namespace vo_test
