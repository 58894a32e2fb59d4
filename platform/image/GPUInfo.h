#pragma once
// What the OpenGL driver behind the image engine's EGL display offers: its identification strings,
// extension names, limits, float-texture support and, where the driver tells, its video memory.
// Also the choice of an EGL configuration for a requested pixel layout on that display. The
// engine is the only code that speaks EGL and OpenGL; the libraries above ask here.
//
// Queries run in a context of their own (made current for the query and then released, so the
// caller's current context, if any, is current again afterwards). Every member may be called
// from any thread.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vorla {

struct GPUInfo {
    QString platformName; // the EGL display the engine opened ("surfaceless", "device", "default")
    QString vendor;       // GL_VENDOR
    QString renderer;     // GL_RENDERER
    QString version;      // GL_VERSION
    QString shadingLanguageVersion;
    int glMajor = 0;
    int glMinor = 0;
    // Every name the driver lists, read one by one with glGetStringi (the core profile has no
    // single extension string).
    QStringList extensions;
    int maxTextureSize = 0;
    // Float textures can be sampled and rendered to: "GL_ARB_texture_float" is listed or they are
    // core (OpenGL 3.0 and later).
    bool hasFloatTextures = false;
    // A CPU rasteriser (llvmpipe, softpipe, swrast ...) rather than a graphics card.
    bool isSoftware = false;
    // Dedicated video memory in bytes from GL_NVX_gpu_memory_info, else the free texture memory
    // from GL_ATI_meminfo (that extension reports free memory only, a lower bound); 0 when the
    // driver offers neither.
    qint64 videoMemoryBytes = 0;
    QString videoMemorySource; // the extension that answered, empty when none

    bool hasExtension(const QString& name) const { return extensions.contains(name); }

    // Asks the driver now; nullopt when the engine has no display or no context can be made
    // (logged by the engine).
    static std::optional<GPUInfo> query();
    // The first successful query, kept for the process; a failed query is retried on the next
    // call.
    static std::optional<GPUInfo> current();

    // Whether a GL_RENDERER text names a CPU rasteriser.
    static bool isSoftwareRendererName(const QString& renderer);

    // A pixel layout to find an EGL configuration for. Sizes are in bits per component (0: no
    // wish). On the desktop systems the pixel formats come from, sizes are preferences ("best
    // match"), while EGL treats them as minimums; the chooser takes EGL's first configuration that
    // meets them all and otherwise the closest one.
    struct ConfigRequest {
        int redSize = 0;
        int greenSize = 0;
        int blueSize = 0;
        int alphaSize = 0;
        int depthSize = 0;
        int stencilSize = 0;
        bool floatComponents = false; // float colour (only where the display has float configurations)
        bool pbuffer = false;         // must support off-screen pbuffer surfaces
        bool window = false;          // must support window surfaces (none on a headless display)
    };
    struct ConfigMatch {
        int configId = 0; // EGL_CONFIG_ID
        int redSize = 0;
        int greenSize = 0;
        int blueSize = 0;
        int alphaSize = 0;
        int depthSize = 0;
        int stencilSize = 0;
        bool floatComponents = false;
        bool pbuffer = false;
        bool window = false;
        bool meetsAllSizes = false; // every requested size was met or exceeded
    };
    // The EGL attribute list of a request for eglChooseConfig, ended by EGL_NONE. Float colour is
    // asked for only when `floatConfigsSupported` (EGL_EXT_pixel_format_float).
    static std::vector<int> eglConfigAttributes(const ConfigRequest& request, bool floatConfigsSupported);
    // The configuration for a request on the engine's display; nullopt without a display or when
    // no OpenGL configuration has the required surface types.
    static std::optional<ConfigMatch> chooseConfig(const ConfigRequest& request);
};

} // namespace vorla
