// The movie view with real drag events: a bound model receives the dropped movie or its path,
// and hostile drops are refused on entry and on drop.
#include "ClipWriter.h"
#include "JXMovieView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using vorla::media::Movie;

namespace {

// Bindable target for the view: each setter stores its value and emits the matching change signal,
// so a test can read back what a drop wrote.
class MovieModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(vorla::media::Movie movie READ movie WRITE setMovie NOTIFY movieChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
public:
    Movie movie() const { return m_movie; }
    void setMovie(const Movie& movie) {
        m_movie = movie;
        emit movieChanged();
    }
    QString path() const { return m_path; }
    void setPath(const QString& path) {
        m_path = path;
        emit pathChanged();
    }
signals:
    void movieChanged();
    void pathChanged();

private:
    Movie m_movie;
    QString m_path;
};

struct MovieViewFixture : testing::Test {
    QTemporaryDir dir;
    QString clip;
    JXMovieView view;
    MovieModel model;

    // Writes a real clip into the temporary directory, then sizes, wakes and shows the view and
    // waits until it is exposed. This way the drag events below reach a mapped widget and the grab
    // has pixels.
    void SetUp() override {
        clip = dir.filePath("clip.mp4");
        QString error;
        ASSERT_TRUE(vorla::test::writeClip(clip, {}, &error)) << error.toStdString();
        view.resize(128, 96);
        view.awakeFromNib();
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Writes arbitrary bytes under a chosen name in the temporary directory and returns the full
    // path. It builds files that look like movies by extension only.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // Enters and drops; answers (entry accepted, drop accepted).
    std::pair<bool, bool> dropUrls(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &enter);
        // Entry counts only when the view both accepts it and chooses LinkAction out of the
        // offered copy and link actions.
        const bool entered = enter.isAccepted() && enter.dropAction() == Qt::LinkAction;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The drop is sent even when entry was refused, so the drop handler's own checks are
        // exercised apart from the entry checks.
        QApplication::sendEvent(&view, &drop);
        return {entered, drop.isAccepted()};
    }
};

TEST_F(MovieViewFixture, DropHandsTheMovieToTheBoundModel) {
    view.bind("movie", &model, "movie");
    EXPECT_EQ(dropUrls({QUrl::fromLocalFile(clip)}), std::make_pair(true, true));
    EXPECT_EQ(model.movie().path(), clip);
    ASSERT_TRUE(view.movie().has_value());
    // The poster is 64 by 48. The grab of the 128 by 96 view shows its colour, about red 200 and
    // green 60, at the centre.
    EXPECT_EQ(view.image().size(), QSize(64, 48));
    // The poster fills the view (scaled, same aspect): its colour in the middle.
    const QImage shown = view.grab().toImage();
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_NEAR(middle.red(), 200, 10);
    EXPECT_NEAR(middle.green(), 60, 10);
}

TEST_F(MovieViewFixture, DropHandsThePathWhenOnlyThePathIsBound) {
    view.bind("moviePath", &model, "path");
    EXPECT_EQ(dropUrls({QUrl::fromLocalFile(clip)}), std::make_pair(true, true));
    EXPECT_EQ(model.path(), clip);
    EXPECT_EQ(view.moviePath(), clip);
    EXPECT_EQ(view.image().size(), QSize(64, 48));
    // Binding only moviePath yields the path and the poster but no movie value.
    EXPECT_FALSE(view.movie().has_value());
}

TEST_F(MovieViewFixture, HostileDropsAreRefusedOnEntryAndOnDrop) {
    view.bind("movie", &model, "movie");
    view.bind("moviePath", &model, "path");
    const QString text = write("notes.mov", "not a movie\n");
    const QString list = write("list.ffconcat", "ffconcat version 1.0\nfile '" + clip.toUtf8() + "'\n");
    // Each drop must be refused: two URLs, a .mov file holding text, a concat list that names the
    // valid clip, the directory itself, and a remote URL.
    const std::pair<const char*, QList<QUrl>> drops[] = {
        {"two files", {QUrl::fromLocalFile(clip), QUrl::fromLocalFile(clip)}},
        {"text file", {QUrl::fromLocalFile(text)}},
        {"playlist", {QUrl::fromLocalFile(list)}},
        {"folder", {QUrl::fromLocalFile(dir.path())}},
        {"remote", {QUrl("http://127.0.0.1/clip.mp4")}},
    };
    for (const auto& [name, urls] : drops) {
        EXPECT_EQ(dropUrls(urls), std::make_pair(false, false)) << name;
        // After every refusal the bound model keeps its default movie and empty path, and after
        // all of them the view still has no poster.
        EXPECT_FALSE(model.movie().isValid()) << name;
        EXPECT_TRUE(model.path().isEmpty()) << name;
    }
    EXPECT_TRUE(view.image().isNull());
}

TEST_F(MovieViewFixture, UnboundViewRefusesAValidDrop) {
    // Without a binding the clip is accepted on entry but refused on drop, and the view loads
    // nothing.
    EXPECT_EQ(dropUrls({QUrl::fromLocalFile(clip)}), std::make_pair(true, false));
    EXPECT_FALSE(view.movie().has_value());
    EXPECT_TRUE(view.image().isNull());
}

} // namespace

#include "MovieViewTests.moc"
