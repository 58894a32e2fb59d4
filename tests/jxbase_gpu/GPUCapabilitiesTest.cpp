// The GPU probe: extension sets, the shared instance of the main display, the driver
// information behind it and the video-memory answer.

#include "GpuTestSupport.h"
#include "JXGPUCapabilities.h"
#include "JXGestalt.h"
#include "platform/image/GLContext.h"
#include "platform/image/GPUInfo.h"

#include <QTemporaryDir>

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using jxgpu_test::LogCapture;

namespace {

// Restores the engine probe and forgets the shared instance around a test.
class ProbeGuard {
public:
    // The constructor starts each test without a cached shared instance.
    ProbeGuard() { JXGPUCapabilities::resetSharedInstanceForTesting(); }
    // The destructor restores the engine probe and drops any instance built with the test probe,
    // so later tests are unaffected.
    ~ProbeGuard() {
        JXGPUCapabilities::setExtensionProbeForTesting({});
        JXGPUCapabilities::resetSharedInstanceForTesting();
    }
};

} // namespace

TEST(GPUCapabilities, ExtensionTextBecomesASetOfWords) {
    struct Case {
        const char* text;
        QSet<QString> set;
        bool floatTextures;
    };
    // Words are split on single blanks. Duplicates collapse, empty text gives a set holding the
    // empty word, and a double blank adds an empty word.
    const Case cases[] = {
        {"GL_ARB_texture_float GL_EXT_foo", {"GL_ARB_texture_float", "GL_EXT_foo"}, true},
        {"", {""}, false},
        {"GL_EXT_foo GL_EXT_foo", {"GL_EXT_foo"}, false},
        // Only the exact name counts: a longer name that starts with it is another extension.
        {"GL_ARB_texture_float_linear GL_ATI_texture_float",
         {"GL_ARB_texture_float_linear", "GL_ATI_texture_float"},
         false},
        // Blank-separated words: a double blank gives the empty word too.
        {"GL_A  GL_ARB_texture_float", {"GL_A", "", "GL_ARB_texture_float"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // hasFloatTextures is decided by an exact match on the name GL_ARB_texture_float.
        const JXGPUCapabilities caps{QString::fromLatin1(c.text)};
        EXPECT_EQ(caps.extensionStrings(), c.set);
        EXPECT_EQ(caps.hasFloatTextures(), c.floatTextures);
    }
}

TEST(GPUCapabilities, SettingTheSetChangesTheAnswer) {
    JXGPUCapabilities caps{QStringLiteral("GL_EXT_foo")};
    EXPECT_FALSE(caps.hasFloatTextures());
    // Replacing the set recomputes the answer for float textures.
    caps.setExtensionStrings({QStringLiteral("GL_ARB_texture_float")});
    EXPECT_TRUE(caps.hasFloatTextures());
    EXPECT_EQ(caps.extensionStrings().size(), 1);
}

TEST(GPUCapabilities, VerboseLoggingListsTheExtensions) {
    {
        LogCapture log(/*verbose=*/true);
        const JXGPUCapabilities caps{QStringLiteral("GL_B GL_A")};
        // The verbose log lists the extensions in sorted order: "GL_B GL_A" appears as (GL_A,
        // GL_B).
        EXPECT_TRUE(log.messages().contains(QStringLiteral("extensions: {(GL_A, GL_B)}")))
            << log.messages().join('\n').toStdString();
    }
    {
        LogCapture log(/*verbose=*/false);
        const JXGPUCapabilities caps{QStringLiteral("GL_B GL_A")};
        EXPECT_FALSE(log.anyMessageContains(QStringLiteral("extensions:")));
    }
}

TEST(GPUCapabilities, NoContextAnswersNullAndTheNextCallRetries) {
    ProbeGuard guard;
    std::atomic<int> calls{0};
    std::atomic<bool> fail{true};
    // A probe that returns nullopt stands for having no context.
    JXGPUCapabilities::setExtensionProbeForTesting([&]() -> std::optional<QStringList> {
        ++calls;
        if (fail) return std::nullopt;
        return QStringList{QStringLiteral("GL_ARB_texture_float"), QStringLiteral("GL_EXT_x")};
    });
    EXPECT_EQ(JXGPUCapabilities::mainScreenCapabilities(), nullptr);
    EXPECT_EQ(JXGPUCapabilities::mainScreenCapabilities(), nullptr);
    // Failed probes are not cached, so each call probes again.
    EXPECT_EQ(calls, 2);
    fail = false;
    const auto caps = JXGPUCapabilities::mainScreenCapabilities();
    ASSERT_NE(caps, nullptr);
    EXPECT_TRUE(caps->hasFloatTextures());
    EXPECT_EQ(caps->extensionStrings().size(), 2);
    // Made once, then kept: no further probe.
    EXPECT_EQ(JXGPUCapabilities::mainScreenCapabilities(), caps);
    EXPECT_EQ(calls, 3);
}

TEST(GPUCapabilities, ConcurrentFirstCallsMakeOneInstance) {
    ProbeGuard guard;
    std::atomic<int> calls{0};
    JXGPUCapabilities::setExtensionProbeForTesting([&]() -> std::optional<QStringList> {
        ++calls;
        // The yield widens the window in which concurrent first callers could race.
        std::this_thread::yield();
        return QStringList{QStringLiteral("GL_EXT_x")};
    });
    constexpr int kThreads = 8;
    std::vector<std::shared_ptr<JXGPUCapabilities>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { results[size_t(t)] = JXGPUCapabilities::mainScreenCapabilities(); });
    for (auto& t : threads)
        t.join();
    // Eight concurrent first calls must run the probe once and all get the same pointer.
    EXPECT_EQ(calls, 1);
    ASSERT_NE(results[0], nullptr);
    for (const auto& r : results)
        EXPECT_EQ(r, results[0]);
}

TEST(GPUCapabilities, MainScreenProbeReadsTheDriverAndRestoresTheCurrentContext) {
    JXGPU_REQUIRE_DISPLAY();
    ProbeGuard guard;
    // The caller has a context of its own current; the probe must leave it current.
    auto mine = vorla::engine::GLContext::create();
    ASSERT_NE(mine, nullptr);
    vorla::engine::GLContext::Scope scope(*mine);
    ASSERT_TRUE(scope.isCurrent());
    // The caller's context is recorded so it can be checked after the probe.
    const EGLContext before = eglGetCurrentContext();

    const auto caps = JXGPUCapabilities::mainScreenCapabilities();
    ASSERT_NE(caps, nullptr);
    EXPECT_EQ(eglGetCurrentContext(), before);
    // glGetError reads the caller's context, so the probe must leave no error pending there.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); // no error left pending in the caller's context

    const auto info = vorla::GPUInfo::query();
    ASSERT_TRUE(info);
    EXPECT_EQ(caps->extensionStrings(), QSet<QString>(info->extensions.begin(), info->extensions.end()));
    // More than 10 names shows the extensions were read one by one.
    EXPECT_GT(caps->extensionStrings().size(), 10); // read name by name, not from a null text
    EXPECT_EQ(caps->hasFloatTextures(), info->extensions.contains(QStringLiteral("GL_ARB_texture_float")));
    EXPECT_EQ(JXGPUCapabilities::mainScreenCapabilities(), caps);
}

TEST(GPUInfo, DescribesTheEngineDriver) {
    JXGPU_REQUIRE_DISPLAY();
    const auto info = vorla::GPUInfo::query();
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->renderer.isEmpty());
    EXPECT_FALSE(info->vendor.isEmpty());
    EXPECT_FALSE(info->version.isEmpty());
    // major × 10 + minor ≥ 33 requires at least 3.3; for example, 4.1 gives 41.
    EXPECT_GE(info->glMajor * 10 + info->glMinor, 33);
    EXPECT_GE(info->maxTextureSize, 2048);
    EXPECT_TRUE(info->hasFloatTextures); // core in every OpenGL 3.3 context the engine accepts
    EXPECT_FALSE(info->extensions.isEmpty());
    // The extensions are read name by name, so no empty word appears, unlike when splitting text.
    EXPECT_FALSE(info->extensions.contains(QString()));
    EXPECT_EQ(info->isSoftware, vorla::GPUInfo::isSoftwareRendererName(info->renderer));
    // The memory source names the extension that reported the size, and it stays empty when none
    // did.
    if (info->videoMemoryBytes > 0) {
        EXPECT_TRUE(info->hasExtension(info->videoMemorySource)) << info->videoMemorySource.toStdString();
    } else {
        EXPECT_TRUE(info->videoMemorySource.isEmpty());
    }
    // The kept answer is a successful query's.
    const auto current = vorla::GPUInfo::current();
    // current() must hold the answer of a successful query.
    ASSERT_TRUE(current);
    EXPECT_EQ(current->renderer, info->renderer);
}

