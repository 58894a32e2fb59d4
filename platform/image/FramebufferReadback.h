#pragma once
// Reading what an engine OpenGL context has drawn back into memory: the pixels of its viewport in
// the read framebuffer, 8 bits per component, colour premultiplied by alpha (integer, rounded
// down), in R, G, B, A or A, R, G, B byte order. OpenGL stores the bottom row first; a flipped read
// puts the top row first. The front buffer is read where there is one; a context without a window
// surface has none, and its bound framebuffer (or, with none bound, its back buffer) is read.
//
// The reader makes the context current for its lifetime (the previous one is restored when it
// goes): construct it, size the destination from width() and height(), then read().

#include "platform/image/GLContext.h"

#include <QtGlobal>

namespace vorla::engine {

class FramebufferReadback {
public:
    enum class ByteOrder { RGBA, ARGB };

    explicit FramebufferReadback(GLContext& context);
    FramebufferReadback(const FramebufferReadback&) = delete;
    FramebufferReadback& operator=(const FramebufferReadback&) = delete;

    // False when the context could not be made current: nothing can be read.
    bool isCurrent() const { return m_scope.isCurrent(); }
    // The viewport's size (0 x 0 when the context is not current).
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Reads width() x height() pixels into rows of width() * 4 bytes without gaps. A read that
    // OpenGL refuses leaves zeros (transparent black); answers false then.
    bool read(uchar* data, ByteOrder order, bool flip) const;

private:
    GLContext::Scope m_scope;
    int m_width = 0;
    int m_height = 0;
};

} // namespace vorla::engine
