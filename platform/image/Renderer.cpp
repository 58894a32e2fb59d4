/*
 * Renders an image node graph into caller memory with OpenGL passes, one output tile at a time.
 * renderToMemory counts how often each pixel-holding node will be read, then for each tile
 * renderTile calls drawNode, which runs drawPass and halves the rectangle whenever an input does
 * not fit. drawPass gathers one shader's inputs through addInstance: per-pixel kernels are fused
 * into the same shader, and every other input is resolved into a binding, taken from a source
 * upload, a reduction, or a nested renderToTexture pass. Those textures sit in a per-tile cache
 * until their remaining reads reach zero. Each output tile is read back just before the next
 * tile's first pass is drawn, and context-wide caches of sources, reductions and colour tables
 * live in ContextState.
 */
#include "platform/image/Renderer.h"
#include "platform/image/ReleasableBitmap.h"

#include "platform/core/LargePages.h"
#include "platform/core/ParallelFor.h"
#include "platform/core/SystemLog.h"
#include "platform/image/CIKernel.h"
#include "platform/image/ColorTransfer.h"
#include "platform/image/GLDisplay.h"
#include "platform/image/ProgramCache.h"

#include <QFloat16>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace vorla::engine {

namespace {

// drawNode fails beyond this depth. The depth grows both with each nested renderToTexture and with
// each halving of a split pass.
constexpr int kMaxDepth = 200;         // nesting of passes within one render
// Once a pass holds this many instances, addInstance stops fusing, and any further per-pixel
// kernel is resolved into a texture by a pass of its own.
constexpr int kMaxFusedInstances = 32; // per-pixel kernels evaluated in one shader
// Source regions a tile uploaded, held until the tile is read back, at most.
constexpr size_t kHeldUploadBytes = size_t(64) << 20;
// Process-wide, and 0 means no override. maxTextureSize only ever lowers the hardware limit with
// it, never raises it.
std::atomic<int> g_maxTextureOverride{0};

// The result of peel: the node that holds pixels, the matrix from the starting node's space to
// that node's space, and the clip and clamp rectangles expressed in the base's space.
struct Peeled {
    NodeRef base;
    Matrix3 toBase;
    std::optional<Rect> clip;
    std::optional<Rect> clamp;
};

// Follows transforms, crops and clamps down to the node that holds pixels.
Peeled peel(const NodeRef& start) {
    // A default Peeled has no clip and no clamp, and its matrix is presumably the identity that
    // the first transform is composed onto.
    Peeled p;
    NodeRef n = start;
    bool ignoreCrops = false;
    for (;;) {
        if (n->kind == NodeKind::Transform) {
            const auto& t = static_cast<const TransformNode&>(*n);
            // Once a clip or clamp has been collected, a rotating or shearing transform would turn
            // its rectangle into something that is not a rectangle in the child's space. The walk
            // therefore stops, and the transform itself becomes the base that is rendered.
            if ((p.clip || p.clamp) && !t.inverse.isAxisAligned()) break;
            // The rectangles collected so far are moved into the child's coordinates, so that they
            // always stay in the space of the node reached last.
            if (p.clip) p.clip = t.inverse.apply(*p.clip);
            if (p.clamp) p.clamp = t.inverse.apply(*p.clamp);
            // The inverse is composed on the left, so toBase maps a point of the starting node
            // step by step down through every transform crossed.
            p.toBase = t.inverse.multiplied(p.toBase);
            n = t.child;
        } else if (n->kind == NodeKind::Crop) {
            const auto& c = static_cast<const CropNode&>(*n);
            // Crops met below a clamp do not narrow the clip. Only the crops above the first clamp
            // limit what is visible.
            if (!ignoreCrops) p.clip = p.clip ? p.clip->intersected(c.rect) : c.rect;
            n = c.child;
        } else if (n->kind == NodeKind::Clamp) {
            // Peeled holds a single clamp, so a second clamp ends the walk and becomes the base.
            if (p.clamp) break;
            const auto& c = static_cast<const ClampNode&>(*n);
            p.clamp = c.rect;
            ignoreCrops = true;
            n = c.child;
        } else {
            break;
        }
    }
    // An infinite clip hides nothing. It is dropped so that resolve and the CPU path apply no clip
    // test at all.
    if (p.clip && p.clip->isInfinite()) p.clip.reset();
    p.base = n;
    return p;
}

// The rectangle moved into the clamp rectangle, at least one pixel wide and high.
Rect clampInto(const Rect& r, const Rect& c) {
    // Clamps one axis. For example, r spanning 150..200 with a clamp of 0..100 first gives lo = hi
    // = 100. The next two lines widen this to 99..100, the last pixel column inside the clamp.
    auto range = [](double a0, double a1, double c0, double c1) {
        double lo = std::clamp(a0, c0, c1), hi = std::clamp(a1, c0, c1);
        // Keeps lo at least one pixel below the clamp's far edge, or at c0 when the clamp is
        // narrower than a pixel.
        lo = std::min(lo, std::max(c0, c1 - 1));
        // Keeps hi at least one pixel above the clamp's near edge, capped at c1. A clamp of 0..0.5
        // therefore yields 0..0.5.
        hi = std::max(hi, std::min(c1, c0 + 1));
        return std::pair{lo, hi};
    };
    const auto [x0, x1] = range(r.minX(), r.maxX(), c.minX(), c.maxX());
    const auto [y0, y1] = range(r.minY(), r.maxY(), c.minY(), c.maxY());
    return rectFromEdges(x0, y0, x1, y1);
}

// The range a clamped read's coordinate is held in: the centres of the rectangle's edge pixels (its
// middle when it is less than a pixel wide), as min x, min y, max x, max y.
std::array<float, 4> clampBounds(const Rect& c) {
    // For a clamp of 0..100 the range is 0.5..99.5. For 10..10.4 the edge centres cross (10.5 and
    // 9.9), so both bounds become the middle, 10.2.
    const float x0 = float(c.minX() + 0.5), x1 = float(c.maxX() - 0.5);
    const float y0 = float(c.minY() + 0.5), y1 = float(c.maxY() - 0.5);
    return {std::min(x0, float(c.midX())), std::min(y0, float(c.midY())), std::max(x1, float(c.midX())),
            std::max(y1, float(c.midY()))};
}

// The texture's internal format, the client format and type used for upload and read-back, and the
// size of one pixel in client memory.
struct GLFormat {
    GLenum internalFormat, format, type;
    size_t bytesPerPixel;
};

// Maps the engine's pixel formats to GL formats. The return after the switch covers values outside
// the listed enumerators, treating them as 32-bit float RGBA.
GLFormat glFormatOf(CIFormat f) {
    switch (f) {
    case kCIFormatARGB8:
    case kCIFormatBGRA8:
    case kCIFormatRGBA8:
        return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case kCIFormatRGBA16:
        return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8};
    case kCIFormatRGBAh:
        return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8};
    case kCIFormatRGBAf:
        return {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16};
    case kCIFormatL8:
    case kCIFormatA8:
        return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1};
    case kCIFormatLf:
        return {GL_R32F, GL_RED, GL_FLOAT, 4};
    case kCIFormatRGB8:
        // Three bytes per pixel in memory go into an RGBA texture. GL fills alpha with 1 when the
        // client format is GL_RGB.
        return {GL_RGBA8, GL_RGB, GL_UNSIGNED_BYTE, 3}; // alpha 1 on upload
    }
    return {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16};
}

// 8-bit colour formats: uploaded decoded when their colour space has a transfer curve, and encoded
// on the CPU when rendered into under one.
bool isEightBitColor(CIFormat f) {
    switch (f) {
    case kCIFormatARGB8:
    case kCIFormatBGRA8:
    case kCIFormatRGBA8:
    case kCIFormatRGB8:
    case kCIFormatL8:
        return true;
    default:
        return false;
    }
}

// Whether the source's texture holds linear values decoded on upload (premultiplied RGBA half
// floats) rather than its stored values. Decoding before the texture is filtered makes scaled and
// transformed reads blend light, not encoded values, and spares every shader the curve.
bool decodesOnUpload(const SourceNode& s) {
    // Holds only for the 8-bit formats of isEightBitColor, and only when the source's colour space
    // has a curve other than linear. A linear 8-bit source is uploaded as stored.
    return isEightBitColor(s.format) &&
           ColorTransfer::linearizationOf(s.colorSpace).curve != ColorSpace::Linearization::Curve::Linear;
}

// Decoded sources become GL_RGBA16F textures, hence 8 bytes a pixel; every other source keeps its
// own pixel size. uploadsWhole uses this to weigh a whole upload.
size_t uploadBytesPerPixel(const SourceNode& s) {
    return decodesOnUpload(s) ? 8 : glFormatOf(s.format).bytesPerPixel;
}

// A pass whose input region exceeds this many tiles' area is split (see resolve), down to pieces
// of this side.
constexpr double kSplitTiles = 2.0;
// resolve only splits a pass whose destination area exceeds this side squared, 16384 pixels.
constexpr double kMinSplitSide = 128.0;
// A piece's region must be at most this part of the one that split the pass, or it is read whole.
constexpr double kSplitShrink = 0.75;

// The copy kernel reads its image at the pixel it writes only, so its image is passed as a value:
// a crop of a per-pixel kernel is then evaluated in the copy's own pass.
constexpr KernelParameterType kCopyArgumentType = KernelParameterType::Sample;

// Compiled once per process. The result may be null when the text does not compile, which
// renderToMemory and renderFloatTiles check before drawing.
const std::shared_ptr<CIKernel>& copyKernel() {
    static const std::shared_ptr<CIKernel> k = CIKernel::kernelWithString(QStringLiteral(
        "kernel vec4 copyImage(sampler image) { return sample(image, samplerCoord(image)); }"));
    return k;
}

} // namespace

// Counts the source cache only. Reductions and tables are not included in the budget.
size_t ContextState::cachedSourceBytes() const {
    size_t total = 0;
    for (const auto& [id, c] : sources)
        total += c.bytes;
    return total;
}

