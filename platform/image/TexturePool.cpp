/*
 * Hands out GL textures from a list of free ones and takes them back when their last PooledTexture
 * holder is destroyed. acquire reuses a fitting free texture of the same internal format or
 * allocates single-level immutable storage, and counts the texture's bytes as live. recycle puts a
 * texture at the front of the free list, and trim deletes from the back while free bytes exceed
 * the budget. Rounded sizes and near-size reuse apply only once canClearRegions has confirmed
 * partial clearing.
 */
#include "platform/image/TexturePool.h"

#include "platform/image/GLContext.h"

#include <algorithm>

namespace vorla::engine {

// Byte counts feed only the budget and statistics; an unlisted format is counted as 16, the
// largest listed size.
size_t TexturePool::bytesPerTexel(GLenum f) {
    switch (f) {
    case GL_RGBA32F:
        return 16;
    case GL_RGBA16F:
    case GL_RGBA16:
        return 8;
    case GL_R32F:
    case GL_RGBA8:
    case GL_SRGB8_ALPHA8:
        return 4;
    case GL_R8:
        return 1;
    default:
        return 16;
    }
}

TexturePool::~TexturePool() {
    purge();
}

namespace {

// Sizes from this edge on are rounded up to a multiple of kSizeStep texels; a free texture is
// reused for a region when it holds it and is at most kReuseSlack times the rounded region's area.
constexpr int kRoundFrom = 256;
constexpr int kSizeStep = 64;
constexpr double kReuseSlack = 1.3;

// Example: 300 becomes (300 + 63) / 64 * 64 = 320. Edges below 256 stay as they are, and a rounded
// edge above a known limit falls back to the unrounded one.
int roundedEdge(int v, int limit) {
    if (v < kRoundFrom) return v;
    const int rounded = (v + kSizeStep - 1) / kSizeStep * kSizeStep;
    return limit > 0 && rounded > limit ? v : rounded;
}

} // namespace

bool TexturePool::canClearRegions() {
    // Asked once (-1 means not yet asked), which also caches the maximum texture size that
    // roundedEdge uses. Errors the queries raise are drained so later checks do not see them.
    if (m_canClearRegions < 0) {
        GLint major = 0, minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        GLContext::drainErrors();
        m_maxTextureSize = maxSize;
        m_canClearRegions = (major > 4 || (major == 4 && minor >= 4)) ? 1 : 0;
    }
    return m_canClearRegions == 1;
}

// Clears only column x = usedWidth and row y = usedHeight, each reaching one texel past the region
// where the texture has it, so the corner texel is included.
void TexturePool::clearBeyondRegion(GLuint id, int width, int height, int usedWidth, int usedHeight) {
    // Zeroes with no data pointer, whatever the internal format.
    if (width > usedWidth)
        glClearTexSubImage(id, 0, usedWidth, 0, 0, 1, std::min(usedHeight + 1, height), 1, GL_RGBA, GL_FLOAT,
                           nullptr);
    if (height > usedHeight)
        glClearTexSubImage(id, 0, 0, usedHeight, 0, std::min(usedWidth + 1, width), 1, 1, GL_RGBA, GL_FLOAT,
                           nullptr);
}

TextureRef TexturePool::acquire(GLenum fmt, int w, int h, bool exactSize) {
    if (w <= 0 || h <= 0) return nullptr;
    const bool tolerant = !exactSize && canClearRegions();
    const int allocW = tolerant ? roundedEdge(w, m_maxTextureSize) : w;
    const int allocH = tolerant ? roundedEdge(h, m_maxTextureSize) : h;
    GLuint id = 0;
    int texW = allocW, texH = allocH;
    auto best = m_free.end();
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        if (it->internalFormat != fmt) continue;
        if (!tolerant) {
            if (it->width == w && it->height == h) {
                best = it;
                break;
            }
            continue;
        }
        if (it->width < w || it->height < h) continue;
        // Best fit is the smallest qualifying texture. Example: 300 x 300 rounds to 320 x 320 =
        // 102400 texels, allowing up to 133120; a free 384 x 320 qualifies, 384 x 384 does not.
        if (double(it->width) * it->height > kReuseSlack * double(allocW) * allocH) continue;
        if (best == m_free.end() || size_t(it->width) * it->height < size_t(best->width) * best->height)
            best = it;
    }
    if (best != m_free.end()) {
        id = best->id;
        texW = best->width;
        texH = best->height;
        m_freeBytes -= best->bytes;
        m_free.erase(best);
    }
    if (!id) {
        GLContext::drainErrors();
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexStorage2D(GL_TEXTURE_2D, 1, fmt, texW, texH);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The retry runs after purge has set free bytes to zero, so a second failure returns null
        // instead of recursing again.
        if (GLContext::drainErrors() != GL_NO_ERROR) {
            glDeleteTextures(1, &id);
            // Memory may be held by free textures: let them go and try once more.
            if (m_freeBytes > 0) {
                purge();
                return acquire(fmt, w, h, exactSize);
            }
            return nullptr;
        }
    }
    // Reused and fresh textures alike; live bytes count the whole texture, not the region.
    if (texW > w || texH > h) clearBeyondRegion(id, texW, texH, w, h);
    const size_t bytes = bytesPerTexel(fmt) * size_t(texW) * size_t(texH);
    m_liveBytes += bytes;
    m_peakLiveBytes = std::max(m_peakLiveBytes, m_liveBytes);
    return std::make_shared<PooledTexture>(weak_from_this(), id, fmt, texW, texH);
}

void TexturePool::recycle(GLuint id, GLenum fmt, int w, int h) {
    const size_t bytes = bytesPerTexel(fmt) * size_t(w) * size_t(h);
    m_liveBytes -= std::min(m_liveBytes, bytes);
    m_free.push_front({id, fmt, w, h, bytes});
    m_freeBytes += bytes;
    trim();
}

void TexturePool::setBudget(size_t bytes) {
    m_budget = bytes;
    trim();
}

// Least recently freed go first; a zero budget deletes every free texture.
void TexturePool::trim() {
    while (m_freeBytes > m_budget && !m_free.empty()) {
        const Free f = m_free.back();
        m_free.pop_back();
        glDeleteTextures(1, &f.id);
        m_freeBytes -= f.bytes;
    }
}

void TexturePool::purge() {
    for (const Free& f : m_free)
        glDeleteTextures(1, &f.id);
    m_free.clear();
    m_freeBytes = 0;
}

// With the pool gone the texture is deleted here; either path needs the owning context current.
PooledTexture::~PooledTexture() {
    if (auto p = pool.lock())
        p->recycle(id, internalFormat, width, height);
    else
        glDeleteTextures(1, &id);
}

} // namespace vorla::engine
