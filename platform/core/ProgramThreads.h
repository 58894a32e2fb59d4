#pragma once
// The threads a program starts, and how they all end before the program does.
//
// A thread's end is not over when its function returns: the C library then runs the thread's
// thread-local and thread-specific-data destructors, which is where OpenSSL, Qt, GLib and the GL
// driver release what they keep for each thread. Only a join waits for that part. Once main()
// returns, the process's exit handlers tear those libraries down (OpenSSL's cleanup frees every
// thread's list of exit handlers, Qt destroys its statics), so a thread still running its destructors
// then frees what is already freed or calls through freed memory: a crash at the very end of a run
// that had done everything right.
//
// So every thread of the program's own is a ProgramThread, a joinable thread that its owner joins,
// and the program makes one ProgramScope first thing in main(): when main() returns, it ends what is
// still running (pools asked to let their workers go, each remaining thread asked to stop) and joins
// every ProgramThread, so that no thread of ours is still ending when the exit handlers run. (The one
// exception is the termination-signal thread of OutputFileSet.h, which waits for a signal for the
// whole life of the process, never ends, and keeps only state that is never destroyed.)
//
// Threads of the program's own that nobody waits for (a background computation whose result is
// simply dropped when nobody wants it any more) are started with runDetached(): the program joins
// them once they are over, at the latest when it ends.
//
// Threads that a library starts for itself and ends in its own exit handler by joining them (the
// GL driver's, OpenEXR's pool when the program has not ended it, OpenBLAS's) are not ours to join;
// such a join is complete before the next exit handler runs.

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>

namespace vorla {

struct ProgramThreadOptions {
    QString name;          // shown by debuggers and in the end-of-program messages
    size_t stackSize = 0;  // bytes; 0: the system's default
    // Asks the thread's function to return soon. Called on the main thread when the program ends
    // with the thread still running (a loop waiting for work); empty: the program waits for the
    // function to return of its own accord.
    std::function<void()> stop;
};

class ProgramThread {
public:
    using Options = ProgramThreadOptions;

    ProgramThread() noexcept;
    // Starts function on a new thread; throws std::system_error when no thread can be started.
    explicit ProgramThread(std::function<void()> function, Options options = {});
    ProgramThread(ProgramThread&& other) noexcept;
    // Joins the thread held before.
    ProgramThread& operator=(ProgramThread&& other) noexcept;
    ProgramThread(const ProgramThread&) = delete;
    ProgramThread& operator=(const ProgramThread&) = delete;
    // Joins the thread; called on the thread itself, it hands the thread to the program instead,
    // which joins it once it is over.
    ~ProgramThread();

    // A thread is held and has not been joined.
    bool joinable() const;
    // Returns once the thread has fully ended (its destructors run). Safe to call from several
    // threads and more than once; on the thread itself it does nothing (a thread cannot wait for
    // its own end) and the thread is handed to the program.
    void join();
    // Hands the thread to the program, which joins it once it is over (at the latest when the
    // program ends); this object then holds no thread.
    void detach();
    // The calling code runs on this thread.
    bool isCurrent() const;

    struct Record;

private:
    std::shared_ptr<Record> m_record;
};

// Starts function on a thread of the program's own that nobody waits for: the program joins it once
// it is over (a function that waits for work needs a stop in the options, for the program's end).
// Answers false when no thread could be started (nothing runs).
bool runDetached(std::function<void()> function, ProgramThreadOptions options = {});

// A pool of threads the program keeps (workers waiting for work) registers what lets them go when
// the program ends: called on the main thread before the program's threads are joined, once. Answers
// a token for removeProgramEndHook (a pool that ends first takes its hook away).
int addProgramEndHook(std::function<void()> hook);
void removeProgramEndHook(int token);

// Ends the program's threads: runs the end hooks (most recent first), asks every thread still
// running to stop, and joins them all, again until none is left (work that ends may start more).
// The program's end has begun from the first call on: isProgramEnding() is then true. Called by
// ProgramScope; later calls join what was started since.
void endProgramThreads();
// The program's end has begun: calls that would wait for the main thread's event loop give up
// instead (it no longer runs), and pools start no new workers.
bool isProgramEnding();
// The program's threads not yet joined (the calling thread counted too when it is one of them).
size_t programThreadCount();

// Made in main() right after the application object (so that it ends before the application object
// goes, while the threads can still reach it), before the program starts threads of its own: ends and
// joins the program's threads when main() returns, before any exit handler runs.
class ProgramScope {
public:
    ProgramScope() = default;
    ~ProgramScope();
    ProgramScope(const ProgramScope&) = delete;
    ProgramScope& operator=(const ProgramScope&) = delete;
};

} // namespace vorla
