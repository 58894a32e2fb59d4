/*
 * Reports driver facts and picks EGL configurations on the engine's display. query() creates a
 * throwaway engine context, makes it current through a Scope, and reads GL strings, limits and
 * memory extensions; it does this work on every call. current() caches the first successful answer
 * behind a mutex. chooseConfig() first lets eglChooseConfig judge the attribute list built by
 * eglConfigAttributes(). If that finds nothing, it lists every OpenGL config with the required
 * surface types and scores each with describe() and distance(), keeping the lowest score.
 */
#include "platform/image/GPUInfo.h"

#include "platform/core/SystemLog.h"
#include "platform/image/GLContext.h"
#include "platform/image/GLDisplay.h"
#include "platform/image/GLFunctions.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace vorla {

namespace {

// The memory-info extensions' query names (their headers are not part of the core profile's).
constexpr GLenum kDedicatedVideoMemoryNVX = 0x9047; // GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX, KiB
constexpr GLenum kTextureFreeMemoryATI = 0x87FC;    // GL_TEXTURE_FREE_MEMORY_ATI, 4 values, KiB

#ifndef EGL_COLOR_COMPONENT_TYPE_EXT
// Defined here only when the EGL headers in use lack these names of EGL_EXT_pixel_format_float.
#define EGL_COLOR_COMPONENT_TYPE_EXT 0x3339
#define EGL_COLOR_COMPONENT_TYPE_FIXED_EXT 0x333A
#define EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT 0x333B
#endif

QString glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString returns null on error or when no context is current; that gives an empty
    // QString.
    return text ? QString::fromLatin1(text) : QString();
}

// Uses the same whole-token match as the engine's display code, but over the extension string of
// the display passed in.
bool displayHasExtension(EGLDisplay display, const char* name) {
    const char* list = eglQueryString(display, EGL_EXTENSIONS);
    if (!list) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

// An attribute that cannot be read stays 0, since value starts at 0 and the result of
// eglGetConfigAttrib is ignored. The colour type is read only when floatSupported; otherwise
// floatComponents is false, just as eglConfigAttributes() then leaves the type out.
GPUInfo::ConfigMatch describe(EGLDisplay display, EGLConfig config, bool floatSupported) {
    auto attr = [&](EGLint name) {
        EGLint value = 0;
        eglGetConfigAttrib(display, config, name, &value);
        return int(value);
    };
    GPUInfo::ConfigMatch m;
    m.configId = attr(EGL_CONFIG_ID);
    m.redSize = attr(EGL_RED_SIZE);
    m.greenSize = attr(EGL_GREEN_SIZE);
    m.blueSize = attr(EGL_BLUE_SIZE);
    m.alphaSize = attr(EGL_ALPHA_SIZE);
    m.depthSize = attr(EGL_DEPTH_SIZE);
    m.stencilSize = attr(EGL_STENCIL_SIZE);
    const int surfaces = attr(EGL_SURFACE_TYPE);
    m.pbuffer = (surfaces & EGL_PBUFFER_BIT) != 0;
    m.window = (surfaces & EGL_WINDOW_BIT) != 0;
    m.floatComponents =
        floatSupported && attr(EGL_COLOR_COMPONENT_TYPE_EXT) == EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT;
    return m;
}

// A wish of 0 or less is met by any size of 0 or more.
bool meetsSizes(const GPUInfo::ConfigMatch& m, const GPUInfo::ConfigRequest& r) {
    return m.redSize >= r.redSize && m.greenSize >= r.greenSize && m.blueSize >= r.blueSize &&
           m.alphaSize >= r.alphaSize && m.depthSize >= r.depthSize && m.stencilSize >= r.stencilSize;
}

// Distance of a configuration from the wished sizes: a shortfall counts four times an excess, a
// wrong colour type outweighs every size.
long long distance(const GPUInfo::ConfigMatch& m, const GPUInfo::ConfigRequest& r) {
    // A shortfall of k bits costs 4k and an excess costs k, and a wish of 0 or less adds nothing.
    // For example, with red 8 and alpha 8 wanted, red 10 with alpha 0 scores 2 + 32 = 34, while
    // red 8 with alpha 8 scores 0.
    auto one = [](int got, int wanted) -> long long {
        if (wanted <= 0) return 0;
        return got >= wanted ? got - wanted : 4LL * (wanted - got);
    };
    long long d = one(m.redSize, r.redSize) + one(m.greenSize, r.greenSize) + one(m.blueSize, r.blueSize) +
                  one(m.alphaSize, r.alphaSize) + one(m.depthSize, r.depthSize) +
                  one(m.stencilSize, r.stencilSize);
    if (m.floatComponents != r.floatComponents) d += 100000;
    return d;
}

} // namespace

