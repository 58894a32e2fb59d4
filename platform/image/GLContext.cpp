/*
 * Owns one EGL context on the shared display, with the vertex array, framebuffer, uniform buffer
 * and three samplers the engine draws with. create makes the context current through a Scope to
 * create those objects. The destructor makes it current again to delete them, then destroys the
 * context. Scope binds a context to the calling thread and restores the previous EGL binding when
 * it ends, so nested use keeps the outer context.
 */
#include "platform/image/GLContext.h"

#include "platform/core/SystemLog.h"
#include "platform/image/GLDisplay.h"

namespace vorla::engine {

std::unique_ptr<GLContext> GLContext::create() {
    GLDisplay* display = GLDisplay::instance();
    if (!display) return nullptr;
    std::unique_ptr<GLContext> ctx(new GLContext);
    ctx->m_display = display;
    ctx->m_context = display->createContext();
    if (ctx->m_context == EGL_NO_CONTEXT) {
        systemLog(
            QStringLiteral("image engine: cannot create an OpenGL context (0x%1)").arg(eglGetError(), 0, 16));
        // ctx still holds EGL_NO_CONTEXT here, so its destructor does nothing.
        return nullptr;
    }
    // The scope spans initObjects because GL calls act on the current context; it ends only after
    // ctx is returned.
    Scope scope(*ctx);
    if (!scope.isCurrent() || !ctx->initObjects()) {
        systemLog(QStringLiteral("image engine: cannot set up an OpenGL context"));
        // Returning null destroys ctx, which deletes the objects made so far and the context.
        return nullptr;
    }
    return ctx;
}

bool GLContext::initObjects() {
    glGenVertexArrays(1, &m_vao);
    glGenFramebuffers(1, &m_fbo);
    glGenBuffers(1, &m_ubo);
    glGenSamplers(1, &m_linear);
    glGenSamplers(1, &m_nearest);
    glGenSamplers(1, &m_lut);
    const float border[4] = {0, 0, 0, 0};
    // Linear and nearest reads outside a texture give transparent black, like images outside their
    // extent. The lut sampler below clamps to the edge instead, so lookups at 0 and 1 land on the
    // end entries.
    for (GLuint s : {m_linear, m_nearest}) {
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
    }
    glSamplerParameteri(m_linear, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(m_linear, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(m_nearest, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(m_nearest, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(m_lut, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(m_lut, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(m_lut, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(m_lut, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Alignment 1 lets rows of any width upload and read back without padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // With dither, blend and depth test off, each pass writes the shader's values unchanged.
    glDisable(GL_DITHER);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    return drainErrors() == GL_NO_ERROR;
}

GLContext::~GLContext() {
    if (m_context == EGL_NO_CONTEXT) return;
    {
        Scope scope(*this);
        if (scope.isCurrent()) {
            glDeleteVertexArrays(1, &m_vao);
            glDeleteFramebuffers(1, &m_fbo);
            glDeleteBuffers(1, &m_ubo);
            glDeleteSamplers(1, &m_linear);
            glDeleteSamplers(1, &m_nearest);
            glDeleteSamplers(1, &m_lut);
            drainErrors();
        }
    }
    // The context is destroyed even when the scope failed and its objects could not be deleted.
    eglDestroyContext(m_display->display(), m_context);
}

int GLContext::maxTextureSize() const {
    return m_display->maxTextureSize();
}

GLenum GLContext::drainErrors() {
    GLenum first = GL_NO_ERROR;
    // At most 64 errors are read, so a context that keeps reporting errors cannot loop forever;
    // the first error is answered.
    for (int i = 0; i < 64; ++i) {
        const GLenum e = glGetError();
        if (e == GL_NO_ERROR) break;
        if (first == GL_NO_ERROR) first = e;
    }
    return first;
}

GLContext::Scope::Scope(GLContext& context) : m_context(context) {
    // A context may be used on a thread other than the one that made it.
    GLDisplay::releaseThreadStateBeforeThreadEnds();
    m_previousDisplay = eglGetCurrentDisplay();
    m_previous = eglGetCurrentContext();
    m_previousDraw = eglGetCurrentSurface(EGL_DRAW);
    m_previousRead = eglGetCurrentSurface(EGL_READ);
    // The context is already current, so nothing switches and the destructor leaves it current.
    if (m_previous == context.m_context) {
        m_ok = true;
        return;
    }
    m_ok = context.m_display->makeCurrent(context.m_context);
    // Only a successful switch is undone at the end.
    m_switched = m_ok;
    if (!m_ok)
        systemLog(
            QStringLiteral("image engine: cannot make the context current (0x%1)").arg(eglGetError(), 0, 16));
}

GLContext::Scope::~Scope() {
    if (!m_switched) return;
    // Restores the previous context with its surfaces; when none was current, this thread releases
    // the engine context.
    if (m_previous != EGL_NO_CONTEXT && m_previousDisplay != EGL_NO_DISPLAY)
        eglMakeCurrent(m_previousDisplay, m_previousDraw, m_previousRead, m_previous);
    else
        m_context.m_display->releaseCurrent();
}

} // namespace vorla::engine
