#pragma once
// The answer of a dialog that runs without blocking (open(), a sheet): given exactly once, when
// the dialog finishes or, if it never does, when it goes with its window. A caller waiting on the
// answer (a document that closes once it is saved, the next alert in line) is never left waiting
// and never answered twice.
//
// Threads: the main thread.

#include <functional>

class QDialog;

namespace vorla::ui {

// Calls finished(result) when the dialog finishes (the dialog is still there to be read), or
// gone() when it is destroyed before it finished; exactly one of them, once. A null callback is
// skipped (the other still runs at most once).
void answerOnce(QDialog* dialog, std::function<void(int result)> finished, std::function<void()> gone);

} // namespace vorla::ui
