// OpenGL pixel formats: the library's six attribute lists, their validation and their matching to
// EGL configurations of the engine's display.

#include "GpuTestSupport.h"
#include "NSOpenGLPixelFormat+JXBaseAdditions.h"
#include "OpenGLPixelFormat.h"
#include "platform/image/GPUInfo.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <functional>

using jxgpu_test::LogCapture;
using vorla::GPUInfo;
using vorla::OpenGLPixelFormat;
using PF = vorla::OpenGLPixelFormat;

TEST(PixelFormat, LibraryFormatsHaveTheirAttributeLists) {
    const int soft = PF::GenericSoftwareRendererID;
    struct Case {
        const char* name;
        std::vector<int> (*list)();
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"accelerated",
         jx_acceleratedPixelFormatAttributes,
         {PF::NoRecovery, PF::ColorSize, 24, PF::AlphaSize, 8, PF::DepthSize, 32, 0}},
        {"accelerated double",
         jx_acceleratedDoublePixelFormatAttributes,
         {PF::NoRecovery, PF::ColorSize, 24, PF::AlphaSize, 8, PF::DepthSize, 32, PF::DoubleBuffer, 0}},
        {"accelerated float32",
         jx_acceleratedFloat32PixelFormatAttributes,
         {PF::NoRecovery, PF::ColorFloat, PF::ColorSize, 64, PF::Accelerated, PF::ClosestPolicy, 0}},
        {"software",
         jx_softwarePixelFormatAttributes,
         {PF::ColorSize, 24, PF::AlphaSize, 8, PF::DepthSize, 32, PF::ClosestPolicy, PF::RendererID, soft,
          PF::OffScreen, 0}},
        {"software float",
         jx_softwareFloatPixelFormatAttributes,
         {PF::NoRecovery, PF::ColorFloat, PF::ColorSize, 128, PF::ClosestPolicy, PF::RendererID, soft,
          PF::OffScreen, 0}},
        {"fullscreen",
         jx_fullscreenPixelFormatAttributes,
         {PF::FullScreen, PF::ScreenMask, PF::mainDisplayMask(), PF::ColorSize, 24, PF::AlphaSize, 8,
          PF::DepthSize, 32, PF::DoubleBuffer, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list(), c.expected);
        EXPECT_TRUE(PF::isWellFormed(c.expected));
    }
    EXPECT_EQ(soft, 0x00020200);
}

TEST(PixelFormat, MalformedAttributeListsMakeNoFormat) {
    struct Case {
        const char* name;
        std::vector<int> list;
    };
    const Case cases[] = {
        {"empty", {}},
        {"no ending zero", {PF::NoRecovery, PF::ColorSize, 24}},
        {"value missing before the end", {PF::ColorSize, 0}}, // the 0 is the value; nothing ends the list
        {"unknown attribute", {PF::NoRecovery, 999, 0}},
        {"negative size", {PF::DepthSize, -8, 0}},
        {"absurd size", {PF::ColorSize, 1 << 20, 0}},
        {"values after the end", {PF::NoRecovery, 0, PF::DoubleBuffer, 0}},
    };
    LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(PF::isWellFormed(c.list));
        EXPECT_EQ(PF::initWithAttributes(c.list), nullptr);
    }
    EXPECT_TRUE(log.anyMessageContains(QStringLiteral("malformed OpenGL pixel format attribute list")));
    // The smallest well-formed list: just the end.
    EXPECT_TRUE(PF::isWellFormed({0}));
}

TEST(PixelFormat, AttributesAndValuesAreReadBack) {
    JXGPU_REQUIRE_DISPLAY();
    const auto format = jx_softwarePixelFormat();
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->attributes(), jx_softwarePixelFormatAttributes());
    EXPECT_EQ(format->attributeValue(PF::ColorSize), 24);
    EXPECT_EQ(format->attributeValue(PF::DepthSize), 32);
    EXPECT_EQ(format->attributeValue(PF::RendererID), PF::GenericSoftwareRendererID);
    EXPECT_TRUE(format->hasAttribute(PF::OffScreen));
    EXPECT_FALSE(format->hasAttribute(PF::DoubleBuffer));
    // A value is never mistaken for an attribute name: 8 (AlphaSize's value) is not "ColorFloat".
    EXPECT_FALSE(format->hasAttribute(PF::ColorFloat));
    EXPECT_EQ(format->attributeValue(PF::AlphaSize), 8);
    EXPECT_EQ(format->attributeValue(PF::StencilSize), std::nullopt);
    EXPECT_EQ(format->attributeValue(PF::OffScreen), std::nullopt); // takes no value
}

