/*
 * Opens the process's single EGL display by trying candidate platforms in turn, creates the root
 * OpenGL core context that later contexts share objects with, and records the driver's identity
 * and size limits while that root is briefly current. instance() builds the display once through
 * open() and tryDisplay(). Each entry to instance() also arranges that the calling thread's EGL
 * state is released before the thread ends. createContext() and makeCurrent() use the config,
 * root, surfaceless flag and pbuffer that tryDisplay() left behind, so they only make sense on a
 * display that opened.
 */
#include "platform/image/GLDisplay.h"

#include "platform/core/SystemLog.h"
#include "platform/image/GLFunctions.h"

#include <EGL/eglext.h>

#include <QThreadStorage>

#include <algorithm>
#include <cstring>
#include <vector>

namespace vorla::engine {

namespace {

// Matches whole space-separated tokens only. For the list "EGL_KHR_foo_bar EGL_KHR_foo" and the
// name "EGL_KHR_foo", the first hit is followed by '_' and is skipped. The search then resumes n
// characters later, and the second hit, which ends at '\0', counts. A null list, as EGL returns
// when the query fails, means no extension.
bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// Whether the calling thread's EGL state is to be freed before it ends.
thread_local bool t_releaseArranged = false;

// Frees the calling thread's EGL state, EGL's and the driver's, when destroyed.
struct ThreadStateRelease {
    ThreadStateRelease() = default;
    ThreadStateRelease(const ThreadStateRelease&) = delete;
    ThreadStateRelease& operator=(const ThreadStateRelease&) = delete;
    // Runs when Qt deletes the thread's storage entry. Clearing the flag lets a later EGL call on
    // this thread, made during its remaining cleanup, arrange a fresh release.
    ~ThreadStateRelease() {
        eglReleaseThread();
        t_releaseArranged = false;
    }
};

// Qt destroys a thread's entries among the last things the thread does before it counts as
// finished (after its finished() signal and deferred deletions), and for threads it did not start
// when they end. Never destroyed, so that threads ending during static destruction still find it.
QThreadStorage<ThreadStateRelease*>& threadStateReleases() {
    static auto* storage = new QThreadStorage<ThreadStateRelease*>;
    return *storage;
}

} // namespace

void GLDisplay::releaseThreadStateBeforeThreadEnds() {
    // The flag makes repeated calls cheap: only the first call on a thread allocates a
    // ThreadStateRelease. QThreadStorage owns that pointer and deletes it as the thread ends.
    if (t_releaseArranged) return;
    t_releaseArranged = true;
    threadStateReleases().setLocalData(new ThreadStateRelease);
}

GLDisplay* GLDisplay::instance() {
    releaseThreadStateBeforeThreadEnds();
    // The lambda runs once, under C++'s thread-safe static initialisation. A display that fails to
    // open is deleted, and the null result is kept, so later calls return null without trying
    // again.
    static GLDisplay* display = [] {
        auto* d = new GLDisplay; // lives for the process: contexts may outlive static destruction order
        if (!d->open()) {
            delete d;
            return static_cast<GLDisplay*>(nullptr);
        }
        return d;
    }();
    return display;
}

// Accepts a candidate only if it initialises, binds desktop OpenGL, yields a config when one is
// needed, and creates a core context that can be made current. Every failure after eglInitialize
// terminates the display again, so the next candidate in open() starts from nothing. m_surfaceless
// is recomputed for each candidate.
bool GLDisplay::tryDisplay(EGLDisplay display, const QString& name) {
    if (display == EGL_NO_DISPLAY) return false;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        systemLog(QStringLiteral("image engine: EGL display '%1' does not initialise (0x%2)")
                      .arg(name)
                      .arg(eglGetError(), 0, 16));
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        eglTerminate(display);
        return false;
    }
    const char* ext = eglQueryString(display, EGL_EXTENSIONS);
    m_surfaceless = hasExtension(ext, "EGL_KHR_surfaceless_context");
    const bool configless =
        hasExtension(ext, "EGL_KHR_no_config_context") || hasExtension(ext, "EGL_MESA_configless_context");
    EGLConfig config = nullptr;
    // A real RGBA8, pbuffer-capable config is chosen unless the display supports both configless
    // contexts and surfaceless current contexts. With either missing, eglCreateContext or the 1x1
    // pbuffer needs a config. Otherwise config stays null, which is the configless value.
    if (!configless || !m_surfaceless) {
        const EGLint attrs[] = {EGL_SURFACE_TYPE,
                                EGL_PBUFFER_BIT,
                                EGL_RENDERABLE_TYPE,
                                EGL_OPENGL_BIT,
                                EGL_RED_SIZE,
                                8,
                                EGL_GREEN_SIZE,
                                8,
                                EGL_BLUE_SIZE,
                                8,
                                EGL_ALPHA_SIZE,
                                8,
                                EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, attrs, &config, 1, &count) || count < 1) {
            eglTerminate(display);
            return false;
        }
    }
    // Stored before the context loop because makeCurrent() below reads m_display. Each later
    // failure path resets it to EGL_NO_DISPLAY.
    m_display = display;
    m_config = config;
    // Core profile: 4.5 where available, else 3.3.
    const int versions[][2] = {{4, 5}, {4, 3}, {3, 3}};
    // Keeps the first version that creates a context. The chosen pair is remembered so that
    // createContext() later asks for exactly the same version in the root's share group.
    for (const auto& v : versions) {
        const EGLint cattrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 v[0],
                                 EGL_CONTEXT_MINOR_VERSION,
                                 v[1],
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
        m_root = eglCreateContext(display, config, EGL_NO_CONTEXT, cattrs);
        if (m_root != EGL_NO_CONTEXT) {
            m_contextMajor = v[0];
            m_contextMinor = v[1];
            break;
        }
    }
    if (m_root == EGL_NO_CONTEXT) {
        systemLog(
            QStringLiteral("image engine: EGL display '%1' gives no OpenGL 3.3 core context").arg(name));
        eglTerminate(display);
        m_display = EGL_NO_DISPLAY;
        return false;
    }
    if (!m_surfaceless) {
        const EGLint pattrs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        m_pbuffer = eglCreatePbufferSurface(display, config, pattrs);
    }
    // The root must be current for the glGetString and glGetIntegerv queries that follow.
    if (!makeCurrent(m_root)) {
        eglDestroyContext(display, m_root);
        m_root = EGL_NO_CONTEXT;
        eglTerminate(display);
        m_display = EGL_NO_DISPLAY;
        return false;
    }
    m_renderer = QString::fromLatin1(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    m_version = QString::fromLatin1(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    glGetIntegerv(GL_MAJOR_VERSION, &m_major);
    glGetIntegerv(GL_MINOR_VERSION, &m_minor);
    GLint maxTex = 0, maxRb = 0, maxVp[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTex);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRb);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxVp);
    // The usable size is the smallest of the texture, renderbuffer and viewport limits, with any
    // limit of 0 or less replaced by the texture limit. For example, with 16384, 8192 and
    // 16384x16384 the result is 8192.
    m_maxTextureSize = std::min({maxTex, maxRb > 0 ? maxRb : maxTex, maxVp[0] > 0 ? maxVp[0] : maxTex,
                                 maxVp[1] > 0 ? maxVp[1] : maxTex});
    // Empties the root context's error queue, so a later user of the root does not read errors
    // raised by these queries.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The thread that happened to open the display does not keep the root current.
    releaseCurrent();
    m_platformName = name;
    systemLog(QStringLiteral("image engine: EGL display '%1', %2, OpenGL %3, maximum texture size %4")
                  .arg(name, m_renderer, m_version)
                  .arg(m_maxTextureSize));
    return true;
}