// Entries whose node has expired are dropped first, since no live image refers to them any longer.
// Reductions are pruned only this way, never by size.
void ContextState::pruneCaches() {
    for (auto* cache : {&sources, &reductions})
        for (auto it = cache->begin(); it != cache->end();)
            it = it->second.node.expired() ? cache->erase(it) : std::next(it);
    // Least recently used sources go first when over budget.
    while (cachedSourceBytes() > sourceCacheBudget && !sources.empty()) {
        // The entry with the smallest useClock stamp goes first. The total is summed again after
        // each removal, until it fits the budget or the cache is empty.
        auto oldest = std::min_element(sources.begin(), sources.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        sources.erase(oldest);
    }
}

// Unmaps before deleting, and zeroes every field so that the next bindUniforms builds a new ring.
// The failed flag is left as it was.
void ContextState::UniformRing::release() {
    if (buffer) {
        if (mapped) {
            glBindBuffer(GL_UNIFORM_BUFFER, buffer);
            glUnmapBuffer(GL_UNIFORM_BUFFER);
            glBindBuffer(GL_UNIFORM_BUFFER, 0);
        }
        glDeleteBuffers(1, &buffer);
    }
    buffer = 0;
    mapped = nullptr;
    offset = 0;
}

// Only ever grows, so a smaller request reuses the larger array. Growing frees the old array, so a
// pointer returned earlier must not be kept across calls. readEncodedTile and decodedSourceTexture
// both use it.
quint16* ContextState::conversionBuffer(size_t count) {
    if (count > m_conversionCount) {
        m_conversion.reset(new quint16[count]); // not value-initialised: every use writes first
        m_conversionCount = count;
    }
    return m_conversion.get();
}

// Drops every per-context cache and the uniform ring, and asks the pool to purge the textures it
// holds.
void ContextState::clear() {
    uniformRing.release();
    m_conversion.reset();
    m_conversionCount = 0;
    sources.clear();
    reductions.clear();
    luts.clear();
    decodeTables.clear();
    encodeTables.clear();
    if (pool) pool->purge();
}

Renderer::Renderer(ContextState& state) : m_state(state) {}

namespace {
// A negative value means no override. An override of 0 lets every render fold its values whenever
// the context allows it.
std::atomic<double> g_foldValuesAreaOverride{-1};
}

// Area in pixels that renderToMemory compares root and output sizes with to decide whether kernel
// values are written into the shader text.
double Renderer::foldValuesArea() {
    const double o = g_foldValuesAreaOverride.load();
    return o >= 0 ? o : kFoldValuesArea;
}

void Renderer::setFoldValuesAreaOverride(double pixels) { g_foldValuesAreaOverride.store(pixels); }

// Only programs compiled with folded values are owned here. Programs from the shared cache are
// never deleted by a renderer.
Renderer::~Renderer() {
    // Queued drawing that still uses one keeps it until done.
    for (const GLuint program : std::as_const(m_ownPrograms))
        glDeleteProgram(program);
}

// Describes how a pass encodes its result for an output format and colour space: channel layout,
// transfer curve, primaries matrix, and whether the CPU applies the curve during read-back.
OutputEncoding Renderer::outputEncoding(CIFormat format, const ColorSpaceRef& space) {
    OutputEncoding enc;
    switch (format) {
    case kCIFormatARGB8:
        enc.layout = OutputEncoding::Layout::ARGB;
        break;
    case kCIFormatBGRA8:
        enc.layout = OutputEncoding::Layout::BGRA;
        break;
    case kCIFormatL8:
    case kCIFormatLf:
        enc.layout = OutputEncoding::Layout::Luminance;
        break;
    case kCIFormatA8:
        enc.layout = OutputEncoding::Layout::Alpha;
        break;
    default:
        break;
    }
    const ColorSpace::Linearization lin = ColorTransfer::linearizationOf(space);
    const bool gray = space && space->model() == ColorSpace::Model::Gray;
    enc.curve = lin.curve;
    // 8-bit colour outputs under a curve have it applied on the CPU as the pixels are read back:
    // the shader then evaluates no power function per component (costly on a software renderer)
    // and the copy out runs on every core where the driver's conversion runs on one. The pass
    // writes half floats, so the curve sees the linear value to half-float precision.
    if (lin.curve != ColorSpace::Linearization::Curve::Linear && isEightBitColor(format))
        enc.cpuEncoding = encodeTable(space);
    // A gamma of 0 or below is treated as 1.
    enc.gamma = lin.gamma > 0 ? lin.gamma : 1.0f;
    // Grey spaces take no matrix. Otherwise the output converts from working primaries using the
    // inverse of the space's decoding matrix, and an inverse that fails leaves hasMatrix false, so
    // the matrix is never applied.
    if (!gray && !ColorTransfer::isIdentity(lin.matrix)) {
        bool ok = false;
        enc.matrix = ColorTransfer::inverse(lin.matrix, &ok);
        enc.hasMatrix = ok;
    }
    // A tabulated curve encoded in the shader needs an inverse LUT texture. When none can be made
    // the sRGB curve stands in, so the pass still encodes.
    if (enc.curve == ColorSpace::Linearization::Curve::Table && !enc.cpuEncoding) {
        TextureRef lut = lutTexture(space, true);
        if (lut)
            enc.lut = lut->id;
        else
            enc.curve = ColorSpace::Linearization::Curve::SRGB;
    }
    // The shader encodes only when there is a curve, a matrix or luminance to compute. A linear
    // RGBA output in working primaries is written as drawn.
    enc.encode = enc.curve != ColorSpace::Linearization::Curve::Linear || enc.hasMatrix ||
                 enc.layout == OutputEncoding::Layout::Luminance;
    return enc;
}

void Renderer::setMaximumTextureSizeOverride(int size) {
    // Negative sizes become 0, which turns the override off.
    g_maxTextureOverride = std::max(0, size);
}

int Renderer::maxTextureSize() const {
    const int hw = m_state.gl->maxTextureSize();
    const int o = g_maxTextureOverride.load();
    return o > 0 ? std::min(o, hw) : hw;
}

// Keeps the first message of a render, since later failures usually follow from it. Returns false
// so callers can write return fail(...).
bool Renderer::fail(const QString& message) {
    if (m_error.isEmpty()) m_error = message;
    return false;
}

// A sampled argument whose value can be computed inside the reader's shader: a per-pixel kernel,
// possibly under crops. visible receives the part of the kernel's extent that the crops leave.
// Only Sample arguments qualify, because a Sampler may read at other points.
const KernelNode* Renderer::fusedKernel(const KernelArgument& arg, Rect* visible) const {
    if (arg.type != KernelParameterType::Sample || !arg.image) return nullptr;
    // Crops of a per-pixel kernel fuse too: the kernel's value is used inside the crop only.
    Rect area = Rect::infinite();
    const ImageNode* n = arg.image.get();
    while (n && n->kind == NodeKind::Crop) {
        const auto* crop = static_cast<const CropNode*>(n);
        area = area.intersected(crop->rect);
        n = crop->child.get();
    }
    // Transforms and clamps are not walked through here, so a kernel under them is never fused by
    // this test. pushedKernel covers the linear case.
    if (!n || n->kind != NodeKind::Kernel) return nullptr;
    const auto* k = static_cast<const KernelNode*>(n);
    if (!k->kernel->isPerPixel()) return nullptr;
    if (visible) *visible = area.isInfinite() ? k->extent : area.intersected(k->extent);
    return k;
}

namespace {

// The geometry node `n` (transform, crop or clamp) over another child.
NodeRef withChild(const ImageNode& n, const NodeRef& child) {
    switch (n.kind) {
    case NodeKind::Transform: {
        const auto& t = static_cast<const TransformNode&>(n);
        Rect e = child->extent;
        if (!e.isEmpty()) e = t.forward.apply(e);
        auto node = std::make_shared<TransformNode>(e);
        node->child = child;
        node->forward = t.forward;
        node->inverse = t.inverse;
        return node;
    }
    case NodeKind::Crop: {
        const auto& c = static_cast<const CropNode&>(n);
        auto node = std::make_shared<CropNode>(c.rect.intersected(child->extent));
        node->child = child;
        node->rect = c.rect;
        return node;
    }
    case NodeKind::Clamp: {
        const auto& c = static_cast<const ClampNode&>(n);
        auto node = std::make_shared<ClampNode>();
        node->child = child;
        node->rect = c.rect;
        return node;
    }
    // Callers pass only transforms, crops and clamps, so this branch just returns the child
    // unchanged.
    default:
        return child;
    }
}

// Any kind other than Transform or Crop is read as a Clamp. Callers pass geometry nodes only.
const NodeRef& childOf(const ImageNode& n) {
    switch (n.kind) {
    case NodeKind::Transform:
        return static_cast<const TransformNode&>(n).child;
    case NodeKind::Crop:
        return static_cast<const CropNode&>(n).child;
    default:
        return static_cast<const ClampNode&>(n).child;
    }
}

} // namespace

// Moves geometry that sits above a linear per-pixel kernel with one image input to below that
// kernel. The kernel can then be fused into the reader's shader, and its input is read through the
// geometry. For example, Crop(Transform(K(I))) becomes K(Crop(Transform(I))).
std::shared_ptr<KernelNode> Renderer::pushedKernel(const KernelArgument& arg) {
    if (arg.type != KernelParameterType::Sample || !arg.image) return nullptr;
    std::vector<const ImageNode*> path; // top first
    const ImageNode* n = arg.image.get();
    while (n && (n->kind == NodeKind::Transform || n->kind == NodeKind::Crop || n->kind == NodeKind::Clamp)) {
        path.push_back(n);
        n = childOf(*n).get();
    }
    // Without geometry above it, a kernel is either fused directly by fusedKernel or not fused at
    // all.
    if (path.empty() || !n || n->kind != NodeKind::Kernel) return nullptr;
    const auto& k = static_cast<const KernelNode&>(*n);
    // A nearest-filtered output or a region callback depends on where the kernel is evaluated, so
    // moving the geometry would change the result.
    if (!k.kernel->isLinear() || !k.kernel->isPerPixel() || k.nearestOutput || k.roi) return nullptr;
    int images = 0;
    for (const KernelArgument& a : k.arguments)
        if (a.image) {
            // A kernel defined over less than its input shows the input's pixels up to its own edge,
            // which a filtered read blends with transparent black: the input's edge is elsewhere.
            if (a.type != KernelParameterType::Sample || !k.extent.contains(a.image->extent)) return nullptr;
            ++images;
        }
    // Exactly one image input is needed, so that the geometry is moved onto a single chain.
    if (images != 1) return nullptr;
    // The new node covers what the top geometry node covered, because the reader sees this extent
    // in place of the original chain.
    auto pushed = std::make_shared<KernelNode>(arg.image->extent);
    pushed->kernel = k.kernel;
    pushed->arguments = k.arguments;
    pushed->userInfo = k.userInfo;
    for (KernelArgument& a : pushed->arguments) {
        if (!a.image) continue;
        // The kernel's value at a point depends on its input at that point only, and is transparent
        // where the input is: the geometry moves below it unchanged.
        NodeRef input = a.image;
        // The path is walked bottom first, so the rebuilt chain keeps the original order, with the
        // top node ending up outermost.
        for (auto it = path.rbegin(); it != path.rend(); ++it)
            input = withChild(**it, input);
        a.image = input;
    }
    return pushed;
}

// Mirrors the choices addInstance makes. Fused and pushed kernels are evaluated inside the
// reader's shader, so their own arguments are counted instead of the kernels. Anything else is
// counted by its peeled base, and the base's inputs are walked only on its first use, so each
// subgraph is counted once.
void Renderer::countArgument(const KernelArgument& arg) {
    if (!arg.image) return;
    if (const KernelNode* k = fusedKernel(arg, nullptr)) {
        for (const KernelArgument& a : k->arguments)
            countArgument(a);
        return;
    }
    if (const std::shared_ptr<KernelNode> k = pushedKernel(arg)) {
        for (const KernelArgument& a : k->arguments)
            countArgument(a);
        return;
    }
    const Peeled p = peel(arg.image);
    // m_uses is later copied into m_remaining for every tile. consume erases a cached texture once
    // its count runs out.
    if (++m_uses[p.base.get()] == 1) countUses(p.base);
}

// A geometry node is counted as the argument of the copy kernel that drawNode draws it through.
// Sources, constants and other leaves read nothing.
void Renderer::countUses(const NodeRef& node) {
    if (node->kind == NodeKind::Kernel) {
        for (const KernelArgument& a : static_cast<const KernelNode&>(*node).arguments)
            countArgument(a);
    } else if (node->kind == NodeKind::Transform || node->kind == NodeKind::Crop ||
               node->kind == NodeKind::Clamp) {
        KernelArgument a;
        a.type = kCopyArgumentType;
        a.image = node;
        countArgument(a);
    }
}

// A base that was never counted is dropped at once. Otherwise its tile textures stay cached until
// its last counted read has been drawn. Bindings already held by a pass keep their textures
// regardless.
void Renderer::consume(const ImageNode* base) {
    auto it = m_remaining.find(base);
    if (it == m_remaining.end() || --it->second <= 0) m_tileCache.erase(base);
}

// The node is kept in m_copyNodes so that the reference returned stays valid for the whole pass.
// renderTile clears the list at the start of every tile.
const KernelNode& Renderer::copyNodeFor(const NodeRef& node) {
    auto k = std::make_shared<KernelNode>(node->extent);
    k->kernel = copyKernel();
    KernelArgument a;
    a.type = kCopyArgumentType;
    a.image = node;
    k->arguments.push_back(a);
    m_copyNodes.push_back(k);
    return *k;
}

// Fills in how the shader decodes a source's values: curve, gamma, primaries matrix and alpha
// mode.
void Renderer::decodingFor(const SourceNode& s, Binding& b) {
    const ColorSpace::Linearization lin = ColorTransfer::linearizationOf(s.colorSpace);
    b.curve = lin.curve;
    b.gamma = lin.gamma > 0 ? lin.gamma : 1.0f;
    b.hasMatrix = !ColorTransfer::isIdentity(lin.matrix);
    b.matrix = lin.matrix;
    // Only Unpremultiplied counts as unpremultiplied. Skipped alpha is treated as premultiplied,
    // because its alpha is forced to 1.
    b.sourcePremultiplied = s.alphaMode != CIAlphaMode::Unpremultiplied;
    if (decodesOnUpload(s)) {
        // The texture holds premultiplied linear values; only the primaries remain to convert.
        b.curve = ColorSpace::Linearization::Curve::Linear;
        b.sourcePremultiplied = true;
        return;
    }
    // A tabulated curve is read from a LUT texture. When none can be made the sRGB curve is used
    // instead, as in outputEncoding.
    if (b.curve == ColorSpace::Linearization::Curve::Table) {
        TextureRef lut = lutTexture(s.colorSpace, false);
        if (lut) {
            b.lut = lut->id;
        } else {
            b.curve = ColorSpace::Linearization::Curve::SRGB;
        }
    }
}

// A 3-row GL_R32F texture with one row per colour component, cached per colour space and
// direction. inverse selects the encoding table that output uses; otherwise it decodes for
// sources.
TextureRef Renderer::lutTexture(const ColorSpaceRef& space, bool inverse) {
    if (!space) return nullptr;
    const auto key = qMakePair(space.get(), inverse);
    if (auto it = m_state.luts.constFind(key); it != m_state.luts.constEnd()) return it->texture;
    const ColorSpace::Linearization lin = space->linearization();
    // An inverse table always has 4096 samples. A forward table takes one row per component when
    // the stored table divides into three of at least 2 entries each: 768 entries give 256 per
    // row, while 100 entries keep 100. The result is clamped to 2..65536.
    const int n =
        inverse
            ? 4096
            : int(std::clamp<size_t>(lin.table.size() % 3 == 0 && lin.table.size() >= 6 ? lin.table.size() / 3
                                                                                        : lin.table.size(),
                                     2, 65536));
    std::vector<float> texels(size_t(n) * 3);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i) {
            // The samples run over 0..1 inclusive, so sample 0 is 0 and sample n-1 is 1.
            const double v = double(i) / double(n - 1);
            texels[size_t(c * n + i)] =
                float(inverse ? ColorTransfer::encode(lin, c, v) : ColorTransfer::linearize(lin, c, v));
        }
    TextureRef tex = m_state.pool->acquire(GL_R32F, n, 3, true);
    if (!tex) return nullptr;
    // Kept outside the pool's recycling for as long as the context caches it.
    glBindTexture(GL_TEXTURE_2D, tex->id);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, n, 3, GL_RED, GL_FLOAT, texels.data());
    const GLint swz[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // Every path that fills a pooled texture sets its swizzle, because a recycled texture keeps
    // the swizzle its previous use left on it.
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swz);
    glBindTexture(GL_TEXTURE_2D, 0);
    m_state.luts.insert(key, {space, tex});
    return tex;
}

