#pragma once
// Time bases made from movies: an explicit time base listing the frame times of the movie's
// first video stream (packet presentation times read without decoding, less the stream's start,
// sorted, duplicates dropped, each at the stream's time scale), named after the movie's file.
// A movie that cannot be read gives the empty time base and a warning.
//
// An add-on of the foundation library (QuorBaseMedia), so the library itself links no movie
// code.

#include "JXTimebase.h"

#include "platform/media/Movie.h"

#include <memory>

// A new time base of the movie's frame times.
std::shared_ptr<JXTimebase> JXTimebaseWithMovie(const vorla::media::Movie& movie);
// Fills an empty explicit time base with the movie's frame times and names it; false (the time
// base left as it was, a warning logged) when the movie cannot be read or the time base is not
// empty.
bool JXTimebaseInitWithMovie(JXTimebase& timebase, const vorla::media::Movie& movie);
