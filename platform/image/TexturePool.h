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

    // A texture of the internal format and size (contents undefined); null when GL refuses it.
    TextureRef acquire(GLenum internalFormat, int width, int height);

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
    int width, height;
};

} // namespace vorla::engine
