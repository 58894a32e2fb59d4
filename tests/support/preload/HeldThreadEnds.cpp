// Preloaded into a program (LD_PRELOAD) to show whether it can end while a thread of its own is still
// ending. A thread's end runs its thread-specific-data destructors (those of pthread keys, which is
// where libraries such as OpenSSL, Qt and GLib release a thread's state); this library wraps each of
// them:
//
//   VORLA_HELD_THREAD_ENDS=hold (the default): a destructor of a thread started through pthread_create
//     waits before it runs until the thread is joined (pthread_join and its variants let it go: a join
//     returns only once the thread has fully ended), or else until the process's exit handlers have
//     all run. A program whose main() returns while a thread it started is still ending then has that
//     thread's destructors run after its libraries' exit cleanup: the order a busy machine gives now
//     and then, here every time. A library's cleanup deletes its key (pthread_key_delete), after
//     which the C library would skip the key's destructor; but a thread that was already ending may
//     have passed that check and be inside the destructor. So a deleted key's destructor still runs
//     for a thread whose start function had returned before the deletion (the race in its worst
//     order), and is skipped as the C library skips it for a thread that began ending afterwards.
//   VORLA_HELD_THREAD_ENDS=random: random delays instead: up to 6 ms where a thread's start function
//     has returned, up to 3 ms before each destructor, and up to 2 ms before 2 % of the exit handlers:
//     the orders a loaded machine gives, shuffled.
//
// The library's own destructor runs in the dynamic linker's end, after every exit handler: it lets the
// held threads go and waits (up to 5 s) until they have ended, so that their destructors run before
// the process is gone. A thread held for 10 s while the process is not yet exiting is let go (and
// named on standard error): something waits for its end without joining it, which the hold cannot
// see, and holding it longer would only hang the program.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace {

enum class Mode { Hold, Random };

// Plain state with static initialisers: libraries start threads and make keys from their own
// constructors, before this library's constructor may have run.
constexpr int kThreads = 2048;
struct ThreadSlot {
    pthread_t thread;
    pid_t tid;      // 0: free
    bool released;  // joined: its destructors run at once
};
ThreadSlot g_threads[kThreads];
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_changed = PTHREAD_COND_INITIALIZER;
bool g_exitHandlersDone = false;
int g_holding = 0; // threads waiting in a destructor
std::atomic<unsigned> g_seed{0x2545f491u};
__thread int t_slot = -1; // the calling thread's slot

// A thread is held at most this long (seconds) while the process is not exiting.
constexpr int kLongestHold = 10;

Mode mode() {
    static const Mode chosen = [] {
        const char* value = std::getenv("VORLA_HELD_THREAD_ENDS");
        return value && std::strcmp(value, "random") == 0 ? Mode::Random : Mode::Hold;
    }();
    return chosen;
}

unsigned randomNumber() {
    // A small generator of its own: rand() takes a lock the program may hold.
    unsigned x = g_seed.fetch_add(0x9e3779b9u) + 0x9e3779b9u;
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

void sleepMicroseconds(unsigned us) {
    timespec t{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool threadGone(pid_t tid) {
    return syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH;
}

void release(pthread_t thread) {
    pthread_mutex_lock(&g_lock);
    for (ThreadSlot& slot : g_threads)
        if (slot.tid != 0 && pthread_equal(slot.thread, thread)) slot.released = true;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_lock);
}

// Before one of the calling thread's destructors.
void beforeDestructor() {
    if (mode() == Mode::Random) {
        sleepMicroseconds(randomNumber() % 3001);
        return;
    }
    if (t_slot < 0) return; // the main thread, or a thread without a slot
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kLongestHold;
    bool timedOut = false;
    pthread_mutex_lock(&g_lock);
    ThreadSlot& slot = g_threads[t_slot];
    ++g_holding;
    while (!slot.released && !g_exitHandlersDone && !timedOut)
        timedOut = pthread_cond_clockwait(&g_changed, &g_lock, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT;
    --g_holding;
    const bool letGo = timedOut && !slot.released && !g_exitHandlersDone;
    pthread_mutex_unlock(&g_lock);
    if (letGo) {
        // Someone waits for this thread's end by other means than a join (which cannot be seen
        // here): held for ever, the program would hang instead of showing anything about its exit.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        char line[160];
        const int n = snprintf(line, sizeof line, "held thread ends: thread \"%s\" let go after %d s\n", name,
                               kLongestHold);
        if (n > 0) {
            const ssize_t written = write(2, line, size_t(n)); // nothing to do when stderr is gone
            (void)written;
        }
    }
}

// Each key's destructor is called through a wrapper of its own (a destructor is handed only the
// value), which finds the real destructor by the wrapper's number.
constexpr int kKeys = 1024;
using Destructor = void (*)(void*);
std::atomic<Destructor> g_destructors[kKeys];
pthread_key_t g_keys[kKeys];
std::atomic<unsigned long> g_deletedAt[kKeys]; // the moment the key was deleted; 0: in use
std::atomic<int> g_keysMade{0};
// A clock of events: a thread's start function returning, a key deleted.
std::atomic<unsigned long> g_moment{0};
__thread unsigned long t_returnedAt = 0;

template <int N>
void wrappedDestructor(void* value) {
    beforeDestructor();
    const unsigned long deletedAt = g_deletedAt[N].load();
    // Deleted before this thread began ending: the C library would not have called it.
    if (deletedAt != 0 && (t_returnedAt == 0 || deletedAt < t_returnedAt)) return;
    g_destructors[N].load()(value);
}

template <int... N>
constexpr auto makeWrappers(std::integer_sequence<int, N...>) {
    return std::array<Destructor, sizeof...(N)>{&wrappedDestructor<N>...};
}

struct Start {
    void* (*function)(void*);
    void* argument;
};

void* trampoline(void* raw) {
    const Start start = *static_cast<Start*>(raw);
    std::free(raw);
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    pthread_mutex_lock(&g_lock);
    for (int i = 0; i < kThreads; ++i) {
        ThreadSlot& slot = g_threads[i];
        if (slot.tid != 0 && !threadGone(slot.tid)) continue;
        slot = ThreadSlot{pthread_self(), tid, false};
        t_slot = i;
        break;
    }
    pthread_mutex_unlock(&g_lock);
    void* result = start.function(start.argument);
    t_returnedAt = ++g_moment;
    if (mode() == Mode::Random) sleepMicroseconds(randomNumber() % 6001);
    return result;
}

struct ExitHandler {
    void (*function)(void*);
    void* argument;
};

void delayedExitHandler(void* raw) {
    const ExitHandler handler = *static_cast<ExitHandler*>(raw);
    // Not freed: the heap may be part way through its own end.
    if (randomNumber() % 50 == 0) sleepMicroseconds(randomNumber() % 2001);
    handler.function(handler.argument);
}

__attribute__((constructor)) void prepare() {
    g_seed.store(static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr)));
}

__attribute__((destructor)) void letHeldThreadsEnd() {
    pthread_mutex_lock(&g_lock);
    g_exitHandlersDone = true;
    pthread_cond_broadcast(&g_changed);
    pthread_mutex_unlock(&g_lock);
    // The threads let go end now, running their destructors after the exit handlers.
    for (int waited = 0; waited < 5000; ++waited) {
        pthread_mutex_lock(&g_lock);
        const int holding = g_holding;
        pthread_mutex_unlock(&g_lock);
        if (holding == 0) break;
        sleepMicroseconds(1000);
    }
    // A moment more for the last one to finish the destructor it was let into.
    sleepMicroseconds(20000);
}

} // namespace

