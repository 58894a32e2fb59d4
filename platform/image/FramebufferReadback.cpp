/*
 * Reads the viewport of an engine context into caller memory. The constructor makes the context
 * current and records the viewport size. read then copies that many RGBA8 pixels and premultiplies
 * them in place; it can also reorder the bytes and flip the rows. The context stays current only
 * while the reader lives.
 */
#include "platform/image/FramebufferReadback.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vorla::engine {

FramebufferReadback::FramebufferReadback(GLContext& context) : m_scope(context) {
    if (!m_scope.isCurrent()) return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Negative sizes become 0, which makes read refuse.
    m_width = std::max(0, int(viewport[2]));
    m_height = std::max(0, int(viewport[3]));
}

bool FramebufferReadback::read(uchar* data, ByteOrder order, bool flip) const {
    if (!m_scope.isCurrent() || !data || m_width <= 0 || m_height <= 0) return false;
    const qsizetype rowBytes = qsizetype(m_width) * 4;
    const qsizetype total = rowBytes * m_height;
    GLint readFramebuffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    // The default framebuffer of an engine context (no window surface) has no front buffer.
    if (readFramebuffer == 0) glReadBuffer(GL_BACK);
    // Alignment 1 keeps rows tightly packed, matching rowBytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, data);
    // Draining leaves no error pending for later calls; on failure the buffer is zeroed.
    if (GLContext::drainErrors() != GL_NO_ERROR) {
        std::memset(data, 0, size_t(total));
        return false;
    }
    for (qsizetype i = 0; i < total; i += 4) {
        uchar* p = data + i;
        const unsigned r = p[0], g = p[1], b = p[2], a = p[3];
        // Integer division rounds down: r = 200 and a = 128 give 100.
        const uchar pr = uchar(r * a / 255), pg = uchar(g * a / 255), pb = uchar(b * a / 255);
        // ARGB moves alpha to the front; RGBA leaves it last.
        if (order == ByteOrder::ARGB) {
            p[0] = uchar(a);
            p[1] = pr;
            p[2] = pg;
            p[3] = pb;
        } else {
            p[0] = pr;
            p[1] = pg;
            p[2] = pb;
        }
    }
    if (flip) {
        std::vector<uchar> temp(static_cast<size_t>(rowBytes));
        // Rows are swapped in pairs; the middle row of an odd height stays in place.
        for (int i = 0; i < m_height / 2; ++i) {
            uchar* top = data + qsizetype(i) * rowBytes;
            uchar* bottom = data + qsizetype(m_height - 1 - i) * rowBytes;
            std::memcpy(temp.data(), top, size_t(rowBytes));
            std::memcpy(top, bottom, size_t(rowBytes));
            std::memcpy(bottom, temp.data(), size_t(rowBytes));
        }
    }
    return true;
}

} // namespace vorla::engine
