#pragma once
// One OpenGL context of the engine (engine-internal): an EGL context in the root's share group with
// the per-context objects a pass needs (vertex array, framebuffer, uniform buffer, sampler
// objects). Programs and textures are shared by all contexts; these objects are not.
//
// The context is current only while a Scope holds it: a Scope makes it current on the calling
// thread and restores whatever was current before, so one context can be used from different
// threads one after another (never at the same time: the owner serialises uses).

#include "platform/image/GLFunctions.h"

#include <EGL/egl.h>

#include <memory>

namespace vorla::engine {

class GLDisplay;

class GLContext {
public:
    // Null when there is no display or the context cannot be created (logged).
    static std::unique_ptr<GLContext> create();
    ~GLContext();

    class Scope {
    public:
        explicit Scope(GLContext& context);
        ~Scope();
        bool isCurrent() const { return m_ok; }

    private:
        GLContext& m_context;
        EGLDisplay m_previousDisplay = EGL_NO_DISPLAY;
        EGLContext m_previous = EGL_NO_CONTEXT;
        EGLSurface m_previousDraw = EGL_NO_SURFACE;
        EGLSurface m_previousRead = EGL_NO_SURFACE;
        bool m_ok = false;
        bool m_switched = false;
    };

    GLDisplay& display() const { return *m_display; }
    GLuint vertexArray() const { return m_vao; }
    GLuint framebuffer() const { return m_fbo; }
    GLuint uniformBuffer() const { return m_ubo; }
    GLuint linearSampler() const { return m_linear; }
    GLuint nearestSampler() const { return m_nearest; }
    GLuint lutSampler() const { return m_lut; }
    int maxTextureSize() const;

    // Drains the GL error queue; answers the first error (GL_NO_ERROR when none).
    static GLenum drainErrors();

private:
    GLContext() = default;
    bool initObjects();

    GLDisplay* m_display = nullptr;
    EGLContext m_context = EGL_NO_CONTEXT;
    GLuint m_vao = 0, m_fbo = 0, m_ubo = 0, m_linear = 0, m_nearest = 0, m_lut = 0;
};

} // namespace vorla::engine
