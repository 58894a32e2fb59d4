// Movies read through the confined FFmpeg layer: posters, refusals of hostile files, and time
// bases of frame times. Clips are written by the test.
#include "ClipWriter.h"

#include "JXTimebase+Movie.h"
#include "platform/media/Movie.h"

#include "tests/support/LogCapture.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using vorla::media::Movie;

namespace {

// Every test in the suite shares one temporary directory and one clip made by the writer. The
// members are static so that SetUpTestSuite writes the clip only once. Hostile and oversized files
// are written next to the clip.
class MovieFixture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The directory is created with new and deleted in TearDownTestSuite. QTemporaryDir
        // removes its folder on destruction, so deleting it also removes every file the tests
        // wrote into it.
        dir = new QTemporaryDir;
        ASSERT_TRUE(dir->isValid());
        clip = dir->filePath("clip.mp4");
        QString error;
        // An empty ClipSpec gives the default clip. The tests below expect it to be 64 × 48 with a
        // reddish first frame near (200, 60, 40), to have ten frame times, and to be named
        // clip.mp4.
        ASSERT_TRUE(vorla::test::writeClip(clip, {}, &error)) << error.toStdString();
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // that return void. The path is returned even if the file could not be opened, so the failure
    // also shows up in the caller's own checks.
    static QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir->filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QByteArray read(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    static QTemporaryDir* dir;
    static QString clip;
};
QTemporaryDir* MovieFixture::dir = nullptr;
QString MovieFixture::clip;

// The tolerance of 8 per channel leaves room for encoding error in the sampled centre pixel.
TEST_F(MovieFixture, PosterIsTheFirstFrame) {
    QString error;
    const auto movie = Movie::movieWithFile(clip, &error);
    ASSERT_TRUE(movie.has_value()) << error.toStdString();
    EXPECT_TRUE(Movie::canOpen(clip));
    EXPECT_EQ(movie->posterImage().size(), QSize(64, 48));
    const QColor centre = movie->posterImage().pixelColor(32, 24);
    EXPECT_NEAR(centre.red(), 200, 8);
    EXPECT_NEAR(centre.green(), 60, 8);
    EXPECT_NEAR(centre.blue(), 40, 8);
    EXPECT_EQ(movie->fileName(), clip);

    // singleLocalFile accepts exactly one local-file URL. The same file dropped twice counts as
    // two URLs and gives an empty string, and so does an http URL.
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(clip)});
    EXPECT_EQ(Movie::singleLocalFile(&drop), clip);
    EXPECT_TRUE(Movie::movieWithMimeData(&drop).has_value());
    drop.setUrls({QUrl::fromLocalFile(clip), QUrl::fromLocalFile(clip)});
    EXPECT_TRUE(Movie::singleLocalFile(&drop).isEmpty());
    drop.setUrls({QUrl("http://127.0.0.1/clip.mp4")});
    EXPECT_TRUE(Movie::singleLocalFile(&drop).isEmpty());
}

TEST_F(MovieFixture, HostileFilesAreRefused) {
    // The bytes of the good clip are used to build the truncated case, which keeps only the first
    // half.
    const QByteArray good = read(clip);
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"text renamed", write("notes.mov", "these are not frames\n")},
        {"empty", write("empty.mp4", {})},
        {"truncated", write("truncated.mp4", good.left(good.size() / 2))},
        {"ffconcat", write("list.ffconcat", "ffconcat version 1.0\nfile '" + clip.toUtf8() + "'\n")},
        {"ffconcat as mov", write("list.mov", "ffconcat version 1.0\nfile '" + clip.toUtf8() + "'\n")},
        {"hls", write("list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + clip.toUtf8() +
                                       "\n#EXT-X-ENDLIST\n")},
        {"folder", dir->path()},
        {"missing", dir->filePath("missing.mp4")},
    };
    // Every hostile file must fail canOpen with a non-empty error and must also give no frame
    // times. So refusal cannot rest on a check that only one of the two entry points makes. The
    // ffconcat and HLS cases point at the valid clip, and the ffconcat written as .mov shows that
    // the refusal is not decided by the extension.
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(Movie::canOpen(c.path, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(Movie::videoFrameTimes(c.path).has_value()) << c.name;
    }
}