// Case-insensitive substring test: a renderer text such as "LLVMPIPE (LLVM)" lowers to one
// containing "llvmpipe" and counts as software.
bool GPUInfo::isSoftwareRendererName(const QString& renderer) {
    static const char* const names[] = {"llvmpipe",
                                        "softpipe",
                                        "swrast",
                                        "software rasterizer",
                                        "lavapipe",
                                        "swiftshader",
                                        "apple software renderer"};
    const QString lower = renderer.toLower();
    for (const char* n : names)
        if (lower.contains(QLatin1String(n))) return true;
    return false;
}

std::optional<GPUInfo> GPUInfo::query() {
    // Every return inside the block leaves through the Scope's destructor first, so the previous
    // context is current again, and the unique_ptr then destroys the temporary context.
    std::unique_ptr<engine::GLContext> context = engine::GLContext::create();
    if (!context) return std::nullopt;
    GPUInfo info;
    {
        engine::GLContext::Scope scope(*context);
        if (!scope.isCurrent()) return std::nullopt;
        // Empties the queue first, so the glGetError checks after the memory queries see only
        // errors those queries raised.
        engine::GLContext::drainErrors();
        info.platformName = context->display().platformName();
        info.vendor = glText(GL_VENDOR);
        info.renderer = glText(GL_RENDERER);
        info.version = glText(GL_VERSION);
        info.shadingLanguageVersion = glText(GL_SHADING_LANGUAGE_VERSION);
        glGetIntegerv(GL_MAJOR_VERSION, &info.glMajor);
        glGetIntegerv(GL_MINOR_VERSION, &info.glMinor);
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        // Bounds the count so that reserve() and the loop stay sane if the driver answers with a
        // negative or huge number.
        count = std::clamp(count, 0, 100000);
        info.extensions.reserve(count);
        for (GLint i = 0; i < count; ++i) {
            const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
            if (name) info.extensions << QString::fromLatin1(name);
        }
        info.maxTextureSize = context->maxTextureSize();
        info.hasFloatTextures =
            info.hasExtension(QStringLiteral("GL_ARB_texture_float")) || info.glMajor >= 3;
        info.isSoftware = isSoftwareRendererName(info.renderer);
        // NVX is asked first, and ATI only when NVX gave nothing. Both answer in KiB, so 8388608
        // KiB becomes 8589934592 bytes. A value of 0 or an error leaves videoMemoryBytes at 0.
        if (info.hasExtension(QStringLiteral("GL_NVX_gpu_memory_info"))) {
            GLint kib = 0;
            glGetIntegerv(kDedicatedVideoMemoryNVX, &kib);
            if (glGetError() == GL_NO_ERROR && kib > 0) {
                info.videoMemoryBytes = qint64(kib) * 1024;
                info.videoMemorySource = QStringLiteral("GL_NVX_gpu_memory_info");
            }
        }
        if (info.videoMemoryBytes == 0 && info.hasExtension(QStringLiteral("GL_ATI_meminfo"))) {
            GLint values[4] = {0, 0, 0, 0};
            glGetIntegerv(kTextureFreeMemoryATI, values);
            // Only the first of the four values is used.
            if (glGetError() == GL_NO_ERROR && values[0] > 0) {
                info.videoMemoryBytes = qint64(values[0]) * 1024;
                info.videoMemorySource = QStringLiteral("GL_ATI_meminfo");
            }
        }
        engine::GLContext::drainErrors();
    }
    return info;
}

std::optional<GPUInfo> GPUInfo::current() {
    static std::mutex mutex;
    static std::optional<GPUInfo> kept;
    // The lock is held across query(), so concurrent first callers wait for one query instead of
    // each creating a context. Each call returns a copy of the kept value.
    std::lock_guard<std::mutex> lock(mutex);
    if (!kept) kept = query();
    return kept;
}