TEST(GPUInfo, SoftwareRendererNames) {
    struct Case {
        const char* renderer;
        bool software;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"", false},
    };
    // Names from known software rasterizers count as software, while hardware drivers and the
    // empty name do not.
    for (const Case& c : cases)
        EXPECT_EQ(vorla::GPUInfo::isSoftwareRendererName(QString::fromLatin1(c.renderer)), c.software)
            << c.renderer;
}

TEST(GPUInfo, VideoMemoryFallsBackToTheDriverAnswer) {
    JXGPU_REQUIRE_DISPLAY();
    // No DRM card: the answer comes from the query the probe installed, or the system memory.
    QTemporaryDir noCards;
    ASSERT_TRUE(noCards.isValid());
    // An empty temporary folder stands in for the DRM class folder, so no card is found.
    JXGestalt::setDrmClassFolder(noCards.path());
    JXGPUCapabilities::installVideoMemoryQuery();
    const auto info = vorla::GPUInfo::current();
    ASSERT_TRUE(info);
    const quint64 mb = JXGestalt::vramSizeMB();
    // The folder is reset before the checks, so a failed expectation does not leave it redirected.
    JXGestalt::setDrmClassFolder(QString());
    // A software renderer or a missing driver answer falls back to system memory.
    if (info->isSoftware || info->videoMemoryBytes <= 0) {
        EXPECT_EQ(mb, JXGestalt::largestVideoMemoryMB({JXGestalt::systemMemoryBytes()}));
    } else {
        EXPECT_EQ(mb, JXGestalt::largestVideoMemoryMB({info->videoMemoryBytes}));
    }
    // The result must be at least 64 MB.
    EXPECT_GT(mb, 63u); // the launch check passes on this machine
}