// A single raw 20000 × 16 frame in Matroska. The assertion looks only for the word "refused" in
// the error text.
TEST_F(MovieFixture, OversizedFramesAreRefused) {
    const QString wide = dir->filePath("wide.mkv");
    vorla::test::ClipSpec spec;
    spec.container = "matroska";
    spec.codec = "rawvideo";
    spec.width = 20000;
    spec.height = 16;
    spec.frameCount = 1;
    QString error;
    ASSERT_TRUE(vorla::test::writeClip(wide, spec, &error)) << error.toStdString();
    EXPECT_FALSE(Movie::canOpen(wide, &error));
    EXPECT_TRUE(error.contains("refused")) << error.toStdString();
}

// The default clip must give exactly ten times, compared to JXTimeValueMake(25, i) for i from 0 to
// 9. 0.05 seconds must resolve to the time JXTimeValueMake(25, 1). The timebase name is the file
// name without its folder.
TEST_F(MovieFixture, TimebaseListsTheFrameTimes) {
    const auto movie = Movie::movieWithFile(clip);
    ASSERT_TRUE(movie.has_value());
    const auto timebase = JXTimebaseWithMovie(*movie);
    ASSERT_EQ(timebase->timeCount(), 10);
    const std::vector<_JXTimeValue> times = timebase->getTimes();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(JXTimeValueCompare(times[size_t(i)], JXTimeValueMake(25, i)), 0) << i;
    EXPECT_TRUE(timebase->isInTimebase(JXTimeValueMake(25, 3)));
    EXPECT_EQ(JXTimeValueCompare(timebase->timeNearestToSeconds(0.05), JXTimeValueMake(25, 1)), 0);
    EXPECT_EQ(timebase->name(), "clip.mp4");
}

TEST_F(MovieFixture, VariableRateClipListsItsRealTimes) {
    const QString path = dir->filePath("variable.mkv");
    vorla::test::ClipSpec spec;
    spec.container = "matroska";
    spec.timeBaseDen = 1000;
    spec.pts = {0, 40, 120, 250, 260};
    QString error;
    ASSERT_TRUE(vorla::test::writeClip(path, spec, &error)) << error.toStdString();
    const auto movie = Movie::movieWithFile(path);
    ASSERT_TRUE(movie.has_value());
    const auto timebase = JXTimebaseWithMovie(*movie);
    const std::vector<_JXTimeValue> times = timebase->getTimes();
    ASSERT_EQ(times.size(), 5u);
    const double expected[] = {0, 0.04, 0.12, 0.25, 0.26};
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(JXTimeValueGetSeconds(times[i]), expected[i], 1e-9) << i;
}

TEST_F(MovieFixture, UnreadableMovieGivesTheEmptyTimebase) {
    vorla::test::LogCapture log;
    // The fixture's clip stays in place, and only a copy in a separate temporary directory is
    // removed.
    const auto movie = Movie::movieWithFile(clip);
    ASSERT_TRUE(movie.has_value());
    QTemporaryDir gone;
    const QString moved = gone.filePath("clip.mp4");
    ASSERT_TRUE(QFile::copy(clip, moved));
    const auto copy = Movie::movieWithFile(moved);
    ASSERT_TRUE(copy.has_value());
    // The copy is deleted only after movieWithFile succeeded. The failure therefore happens when
    // JXTimebaseWithMovie reads the frames, which must give zero times and log a message. A
    // default-constructed Movie must also give zero times.
    QFile::remove(moved);
    const auto timebase = JXTimebaseWithMovie(*copy);
    EXPECT_EQ(timebase->timeCount(), 0);
    EXPECT_FALSE(log.messages().isEmpty());
    EXPECT_EQ(JXTimebaseWithMovie(Movie())->timeCount(), 0);
}

} // namespace
