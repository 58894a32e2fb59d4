#pragma once
// The cursor for moving things: "translate.png" of the library's resources, hot spot (7, 7).

#include <QCursor>

// Made on first use and kept for the life of the process (main thread).
const QCursor& jx_translateCursor();