// Whole uploads must fit the texture size limit in both directions and the context's byte limit.
// For example, a 4000 x 3000 sRGB 8-bit picture decodes to 8 bytes a pixel, 96 million bytes in
// all.
bool Renderer::uploadsWhole(const SourceNode& s) const {
    const size_t wholeBytes = uploadBytesPerPixel(s) * size_t(s.width) * size_t(s.height);
    const int maxTex = maxTextureSize();
    return s.width <= maxTex && s.height <= maxTex && wholeBytes <= m_state.wholeSourceLimit;
}

// Uploads a source, either whole and shared through the context cache, or only the region a tile
// needs. covered receives the rectangle the texture holds, and templ receives its decoding
// together with the texture's placement in base space.
TextureRef Renderer::sourceTexture(const SourceNode& s, const Rect& region, Binding& templ, Rect& covered) {
    const GLFormat f = glFormatOf(s.format);
    const bool whole = uploadsWhole(s);
    // A whole upload ignores the region, so the texture serves every later tile and render.
    const Rect r = whole ? Rect(0, 0, s.width, s.height) : region;
    covered = r;
    templ.texRect = {float(r.minX()), float(r.minY()), float(r.width()), float(r.height())};
    // Memory rows run top first while base space runs y up, so the texture is upside down relative
    // to base.
    templ.flipRows = true;
    decodingFor(s, templ);
    if (whole) {
        auto it = m_state.sources.find(s.id);
        if (it != m_state.sources.end() && it->second.texture) {
            // A hit refreshes the stamp that pruneCaches evicts by.
            it->second.lastUse = ++m_state.useClock;
            return it->second.texture;
        }
    }
    // Releasable pixels are asked for now (made again if they were let go) and held for the upload.
    QByteArray held;
    const uchar* data = s.data;
    if (s.releasable) {
        held = s.releasable->bytes();
        // The last row needs only its pixels, not a full stride. For example, width 100, height
        // 10, 512 bytes per row and 4 bytes a pixel need 512 * 9 + 400 = 5008 bytes.
        const qsizetype needed = s.bytesPerRow * qsizetype(s.height - 1) +
                                 qsizetype(s.width) * qsizetype(CIFormatSourceBytesPerPixel(s.format));
        if (held.size() < needed) {
            fail(QStringLiteral("the pixels of a released bitmap could not be made again"));
            return nullptr;
        }
        data = reinterpret_cast<const uchar*>(held.constData());
    }
    // No pixels: the null texture makes resolve report an upload failure.
    if (!data) return nullptr;
    if (decodesOnUpload(s)) return decodedSourceTexture(s, data, r);
    const int w = int(r.width()), h = int(r.height());
    TextureRef tex = m_state.pool->acquire(f.internalFormat, w, h);
    if (!tex) return nullptr;
    glBindTexture(GL_TEXTURE_2D, tex->id);
    // The region's top edge maps to a memory row counted from the top. For a picture 1000 high and
    // a region spanning y 200..300, the upload starts at memory row 700.
    const int firstRow = s.height - int(r.maxY());
    const uchar* start =
        data + qsizetype(firstRow) * s.bytesPerRow + qsizetype(r.minX()) * qsizetype(f.bytesPerPixel);
    // GL_UNPACK_ROW_LENGTH counts whole pixels, so a stride that is not a whole number of pixels
    // is uploaded one row at a time.
    if (s.bytesPerRow % qsizetype(f.bytesPerPixel) == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(s.bytesPerRow / qsizetype(f.bytesPerPixel)));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, f.format, f.type, start);
    } else {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        for (int row = 0; row < h; ++row)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, w, 1, f.format, f.type,
                            start + qsizetype(row) * s.bytesPerRow);
    }
    // Reset, because this is shared state that every later upload in the context would otherwise
    // inherit.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    GLint swz[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    switch (s.format) {
    case kCIFormatARGB8:
        // ARGB bytes arrive as R=A, G=R, B=G, A=B, so the swizzle reads each channel from where it
        // actually landed.
        swz[0] = GL_GREEN, swz[1] = GL_BLUE, swz[2] = GL_ALPHA, swz[3] = GL_RED;
        break;
    case kCIFormatBGRA8:
        swz[0] = GL_BLUE, swz[2] = GL_RED;
        break;
    case kCIFormatL8:
    case kCIFormatLf:
        // Luminance fills all three colour channels and reads as opaque.
        swz[1] = swz[2] = GL_RED;
        swz[3] = GL_ONE;
        break;
    case kCIFormatA8:
        // Alpha-only pixels read as black with their stored alpha.
        swz[0] = swz[1] = swz[2] = GL_ZERO;
        swz[3] = GL_RED;
        break;
    default:
        break;
    }
    // Skipped alpha reads as opaque. A8 is excepted because its only channel is the alpha.
    if (s.alphaMode == CIAlphaMode::Skipped && s.format != kCIFormatA8) swz[3] = GL_ONE;
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swz);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

namespace {

// One row of 8-bit pixels (the stored positions of R, G, B and A; A < 0: opaque) as premultiplied
// linear RGBA half floats.
template <int Step, int R, int G, int B, int A>
void decodeRowOf(const uchar* in, quint16* out, int width, const ContextState::DecodeTable& t,
                 bool premultiplied) {
    // Step is the number of bytes per stored pixel, and R, G, B and A are byte offsets within it.
    constexpr quint16 one = 0x3C00; // 1.0 as a half float
    for (int x = 0; x < width; ++x, in += Step, out += 4) {
        const int a = A < 0 ? 255 : in[A];
        // Opaque pixels take the prebuilt half-float table entries, with no arithmetic per pixel.
        if (a == 255) {
            out[0] = t.half[0][in[R]];
            out[1] = t.half[1][in[G]];
            out[2] = t.half[2][in[B]];
            out[3] = one;
        } else if (a == 0) {
            out[0] = out[1] = out[2] = out[3] = 0;
        } else {
            // Partly transparent: the curve applies to the colour without its alpha.
            const float alpha = float(a) / 255.0f;
            const int stored[3] = {in[R], in[G], in[B]};
            for (int c = 0; c < 3; ++c) {
                // Premultiplied bytes are divided by their alpha before the curve, giving a value
                // that is not a whole byte, so the curve is evaluated directly. For example, 64 at
                // alpha 128 gives 0.5 → linearize(0.5) × 0.502. Unpremultiplied bytes use the
                // 256-entry table.
                const float linear =
                    premultiplied
                        ? float(ColorTransfer::linearize(t.linearization, c, double(stored[c]) / double(a)))
                        : t.linear[size_t(c)][size_t(stored[c])];
                const qfloat16 half(linear * alpha);
                std::memcpy(&out[c], &half, sizeof half);
            }
            const qfloat16 half(alpha);
            std::memcpy(&out[3], &half, sizeof half);
        }
    }
}

using RowDecoder = void (*)(const uchar*, quint16*, int, const ContextState::DecodeTable&, bool);

// Picks the decoder for a layout. Skipped alpha selects a variant that never reads an alpha byte,
// so every pixel counts as opaque.
RowDecoder rowDecoderFor(CIFormat format, CIAlphaMode mode) {
    const bool alpha = mode != CIAlphaMode::Skipped;
    switch (format) {
    case kCIFormatARGB8:
        return alpha ? decodeRowOf<4, 1, 2, 3, 0> : decodeRowOf<4, 1, 2, 3, -1>;
    case kCIFormatBGRA8:
        return alpha ? decodeRowOf<4, 2, 1, 0, 3> : decodeRowOf<4, 2, 1, 0, -1>;
    // RGB8 stores no alpha, so the alpha mode does not matter for it.
    case kCIFormatRGB8:
        return decodeRowOf<3, 0, 1, 2, -1>;
    case kCIFormatL8:
        // Luminance reads its single byte for all three components.
        return decodeRowOf<1, 0, 0, 0, -1>;
    // Covers RGBA8. Callers reach this function only for the formats that decodesOnUpload accepts.
    default:
        return alpha ? decodeRowOf<4, 0, 1, 2, 3> : decodeRowOf<4, 0, 1, 2, -1>;
    }
}

} // namespace

