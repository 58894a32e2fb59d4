/*
 * Connects drops to bindings. A drag is judged once, on entry. A drop builds a movie from the mime
 * data and writes it, or its file name, to the model through the binding registry. The model's
 * value comes back through applyBinding into setMovie or setMoviePath, which refresh the poster
 * image that paintEvent draws centred and aspect-fitted. The destructor removes all of the view's
 * bindings, so no registry callback reaches a destroyed view.
 */
#include "JXMovieView.h"

#include "JXDebug.h"

#include "platform/core/BindingRegistry.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

namespace {
const QString kMovie = QStringLiteral("movie");
const QString kMoviePath = QStringLiteral("moviePath");
} // namespace

JXMovieView::JXMovieView(QWidget* parent) : QWidget(parent) {}

JXMovieView::~JXMovieView() {
    vorla::BindingRegistry::unbindAll(static_cast<QObject*>(this));
}

void JXMovieView::awakeFromNib() {
    setAcceptDrops(true);
}

bool JXMovieView::canInitSpecialMovieWithMimeData(const QMimeData* data) {
    const QString path = vorla::media::Movie::singleLocalFile(data);
    // An empty path is refused before canOpen is asked, so only a single local file that the media
    // layer can open counts.
    return !path.isEmpty() && vorla::media::Movie::canOpen(path);
}

void JXMovieView::dragEnterEvent(QDragEnterEvent* event) {
    // Opening the movie decodes its first frame: asked once on entry, not at every move.
    m_dragAcceptable = canInitSpecialMovieWithMimeData(event->mimeData());
    answerDrag(event);
}

void JXMovieView::answerDrag(QDragMoveEvent* event) {
    if (m_dragAcceptable) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void JXMovieView::dragMoveEvent(QDragMoveEvent* event) {
    answerDrag(event); // the same answer as on entry
}

void JXMovieView::dropEvent(QDropEvent* event) {
    if (performDragOperation(event->mimeData())) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool JXMovieView::performDragOperation(const QMimeData* data) {
    // The drop is refused when neither binding is registered, and this is checked before the mime
    // data is opened, so an unbound view never decodes a movie.
    const QStringList bound = vorla::BindingRegistry::bindings(static_cast<QObject*>(this));
    const bool movieBound = bound.contains(kMovie), pathBound = bound.contains(kMoviePath);
    if (!movieBound && !pathBound) return false;
    QString error;
    // On failure movieWithMimeData fills error, which is logged as a warning before the drop is
    // ignored.
    const auto movie = vorla::media::Movie::movieWithMimeData(data, &error);
    if (!movie) {
        JXLogWarning("drop refused: {}", error);
        return false;
    }
    using Propagation = vorla::BindingRegistry::Propagation;
    // With both bindings present only the movie binding is written; the drop counts only when the
    // registry reports Written.
    if (movieBound)
        return vorla::BindingRegistry::propagateValue(static_cast<QObject*>(this), kMovie, QVariant::fromValue(*movie))
                   .status == Propagation::Written;
    return vorla::BindingRegistry::propagateValue(static_cast<QObject*>(this), kMoviePath, movie->fileName()).status ==
           Propagation::Written;
}

void JXMovieView::setMovie(const std::optional<vorla::media::Movie>& movie) {
    // An equal movie returns early, so a repeated value from the model neither rebuilds the poster
    // nor repaints.
    if (movie == m_movie) return;
    m_movie = movie;
    m_image = movie ? movie->posterImage() : QImage();
    update();
}

void JXMovieView::setMoviePath(const QString& path) {
    if (path == m_moviePath) return;
    m_moviePath = path;
    // The opened movie is not kept: only its poster is shown.
    const auto opened = path.isEmpty() ? std::nullopt : vorla::media::Movie::movieWithFile(path);
    m_image = opened ? opened->posterImage() : QImage();
    update();
}

void JXMovieView::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Example: a 200x100 image in a 100x100 view fits as 100x50 and is drawn at (0, 25).
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, m_image);
}

void JXMovieView::applyBinding(const QString& binding, const QVariant& value) {
    // Marker values from the registry are ignored and leave the current movie or path as it is.
    if (vorla::BindingRegistry::isMarker(value)) return;
    if (binding == kMovie) {
        // A value that is not a movie, or an invalid movie, clears the movie and its poster.
        if (value.canConvert<vorla::media::Movie>()) {
            const auto movie = value.value<vorla::media::Movie>();
            setMovie(movie.isValid() ? std::optional(movie) : std::nullopt);
        } else {
            setMovie(std::nullopt);
        }
    } else {
        // Only "moviePath" reaches this branch, since bind registers no other name besides
        // "movie".
        setMoviePath(value.toString());
    }
}

void JXMovieView::bind(const QString& binding, QObject* observable, const QString& keyPath) {
    if (binding != kMovie && binding != kMoviePath) return;
    // Rebinding first drops any earlier binding of the same name; a null observable or empty key
    // path then leaves the binding removed.
    vorla::BindingRegistry::unbind(static_cast<QObject*>(this), binding);
    if (!observable || keyPath.isEmpty()) return;
    // The callback holds a QPointer, so a value that arrives after the view is gone is dropped.
    QPointer<JXMovieView> self(this);
    vorla::BindingRegistry::bind(static_cast<QObject*>(this), binding, observable, keyPath, QVariantMap(),
                                 [self, binding](const QVariant& value) {
                                     if (self) self->applyBinding(binding, value);
                                 });
    update();
}

void JXMovieView::unbind(const QString& binding) {
    vorla::BindingRegistry::unbind(static_cast<QObject*>(this), binding);
    update();
}
