/*
 * Builds an explicit time base from a movie's video frame times. It checks that the target is
 * empty, reads the frame times, and converts each one into a scratch time base. Only when every
 * conversion works are the times copied over and the time base named after the file.
 * JXTimebaseWithMovie runs this on a fresh empty time base.
 */
#include "JXTimebase+Movie.h"

#include "JXDebug.h"

#include <QFileInfo>

#include <exception>
#include <limits>

bool JXTimebaseInitWithMovie(JXTimebase& timebase, const vorla::media::Movie& movie) {
    if (timebase.timeCount() != 0 || timebase.type() != JXTimebaseTypeExplicit) {
        JXLogWarning("a movie time base must start empty");
        return false;
    }
    QString error;
    const auto frames = vorla::media::Movie::videoFrameTimes(movie.path(), &error);
    if (!frames) {
        JXLogWarning("no time base from the movie {}: {}", movie.path(), error);
        return false;
    }
    // The time scale is stored as a 32-bit integer, so a denominator above its maximum cannot be
    // kept.
    if (frames->den > std::numeric_limits<int32_t>::max()) {
        JXLogWarning("no time base from the movie {}: time scale {} too fine", movie.path(), frames->den);
        return false;
    }
    // Filling a separate time base first leaves the caller's time base untouched when a later
    // frame fails.
    JXTimebase filled;
    try {
        for (qint64 pts : frames->times) {
            // pts * num must fit in qint64; with num 1001, any pts whose magnitude exceeds max /
            // 1001 is refused before the multiplication.
            if (frames->num != 0 && std::llabs(pts) > std::numeric_limits<qint64>::max() / frames->num)
                throw std::overflow_error("frame time out of range");
            filled.appendTime(JXTimeValueMake(int32_t(frames->den), pts * frames->num));
        }
    } catch (const std::exception& failure) {
        JXLogWarning("no time base from the movie {}: {}", movie.path(), failure.what());
        return false;
    }
    for (const _JXTimeValue& t : filled.getTimes()) timebase.appendTime(t);
    timebase.setName(QFileInfo(movie.path()).fileName());
    return true;
}

std::shared_ptr<JXTimebase> JXTimebaseWithMovie(const vorla::media::Movie& movie) {
    auto timebase = JXTimebase::emptyTimebase();
    // The result is ignored, so a movie that cannot be read leaves the new time base empty.
    JXTimebaseInitWithMovie(*timebase, movie);
    return timebase;
}
