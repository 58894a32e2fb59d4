#pragma once
// A way out of the program that the program (or a test) can replace. The headless layers ask to
// end the program with a status (a host's export done, a batch quit, a command that cannot run)
// without knowing how the program ends: the program installs a handler that closes its documents
// first; tools and suites install their own or leave the fallback, which ends the event loop.
//
// Thread-safe: the handler may be replaced and called from any thread; it runs on the caller's.

#include <functional>
#include <mutex>

namespace vorla {

class ReplaceableExit {
public:
    using Handler = std::function<void(int status)>;

    // fallback runs when no handler is installed.
    explicit ReplaceableExit(Handler fallback) : m_fallback(std::move(fallback)) {}

    // An empty handler puts the fallback back.
    void setHandler(Handler handler) {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(handler);
    }

    void request(int status) const {
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_handler ? m_handler : m_fallback;
        }
        if (handler) handler(status);
    }

    // The fallback most users want: the event loop of the application ends with the status, at its
    // next turn (so that a status asked for before the loop runs is not lost); without an
    // application object the process ends at once.
    static void exitApplication(int status);

private:
    mutable std::mutex m_mutex;
    Handler m_handler;
    const Handler m_fallback;
};

} // namespace vorla
