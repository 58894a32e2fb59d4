/*
 * Creates and drives a rendering context. context() builds the OpenGL context and a ContextState
 * holding the texture pool and the tile and caching settings from Options. render() checks its
 * arguments, makes the OpenGL context current and hands the work to a Renderer built on that
 * state. createBitmap() allocates a tight buffer and calls render(); createCGImage() picks the
 * colour space, calls createBitmap() and describes the bytes as a bitmap image. Instance calls
 * that read or change the state or the last error take the context's mutex.
 */
#include "platform/image/CIContext.h"

#include "platform/core/SystemLog.h"
#include "platform/image/ColorTransfer.h"
#include "platform/image/GLDisplay.h"
#include "platform/image/ImageNode.h"
#include "platform/image/ProgramCache.h"
#include "platform/image/Renderer.h"

#include <cmath>
#include <limits>

namespace vorla {

using namespace engine;

namespace {
// 256 << 20 bytes is 256 MiB, used when Options leaves texturePoolBudget at 0.
constexpr size_t kDefaultPoolBudget = size_t(256) << 20;
// 2^24 = 16,777,216 pixels; a wider or taller render is refused.
constexpr double kMaxRenderSide = 1 << 24;            // pixels along one side of a render
constexpr double kMaxBitmapBytes = double(1ll << 36); // 64 GiB: createBitmap refuses beyond
} // namespace

// Returns null before allocating anything when no OpenGL context can be made. A working space
// other than generic linear RGB is only logged: the engine keeps its own.
std::shared_ptr<CIContext> CIContext::context(const Options& options) {
    auto gl = GLContext::create();
    if (!gl) return nullptr;
    std::shared_ptr<CIContext> ctx(new CIContext);
    ctx->m_options = options;
    if (options.workingColorSpace && !ColorTransfer::isWorkingSpace(options.workingColorSpace))
        systemLog(QStringLiteral("CIContext: the working space is generic linear RGB; '%1' ignored")
                      .arg(options.workingColorSpace->name()));
    ctx->m_state = std::make_unique<ContextState>();
    ctx->m_state->gl = std::move(gl);
    ctx->m_state->pool = std::make_shared<TexturePool>(options.texturePoolBudget ? options.texturePoolBudget
                                                                                 : kDefaultPoolBudget);
    // A requested edge of 8 becomes 16; 0 or a negative value leaves the state's own default.
    if (options.tileSize > 0) ctx->m_state->tileSize = std::max(16, options.tileSize);
    if (options.wholeSourceLimit > 0) ctx->m_state->wholeSourceLimit = options.wholeSourceLimit;
    ctx->m_state->foldsKernelValues = options.foldsKernelValues;
    return ctx;
}

// Cached textures and the pool are released while this context's OpenGL context is current, since
// OpenGL objects must be deleted in the context that owns them.
CIContext::~CIContext() {
    if (!m_state || !m_state->gl) return;
    GLContext::Scope scope(*m_state->gl);
    m_state->clear();
    m_state->pool.reset();
}

ColorSpaceRef CIContext::outputColorSpace() const {
    return m_options.outputColorSpace ? m_options.outputColorSpace : ColorSpace::genericRGB();
}

bool CIContext::render(const CIImage& image, void* data, qsizetype rowBytes, const Rect& bounds,
                       CIFormat format, const ColorSpaceRef& colorSpace) {
    std::lock_guard lock(m_mutex);
    // Cleared first, so after a successful render lastError() is empty.
    m_lastError.clear();
    auto refuse = [&](const QString& why) {
        m_lastError = why;
        systemLog(QStringLiteral("CIContext: render refused: %1").arg(why));
        return false;
    };
    if (image.isNull()) return refuse(QStringLiteral("no image"));
    const size_t bpp = CIFormatSourceBytesPerPixel(format);
    if (bpp == 0) return refuse(QStringLiteral("unknown format %1").arg(int(format)));
    if (!rectIsFinite(bounds))
        return refuse(QStringLiteral("the bounds %1 are not finite").arg(rectDescription(bounds)));
    const Rect r = bounds.integral();
    if (!rectHasArea(r))
        return refuse(QStringLiteral("the bounds %1 are empty").arg(rectDescription(bounds)));
    // Besides the side limit, an origin farther than 1e9 from zero on either axis is refused.
    if (r.width() > kMaxRenderSide || r.height() > kMaxRenderSide || std::fabs(r.minX()) > 1e9 ||
        std::fabs(r.minY()) > 1e9)
        return refuse(QStringLiteral("the bounds %1 are too large").arg(rectDescription(bounds)));
    if (!data) return refuse(QStringLiteral("no destination"));
    // For example, 100 pixels of a 4-byte format need 400 bytes per row; rowBytes 399 is refused.
    const double rowNeeded = r.width() * double(bpp);
    if (rowBytes <= 0 || double(rowBytes) < rowNeeded)
        return refuse(QStringLiteral("row length %1 is shorter than %2 bytes").arg(rowBytes).arg(rowNeeded));
    // rowBytes times the row count is the span written into `data`, so it must fit in a qsizetype.
    if (double(rowBytes) * r.height() > double(std::numeric_limits<qsizetype>::max()))
        return refuse(QStringLiteral("the destination size overflows"));

    GLContext::Scope scope(*m_state->gl);
    if (!scope.isCurrent()) return refuse(QStringLiteral("the OpenGL context cannot be made current"));
    Renderer renderer(*m_state);
    const ColorSpaceRef space = colorSpace ? colorSpace : outputColorSpace();
    const engine::OutputEncoding enc = renderer.outputEncoding(format, space);
    const bool ok = renderer.renderToMemory(image.node(), r, data, rowBytes, format, enc);
    GLContext::drainErrors();
    // The renderer's own message is kept as the error instead of a refusal reason.
    if (!ok) {
        m_lastError = renderer.error();
        systemLog(QStringLiteral("CIContext: render failed: %1").arg(m_lastError));
    }
    return ok;
}

// Uses CIFormatBytesPerPixel, not the source size used by render(), so a format answering 0 here
// is refused. The lock is taken only on the refusal path: render() locks the same non-recursive
// mutex, and holding it across that call would deadlock.
CIContext::Bitmap CIContext::createBitmap(const CIImage& image, const Rect& fromRect, CIFormat format,
                                          const ColorSpaceRef& colorSpace) {
    Bitmap out;
    const size_t bpp = CIFormatBytesPerPixel(format);
    const Rect r = fromRect.integral();
    if (bpp == 0 || !rectIsFinite(fromRect) || !rectHasArea(r) ||
        r.width() * r.height() * double(bpp) > kMaxBitmapBytes ||
        r.width() * r.height() * double(bpp) > double(std::numeric_limits<qsizetype>::max() / 2)) {
        std::lock_guard lock(m_mutex);
        m_lastError = QStringLiteral("bitmap of %1 refused").arg(rectDescription(fromRect));
        systemLog(QStringLiteral("CIContext: %1").arg(m_lastError));
        return out;
    }
    // Tightly packed: 100 pixels of 4 bytes give 400 bytes per row.
    const qsizetype rowBytes = qsizetype(r.width()) * qsizetype(bpp);
    QByteArray data;
    // An allocation failure only logs and returns a null bitmap.
    try {
        data = QByteArray(rowBytes * qsizetype(r.height()), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        systemLog(QStringLiteral("CIContext: no memory for a bitmap of %1").arg(rectDescription(fromRect)));
        return out;
    }
    if (!render(image, data.data(), rowBytes, r, format, colorSpace)) return out;
    // The result is filled in only after render() succeeds; on failure `out` stays null.
    out.data = data;
    out.width = int(r.width());
    out.height = int(r.height());
    out.bytesPerRow = rowBytes;
    out.format = format;
    // Records the space actually rendered into, resolving null to the context's output space.
    out.colorSpace = colorSpace ? colorSpace : outputColorSpace();
    return out;
}

// Picks the space before rendering, because render() encodes the pixels in it. Grey formats get a
// grey space, RGB formats must already have an RGB space, and the alpha-only format takes none.
BitmapImage CIContext::createCGImage(const CIImage& image, const Rect& fromRect, CIFormat format,
                                     const ColorSpaceRef& colorSpace) {
    ColorSpaceRef space = colorSpace ? colorSpace : outputColorSpace();
    const bool grey = format == kCIFormatL8 || format == kCIFormatLf;
    // An RGB space for L8 or Lf becomes generic linear grey when the space is linear, otherwise
    // generic grey.
    if (grey && space->model() != ColorSpace::Model::Gray)
        space = space->isLinear() ? ColorSpace::genericLinearGray() : ColorSpace::genericGray();
    // A8 is exempt from the model check because it is described without a colour space.
    if (!grey && format != kCIFormatA8 && space->model() != ColorSpace::Model::RGB) {
        std::lock_guard lock(m_mutex);
        m_lastError = QStringLiteral("an RGB format needs an RGB colour space, not '%1'").arg(space->name());
        systemLog(QStringLiteral("CIContext: %1").arg(m_lastError));
        return {};
    }
    const Bitmap b = createBitmap(image, fromRect, format, space);
    if (b.isNull()) return {};
    // Defaults for 8-bit four-component formats, overridden per case: L8 becomes 8 bits per pixel,
    // while Lf keeps 32 bits per pixel for its single 32-bit float.
    int bpc = 8, bpp = 32;
    BitmapInfo info;
    switch (format) {
    case kCIFormatARGB8:
        info = BitmapInfo(AlphaInfo::PremultipliedFirst);
        break;
    case kCIFormatBGRA8:
        info = BitmapInfo(AlphaInfo::PremultipliedFirst, ByteOrder::Little32);
        break;
    case kCIFormatRGBA8:
        info = BitmapInfo(AlphaInfo::PremultipliedLast);
        break;
    case kCIFormatRGBA16:
        bpc = 16, bpp = 64;
        info = BitmapInfo(AlphaInfo::PremultipliedLast, ByteOrder::Little16);
        break;
    case kCIFormatRGBAh:
        bpc = 16, bpp = 64;
        info = BitmapInfo(AlphaInfo::PremultipliedLast, ByteOrder::Little16, true);
        break;
    case kCIFormatRGBAf:
        bpc = 32, bpp = 128;
        info = BitmapInfo(AlphaInfo::PremultipliedLast, ByteOrder::Little32, true);
        break;
    case kCIFormatL8:
        bpp = 8;
        info = BitmapInfo(AlphaInfo::None);
        break;
    case kCIFormatLf:
        bpc = 32;
        info = BitmapInfo(AlphaInfo::None, ByteOrder::Little32, true);
        break;
    case kCIFormatA8:
        bpp = 8;
        info = BitmapInfo(AlphaInfo::Only);
        space = nullptr;
        break;
    case kCIFormatRGB8: // a source format only: createBitmap has refused it
        return {};
    }
    return BitmapImage::create(b.width, b.height, bpc, bpp, b.bytesPerRow, space, info, b.data);
}

// render() holds the mutex for its whole call, so a handler set from another thread takes effect
// only once the current render has finished.
void CIContext::setAbortHandler(std::function<bool()> handler) {
    std::lock_guard lock(m_mutex);
    m_state->abortHook = std::move(handler);
}

// Drops everything ContextState::clear covers, while reclaimResources below only purges the pool's
// free textures.
void CIContext::clearCaches() {
    std::lock_guard lock(m_mutex);
    GLContext::Scope scope(*m_state->gl);
    m_state->clear();
}

void CIContext::reclaimResources() {
    std::lock_guard lock(m_mutex);
    GLContext::Scope scope(*m_state->gl);
    m_state->pool->purge();
}

QString CIContext::lastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

size_t CIContext::peakTextureBytes() const {
    std::lock_guard lock(m_mutex);
    return m_state->pool->peakLiveBytes();
}

// Sums the cached sources, the pool's free textures and every stored reduction.
size_t CIContext::cachedTextureBytes() const {
    std::lock_guard lock(m_mutex);
    size_t bytes = m_state->cachedSourceBytes() + m_state->pool->freeBytes();
    for (const auto& entry : m_state->reductions)
        bytes += entry.second.bytes;
    return bytes;
}

quint64 CIContext::passCount() const {
    std::lock_guard lock(m_mutex);
    return m_state->passes;
}

// Static and unlocked: it reads the process-wide program cache, not this context.
quint64 CIContext::programCompileCount() {
    return ProgramCache::shared().compileCount();
}

// 0 when there is no display instance.
int CIContext::maximumTextureSize() {
    GLDisplay* d = GLDisplay::instance();
    return d ? d->maxTextureSize() : 0;
}

QString CIContext::rendererDescription() {
    GLDisplay* d = GLDisplay::instance();
    return d ? QStringLiteral("%1 (%2, %3)").arg(d->rendererName(), d->versionString(), d->platformName())
             : QString();
}

} // namespace vorla