// Candidates are tried in order: Mesa surfaceless, then each EGL device, then the default display;
// the first that tryDisplay() accepts wins. Client extensions are asked of EGL_NO_DISPLAY, and a
// null answer makes hasExtension() reject both platform routes.
bool GLDisplay::open() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay && hasExtension(client, "EGL_MESA_platform_surfaceless")) {
        if (tryDisplay(getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr),
                       QStringLiteral("surfaceless")))
            return true;
    }
    if (getPlatformDisplay && hasExtension(client, "EGL_EXT_platform_device")) {
        auto queryDevices =
            reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        auto queryDeviceString =
            reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
        EGLint count = 0;
        // Uses EGL's two-call pattern: the first call only counts devices, the second fills the
        // vector and may lower count.
        if (queryDevices && queryDevices(0, nullptr, &count) && count > 0) {
            std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
            queryDevices(count, devices.data(), &count);
            // Mesa's software device first: it needs no hardware and behaves the same everywhere.
            std::stable_sort(devices.begin(), devices.end(), [&](EGLDeviceEXT a, EGLDeviceEXT b) {
                auto soft = [&](EGLDeviceEXT d) {
                    return queryDeviceString &&
                           hasExtension(queryDeviceString(d, EGL_EXTENSIONS), "EGL_MESA_device_software");
                };
                return soft(a) && !soft(b);
            });
            for (EGLDeviceEXT dev : devices)
                if (tryDisplay(getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, dev, nullptr),
                               QStringLiteral("device")))
                    return true;
        }
    }
    if (tryDisplay(eglGetDisplay(EGL_DEFAULT_DISPLAY), QStringLiteral("default"))) return true;
    systemLog(QStringLiteral("image engine: no EGL display with OpenGL 3.3 core could be opened"));
    return false;
}

// Passes the root as share context and asks for the same major and minor version the root got, so
// objects such as programs and textures are visible across the engine's contexts.
EGLContext GLDisplay::createContext() const {
    const EGLint cattrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                             m_contextMajor,
                             EGL_CONTEXT_MINOR_VERSION,
                             m_contextMinor,
                             EGL_CONTEXT_OPENGL_PROFILE_MASK,
                             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                             EGL_NONE};
    eglBindAPI(EGL_OPENGL_API); // the bound API is per thread
    return eglCreateContext(m_display, m_config, m_root, cattrs);
}

bool GLDisplay::makeCurrent(EGLContext context) const {
    // Without surfaceless support the 1x1 pbuffer serves as both draw and read surface.
    const EGLSurface s = m_surfaceless ? EGL_NO_SURFACE : m_pbuffer;
    eglBindAPI(EGL_OPENGL_API);
    return eglMakeCurrent(m_display, s, s, context) == EGL_TRUE;
}

void GLDisplay::releaseCurrent() const {
    // Unbinds whatever context is current on the calling thread for this display.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

} // namespace vorla::engine
