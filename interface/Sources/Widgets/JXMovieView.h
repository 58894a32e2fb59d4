#pragma once
// Shows the poster of a movie and accepts a drop of one movie file, handing the movie (binding
// "movie") or its file name (binding "moviePath") to the bound model. The view itself changes
// only when the model reports the value back through the binding. Drops are outside input:
// only a drop of exactly one local file that the media layer can open is accepted (as a link).
// Main thread only.

#include "platform/media/Movie.h"

#include <QWidget>

#include <optional>

class QMimeData;

class JXMovieView : public QWidget {
    Q_OBJECT
public:
    explicit JXMovieView(QWidget* parent = nullptr);
    ~JXMovieView() override;

    // Accepts drops of files.
    void awakeFromNib();

    // Exactly one local file that opens as a movie.
    static bool canInitSpecialMovieWithMimeData(const QMimeData* data);
    // Sets the movie (or its path) on the bound model; whether one of the two was set.
    bool performDragOperation(const QMimeData* data);

    std::optional<vorla::media::Movie> movie() const { return m_movie; }
    void setMovie(const std::optional<vorla::media::Movie>& movie);
    QString moviePath() const { return m_moviePath; }
    void setMoviePath(const QString& path);
    // What the view shows.
    QImage image() const { return m_image; }

    // Bindings "movie" and "moviePath" on a QObject model.
    void bind(const QString& binding, QObject* observable, const QString& keyPath);
    void unbind(const QString& binding);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void applyBinding(const QString& binding, const QVariant& value);
    // Accepts a drop of one openable movie file as a link; ignores anything else.
    void answerDrag(QDragMoveEvent* event);
    bool m_dragAcceptable = false; // the answer given when the drag entered

    std::optional<vorla::media::Movie> m_movie;
    QString m_moviePath;
    QImage m_image;
};
