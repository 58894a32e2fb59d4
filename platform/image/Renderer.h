#pragma once
// Evaluation of image graphs on one engine context (engine-internal).
//
// To compute rectangle R of a kernel node, the renderer asks each sampler argument for its region
// of interest, follows the argument's chain of transforms, crops and clamps down to the node that
// holds pixels (a bitmap, a constant, another kernel, a reduction), folding them into the sampling
// function instead of rendering them, renders or uploads that node's region into a texture, and
// draws one pass. Per-pixel kernels that feed __sample arguments are evaluated inside the shader of
// their consumer instead of a pass of their own, and so are linear per-pixel kernels seen through
// transforms, crops and clamps (the geometry then moves below them). A texture made during a tile is reused by every
// consumer that reads inside it and released after its last consumer. Passes whose inputs would
// exceed the maximum texture size are split.

#include "platform/image/CIFormat.h"
#include "platform/image/GLContext.h"
#include "platform/image/ImageNode.h"
#include "platform/image/ShaderBuilder.h"
#include "platform/image/TexturePool.h"

#include <QHash>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vorla::engine {

// What an engine context keeps between renders.
struct ContextState {
    std::unique_ptr<GLContext> gl;
    std::shared_ptr<TexturePool> pool;
    int tileSize = 2048;
    size_t sourceCacheBudget = size_t(512) << 20; // bytes of whole-source textures kept
    size_t wholeSourceLimit = size_t(256) << 20;  // larger sources are uploaded per region
    bool foldsKernelValues = false;                // large renders write argument values in (below)
    struct CachedTexture {
        std::weak_ptr<const ImageNode> node;
        TextureRef texture;
        size_t bytes = 0;
        quint64 lastUse = 0;
    };
    std::unordered_map<quint64, CachedTexture> sources;    // by node id
    std::unordered_map<quint64, CachedTexture> reductions; // by node id
    struct Lut {
        ColorSpaceRef space; // kept alive so the key stays valid
        TextureRef texture;
    };
    QHash<QPair<const ColorSpace*, bool>, Lut> luts; // (space, inverse)
    // 8-bit colour sources are uploaded already decoded: per component, each of the 256 encoded
    // values as a linear half float.
    struct DecodeTable {
        ColorSpaceRef space; // kept alive so the key stays valid
        ColorSpace::Linearization linearization;
        std::array<std::array<quint16, 256>, 3> half{};
        std::array<std::array<float, 256>, 3> linear{};
    };
    QHash<const ColorSpace*, std::shared_ptr<const DecodeTable>> decodeTables;
    // Output curves applied on the CPU (see OutputEncoding::cpuEncoding), by colour space.
    struct CachedEncodeTable {
        ColorSpaceRef space; // kept alive so the key stays valid
        std::shared_ptr<const EncodeTable> table;
    };
    QHash<const ColorSpace*, CachedEncodeTable> encodeTables;
    // Uniform values of the passes, written one after another into a persistently mapped buffer:
    // a pass's values are never written over while drawing queued before may still read them
    // (rewriting one buffer would make every pass wait for the drawing queued before it).
    struct UniformRing {
        static constexpr size_t kBytes = size_t(256) << 10;
        GLuint buffer = 0;
        uchar* mapped = nullptr;
        size_t offset = 0;
        size_t alignment = 256;
        bool failed = false;
        void release(); // needs the context current
    };
    UniformRing uniformRing;
    quint64 useClock = 0;
    quint64 passes = 0; // kernel passes drawn
    std::function<bool()> abortHook;

    // A buffer of at least `count` half floats for the rows converted on upload and read-back,
    // kept between them: a fresh one for every tile would be cleared by the system each time.
    quint16* conversionBuffer(size_t count);

    size_t cachedSourceBytes() const;
    void pruneCaches();
    void clear();

private:
    std::unique_ptr<quint16[]> m_conversion;
    size_t m_conversionCount = 0;
};

class Renderer {
public:
    explicit Renderer(ContextState& state);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // In a context that allows it (foldsKernelValues), renders of a picture of at least this many
    // pixels, over at least a sixth of that (a band of a full-size output), draw with the kernels'
    // argument values written into their shaders rather than read from the uniform block, so the
    // compiler folds what depends on them alone (a kernel's per-pixel work on constant arguments).
    // Such a program serves one render and costs a compile, repaid many times over on this many
    // pixels, not on small interactive renders.
    static constexpr double kFoldValuesArea = 6.0e6;
    static double foldValuesArea();
    static void setFoldValuesAreaOverride(double pixels); // tests: another area (negative: none)

    // Renders `root` over `bounds` (integral) into memory, rows top first, in tiles. The encoding
    // says how working-space values become the format's values (with a CPU encoding, the tiles are
    // drawn as linear half floats and encoded while read back). False (and error()) on failure.
    bool renderToMemory(const NodeRef& root, const Rect& bounds, void* data, qsizetype rowBytes,
                        CIFormat format, const OutputEncoding& encoding);

    // Renders `node` over `rect` (integral) as premultiplied working-space floats, tile by tile;
    // `sink` gets each tile (rows bottom first) and its rectangle.
    bool renderFloatTiles(const NodeRef& node, const Rect& rect,
                          const std::function<void(const float*, const Rect&)>& sink);