extern "C" {

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*function)(void*),
                   void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = next<Create>("pthread_create");
    auto* start = static_cast<Start*>(std::malloc(sizeof(Start)));
    if (!start) return EAGAIN;
    *start = Start{function, argument};
    const int result = real(thread, attributes, trampoline, start);
    if (result != 0) std::free(start);
    return result;
}

int pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
    using Make = int (*)(pthread_key_t*, void (*)(void*));
    static const Make real = next<Make>("pthread_key_create");
    static constexpr auto wrappers = makeWrappers(std::make_integer_sequence<int, kKeys>{});
    if (!destructor) return real(key, destructor);
    const int n = g_keysMade.fetch_add(1);
    if (n >= kKeys) return real(key, destructor);
    g_destructors[n].store(destructor);
    const int result = real(key, wrappers[n]);
    if (result == 0) g_keys[n] = *key;
    return result;
}

// In the hold mode a wrapped key is not deleted but marked deleted (see above); its slot of the C
// library stays taken, so that no new key shares it.
int pthread_key_delete(pthread_key_t key) {
    using Delete = int (*)(pthread_key_t);
    static const Delete real = next<Delete>("pthread_key_delete");
    if (mode() == Mode::Hold) {
        const int made = std::min(g_keysMade.load(), kKeys);
        for (int n = 0; n < made; ++n) {
            if (g_keys[n] != key || g_deletedAt[n].load() != 0 || !g_destructors[n].load()) continue;
            g_deletedAt[n].store(++g_moment);
            return 0;
        }
    }
    return real(key);
}

void pthread_exit(void* value) {
    using Exit = void (*)(void*);
    static const Exit real = next<Exit>("pthread_exit");
    t_returnedAt = ++g_moment;
    real(value);
    __builtin_unreachable();
}

int pthread_join(pthread_t thread, void** value) {
    using Join = int (*)(pthread_t, void**);
    static const Join real = next<Join>("pthread_join");
    release(thread);
    return real(thread, value);
}

int pthread_tryjoin_np(pthread_t thread, void** value) {
    using Join = int (*)(pthread_t, void**);
    static const Join real = next<Join>("pthread_tryjoin_np");
    release(thread);
    return real(thread, value);
}

int pthread_timedjoin_np(pthread_t thread, void** value, const struct timespec* deadline) {
    using Join = int (*)(pthread_t, void**, const struct timespec*);
    static const Join real = next<Join>("pthread_timedjoin_np");
    release(thread);
    return real(thread, value, deadline);
}

int pthread_clockjoin_np(pthread_t thread, void** value, clockid_t clock, const struct timespec* deadline) {
    using Join = int (*)(pthread_t, void**, clockid_t, const struct timespec*);
    static const Join real = next<Join>("pthread_clockjoin_np");
    release(thread);
    return real(thread, value, clock, deadline);
}

// Exit handlers (atexit in a library registers through here too), some delayed in the random mode.
int __cxa_atexit(void (*function)(void*), void* argument, void* dso) {
    using Register = int (*)(void (*)(void*), void*, void*);
    static const Register real = next<Register>("__cxa_atexit");
    if (mode() != Mode::Random) return real(function, argument, dso);
    auto* handler = static_cast<ExitHandler*>(std::malloc(sizeof(ExitHandler)));
    if (!handler) return real(function, argument, dso);
    *handler = ExitHandler{function, argument};
    return real(delayedExitHandler, handler, dso);
}

} // extern "C"