// Builds flat name/value pairs. A default request with float support gives nine pairs plus
// EGL_NONE, 19 ints. Negative sizes are sent as 0.
std::vector<int> GPUInfo::eglConfigAttributes(const ConfigRequest& request, bool floatConfigsSupported) {
    std::vector<int> a;
    auto add = [&](int name, int value) {
        a.push_back(name);
        a.push_back(value);
    };
    add(EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT);
    int surfaces = 0;
    if (request.pbuffer) surfaces |= EGL_PBUFFER_BIT;
    if (request.window) surfaces |= EGL_WINDOW_BIT;
    // Without a wish, any surface type: EGL's own default would be window surfaces only, which a
    // headless display does not have.
    add(EGL_SURFACE_TYPE, surfaces ? surfaces : EGL_DONT_CARE);
    add(EGL_RED_SIZE, std::max(0, request.redSize));
    add(EGL_GREEN_SIZE, std::max(0, request.greenSize));
    add(EGL_BLUE_SIZE, std::max(0, request.blueSize));
    add(EGL_ALPHA_SIZE, std::max(0, request.alphaSize));
    add(EGL_DEPTH_SIZE, std::max(0, request.depthSize));
    add(EGL_STENCIL_SIZE, std::max(0, request.stencilSize));
    // When the extension is present the colour type is always stated, fixed unless float is asked
    // for.
    if (floatConfigsSupported)
        add(EGL_COLOR_COMPONENT_TYPE_EXT, request.floatComponents ? EGL_COLOR_COMPONENT_TYPE_FLOAT_EXT
                                                                  : EGL_COLOR_COMPONENT_TYPE_FIXED_EXT);
    a.push_back(EGL_NONE);
    return a;
}

std::optional<GPUInfo::ConfigMatch> GPUInfo::chooseConfig(const ConfigRequest& request) {
    engine::GLDisplay* display = engine::GLDisplay::instance();
    if (!display) return std::nullopt;
    const EGLDisplay dpy = display->display();
    const bool floatSupported = displayHasExtension(dpy, "EGL_EXT_pixel_format_float");

    // EGL's own choice first: its first configuration is the best that meets every minimum.
    const std::vector<int> attributes = eglConfigAttributes(request, floatSupported);
    // eglChooseConfig takes EGLint pointers, so the int list is copied into EGLint storage.
    std::vector<EGLint> eglAttributes(attributes.begin(), attributes.end());
    EGLConfig chosen = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(dpy, eglAttributes.data(), &chosen, 1, &count) && count > 0) {
        ConfigMatch m = describe(dpy, chosen, floatSupported);
        m.meetsAllSizes = meetsSizes(m, request);
        return m;
    }

    // Otherwise the closest configuration among those that have the required surface types.
    ConfigRequest required;
    required.pbuffer = request.pbuffer;
    required.window = request.window;
    const std::vector<int> requiredAttributes = eglConfigAttributes(required, false);
    std::vector<EGLint> eglRequired(requiredAttributes.begin(), requiredAttributes.end());
    // The first call only counts matching configs, because the config array is null.
    if (!eglChooseConfig(dpy, eglRequired.data(), nullptr, 0, &count) || count <= 0) {
        eglGetError(); // leave no EGL error pending
        return std::nullopt;
    }
    // Caps the list at 4096 entries to bound the allocation. The second call may then return fewer
    // configs and updates count.
    count = std::min<EGLint>(count, 4096);
    std::vector<EGLConfig> configs(size_t(count), nullptr);
    if (!eglChooseConfig(dpy, eglRequired.data(), configs.data(), count, &count) || count <= 0) {
        eglGetError();
        return std::nullopt;
    }
    std::optional<ConfigMatch> best;
    long long bestDistance = std::numeric_limits<long long>::max();
    for (EGLint i = 0; i < count; ++i) {
        ConfigMatch m = describe(dpy, configs[size_t(i)], floatSupported);
        const long long d = distance(m, request);
        // A strict less-than keeps the earliest config among equal scores, which is EGL's own
        // order. meetsAllSizes is worked out only for each new best.
        if (d < bestDistance) {
            bestDistance = d;
            m.meetsAllSizes = meetsSizes(m, request);
            best = m;
        }
    }
    return best;
}

} // namespace vorla
