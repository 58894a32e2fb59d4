#pragma once
// A rendering context of the engine: one OpenGL context (EGL, headless) with its texture pool and
// caches. Renders images into memory. See EngineOverview.h.
//
// A context may be used from any thread, one render at a time (calls are serialised by the
// context); contexts on different threads render in parallel. All contexts share one program
// cache, so a new context compiles nothing that another has compiled.

#include "platform/graphics/BitmapImage.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIFormat.h"
#include "platform/image/CIImage.h"
#include "platform/image/ImageGeometry.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace vorla {

namespace engine {
struct ContextState;
}

class CIContext {
public:
    struct Options {
        // The working space is always generic linear RGB; another value is logged and ignored.
        ColorSpaceRef workingColorSpace;
        // Used by render calls that pass no colour space; null means generic RGB (sRGB).
        ColorSpaceRef outputColorSpace;
        // On this platform every context runs on the same (software) device; kept for callers.
        bool useSoftwareRenderer = false;
        // Tile edge in pixels (0: 2048), bounded by the maximum texture size.
        int tileSize = 0;
        // Bytes of free textures kept for reuse (0: 256 MiB).
        size_t texturePoolBudget = 0;
        // Bitmaps whose texture would take more bytes than this are uploaded a region at a time,
        // as each tile needs them, instead of whole and kept (0: 256 MiB). A context that renders
        // large pictures once each sets it low, so that no picture is held both in memory and as a
        // full-size texture.
        size_t wholeSourceLimit = 0;
        // Large renders (full-size outputs and bakes) write the kernels' argument values into their
        // shaders, a compile per render that the compiler's folding repays on that many pixels.
        // Off for contexts that draw interactively: a view at full size would compile at every
        // change of a slider.
        bool foldsKernelValues = false;
    };

    // Null (and a log line) when no OpenGL context can be made on this machine.
    static std::shared_ptr<CIContext> context(const Options& options);
    static std::shared_ptr<CIContext> context() { return context(Options()); }
    ~CIContext();
    CIContext(const CIContext&) = delete;
    CIContext& operator=(const CIContext&) = delete;

    // Renders the image's rectangle `bounds` (made integral) into `data`: rows top first (row 0 is
    // the top of the rectangle), `rowBytes` apart, pixels premultiplied, in the format and colour
    // space (null: the context's output space). Pixels outside the image's extent are transparent.
    // False and a log line when the image is null, the bounds are empty, infinite or too large, the
    // row length is too short, the render fails or is aborted.
    bool render(const CIImage& image, void* data, qsizetype rowBytes, const Rect& bounds, CIFormat format,
                const ColorSpaceRef& colorSpace);

    // A rendering of `fromRect` into a new tightly packed buffer (null data on failure).
    struct Bitmap {
        QByteArray data;
        int width = 0;
        int height = 0;
        qsizetype bytesPerRow = 0;
        CIFormat format = kCIFormatARGB8;
        ColorSpaceRef colorSpace;
        bool isNull() const { return data.isNull(); }
    };
    Bitmap createBitmap(const CIImage& image, const Rect& fromRect, CIFormat format,
                        const ColorSpaceRef& colorSpace);

    // A rendering of `fromRect` as a bitmap image of the format's layout (premultiplied; 8-bit RGBA,
    // ARGB, BGRA, grey or alpha; 16-bit little-endian integer or half-float RGBA; float RGBA or grey)
    // described by the colour space (null: the context's output space). Grey formats need a grey
    // space: an RGB space given for them is replaced by generic grey (linear grey for a linear
    // space). Alpha-only images have no colour space. Null bitmap image on failure.
    BitmapImage createCGImage(const CIImage& image, const Rect& fromRect, CIFormat format = kCIFormatARGB8,
                              const ColorSpaceRef& colorSpace = nullptr);

    // Called between tiles; answering true stops the render (which then answers false).
    void setAbortHandler(std::function<bool()> handler);

    // Drops cached source textures, reductions and pooled textures (compiled programs stay).
    void clearCaches();
    // Lets pooled textures go.
    void reclaimResources();

    const Options& options() const { return m_options; }
    ColorSpaceRef outputColorSpace() const;
    QString lastError() const;
    // Largest bytes of textures alive at once in this context (for benchmarks).
    size_t peakTextureBytes() const;
    // Bytes of textures the context keeps between renders: cached sources and reductions, and free
    // pooled textures.
    size_t cachedTextureBytes() const;
    // Kernel passes drawn in this context so far (for tests and benchmarks: fewer passes for the
    // same picture means kernels were evaluated together).
    quint64 passCount() const;

    // Process-wide facts.
    static quint64 programCompileCount();
    static int maximumTextureSize(); // 0 without OpenGL
    static QString rendererDescription();

private:
    CIContext() = default;
    Options m_options;
    std::unique_ptr<engine::ContextState> m_state;
    mutable std::mutex m_mutex;
    QString m_lastError;
};

} // namespace vorla
