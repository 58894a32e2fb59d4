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
    // Null when no display could be opened (logged once); opened on first use.
    static GLDisplay* instance();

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
