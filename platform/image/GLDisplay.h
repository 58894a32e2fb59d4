#pragma once
// The process's EGL display and the root OpenGL context that every engine context shares objects
// with (engine-internal; the engine is the only code that speaks OpenGL).
//
// Display selection, in order: the Mesa surfaceless platform, a device of EGL_EXT_platform_device
// (Mesa's software device first when a software renderer is preferred), then the default display.
// The first that initialises and creates an OpenGL 3.3+ core context wins (4.5 is asked for first);
// the choice is logged once.

#include <QString>

#include <EGL/egl.h>

#include <mutex>

namespace vorla::engine {

class GLDisplay {
public:
    // Null when no display could be opened (logged once); opened on first use. Arranges, as every
    // entry to EGL does, that the calling thread's EGL state is freed before the thread finishes
    // (see releaseThreadStateBeforeThreadEnds()).
    static GLDisplay* instance();

    // EGL keeps a state for each thread that calls it. The thread frees it as it ends, and EGL's
    // own finaliser frees the state of every thread it still lists when the process exits: a
    // thread still ending while the process exits then has its state freed twice (a double free
    // or a write into freed memory, reported much later by malloc in another thread). A Qt thread
    // ends after it counts as finished for QThread::wait(), so a program that waits for its
    // workers and returns from main does exactly that. Called before the first EGL call of a
    // thread, this frees the thread's EGL state (eglReleaseThread()) among the thread's last
    // cleanups, before QThread::wait() returns for it (for other threads, before their join
    // returns); a later EGL call on the thread arranges it again. Cheap after the first call.
    static void releaseThreadStateBeforeThreadEnds();

    EGLDisplay display() const { return m_display; }
    EGLConfig config() const { return m_config; }
    EGLContext rootContext() const { return m_root; }
    QString platformName() const { return m_platformName; }
    QString rendererName() const { return m_renderer; }
    QString versionString() const { return m_version; }
    int maxTextureSize() const { return m_maxTextureSize; }
    int glMajor() const { return m_major; }
    int glMinor() const { return m_minor; }

    // A new context in the root's share group; EGL_NO_CONTEXT on failure.
    EGLContext createContext() const;
    // Makes `context` current on the calling thread without a surface (or with the display's
    // 1x1 pbuffer when surfaceless contexts are not supported).
    bool makeCurrent(EGLContext context) const;
    void releaseCurrent() const;

    // Serialises uses of the root context (program compiles outside any engine context).
    std::mutex& rootMutex() { return m_rootMutex; }

private:
    GLDisplay() = default;
    bool open();
    bool tryDisplay(EGLDisplay display, const QString& name);

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLConfig m_config = nullptr;
    EGLContext m_root = EGL_NO_CONTEXT;
    EGLSurface m_pbuffer = EGL_NO_SURFACE;
    bool m_surfaceless = true;
    QString m_platformName;
    QString m_renderer;
    QString m_version;
    int m_maxTextureSize = 0;
    int m_major = 0;
    int m_minor = 0;
    int m_contextMajor = 4;
    int m_contextMinor = 5;
    std::mutex m_rootMutex;
};

} // namespace vorla::engine