    // How working-space values become values of the format in the colour space (null: the
    // working space itself).
    OutputEncoding outputEncoding(CIFormat format, const ColorSpaceRef& space);

    const QString& error() const { return m_error; }
    static void setMaximumTextureSizeOverride(int size); // tests: a smaller limit (0: none)

private:
    enum class Status { Ok, TooLarge, Failed };
    struct Target {
        GLuint texture = 0;
        int width = 0, height = 0;
        Rect origin; // the image-space rectangle the whole target covers
        bool flip = false;
    };
    struct CacheEntry {
        Rect rect;
        TextureRef texture;
        Binding templ; // texture rectangle and decoding
    };
    struct PassInputs {
        std::vector<Binding> bindings;
        std::vector<Instance> instances;
        std::vector<TextureRef> hold;
        std::vector<const ImageNode*> consumed;
        Rect destination; // the region the pass draws
    };

    int maxTextureSize() const;
    Status drawNode(const NodeRef& node, const Rect& rect, const Target& target, const OutputEncoding& enc,
                    int depth);
    Status drawPass(const KernelNode& node, const Rect& rect, const Target& target, const OutputEncoding& enc,
                    int depth);
    Status addInstance(const KernelNode& node, const Rect& rect, PassInputs& in, int depth);
    Status resolve(const NodeRef& image, const Rect& roi, bool nearest, PassInputs& in, Binding& out,
                   int depth);
    TextureRef renderToTexture(const NodeRef& node, const Rect& rect, Status& status, int depth);
    bool uploadsWhole(const SourceNode& s) const;
    // A strong reduction of a large float bitmap in memory (seen through an affine transform, crops
    // and clamps) sampled on the CPU into float output: false (nothing done) when `root` is not one.
    bool renderReductionOnCpu(const NodeRef& root, const Rect& bounds, void* data, qsizetype rowBytes,
                              CIFormat format, const OutputEncoding& enc, bool* ok);
    double m_splitNeedArea = 0;    // the input region (pixels) that split the pass being drawn
    double m_tooLargeNeedArea = 0; // the input region that made the last pass too large
    TextureRef sourceTexture(const SourceNode& s, const Rect& region, Binding& templ, Rect& covered);
    TextureRef reductionTexture(const NodeRef& node);
    // Binds the pass's uniform values from the context's ring; false when it cannot serve.
    bool bindUniforms(const std::vector<float>& values);
    TextureRef lutTexture(const ColorSpaceRef& space, bool inverse);
    const ContextState::DecodeTable& decodeTable(const ColorSpaceRef& space);
    // Uploads the region of an 8-bit colour source decoded to premultiplied linear half floats.
    TextureRef decodedSourceTexture(const SourceNode& s, const uchar* data, const Rect& region);
    void decodingFor(const SourceNode& s, Binding& b);
    std::shared_ptr<const EncodeTable> encodeTable(const ColorSpaceRef& space);
    bool glVersionAtLeast(int major, int minor) const;
    // Reads rows y to y + height - 1 of a texture (from column 0) into `dst`, `bytes` long as the
    // packing state lays them out.
    void readTexture(GLuint texture, int y, int width, int height, GLenum format, GLenum type, qsizetype bytes,
                     void* dst);
    // Reads the output tile `texture` (half floats, linear) in bands of rows and writes it, encoded
    // by `enc`'s table, into `dst` (rows top first) in the format's layout. The OpenGL error of a
    // failed read (GL_NO_ERROR on success).
    GLenum readEncodedTile(GLuint texture, int width, int height, uchar* dst, qsizetype rowBytes,
                           CIFormat format, const OutputEncoding& enc);
    bool renderTile(const NodeRef& root, const Rect& tile, const Target& target, const OutputEncoding& enc);
    void countUses(const NodeRef& node);
    void countArgument(const KernelArgument& arg);
    void consume(const ImageNode* base);
    // The per-pixel kernel a __sample argument is, through any crops (null when it is not one);
    // *visible: where its value shows (its extent within the crops).
    const KernelNode* fusedKernel(const KernelArgument& arg, Rect* visible) const;
    // A __sample argument that shows a linear per-pixel kernel through transforms, crops and clamps:
    // that kernel made anew over its input seen through the same geometry, so that it is evaluated in
    // the reader's shader on a filtered read of its input (null when the argument is not one).
    static std::shared_ptr<KernelNode> pushedKernel(const KernelArgument& arg);
    const KernelNode& copyNodeFor(const NodeRef& node);
    bool fail(const QString& message);

    ContextState& m_state;
    QString m_error;
    bool m_foldValues = false;
    QHash<QByteArray, GLuint> m_ownPrograms; // programs with values written in (see kFoldValuesArea)
    std::unordered_map<const ImageNode*, std::vector<CacheEntry>> m_tileCache;
    std::unordered_map<const ImageNode*, int> m_uses;
    std::unordered_map<const ImageNode*, int> m_remaining;
    std::vector<std::shared_ptr<KernelNode>> m_copyNodes;
    std::vector<TextureRef> m_tileUploads; // regions of sources uploaded for the tile being drawn
    size_t m_tileUploadBytes = 0;
    bool m_splitting = false; // drawing the pieces of a split pass
    bool m_drawingInFlight = false; // the previous output tile is being drawn meanwhile
    std::function<bool()> m_beforeFirstDraw; // run once before the next pass is drawn
};

} // namespace vorla::engine
