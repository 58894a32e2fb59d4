#pragma once
// A movie file as the views need it: whether it can be opened, its poster (the first decoded
// video frame), its file name and the presentation times of its first video stream's frames.
// A value class: a path and the poster, read once when the movie is made.
//
// Files come from outside (drops), so every open is confined: only the "file" protocol and a
// white-list of movie containers (QuickTime/MP4, AVI, Matroska/WebM, MPEG program and transport
// streams) are accepted, so playlist and reference formats (HLS, concat lists) cannot make the
// reader open other files or URLs. Only the first frame is decoded, and frames over
// maximumFrameSide pixels a side are refused. Main thread or any single thread per call.

#include <QImage>
#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

class QMimeData;

namespace vorla::media {

class Movie {
public:
    static constexpr int maximumFrameSide = 16384;
    // The demuxers a movie may be read with.
    static const char* const containerWhitelist;

    Movie() = default;

    // The file opens, holds a video stream with a decoder, and its first frame decodes.
    static bool canOpen(const QString& path, QString* error = nullptr);
    // A movie of the file; nullopt (and *error) when it cannot be opened.
    static std::optional<Movie> movieWithFile(const QString& path, QString* error = nullptr);
    // The single local file a drop carries; empty unless the data holds exactly one URL and it is
    // a local file.
    static QString singleLocalFile(const QMimeData* data);
    // A movie of the single local file of a drop; nullopt otherwise.
    static std::optional<Movie> movieWithMimeData(const QMimeData* data, QString* error = nullptr);

    // The presentation times of the first video stream's packets (read without decoding), less
    // the stream's start, sorted, duplicates dropped, as counts of num/den seconds.
    struct FrameTimes {
        qint64 num = 0;
        qint64 den = 1;
        std::vector<qint64> times;
    };
    static std::optional<FrameTimes> videoFrameTimes(const QString& path, QString* error = nullptr);

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // The file-name attribute: the movie's path.
    QString fileName() const { return m_path; }
    QImage posterImage() const { return m_poster; }

    friend bool operator==(const Movie& a, const Movie& b) {
        return a.m_path == b.m_path && a.m_poster.cacheKey() == b.m_poster.cacheKey();
    }

private:
    QString m_path;
    QImage m_poster;
};

} // namespace vorla::media

Q_DECLARE_METATYPE(vorla::media::Movie)