// Tables are keyed by the colour space's address. The entry holds the space itself, so that
// address cannot be reused by another space while the entry exists.
const ContextState::DecodeTable& Renderer::decodeTable(const ColorSpaceRef& space) {
    if (auto it = m_state.decodeTables.constFind(space.get()); it != m_state.decodeTables.constEnd())
        return **it;
    auto table = std::make_shared<ContextState::DecodeTable>();
    table->space = space;
    table->linearization = ColorTransfer::linearizationOf(space);
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const float linear = float(ColorTransfer::linearize(table->linearization, c, v / 255.0));
            // The float form serves partly transparent pixels, which are multiplied by their
            // alpha, and the half form is copied straight out for opaque pixels.
            table->linear[size_t(c)][size_t(v)] = linear;
            const qfloat16 half(linear);
            std::memcpy(&table->half[size_t(c)][size_t(v)], &half, sizeof half);
        }
    m_state.decodeTables.insert(space.get(), table);
    return *table;
}

// Builds one entry for every possible half-float bit pattern, so that read-back encodes a
// component with one lookup. Entries are cached per space, keyed by address like the decode
// tables.
std::shared_ptr<const EncodeTable> Renderer::encodeTable(const ColorSpaceRef& space) {
    if (auto it = m_state.encodeTables.constFind(space.get()); it != m_state.encodeTables.constEnd())
        return it->table;
    const ColorSpace::Linearization lin = ColorTransfer::linearizationOf(space);
    auto table = std::make_shared<EncodeTable>();
    constexpr size_t kHalves = 65536;
    std::vector<quint16> bits(kHalves);
    for (size_t i = 0; i < kHalves; ++i)
        bits[i] = quint16(i);
    std::vector<float> values(kHalves);
    // Converts all 65536 patterns at once, including infinities and NaNs.
    qFloatFromFloat16(values.data(), reinterpret_cast<const qfloat16*>(bits.data()), qsizetype(kHalves));
    // Components with the same curve share the work (every curve but a per-component table).
    const bool perComponent = lin.curve == ColorSpace::Linearization::Curve::Table;
    for (int c = 0; c < 3; ++c) {
        // Every curve except a per-component table is shared by all components, so components 1
        // and 2 copy component 0's finished vectors.
        if (c > 0 && !perComponent) {
            table->encoded[size_t(c)] = table->encoded[0];
            table->opaque8[size_t(c)] = table->opaque8[0];
            continue;
        }
        auto& encoded = table->encoded[size_t(c)];
        auto& opaque = table->opaque8[size_t(c)];
        encoded.resize(kHalves);
        opaque.resize(kHalves);
        parallelFor(kHalves, 4096, [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) {
                const double v = values[i];
                // NaN inputs, and curves that return NaN, both encode to 0.
                const float e = std::isnan(v) ? 0.0f : float(ColorTransfer::encode(lin, c, v));
                encoded[i] = std::isnan(e) ? 0.0f : e;
                // The byte is rounded after clamping. An encoded value of 0.5 gives 127.5 + 0.5,
                // stored as 128.
                opaque[i] = quint8(std::clamp(encoded[i], 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        });
    }
    // Storing the space keeps the address key valid for as long as the entry lives.
    m_state.encodeTables.insert(space.get(), {space, table});
    return table;
}

namespace {

// One row of linear premultiplied RGBA half floats encoded into 8-bit pixels (the byte offsets of R,
// G, B and A in an output pixel; negative: not written), as the shader would encode them: the curve
// on the colour without its alpha, multiplied by it again, clamped to 0..1 and rounded.
template <int Step, int R, int G, int B, int A>
void encodeRowOf(const quint16* in, uchar* out, int width, const EncodeTable& t) {
    // Templates match decodeRowOf, except that a negative offset means the channel is not written
    // at all.
    constexpr quint16 kOne = 0x3C00; // 1.0 as a half float
    const quint8* o0 = t.opaque8[0].data();
    const quint8* o1 = t.opaque8[1].data();
    const quint8* o2 = t.opaque8[2].data();
    const auto byte = [](float v) {
        return quint8(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255.0f + 0.5f);
    };
    for (int x = 0; x < width; ++x, in += 4, out += Step) {
        // Half-float 1.0 marks an opaque pixel, whose components index the byte tables directly.
        if (in[3] == kOne) {
            out[R] = o0[in[0]];
            if constexpr (G >= 0) out[G] = o1[in[1]];
            if constexpr (B >= 0) out[B] = o2[in[2]];
            if constexpr (A >= 0) out[A] = 255;
            continue;
        }
        float v[4];
        qFloatFromFloat16(v, reinterpret_cast<const qfloat16*>(in), 4);
        const float a = v[3];
        quint8 rgb[3];
        for (int c = 0; c < 3; ++c) {
            // The colour is unpremultiplied and rounded back to a half float so that it can index
            // the table. For example, 0.25 at alpha 0.5 looks up 0.5 and multiplies the encoded
            // value by 0.5. Alpha 0 or below skips the division.
            const qfloat16 h(a > 0.0f ? v[c] / a : v[c]);
            quint16 bits;
            std::memcpy(&bits, &h, sizeof bits);
            rgb[c] = byte(t.encoded[size_t(c)][bits] * a);
        }
        out[R] = rgb[0];
        if constexpr (G >= 0) out[G] = rgb[1];
        if constexpr (B >= 0) out[B] = rgb[2];
        if constexpr (A >= 0) out[A] = byte(a);
    }
}

using RowEncoder = void (*)(const quint16*, uchar*, int, const EncodeTable&);

// A8 never reaches this, since isEightBitColor excludes it. Luminance writes only the red value,
// which the shader has already turned into luminance.
RowEncoder rowEncoderFor(CIFormat format) {
    switch (format) {
    case kCIFormatARGB8:
        return encodeRowOf<4, 1, 2, 3, 0>;
    case kCIFormatBGRA8:
        return encodeRowOf<4, 2, 1, 0, 3>;
    case kCIFormatRGB8:
        return encodeRowOf<3, 0, 1, 2, -1>;
    case kCIFormatL8:
        return encodeRowOf<1, 0, -1, -1, -1>;
    // Covers RGBA8.
    default:
        return encodeRowOf<4, 0, 1, 2, 3>;
    }
}

} // namespace

// Compares against the version the display reports for the engine's context.
bool Renderer::glVersionAtLeast(int major, int minor) const {
    const GLDisplay& d = m_state.gl->display();
    return d.glMajor() > major || (d.glMajor() == major && d.glMinor() >= minor);
}

// Reads rows y..y+height of a texture into dst. On contexts before 4.5 the texture is attached to
// the context's framebuffer for glReadPixels and detached again afterwards. bytes is the
// destination size that the 4.5 call checks against.
void Renderer::readTexture(GLuint texture, int y, int width, int height, GLenum format, GLenum type,
                           qsizetype bytes, void* dst) {
    // Read from the texture itself where the context can: a read through the framebuffer makes
    // the driver finish all drawing queued so far, not only the drawing of this texture.
    if (glVersionAtLeast(4, 5)) {
        glGetTextureSubImage(texture, 0, 0, y, 0, width, height, 1, format, type, GLsizei(bytes), dst);
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, m_state.gl->framebuffer());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glReadPixels(0, y, width, height, format, type, dst);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
}

// Reads a half-float tile in bands and encodes each band on every core through the cached tables.
// Returns the first GL error met, before that band is encoded.
GLenum Renderer::readEncodedTile(GLuint texture, int width, int height, uchar* dst, qsizetype rowBytes,
                                 CIFormat format, const OutputEncoding& enc) {
    const EncodeTable& t = *enc.cpuEncoding;
    const RowEncoder encodeRow = rowEncoderFor(format);
    // Bands of a MiB: the read-back buffer stays small whatever the tile size.
    const int bandRows = std::max(1, std::min(height, (1 << 20) / (8 * std::max(1, width))));
    quint16* const band = m_state.conversionBuffer(size_t(width) * size_t(bandRows) * 4);
    // Each parallel chunk covers about 32768 pixels' worth of rows.
    const size_t grain = size_t(std::max(1, (1 << 15) / std::max(1, width)));
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    for (int y0 = 0; y0 < height; y0 += bandRows) {
        const int rows = std::min(bandRows, height - y0);
        // The tile was drawn flipped, so texture row 0 is the tile's top row, matching the
        // destination's first row.
        readTexture(texture, y0, width, rows, GL_RGBA, GL_HALF_FLOAT, qsizetype(width) * rows * 8, band);
        if (const GLenum e = GLContext::drainErrors(); e != GL_NO_ERROR) return e;
        uchar* out = dst + qsizetype(y0) * rowBytes;
        parallelFor(size_t(rows), grain, [&](size_t begin, size_t end) {
            for (size_t y = begin; y < end; ++y)
                encodeRow(band + y * size_t(width) * 4, out + qsizetype(y) * rowBytes, width, t);
        });
    }
    return GL_NO_ERROR;
}

// Converts 8-bit pixels into premultiplied linear half floats, a band at a time, and uploads them
// into a GL_RGBA16F texture. The rows go top first, matching the flipped placement that
// sourceTexture sets.
TextureRef Renderer::decodedSourceTexture(const SourceNode& s, const uchar* data, const Rect& region) {
    const int w = int(region.width()), h = int(region.height());
    TextureRef tex = m_state.pool->acquire(GL_RGBA16F, w, h);
    if (!tex) return nullptr;
    const ContextState::DecodeTable& table = decodeTable(s.colorSpace);
    const RowDecoder decodeRow = rowDecoderFor(s.format, s.alphaMode);
    const bool premultiplied = s.alphaMode == CIAlphaMode::Premultiplied;
    const int step = int(CIFormatSourceBytesPerPixel(s.format));
    const int firstRow = s.height - int(region.maxY());
    const uchar* start = data + qsizetype(firstRow) * s.bytesPerRow + qsizetype(region.minX()) * step;
    // Converted and uploaded a band of rows at a time: no whole-region copy for large regions.
    // While the driver's threads draw an earlier tile, the rows are converted on this thread
    // alone, in bands small enough to stay in its cache until uploaded: a loop over every core
    // would wait for whichever part the drawing threads had pushed aside.
    const bool serial = m_drawingInFlight;
    // A width of 4096 gives 8 rows per band when serial and 256 rows otherwise.
    const int bandPixels = serial ? 1 << 15 : 1 << 20;
    const int bandRows = std::max(1, std::min(h, bandPixels / std::max(1, w)));
    // One buffer serves every band. glTexSubImage2D has finished with client memory by the time it
    // returns, so the next band can overwrite it.
    quint16* const band = m_state.conversionBuffer(size_t(w) * size_t(bandRows) * 4);
    glBindTexture(GL_TEXTURE_2D, tex->id);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (int y0 = 0; y0 < h; y0 += bandRows) {
        const int rows = std::min(bandRows, h - y0);
        const auto convertRows = [&](size_t begin, size_t end) {
            for (size_t y = begin; y < end; ++y)
                decodeRow(start + qsizetype(y0 + int(y)) * s.bytesPerRow, band + y * size_t(w) * 4, w, table,
                          premultiplied);
        };
        if (serial)
            convertRows(0, size_t(rows));
        else
            parallelFor(size_t(rows), size_t(std::max(1, (1 << 15) / std::max(1, w))), convertRows);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, w, rows, GL_RGBA, GL_HALF_FLOAT, band);
    }
    const GLint swz[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swz);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// Computes a reduction over its child's pixels on the CPU and stores the result in an n x 1 float
// texture, cached per reduction id in the context.
TextureRef Renderer::reductionTexture(const NodeRef& node) {
    const auto& r = static_cast<const ReductionNode&>(*node);
    if (auto it = m_state.reductions.find(r.id); it != m_state.reductions.end() && it->second.texture)
        return it->second.texture;
    // A histogram has one texel per bin; every other operation produces a single texel.
    const int n = r.op == ReductionNode::Op::Histogram ? r.count : 1;
    std::vector<double> acc(size_t(n) * 4, 0.0);
    const Rect area = r.area.intersected(r.child->extent).integral();
    size_t pixels = 0;
    bool first = true;
    if (rectHasArea(area)) {
        if (area.isInfinite()) {
            fail(QStringLiteral("reduction over an infinite area"));
            return nullptr;
        }
        // A separate renderer with its own tile cache, use counts and error, sharing the context's
        // caches and pool.
        Renderer sub(m_state);
        std::mutex m;
        // The sink is called once per tile, one tile after another, so pixels and the tile loop
        // need no lock. Only the row chunks inside a tile run in parallel.
        const bool ok = sub.renderFloatTiles(r.child, area, [&](const float* px, const Rect& tile) {
            const size_t count = size_t(tile.width()) * size_t(tile.height());
            const size_t rows = size_t(tile.height()), cols = size_t(tile.width());
            parallelFor(rows, 64, [&](size_t b, size_t e) {
                // Each chunk accumulates locally and merges under the mutex once, at its end.
                std::vector<double> local(acc.size(), 0.0);
                bool localFirst = true;
                for (size_t y = b; y < e; ++y) {
                    const float* p = px + y * cols * 4;
                    for (size_t x = 0; x < cols; ++x, p += 4) {
                        switch (r.op) {
                        case ReductionNode::Op::Average:
                            for (int c = 0; c < 4; ++c)
                                local[size_t(c)] += p[c];
                            break;
                        case ReductionNode::Op::Maximum:
                        case ReductionNode::Op::Minimum:
                            for (int c = 0; c < 4; ++c) {
                                const double v = p[c];
                                if (localFirst)
                                    local[size_t(c)] = v;
                                else
                                    local[size_t(c)] = r.op == ReductionNode::Op::Maximum
                                                           ? std::max(local[size_t(c)], v)
                                                           : std::min(local[size_t(c)], v);
                            }
                            localFirst = false;
                            break;
                        case ReductionNode::Op::Histogram:
                            for (int c = 0; c < 4; ++c) {
                                const double v = std::isfinite(p[c]) ? p[c] : 0.0;
                                // Each component is binned on its own. With 256 bins, 0.5 falls in
                                // bin 128, 1.0 in bin 255 after clamping, and negatives and
                                // non-finite values in bin 0.
                                const int bin = std::clamp(int(std::floor(v * n)), 0, n - 1);
                                local[size_t(bin * 4 + c)] += 1.0;
                            }
                            break;
                        }
                    }
                }
                std::lock_guard lock(m);
                for (size_t k = 0; k < acc.size(); ++k) {
                    if (r.op == ReductionNode::Op::Maximum || r.op == ReductionNode::Op::Minimum) {
                        // A chunk that saw no pixels holds no minimum or maximum, so it must not
                        // overwrite the merged values.
                        if (localFirst) continue;
                        // first stays true until some chunk contributes, so the first real values
                        // replace the zeros acc starts with.
                        acc[k] = first ? local[k]
                                       : (r.op == ReductionNode::Op::Maximum ? std::max(acc[k], local[k])
                                                                             : std::min(acc[k], local[k]));
                    } else {
                        acc[k] += local[k];
                    }
                }
                if (!localFirst) first = false;
            });
            pixels += count;
        });
        if (!ok) {
            fail(sub.error());
            return nullptr;
        }
    }
    std::vector<float> texels(acc.size());
    for (size_t k = 0; k < acc.size(); ++k) {
        double v = acc[k];
        // Sums become averages, and histogram counts become fractions of the pixel count times
        // scale. An empty area yields zeros; minimum and maximum also stay 0 then.
        if (r.op == ReductionNode::Op::Average) v = pixels ? v / double(pixels) : 0.0;
        if (r.op == ReductionNode::Op::Histogram) v = pixels ? v * r.scale / double(pixels) : 0.0;
        texels[k] = float(v);
    }
    TextureRef tex = m_state.pool->acquire(GL_RGBA32F, n, 1);
    if (!tex) return nullptr;
    glBindTexture(GL_TEXTURE_2D, tex->id);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, n, 1, GL_RGBA, GL_FLOAT, texels.data());
    const GLint swz[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swz);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The node is held weakly, so pruneCaches drops the entry once the image is gone.
    auto& c = m_state.reductions[r.id];
    c.node = node;
    c.texture = tex;
    c.bytes = size_t(n) * 16;
    return tex;
}

// Turns one kernel argument into a binding for the pass: constant, texture or nothing. It peels
// the geometry, works out the base region that roi needs, and then reuses this tile's cached
// texture, uploads a source, or renders the base into a texture. TooLarge asks drawNode to split
// the pass.
Renderer::Status Renderer::resolve(const NodeRef& image, const Rect& roi, bool nearest, PassInputs& in,
                                   Binding& b, int depth) {
    // Early Ok returns below leave b in this reset state, plus whatever was set before them.
    b = Binding();
    b.extent = image->extent;
    b.nearest = nearest;
    const Peeled p = peel(image);
    b.toBase = p.toBase;
    const ImageNode* base = p.base.get();
    // A kernel output of hard-edged pixels is read with nearest filtering whatever the reader asks.
    if (base->kind == NodeKind::Kernel && static_cast<const KernelNode&>(*base).nearestOutput)
        b.nearest = true;
    // Recorded before any early return, so every read of a base counts once when drawPass consumes
    // the pass's inputs.
    in.consumed.push_back(base);
    if (p.clip) {
        if (!rectHasArea(*p.clip)) return Status::Ok; // nothing visible: reads 0
        b.hasClip = true;
        const Rect c = *p.clip;
        b.clip = {float(c.minX()), float(c.minY()), float(c.maxX()), float(c.maxY())};
    }
    if (base->kind == NodeKind::Empty) return Status::Ok;
    if (base->kind == NodeKind::Constant) {
        b.kind = Binding::Kind::Constant;
        b.color = static_cast<const ConstantNode&>(*base).color;
        return Status::Ok;
    }
    // The region of the base that the pass reads.
    Rect need = rectHasArea(roi) ? p.toBase.apply(roi) : Rect();
    if (!rectHasArea(need)) return Status::Ok;
    // A clamped read that falls outside the clamp still needs the clamp's edge pixels. clampInto
    // moves the region there.
    if (p.clamp) need = clampInto(need, *p.clamp);
    if (p.clip) need = need.intersected(*p.clip);
    // A bilinear read at the region's edge blends in the next texel outward.
    need = rectOutset(need, 1, 1);
    need = need.intersected(base->extent);
    // The outset must not reach past the clamp, because reads never go beyond it.
    if (p.clamp) need = need.intersected(*p.clamp);
    if (!rectHasArea(need)) return Status::Ok;
    if (p.clamp) {
        b.hasClamp = true;
        b.clamp = clampBounds(*p.clamp);
    }
    // A reduction is bound whole whatever region is needed, placed at its own extent.
    if (base->kind == NodeKind::Reduction) {
        TextureRef t = reductionTexture(p.base);
        if (!t) return fail(QStringLiteral("reduction failed")), Status::Failed;
        const Rect e = base->extent;
        b.kind = Binding::Kind::Texture;
        b.texture = t->id;
        b.texRect = {float(e.minX()), float(e.minY()), float(e.width()), float(e.height())};
        in.hold.push_back(t);
        return Status::Ok;
    }
    if (need.isInfinite()) {
        fail(QStringLiteral(
            "an input's region of interest is infinite (an unbounded transform or region callback)"));
        return Status::Failed;
    }
    need = need.integral();
    const int maxTex = maxTextureSize();
    // Zero tells drawNode that the split comes from the texture limit, so the pieces are under no
    // requirement to shrink their region.
    if (need.width() > maxTex || need.height() > maxTex) {
        m_tooLargeNeedArea = 0;
        return Status::TooLarge;
    }

    // A texture of this tile that covers the region already?
    if (auto it = m_tileCache.find(base); it != m_tileCache.end())
        for (const CacheEntry& e : it->second)
            if (e.rect.contains(need)) {
                Binding t = e.templ;
                t.kind = Binding::Kind::Texture;
                t.texture = e.texture->id;
                t.toBase = b.toBase;
                t.hasClip = b.hasClip;
                t.clip = b.clip;
                t.hasClamp = b.hasClamp;
                t.clamp = b.clamp;
                t.extent = b.extent;
                t.nearest = b.nearest;
                b = t;
                in.hold.push_back(e.texture);
                return Status::Ok;
            }

    // An input read over a region much larger than the pass's own (a strong reduction in scale, a
    // wide gather), and not kept whole, splits the pass: its pieces then read a few tiles' worth of
    // the input each, so a small copy of a full-size picture never holds the whole picture as one
    // more texture. Pieces stop shrinking at a minimum size, past which the region is read as it is.
    // A region that did not shrink when the pass was split (a kernel that reads a fixed region
    // whatever it draws) is read as it is, rather than once for every smaller piece.
    {
        // The tile side is clamped to 16..maxTex. With tiles of 512 a region over 524288 pixels
        // splits a destination of 256 x 256 into 128 x 256 and then 128 x 128. That is 16384
        // pixels, not above the floor, so its 1024 x 1024 region is read.
        const double tile = double(std::max(16, std::min(m_state.tileSize, maxTex)));
        const Rect& dest = in.destination;
        const double needArea = need.width() * need.height();
        const bool keptWhole =
            base->kind == NodeKind::Source && uploadsWhole(static_cast<const SourceNode&>(*base));
        // Pieces must need under 75% of the region that made their pass split. A kernel that
        // always reads the same region therefore stops splitting after one level.
        const bool shrinks = m_splitNeedArea <= 0 || needArea < kSplitShrink * m_splitNeedArea;
        if (!keptWhole && shrinks && needArea > kSplitTiles * tile * tile &&
            dest.width() * dest.height() > kMinSplitSide * kMinSplitSide) {
            m_tooLargeNeedArea = needArea;
            return Status::TooLarge;
        }
    }

    CacheEntry entry;
    Status status = Status::Ok;
    if (base->kind == NodeKind::Source) {
        const auto& s = static_cast<const SourceNode&>(*base);
        entry.texture = sourceTexture(s, need, entry.templ, entry.rect);
        if (!entry.texture)
            return fail(QStringLiteral("cannot upload a bitmap (out of texture memory?)")), Status::Failed;
        // A whole upload enters the context cache only when the cache holds no texture for that id
        // yet. Either way its stamp is refreshed.
        if (entry.rect == Rect(0, 0, s.width, s.height)) {
            auto& c = m_state.sources[s.id];
            if (!c.texture) {
                c.node = p.base;
                c.texture = entry.texture;
                c.bytes = TexturePool::bytesPerTexel(entry.texture->internalFormat) * size_t(s.width) *
                          size_t(s.height);
            }
            c.lastUse = ++m_state.useClock;
        } else if (!m_splitting) {
            // Held until the tile is read back (see renderToMemory), within a budget; the pieces
            // of a split pass let theirs go at once, as the split is there to bound memory.
            const size_t bytes = TexturePool::bytesPerTexel(entry.texture->internalFormat) *
                                 size_t(entry.texture->width) * size_t(entry.texture->height);
            // Uploads beyond the budget in one tile are not held past their pass.
            if (m_tileUploadBytes + bytes <= kHeldUploadBytes) {
                m_tileUploads.push_back(entry.texture);
                m_tileUploadBytes += bytes;
            }
        }
    } else {
        // Kernels, and geometry that peel could not pass, are rendered into a float texture
        // covering exactly the needed region, one level deeper.
        entry.texture = renderToTexture(p.base, need, status, depth + 1);
        if (status != Status::Ok) return status;
        entry.rect = need;
        entry.templ.texRect = {float(need.minX()), float(need.minY()), float(need.width()),
                               float(need.height())};
    }
    // Cached for the rest of this tile, until consume drops it.
    m_tileCache[base].push_back(entry);
    Binding t = entry.templ;
    t.kind = Binding::Kind::Texture;
    t.texture = entry.texture->id;
    t.toBase = b.toBase;
    t.hasClip = b.hasClip;
    t.clip = b.clip;
    t.hasClamp = b.hasClamp;
    t.clamp = b.clamp;
    t.extent = b.extent;
    t.nearest = b.nearest;
    b = t;
    // Held by the pass itself, so the texture stays alive even when consume erases the cache
    // entry.
    in.hold.push_back(entry.texture);
    return Status::Ok;
}

// Renders a node into a fresh RGBA32F texture whose row 0 is rect's bottom, since the target is
// not flipped. This matches the texRect set by resolve, which asks for no row flip.
TextureRef Renderer::renderToTexture(const NodeRef& node, const Rect& rect, Status& status, int depth) {
    TextureRef tex = m_state.pool->acquire(GL_RGBA32F, int(rect.width()), int(rect.height()));
    if (!tex) {
        fail(QStringLiteral("cannot allocate a %1 x %2 texture").arg(rect.width()).arg(rect.height()));
        status = Status::Failed;
        return nullptr;
    }
    glBindTexture(GL_TEXTURE_2D, tex->id);
    // Pooled textures may carry a swizzle left by a source upload.
    const GLint swz[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swz);
    glBindTexture(GL_TEXTURE_2D, 0);
    Target target;
    target.texture = tex->id;
    target.width = int(rect.width());
    target.height = int(rect.height());
    target.origin = rect;
    // Intermediate results are drawn with the default encoding, as resolve's readers expect.
    status = drawNode(node, rect, target, OutputEncoding(), depth);
    if (status != Status::Ok) return nullptr;
    return tex;
}

// Draws one pass. A non-kernel node is drawn through a copy kernel. On TooLarge the rectangle is
// halved along its longer side and each half is drawn in turn, recursively.
Renderer::Status Renderer::drawNode(const NodeRef& node, const Rect& rect, const Target& target,
                                    const OutputEncoding& enc, int depth) {
    if (depth > kMaxDepth) {
        fail(QStringLiteral("the image graph is too deep"));
        return Status::Failed;
    }
    const KernelNode& k =
        node->kind == NodeKind::Kernel ? static_cast<const KernelNode&>(*node) : copyNodeFor(node);
    // Reset so that a TooLarge from the texture limit reports 0 here.
    m_tooLargeNeedArea = 0;
    Status s = drawPass(k, rect, target, enc, depth);
    if (s != Status::TooLarge) return s;
    // The pieces remember what region made this pass split (none when a texture limit did).
    const double splitNeed = m_tooLargeNeedArea;
    const double outerSplitNeed = m_splitNeedArea;
    // Pieces compare their needs against this area in resolve. The guard below restores the outer
    // value on every return.
    m_splitNeedArea = splitNeed;
    struct Restore {
        double& value;
        double old;
        ~Restore() { value = old; }
    } restore{m_splitNeedArea, outerSplitNeed};
    // While splitting, resolve holds no region uploads for read-back, so a split pass does not
    // keep them all.
    const bool outerSplitting = std::exchange(m_splitting, true);
    struct RestoreFlag {
        bool& value;
        bool old;
        ~RestoreFlag() { value = old; }
    } restoreFlag{m_splitting, outerSplitting};
    // Split the destination until every input fits in a texture.
    if (rect.width() <= 1 && rect.height() <= 1) {
        fail(QStringLiteral("an input region is larger than the maximum texture size for a single pixel"));
        return Status::Failed;
    }
    Rect a, b;
    const double x = rect.minX(), y = rect.minY(), w = rect.width(), h = rect.height();
    // 300 x 200 becomes two halves of 150 x 200, and a width of 301 gives 150 and 151. Floor keeps
    // both halves on whole pixels.
    if (w >= h) {
        const double half = std::floor(w / 2);
        a = Rect(x, y, half, h);
        b = Rect(x + half, y, w - half, h);
    } else {
        const double half = std::floor(h / 2);
        a = Rect(x, y, w, half);
        b = Rect(x, y + half, w, h - half);
    }
    // Each half counts one level deeper, so repeated splits also run into kMaxDepth.
    s = drawNode(node, a, target, enc, depth + 1);
    if (s != Status::Ok) return s;
    return drawNode(node, b, target, enc, depth + 1);
}

// Appends an instance for node and fills in its arguments, recursing for each fused child.
// Children are appended after their parent, and the parent records their indices.
Renderer::Status Renderer::addInstance(const KernelNode& node, const Rect& rect, PassInputs& in, int depth) {
    const int self = int(in.instances.size());
    in.instances.emplace_back();
    // in.instances grows during the recursion, so the parent's entry is reached by index rather
    // than through a reference kept across calls.
    in.instances[size_t(self)].text = node.kernel->text().get();
    in.instances[size_t(self)].kernelIndex = node.kernel->index();
    std::vector<InstanceArgument> args;
    int samplerIndex = 0;
    for (const KernelArgument& a : node.arguments) {
        InstanceArgument ia;
        if (a.type == KernelParameterType::Sampler || a.type == KernelParameterType::Sample) {
            // Counts image arguments only, which is the sampler number handed to the region
            // callback.
            const int thisSampler = samplerIndex++;
            Rect visible;
            const KernelNode* fused = fusedKernel(a, &visible);
            std::shared_ptr<KernelNode> pushed;
            if (!fused && (pushed = pushedKernel(a))) {
                // Transparent wherever its input reads transparent: no guard needed.
                fused = pushed.get();
                visible = Rect::infinite();
            }
            // The limit is checked before adding. Beyond it a fusable kernel is resolved as a
            // texture like any other input.
            if (fused && int(in.instances.size()) < kMaxFusedInstances) {
                // The pushed node and its rebuilt geometry are read later in this pass, so the
                // node is kept alive until the tile ends.
                if (pushed) m_copyNodes.push_back(pushed);
                const auto& child = *fused;
                ia.kind = InstanceArgument::Kind::Instance;
                ia.index = int(in.instances.size());
                // A fused kernel's value holds only within visible. When the pass covers more, the
                // shader guards the read; an empty visible region gives a zero rectangle.
                if (!visible.contains(rect)) {
                    ia.guard = true;
                    ia.guardRect = rectHasArea(visible) ? visible : Rect(0, 0, 0, 0);
                }
                const Status s = addInstance(child, rect, in, depth);
                if (s != Status::Ok) return s;
            } else {
                Rect roi = rect;
                // Only Sampler arguments consult the kernel's region callback. A Sample argument
                // is read at the pixel being written.
                if (a.type == KernelParameterType::Sampler && node.roi)
                    roi = node.roi(thisSampler, rect, node.userInfo);
                Binding b;
                const Status s = resolve(a.image, roi, a.nearest, in, b, depth);
                if (s != Status::Ok) return s;
                ia.kind = InstanceArgument::Kind::Binding;
                ia.index = int(in.bindings.size());
                in.bindings.push_back(b);
            }
        } else {
            ia.kind = InstanceArgument::Kind::Value;
            ia.value = a.value;
        }
        args.push_back(ia);
    }
    in.instances[size_t(self)].arguments = std::move(args);
    return Status::Ok;
}

// Writes a pass's uniforms into a persistently mapped ring and binds that range to binding 0.
// Returns false when the ring cannot be used, and drawPass then fills the context's plain buffer
// instead.
bool Renderer::bindUniforms(const std::vector<float>& values) {
    ContextState::UniformRing& ring = m_state.uniformRing;
    // At least 16 bytes are bound, even for fewer values.
    const size_t bytes = std::max<size_t>(16, values.size() * sizeof(float));
    if (bytes > ContextState::UniformRing::kBytes) return false;
    if (!ring.buffer) {
        if (ring.failed) return false;
        // glBufferStorage needs GL 4.4. failed makes the choice stick for this context.
        if (!glVersionAtLeast(4, 4)) {
            ring.failed = true; // asked once: an older context keeps the plain uniform buffer
            return false;
        }
        GLint align = 0;
        glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
        // Offsets are multiples of the driver's alignment, and at least 16 bytes apart.
        ring.alignment = size_t(std::max(16, align));
        glGenBuffers(1, &ring.buffer);
        glBindBuffer(GL_UNIFORM_BUFFER, ring.buffer);
        constexpr GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glBufferStorage(GL_UNIFORM_BUFFER, GLsizeiptr(ContextState::UniformRing::kBytes), nullptr, flags);
        ring.mapped = static_cast<uchar*>(
            glMapBufferRange(GL_UNIFORM_BUFFER, 0, GLsizeiptr(ContextState::UniformRing::kBytes), flags));
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
        if (!ring.mapped || GLContext::drainErrors() != GL_NO_ERROR) {
            ring.release();
            ring.failed = true; // the ordinary buffer serves from now on
            return false;
        }
        ring.offset = 0;
    }
    if (ring.offset + bytes > ContextState::UniformRing::kBytes) {
        // Wrapping round: the values written a lap ago may still be read by queued drawing.
        glFinish();
        ring.offset = 0;
    }
    std::memcpy(ring.mapped + ring.offset, values.data(), values.size() * sizeof(float));
    glBindBufferRange(GL_UNIFORM_BUFFER, 0, ring.buffer, GLintptr(ring.offset), GLsizeiptr(bytes));
    // For example, 40 floats (160 bytes) with an alignment of 256 advance the offset by 256.
    ring.offset += (bytes + ring.alignment - 1) / ring.alignment * ring.alignment;
    return true;
}

// Builds a pass's instance tree and bindings, gets the program from the shared cache or from this
// renderer's own programs, and draws one full-screen triangle into the target's viewport. It
// consumes the inputs it read and reports any GL error.
Renderer::Status Renderer::drawPass(const KernelNode& node, const Rect& rect, const Target& target,
                                    const OutputEncoding& enc, int depth) {
    PassInputs in;
    in.destination = rect;
    Status s = addInstance(node, rect, in, depth);
    if (s != Status::Ok) return s;
    const Rect& o = target.origin;
    // The target's origin and y direction, handed to the shader builder. A flipped target counts y
    // down from its top edge.
    const std::array<float, 3> destMap = {float(o.minX()),
                                          float(target.flip ? o.minY() + target.height : o.minY()),
                                          target.flip ? -1.0f : 1.0f};
    const PassShader shader = ShaderBuilder::build(in.bindings, in.instances, enc, destMap, m_foldValues);
    QString log;
    GLuint program = 0;
    // Programs with folded values are kept per renderer and keyed by their text, so a repeated
    // pass compiles only once. The destructor deletes them.
    if (m_foldValues) {
        // Programs with this render's values written in serve this render only.
        program = m_ownPrograms.value(shader.glsl);
        if (!program) {
            program = ProgramCache::shared().ownProgram(shader.glsl, &log);
            if (program) m_ownPrograms.insert(shader.glsl, program);
        }
    } else {
        program = ProgramCache::shared().program(shader.glsl, &log);
    }
    if (!program) {
        fail(QStringLiteral("kernel '%1' cannot run: %2").arg(node.kernel->name(), log));
        return Status::Failed;
    }
    // The previous output tile is copied out before the first pass of this one is queued.
    if (m_beforeFirstDraw && !std::exchange(m_beforeFirstDraw, nullptr)()) return Status::Failed;
    GLContext& gl = *m_state.gl;
    glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    const int vx = int(rect.minX() - o.minX());
    // A flipped target's row 0 is the tile's top. A tile spanning y 0..512 with a rect spanning
    // 0..256 therefore draws at viewport y 256.
    const int vy = target.flip ? int(o.maxY() - rect.maxY()) : int(rect.minY() - o.minY());
    glViewport(vx, vy, int(rect.width()), int(rect.height()));
    glUseProgram(program);
    if (!bindUniforms(shader.uniforms)) {
        glBindBuffer(GL_UNIFORM_BUFFER, gl.uniformBuffer());
        glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(shader.uniforms.size() * sizeof(float)),
                     shader.uniforms.data(), GL_STREAM_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, gl.uniformBuffer());
    }
    // Unit u matches texture uniform u, as bound when the program was linked.
    for (size_t u = 0; u < shader.units.size(); ++u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        glBindTexture(GL_TEXTURE_2D, shader.units[u].texture);
        const GLuint sampler = shader.units[u].filter == PassShader::Unit::Filter::Nearest
                                   ? gl.nearestSampler()
                               : shader.units[u].filter == PassShader::Unit::Filter::Lut ? gl.lutSampler()
                                                                                         : gl.linearSampler();
        glBindSampler(GLuint(u), sampler);
    }
    glBindVertexArray(gl.vertexArray());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++m_state.passes;
    // Units and samplers are left unbound, so the next pass or upload starts clean.
    for (size_t u = 0; u < shader.units.size(); ++u) {
        glActiveTexture(GLenum(GL_TEXTURE0 + u));
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindSampler(GLuint(u), 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    // After drawing, each base read in this pass counts down, and a base with no reads left frees
    // its tile texture.
    for (const ImageNode* c : in.consumed)
        consume(c);
    if (const GLenum e = GLContext::drainErrors(); e != GL_NO_ERROR) {
        fail(QStringLiteral("OpenGL error 0x%1 in kernel '%2'").arg(e, 0, 16).arg(node.kernel->name()));
        return Status::Failed;
    }
    return Status::Ok;
}

// Draws one output tile. Per-tile state is reset first: the cache, the remaining read counts
// copied from m_uses, and the copy nodes.
bool Renderer::renderTile(const NodeRef& root, const Rect& tile, const Target& target,
                          const OutputEncoding& enc) {
    m_tileCache.clear();
    m_remaining = m_uses;
    m_copyNodes.clear();
    NodeRef node = root;
    // A kernel root that does not cover the tile is drawn through a crop, so the area beyond its
    // extent comes out transparent.
    if (root->kind == NodeKind::Kernel && !root->extent.contains(tile)) {
        // Pixels outside the kernel's domain must stay transparent: read it through a copy.
        auto crop = std::make_shared<CropNode>(root->extent);
        crop->child = root;
        crop->rect = root->extent;
        node = crop;
    }
    const Status s = drawNode(node, tile, target, enc, 0);
    // Drops the tile's intermediates, whether or not the tile was drawn.
    m_tileCache.clear();
    return s == Status::Ok;
}

namespace {

// A float bitmap in the working space read as the engine's shaders read a source texture: exact on
// texel centres, bilinear elsewhere, transparent black past the edges (points in base space, y up;
// memory rows top first).
struct FloatBitmapReader {
    // Float pixel memory of a source, in RGBA float, RGBA half or single float grey, with rows
    // stored top first.
    const uchar* data = nullptr;
    qsizetype bytesPerRow = 0;
    int width = 0, height = 0;
    bool half = false, grey = false;
    CIAlphaMode alphaMode = CIAlphaMode::Premultiplied;

    // Texel (x, y) counted from the bottom. Anything outside the bitmap reads as transparent
    // black.
    std::array<float, 4> texel(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
        const uchar* row = data + qsizetype(height - 1 - y) * bytesPerRow;
        std::array<float, 4> v{0, 0, 0, 1};
        if (grey) {
            const float l = reinterpret_cast<const float*>(row)[x];
            // Grey reads as opaque luminance, whatever the alpha mode.
            return {l, l, l, 1.0f};
        }
        for (int c = 0; c < 4; ++c)
            v[size_t(c)] = half ? float(reinterpret_cast<const qfloat16*>(row)[x * 4 + c])
                                : reinterpret_cast<const float*>(row)[x * 4 + c];
        if (alphaMode == CIAlphaMode::Skipped) v[3] = 1.0f;
        return v;
    }

    // Samples at a point in base space, where texel centres lie on half pixels.
    std::array<float, 4> sample(float qx, float qy) const {
        const float fx = qx - 0.5f, fy = qy - 0.5f;
        std::array<float, 4> v;
        // On a centre the texel is returned exactly, with no blending.
        if (fx == std::floor(fx) && fy == std::floor(fy)) {
            v = texel(int(fx), int(fy));
        } else if (qx <= -0.5f || qy <= -0.5f || qx >= float(width) + 0.5f || qy >= float(height) + 0.5f) {
            return {0, 0, 0, 0};
        } else {
            // Near an edge the outer texels read as zero, so values fade. At qx 0.25, fx is -0.25
            // and tx is 0.75, giving 0.75 of texel 0.
            const float x0 = std::floor(fx), y0 = std::floor(fy);
            const float tx = fx - x0, ty = fy - y0;
            const int ix = int(x0), iy = int(y0);
            const auto a = texel(ix, iy), b = texel(ix + 1, iy), c = texel(ix, iy + 1), d = texel(ix + 1, iy + 1);
            for (size_t k = 0; k < 4; ++k) {
                const float bottom = a[k] + (b[k] - a[k]) * tx, top = c[k] + (d[k] - c[k]) * tx;
                v[k] = bottom + (top - bottom) * ty;
            }
        }
        // Unpremultiplied colour is premultiplied after interpolation, matching the premultiplied
        // values the GPU path produces.
        if (alphaMode == CIAlphaMode::Unpremultiplied && !grey)
            for (size_t k = 0; k < 3; ++k)
                v[k] *= v[3];
        return v;
    }
};

} // namespace

// Renders a downscaled view of a large float source straight from its memory, without a texture.
// Returns false when it does not apply, leaving ok untouched. Returns true when it handled the
// render, with ok reporting success.
bool Renderer::renderReductionOnCpu(const NodeRef& root, const Rect& bounds, void* data, qsizetype rowBytes,
                                    CIFormat format, const OutputEncoding& enc, bool* ok) {
    if ((format != kCIFormatRGBAf && format != kCIFormatRGBAh) || enc.encode ||
        enc.layout != OutputEncoding::Layout::RGBA)
        return false;
    // The root must be geometry, and it must peel down to the source.
    if (root->kind != NodeKind::Transform && root->kind != NodeKind::Crop && root->kind != NodeKind::Clamp)
        return false;
    const Peeled p = peel(root);
    if (p.base->kind != NodeKind::Source || !p.toBase.isAffine()) return false;
    const auto& s = static_cast<const SourceNode&>(*p.base);
    if ((s.format != kCIFormatRGBAh && s.format != kCIFormatRGBAf && s.format != kCIFormatLf) ||
        !ColorTransfer::isWorkingSpace(s.colorSpace) || uploadsWhole(s))
        return false;
    // Worth it when every output pixel stands for several source pixels: the reads touch a fraction
    // of the source, where a texture would take all of it.
    const double* m = p.toBase.m.data();
    // Requires that each output pixel covers at least four source pixels. Half size in both
    // directions gives exactly 2 × 2 = 4.
    if (std::fabs(m[0] * m[4] - m[1] * m[3]) < 4.0) return false;

    *ok = false;
    QByteArray held;
    const uchar* pixels = s.data;
    if (s.releasable) {
        held = s.releasable->bytes();
        // This path checks for the full stride on every row, the last one included.
        if (held.size() < s.bytesPerRow * qsizetype(s.height)) {
            fail(QStringLiteral("the pixels of a released bitmap could not be made again"));
            return true;
        }
        pixels = reinterpret_cast<const uchar*>(held.constData());
    }
    if (!pixels) {
        fail(QStringLiteral("a bitmap without pixels"));
        return true;
    }
    FloatBitmapReader reader;
    reader.data = pixels;
    reader.bytesPerRow = s.bytesPerRow;
    reader.width = s.width;
    reader.height = s.height;
    reader.half = s.format == kCIFormatRGBAh;
    reader.grey = s.format == kCIFormatLf;
    reader.alphaMode = s.alphaMode;
    std::array<float, 4> clip{-INFINITY, -INFINITY, INFINITY, INFINITY};
    if (p.clip) clip = {float(p.clip->minX()), float(p.clip->minY()), float(p.clip->maxX()), float(p.clip->maxY())};
    const std::optional<std::array<float, 4>> clamp =
        p.clamp ? std::optional(clampBounds(*p.clamp)) : std::nullopt;
    // The first two rows of toBase map an output point to source coordinates.
    const float r0[3] = {float(m[0]), float(m[1]), float(m[2])};
    const float r1[3] = {float(m[3]), float(m[4]), float(m[5])};
    const int w = int(bounds.width()), h = int(bounds.height());
    const bool half = format == kCIFormatRGBAh;
    auto* out = static_cast<uchar*>(data);
    parallelFor(size_t(h), 16, [&](size_t begin, size_t end) {
        std::vector<float> row(size_t(w) * 4);
        for (size_t r = begin; r < end; ++r) {
            // Memory row r holds the pixels of the output's row y (from the bottom).
            const float y = float(bounds.maxY() - double(r) - 0.5);
            for (int x = 0; x < w; ++x) {
                const float dx = float(bounds.minX()) + float(x) + 0.5f;
                float qx = r0[0] * dx + r0[1] * y + r0[2];
                float qy = r1[0] * dx + r1[1] * y + r1[2];
                std::array<float, 4> v{0, 0, 0, 0};
                // The half-open clip test matches the crop rectangle. Points outside it read
                // transparent, and only points inside are clamped.
                if (!(qx < clip[0] || qy < clip[1] || qx >= clip[2] || qy >= clip[3])) {
                    if (clamp) {
                        qx = std::clamp(qx, (*clamp)[0], (*clamp)[2]);
                        qy = std::clamp(qy, (*clamp)[1], (*clamp)[3]);
                    }
                    v = reader.sample(qx, qy);
                }
                std::copy(v.begin(), v.end(), row.begin() + qsizetype(x) * 4);
            }
            uchar* dst = out + qsizetype(r) * rowBytes;
            if (half)
                qFloatToFloat16(reinterpret_cast<qfloat16*>(dst), row.data(), qsizetype(row.size()));
            else
                std::memcpy(dst, row.data(), row.size() * sizeof(float));
        }
    });
    *ok = true;
    return true;
}

// Renders root over bounds into data, whose rows run top first rowBytes apart, in format with enc.
// Tiles run top row first, left to right, and each tile is read back while the next is prepared.
// Returns false with error() set on failure.
bool Renderer::renderToMemory(const NodeRef& root, const Rect& bounds, void* data, qsizetype rowBytes,
                              CIFormat format, const OutputEncoding& enc) {
    if (m_state.abortHook && m_state.abortHook()) return fail(QStringLiteral("render aborted"));
    // The CPU path either renders the whole output or declines and leaves the GPU path to do it.
    if (bool ok = false; renderReductionOnCpu(root, bounds, data, rowBytes, format, enc, &ok)) return ok;
    if (!copyKernel()) return fail(QStringLiteral("the engine's copy kernel does not compile"));
    // Folding needs both a large root, at least foldValuesArea pixels, and an output at least a
    // sixth of that area.
    m_foldValues = m_state.foldsKernelValues && bounds.width() * bounds.height() >= foldValuesArea() / 6 &&
                   root->extent.width() * root->extent.height() >= foldValuesArea();
    const GLFormat f = glFormatOf(format);
    const int tileSize = std::max(16, std::min(m_state.tileSize, maxTextureSize()));
    // With the curve applied on the CPU the pass writes linear half floats: the matrix and the
    // luminance stay in the shader, the curve and the layout move to the copy out.
    OutputEncoding passEnc = enc;
    // Luminance stays in the shader, because the CPU encoder reads only the red value. Any other
    // layout is written as RGBA and reordered by the CPU encoder.
    if (enc.cpuEncoding) {
        passEnc.curve = ColorSpace::Linearization::Curve::Linear;
        passEnc.lut = 0;
        if (passEnc.layout != OutputEncoding::Layout::Luminance)
            passEnc.layout = OutputEncoding::Layout::RGBA;
        passEnc.encode = passEnc.hasMatrix || passEnc.layout == OutputEncoding::Layout::Luminance;
    }
    // Counted once per render and copied for every tile by renderTile.
    m_uses.clear();
    countUses(root);
    // drawNode reads a non-kernel root through a copy kernel, so the root is counted as that
    // copy's argument.
    if (root->kind != NodeKind::Kernel) {
        KernelArgument a;
        a.type = kCopyArgumentType;
        a.image = root;
        countArgument(a);
    }
    // Pruning happens before any tile, so evictions never drop a texture in the middle of a
    // render.
    m_state.pruneCaches();
    auto* out = static_cast<uchar*>(data);
    // A tile is read back while the next one is prepared: its drawing runs on the driver's threads
    // while this thread uploads the sources of the next tile, and is copied out just before the
    // next tile's first pass is drawn, once finished (copied out later, while more drawing is
    // queued, the driver would hold the copy until that drawing is done too). The textures a tile
    // uploaded into are held until then: reused at once, an upload would wait for its drawing.
    struct Pending {
        TextureRef target;
        std::vector<TextureRef> uploads;
        GLsync fence = nullptr;
        uchar* dst = nullptr;
        int width = 0, height = 0;
    };
    std::optional<Pending> pending;
    // Used on every failure: the pending tile is dropped unread and its held uploads are released.
    const auto dropPending = [&] {
        if (pending && pending->fence) glDeleteSync(pending->fence);
        pending.reset();
        m_tileUploads.clear();
        m_beforeFirstDraw = nullptr;
    };
    // Waits for the pending tile's drawing, then copies it into its place in the destination,
    // encoding on the CPU when enc asks for it. Returns false with a GL error recorded.
    const auto readPending = [&]() -> bool {
        if (!pending) return true;
        Pending& p = *pending;
        if (p.fence) glClientWaitSync(p.fence, GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        const GLuint tex = p.target->id;
        const int tw = p.width, th = p.height;
        uchar* dst = p.dst;
        GLenum readError = GL_NO_ERROR;
        if (enc.cpuEncoding) {
            readError = readEncodedTile(tex, tw, th, dst, rowBytes, format, enc);
        } else if (rowBytes % qsizetype(f.bytesPerPixel) == 0) {
            // The destination stride in pixels, so rows land rowBytes apart. Byte counts cover the
            // last row only up to its width.
            glPixelStorei(GL_PACK_ROW_LENGTH, GLint(rowBytes / qsizetype(f.bytesPerPixel)));
            readTexture(tex, 0, tw, th, f.format, f.type,
                        qsizetype(th - 1) * rowBytes + qsizetype(tw) * qsizetype(f.bytesPerPixel), dst);
        } else {
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            for (int row = 0; row < th; ++row)
                readTexture(tex, row, tw, 1, f.format, f.type, qsizetype(tw) * qsizetype(f.bytesPerPixel),
                            dst + qsizetype(row) * rowBytes);
        }
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        if (p.fence) glDeleteSync(p.fence);
        pending.reset();
        if (const GLenum e = readError ? readError : GLContext::drainErrors(); e != GL_NO_ERROR)
            return fail(QStringLiteral("OpenGL error 0x%1 reading the output").arg(e, 0, 16));
        return true;
    };
    // A large destination's pages are mapped in ahead of the copies out, in order, by a helper
    // started once the first tile is queued (its textures allocated): left to the copies, the
    // first tile of each row would map in the pages of the whole row while the drawing threads
    // wait for it.
    struct PageHelper {
        std::thread thread;
        std::atomic<bool> stop{false};
        ~PageHelper() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } pageHelper;
    const uchar* const destEnd =
        out + qsizetype(bounds.height() - 1) * rowBytes + qsizetype(bounds.width()) * qsizetype(f.bytesPerPixel);
    const auto startPageHelper = [&] {
        constexpr qsizetype kMinBytes = qsizetype(16) << 20, kChunk = qsizetype(2) << 20;
        if (destEnd - out < kMinBytes || bounds.height() <= tileSize) return;
        try {
            pageHelper.thread = std::thread([begin = out, end = destEnd, stop = &pageHelper.stop] {
                for (const uchar* p = begin; p < end && !*stop;) {
                    const uchar* next = end - p > kChunk ? p + kChunk : end;
                    if (!populatePagesForWriting(p, next)) return;
                    p = next;
                }
            });
        } catch (const std::system_error&) {
            // no helper: the copies map the pages in themselves
        }
    };
    // Tiles run top down. With a height of 1000 and tiles of 512, the bands are 488..1000 and then
    // 0..488.
    for (double ty = bounds.maxY(); ty > bounds.minY(); ty -= tileSize) {
        for (double tx = bounds.minX(); tx < bounds.maxX(); tx += tileSize) {
            if (m_state.abortHook && m_state.abortHook()) {
                dropPending();
                return fail(QStringLiteral("render aborted"));
            }
            const double th = std::min<double>(tileSize, ty - bounds.minY());
            const double tw = std::min<double>(tileSize, bounds.maxX() - tx);
            const Rect tile(tx, ty - th, tw, th);
            TextureRef target =
                m_state.pool->acquire(enc.cpuEncoding ? GL_RGBA16F : f.internalFormat, int(tw), int(th));
            if (!target) {
                dropPending();
                return fail(QStringLiteral("cannot allocate the output tile"));
            }
            Target t;
            t.texture = target->id;
            t.width = int(tw);
            t.height = int(th);
            t.origin = tile;
            t.flip = true;
            m_tileUploads.clear();
            m_tileUploadBytes = 0;
            // The previous tile is read just before this tile's first pass. m_drawingInFlight
            // meanwhile keeps source decoding on this thread.
            if (pending) m_beforeFirstDraw = readPending;
            m_drawingInFlight = pending.has_value();
            const bool drawn = renderTile(root, tile, t, passEnc);
            m_drawingInFlight = false;
            // A tile drawn without a pass of its own leaves the previous one to read here.
            if (drawn && m_beforeFirstDraw && !std::exchange(m_beforeFirstDraw, nullptr)()) {
                dropPending();
                return false;
            }
            if (!drawn) {
                dropPending();
                return false;
            }
            Pending p;
            p.target = std::move(target);
            // The uploads move into the pending tile and live until it is read.
            p.uploads = std::move(m_tileUploads);
            // A moved-from vector is only valid, not necessarily empty. Clearing it makes the next
            // tile start from nothing.
            m_tileUploads.clear();
            // Starts this tile's drawing now, before the next tile's sources are uploaded.
            p.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            glFlush();
            // The offset in memory rows comes from the top of bounds. A tile whose top is 512 rows
            // below bounds.maxY starts 512 rows in.
            p.dst = out + qsizetype(bounds.maxY() - tile.maxY()) * rowBytes +
                    qsizetype(tile.minX() - bounds.minX()) * qsizetype(f.bytesPerPixel);
            p.width = int(tw);
            p.height = int(th);
            pending = std::move(p);
            // Started once, after the first tile's target and drawing have been queued.
            if (tx == bounds.minX() && ty == bounds.maxY()) startPageHelper();
        }
    }
    // The last tile has no successor to trigger its read, so it is read here.
    return readPending();
}

// Renders node over rect as unflipped RGBA32F tiles, bottom row first. Each tile is read back at
// once and handed to sink, with rows running bottom first. reductionTexture uses it.
bool Renderer::renderFloatTiles(const NodeRef& node, const Rect& rect,
                                const std::function<void(const float*, const Rect&)>& sink) {
    if (!copyKernel()) return fail(QStringLiteral("the engine's copy kernel does not compile"));
    const int tileSize = std::max(16, std::min(m_state.tileSize, maxTextureSize()));
    m_uses.clear();
    // Counted in the same way as renderToMemory, with no cache pruning and no uniform folding
    // decision of its own.
    countUses(node);
    if (node->kind != NodeKind::Kernel) {
        KernelArgument a;
        a.type = kCopyArgumentType;
        a.image = node;
        countArgument(a);
    }
    std::vector<float> buffer;
    for (double ty = rect.minY(); ty < rect.maxY(); ty += tileSize) {
        for (double tx = rect.minX(); tx < rect.maxX(); tx += tileSize) {
            if (m_state.abortHook && m_state.abortHook()) return fail(QStringLiteral("render aborted"));
            const double tw = std::min<double>(tileSize, rect.maxX() - tx);
            const double th = std::min<double>(tileSize, rect.maxY() - ty);
            const Rect tile(tx, ty, tw, th);
            TextureRef target = m_state.pool->acquire(GL_RGBA32F, int(tw), int(th));
            if (!target) return fail(QStringLiteral("cannot allocate a tile"));
            Target t;
            t.texture = target->id;
            t.width = int(tw);
            t.height = int(th);
            t.origin = tile;
            if (!renderTile(node, tile, t, OutputEncoding())) return false;
            GLContext& gl = *m_state.gl;
            glBindFramebuffer(GL_FRAMEBUFFER, gl.framebuffer());
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target->id, 0);
            // One buffer serves all tiles and is resized to each tile, so sink must not keep the
            // pointer.
            buffer.resize(size_t(tw) * size_t(th) * 4);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glReadPixels(0, 0, int(tw), int(th), GL_RGBA, GL_FLOAT, buffer.data());
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            if (const GLenum e = GLContext::drainErrors(); e != GL_NO_ERROR)
                return fail(QStringLiteral("OpenGL error 0x%1 reading a tile").arg(e, 0, 16));
            sink(buffer.data(), tile);
        }
    }
    return true;
}

} // namespace vorla::engine