TEST(PixelFormat, RequestsMapToEGLConfigAttributes) {
    GPUInfo::ConfigRequest request;
    request.redSize = request.greenSize = request.blueSize = 8;
    request.alphaSize = 8;
    request.depthSize = 24;
    request.pbuffer = true;
    const std::vector<int> fixed = GPUInfo::eglConfigAttributes(request, false);
    const std::vector<int> expected = {EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       24,
                                       EGL_STENCIL_SIZE,
                                       0,
                                       EGL_NONE};
    EXPECT_EQ(fixed, expected);
    // Float colour is asked of EGL only where the display has float configurations.
    request.floatComponents = true;
    EXPECT_EQ(GPUInfo::eglConfigAttributes(request, false), expected);
    const std::vector<int> withFloat = GPUInfo::eglConfigAttributes(request, true);
    ASSERT_EQ(withFloat.size(), expected.size() + 2);
    EXPECT_EQ(withFloat[withFloat.size() - 3], 0x3339); // EGL_COLOR_COMPONENT_TYPE_EXT
    EXPECT_EQ(withFloat[withFloat.size() - 2], 0x333B); // float
    EXPECT_EQ(withFloat.back(), EGL_NONE);
    // No surface wish is "any surface": EGL's default would be window surfaces only, and a headless
    // display has none, so no configuration would ever be found.
    GPUInfo::ConfigRequest onScreen;
    const std::vector<int> any = GPUInfo::eglConfigAttributes(onScreen, false);
    ASSERT_GE(any.size(), 4u);
    EXPECT_EQ(any[2], EGL_SURFACE_TYPE);
    EXPECT_EQ(any[3], EGL_DONT_CARE);
}

TEST(PixelFormat, LibraryFormatsMatchConfigurationsOfTheEngineDisplay) {
    JXGPU_REQUIRE_DISPLAY();
    const auto info = GPUInfo::current();
    ASSERT_TRUE(info);
    struct Case {
        const char* name;
        std::shared_ptr<OpenGLPixelFormat> (*make)();
        bool floatColor;
        bool offScreen;
    };
    const Case cases[] = {
        {"accelerated", jx_acceleratedPixelFormat, false, false},
        {"accelerated double", jx_acceleratedDoublePixelFormat, false, false},
        {"accelerated float32", jx_acceleratedFloat32PixelFormat, true, false},
        {"software", jx_softwarePixelFormat, false, true},
        {"software float", jx_softwareFloatPixelFormat, true, true},
        {"fullscreen", jx_fullscreenPixelFormat, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto format = c.make();
        ASSERT_NE(format, nullptr);
        EXPECT_NE(format->configId(), 0);
        EXPECT_GE(format->colorComponentSize(), 8);
        EXPECT_EQ(format->hasFloatColor(), c.floatColor);
        if (c.offScreen) {
            EXPECT_TRUE(format->supportsOffScreen());
        }
        // Reported honestly: an accelerated request on a CPU rasteriser says it is not accelerated.
        EXPECT_EQ(format->isAccelerated(), !info->isSoftware);
        EXPECT_EQ(format->isSoftwareRenderer(), info->isSoftware);
        EXPECT_EQ(format->rendererName(), info->renderer);
        if (!c.floatColor) {
            EXPECT_GE(format->alphaSize(), 8);
            // Depth 32 is a wish; where the display has less, the closest configuration is taken.
            EXPECT_EQ(format->meetsAllSizes(), format->depthSize() >= 32);
        }
    }
}

TEST(PixelFormat, AcceleratedRequestOnASoftwareRendererIsLoggedOnce) {
    JXGPU_REQUIRE_DISPLAY();
    const auto info = GPUInfo::current();
    ASSERT_TRUE(info);
    if (!info->isSoftware) GTEST_SKIP() << "the display has a hardware renderer";
    LogCapture log(/*verbose=*/true);
    // Formats already made by other tests may have logged it before this capture; make two more
    // and count: at most one line in all, and none for a format that asks for no hardware.
    ASSERT_NE(jx_acceleratedPixelFormat(), nullptr);
    ASSERT_NE(jx_acceleratedFloat32PixelFormat(), nullptr);
    ASSERT_NE(jx_softwarePixelFormat(), nullptr);
    int lines = 0;
    for (const QString& m : log.messages())
        if (m.contains(QStringLiteral("accelerated OpenGL pixel format was asked for"))) ++lines;
    EXPECT_LE(lines, 1);
}

TEST(PixelFormat, ChooserFallsBackToTheClosestConfiguration) {
    JXGPU_REQUIRE_DISPLAY();
    GPUInfo::ConfigRequest huge;
    huge.redSize = huge.greenSize = huge.blueSize = 8;
    huge.alphaSize = 8;
    huge.depthSize = 200; // no display has this much: EGL finds nothing
    huge.pbuffer = true;
    const auto match = GPUInfo::chooseConfig(huge);
    ASSERT_TRUE(match);
    EXPECT_FALSE(match->meetsAllSizes);
    EXPECT_TRUE(match->pbuffer);
    EXPECT_GE(match->redSize, 8);
    // The closest has the deepest depth buffer the display offers at 8-bit colour.
    GPUInfo::ConfigRequest plain = huge;
    plain.depthSize = match->depthSize;
    const auto exact = GPUInfo::chooseConfig(plain);
    ASSERT_TRUE(exact);
    EXPECT_TRUE(exact->meetsAllSizes);
    EXPECT_EQ(exact->depthSize, match->depthSize);
}
