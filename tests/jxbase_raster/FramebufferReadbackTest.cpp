// Reading an OpenGL framebuffer back into a bitmap (needs an EGL display; skipped without one).
#include "NSBitmapImageRep+JXBase.h"

#include "platform/core/Exception.h"
#include "platform/image/GLContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace vorla;

namespace {

using Bytes = std::array<uchar, 4>;

Bytes at(const BitmapImageRep& rep, int x, int y) {
    Bytes p;
    std::memcpy(p.data(), rep.bitmapData() + y * rep.bytesPerRow() + x * 4, 4);
    return p;
}

// A 4 x 3 framebuffer: the top row (the framebuffer's last) one colour, the rest another.
struct Framebuffer {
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
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 3);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
        glViewport(0, 0, 4, 3);
        glClearColor(1.0f, 0.0f, 0.0f, 0.5f); // straight red at half alpha
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 2, 4, 1);
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f); // opaque blue
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glFinish();
        return engine::GLContext::drainErrors() == GL_NO_ERROR;
    }

    ~Framebuffer() {
        if (!context) return;
        engine::GLContext::Scope scope(*context);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &renderbuffer);
    }
};

} // namespace

TEST(FramebufferReadback, FormatsAndFlip) {
    Framebuffer framebuffer;
    if (!framebuffer.make()) GTEST_SKIP() << "no OpenGL context with a framebuffer";
    engine::GLContext* context = framebuffer.context.get();

    const Bytes redRGBA{127, 0, 0, 127}, blueRGBA{0, 0, 255, 255};
    const Bytes redARGB{127, 127, 0, 0}, blueARGB{255, 0, 0, 255};
    struct Case {
        bool flip;
        int format;
        Bytes top, bottom; // rows 0 and 2 of the bitmap
    };
    for (const Case& c : {Case{false, 0, redRGBA, blueRGBA}, Case{true, 0, blueRGBA, redRGBA},
                          Case{false, 1, redARGB, blueARGB}, Case{true, 1, blueARGB, redARGB}}) {
        SCOPED_TRACE(testing::Message() << "flip " << c.flip << " format " << c.format);
        auto rep = initWithCGLContext(context, c.flip, c.format);
        ASSERT_TRUE(rep);
        EXPECT_EQ(rep->pixelsSize(), Size(4, 3));
        EXPECT_EQ(rep->bytesPerRow(), 16);
        EXPECT_EQ(rep->bitmapFormat(), c.format == 1 ? quint32(BitmapImageRep::AlphaFirst) : 0u);
        for (int x = 0; x < 4; ++x) {
            const Bytes top = at(*rep, x, 0), bottom = at(*rep, x, 2);
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(top[k], c.top[k], 1);
                EXPECT_NEAR(bottom[k], c.bottom[k], 1);
            }
        }
    }
    auto defaults = initWithOpenGLContext(context);
    ASSERT_TRUE(defaults);
    EXPECT_NEAR(at(*defaults, 0, 0)[0], 127, 1);

    try {
        initWithCGLContext(context, false, 2);
        ADD_FAILURE() << "format 2 accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), QStringLiteral("Bitmap format not supported"));
    }
    EXPECT_EQ(initWithCGLContext(nullptr, false, 0), nullptr);
}
