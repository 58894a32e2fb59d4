#include "platform/image/TexturePool.h"

#include "platform/image/GLContext.h"

#include <algorithm>

namespace vorla::engine {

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

TextureRef TexturePool::acquire(GLenum fmt, int w, int h) {
    if (w <= 0 || h <= 0) return nullptr;
    const size_t bytes = bytesPerTexel(fmt) * size_t(w) * size_t(h);
    GLuint id = 0;
    for (auto it = m_free.begin(); it != m_free.end(); ++it)
        if (it->internalFormat == fmt && it->width == w && it->height == h) {
            id = it->id;
            m_freeBytes -= it->bytes;
            m_free.erase(it);
            break;
        }
    if (!id) {
        GLContext::drainErrors();
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexStorage2D(GL_TEXTURE_2D, 1, fmt, w, h);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (GLContext::drainErrors() != GL_NO_ERROR) {
            glDeleteTextures(1, &id);
            // Memory may be held by free textures: let them go and try once more.
            if (m_freeBytes > 0) {
                purge();
                return acquire(fmt, w, h);
            }
            return nullptr;
        }
    }
    m_liveBytes += bytes;
    m_peakLiveBytes = std::max(m_peakLiveBytes, m_liveBytes);
    return std::make_shared<PooledTexture>(weak_from_this(), id, fmt, w, h);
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

PooledTexture::~PooledTexture() {
    if (auto p = pool.lock())
        p->recycle(id, internalFormat, width, height);
    else
        glDeleteTextures(1, &id);
}

} // namespace vorla::engine
