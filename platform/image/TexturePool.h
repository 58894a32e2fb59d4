#pragma once
// Textures of one engine context, recycled between passes and renders (engine-internal). A texture
// handed out is owned by its shared pointer; when the last holder lets go it returns to the pool,
// which keeps free textures up to a byte budget (least recently freed go first). All calls need
// the owning context to be current.

#include "platform/image/GLFunctions.h"

#include <cstddef>
#include <list>
#include <memory>

namespace vorla::engine {

struct PooledTexture;
using TextureRef = std::shared_ptr<PooledTexture>;

class TexturePool : public std::enable_shared_from_this<TexturePool> {
public:
    explicit TexturePool(size_t budgetBytes) : m_budget(budgetBytes) {}
    ~TexturePool();

    // A texture of the internal format holding at least width x height texels (contents undefined);
    // null when GL refuses it. The region in use starts at texel (0, 0); a texture larger than the
    // region has the column and row just past it cleared, so that filtered reads at the region's
    // edge see transparent black there as they would at a texture's border. Large sizes are rounded
    // up and free textures of nearly the size are reused, so that renders whose regions differ by a
    // few texels do not each allocate (and have the driver clear) fresh storage. With exactSize the
    // texture has exactly the size asked for (lookup tables read through textureSize).
    TextureRef acquire(GLenum internalFormat, int width, int height, bool exactSize = false);

    void setBudget(size_t bytes);
    size_t budget() const { return m_budget; }
    // Deletes every free texture.
    void purge();
    size_t freeBytes() const { return m_freeBytes; }
    size_t liveBytes() const { return m_liveBytes; }
    size_t peakLiveBytes() const { return m_peakLiveBytes; }

    static size_t bytesPerTexel(GLenum internalFormat);

private:
    friend struct PooledTexture;
    void recycle(GLuint id, GLenum internalFormat, int width, int height);
    void trim();
    bool canClearRegions();
    void clearBeyondRegion(GLuint id, int width, int height, int usedWidth, int usedHeight);

    struct Free {
        GLuint id;
        GLenum internalFormat;
        int width, height;
        size_t bytes;
    };
    std::list<Free> m_free; // most recently freed first
    size_t m_budget;
    size_t m_freeBytes = 0;
    size_t m_liveBytes = 0;
    size_t m_peakLiveBytes = 0;
    int m_canClearRegions = -1; // unknown until asked; needs the context's texture-clearing call
    int m_maxTextureSize = 0;
};

struct PooledTexture {
    PooledTexture(std::weak_ptr<TexturePool> pool, GLuint id, GLenum fmt, int w, int h)
        : pool(std::move(pool)), id(id), internalFormat(fmt), width(w), height(h) {}
    ~PooledTexture();
    PooledTexture(const PooledTexture&) = delete;
    PooledTexture& operator=(const PooledTexture&) = delete;

    std::weak_ptr<TexturePool> pool;
    GLuint id;
    GLenum internalFormat;
    int width, height; // the texture's own size, at least the region asked for
};

} // namespace vorla::engine
