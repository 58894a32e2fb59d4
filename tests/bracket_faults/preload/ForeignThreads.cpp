// Loaded into the bracket processor with LD_PRELOAD: starts threads while the library is loaded,
// before main() runs, as a BLAS or another library with a thread pool of its own does. The threads
// block no signal, so the kernel may deliver any process-directed signal to one of them.
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace {

void* idle(void*) {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    for (;;)
        ::pause();
    return nullptr;
}

__attribute__((constructor)) void startForeignThreads() {
    for (int i = 0; i < 4; ++i) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, idle, nullptr) == 0) pthread_detach(thread);
    }
}

} // namespace
