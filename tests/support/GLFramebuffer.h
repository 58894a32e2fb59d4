#pragma once
// A 4 x 3 off-screen framebuffer in a new engine OpenGL context, for tests that read a context
// back: its top row (the framebuffer's last) opaque blue, the two rows under it straight red at
// half alpha. make() is false without an OpenGL display (the test then skips).

#include "platform/image/GLContext.h"

#include <memory>

namespace vorla::test {

struct GLFramebuffer {
    static constexpr int width = 4;
    static constexpr int height = 3;
    std::unique_ptr<engine::GLContext> context;
    GLuint fbo = 0, renderbuffer = 0;

    bool make() {
        context = engine::GLContext::create();
        if (!context) return false;
        engine::GLContext::Scope scope(*context);
        if (!scope.isCurrent()) return false;
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
        glViewport(0, 0, width, height);
        glClearColor(1.0f, 0.0f, 0.0f, 0.5f); // straight red at half alpha
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, height - 1, width, 1);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f); // opaque blue
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glFinish();
        return engine::GLContext::drainErrors() == GL_NO_ERROR;
    }

    // Sets the viewport (the size a read-back takes).
    void setViewport(int w, int h) {
        engine::GLContext::Scope scope(*context);
        glViewport(0, 0, w, h);
    }

    ~GLFramebuffer() {
        if (!context) return;
        engine::GLContext::Scope scope(*context);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &renderbuffer);
    }
};

} // namespace vorla::test
