// The compile step of the kernel resources: found, deciphered, compiled once and kept.

#include "GpuTestSupport.h"
#include "JXKernelLoader.h"
#include "JXKernelResource.h"
#include "platform/core/Bundle.h"
#include "platform/image/CIContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <thread>
#include <vector>

using jxgpu_test::LogCapture;

namespace {

// Enciphers a kernel text the way the build does (AES-256-CBC, key and IV from the password by
// EVP_BytesToKey with MD5, no salt, one iteration).
QByteArray encipher(const QByteArray& plain, const QByteArray& password) {
    // AES-256-CBC takes a 32-byte key and a 16-byte IV. EVP_BytesToKey returns the key length on
    // success, so any other result gives an empty array.
    unsigned char key[32], iv[16];
    if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), nullptr,
                       reinterpret_cast<const unsigned char*>(password.constData()), int(password.size()), 1,
                       key, iv) != 32)
        return {};
    // The context is freed below whether or not the three steps succeed. It is freed before the
    // early return, so a failure never leaks it.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // CBC padding adds at most one 16-byte block, so 32 spare bytes always suffice. The buffer is
    // trimmed after the final step.
    QByteArray out(plain.size() + 32, '\0');
    int n1 = 0, n2 = 0;
    // The && chain stops at the first step that fails. n1 counts the bytes from the update step
    // and n2 the padded tail from the final step, written just after them.
    const bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv) == 1 &&
                    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                                      reinterpret_cast<const unsigned char*>(plain.constData()),
                                      int(plain.size())) == 1 &&
                    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {};
    // For example, 20 plain bytes give n1 = 16 and n2 = 16, so 32 bytes of cipher text are kept.
    out.resize(n1 + n2);
    return out;
}

// A private bundle in a temporary folder with the given resources (name -> file contents).
class TemporaryBundle {
public:
    // Each resource is written as Resources/<name>.quorkernel. A file that cannot be opened is
    // skipped without notice, so its resource then reads as missing.
    explicit TemporaryBundle(const std::vector<std::pair<QString, QByteArray>>& files) {
        QDir().mkpath(m_dir.filePath(QStringLiteral("Resources")));
        for (const auto& [name, contents] : files) {
            QFile f(m_dir.filePath(QStringLiteral("Resources/") + name + QStringLiteral(".quorkernel")));
            if (f.open(QIODevice::WriteOnly)) f.write(contents);
        }
        // The bundle is made only after every file is written, so it can see all of them.
        bundle = vorla::Bundle::bundleWithPath(m_dir.path());
    }
    std::shared_ptr<vorla::Bundle> bundle;

private:
    QTemporaryDir m_dir;
};

// The library's own kernel password is used, so the loader can decipher what the test writes.
QByteArray enciphered(const char* text) {
    return encipher(QByteArray(text), JXKernelResource::kernelPassword().toUtf8());
}

// Both kernels share one resource. Their order fixes the indexes: 0 is jxGpuScale and 1 is
// jxGpuInvert.
const char* const kTwoKernels = R"(
kernel vec4 jxGpuScale(sampler image, float factor)
{
    return sample(image, samplerCoord(image)) * factor;
}
kernel vec4 jxGpuInvert(__sample s)
{
    return vec4(s.a - s.rgb, s.a);
}
)";

} // namespace

TEST(KernelLoader, LibraryKernelCompilesOnceAndRuns) {
    JXGPU_REQUIRE_DISPLAY();
    const auto bundle = JXKernelLoader::libraryBundle();
    ASSERT_NE(bundle, nullptr) << "the library's resource bundle is missing from the build tree";
    const auto kernel = JXKernelLoader::kernel(bundle, QStringLiteral("JXTestKernel"));
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(kernel->name(), QStringLiteral("jxTestPassThrough"));
    // A second request returns the same pointer, which shows the compiled kernel is cached rather
    // than rebuilt.
    EXPECT_EQ(JXKernelLoader::kernel(bundle, QStringLiteral("JXTestKernel")), kernel);
    EXPECT_EQ(JXKernelLoader::kernels(bundle, QStringLiteral("JXTestKernel")).size(), 1u);
    // The resource holds only one kernel, so index 1 is out of range and yields null.
    EXPECT_EQ(JXKernelLoader::kernel(bundle, QStringLiteral("JXTestKernel"), 1), nullptr);

    // The compiled kernel runs: a pass-through renders its input unchanged.
    const float pixels[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f,
                            0.0f,  0.2f, 0.4f,  1.0f, 0.1f, 0.1f, 0.1f, 0.5f};
    // There are 2 x 2 pixels of four floats each, 16 bytes per pixel, so one row takes 2 * 16 = 32
    // bytes.
    const QByteArray data(reinterpret_cast<const char*>(pixels), sizeof pixels);
    const vorla::CIImage input =
        vorla::CIImage::imageWithBitmapData(data, 2 * 16, 2, 2, vorla::kCIFormatRGBAf, nullptr);
    ASSERT_FALSE(input.isNull());
    const vorla::CIImage output =
        kernel->applyWithExtent(input.extent(), QVariantList{QVariant::fromValue(input)});
    ASSERT_FALSE(output.isNull());
    const auto context = vorla::CIContext::context();
    ASSERT_NE(context, nullptr);
    // Input and output are both rendered in the same linear colour space, so the pass-through must
    // reproduce the numbers exactly, up to rounding.
    const auto linear = vorla::ColorSpace::genericLinearRGB();
    const auto a = context->createBitmap(input, input.extent(), vorla::kCIFormatRGBAf, linear);
    const auto b = context->createBitmap(output, input.extent(), vorla::kCIFormatRGBAf, linear);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    const auto* pa = reinterpret_cast<const float*>(a.data.constData());
    const auto* pb = reinterpret_cast<const float*>(b.data.constData());
    // The 16 floats are 4 pixels times 4 components.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(pb[i], pa[i], 1e-4) << i;
}

TEST(KernelLoader, ConcurrentFirstLoadsShareTheCompiledKernels) {
    JXGPU_REQUIRE_DISPLAY();
    TemporaryBundle temp({{QStringLiteral("Two"), enciphered(kTwoKernels)}});
    ASSERT_NE(temp.bundle, nullptr);
    constexpr int kThreads = 8;
    // Each thread writes only its own slot and every thread is joined before any read, so the
    // vectors need no lock.
    std::vector<std::vector<std::shared_ptr<vorla::CIKernel>>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t] { results[size_t(t)] = JXKernelLoader::kernels(temp.bundle, QStringLiteral("Two")); });
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(results[0].size(), 2u);
    EXPECT_EQ(results[0][0]->name(), QStringLiteral("jxGpuScale"));
    EXPECT_EQ(results[0][1]->name(), QStringLiteral("jxGpuInvert"));
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), 2u);
        // Equal shared_ptr values mean the very same kernel objects reached every thread.
        EXPECT_EQ(r[0], results[0][0]); // the same objects: compiled once
        EXPECT_EQ(r[1], results[0][1]);
    }
    // The first two kernels by index, and the colour-kernel form of the same text.
    EXPECT_EQ(JXKernelLoader::kernel(temp.bundle, QStringLiteral("Two"), 1), results[0][1]);
    // The colour-kernel form is built from the same resource text, and its index 1 must match the
    // list entry at index 1.
    const auto colour = JXKernelLoader::colorKernels(temp.bundle, QStringLiteral("Two"));
    ASSERT_EQ(colour.size(), 2u);
    EXPECT_EQ(JXKernelLoader::colorKernel(temp.bundle, QStringLiteral("Two"), 1), colour[1]);
    EXPECT_FALSE(colour[1]->parameters().empty());
}

TEST(KernelLoader, UnavailableOrBrokenKernelsAnswerNullOnceLogged) {
    TemporaryBundle temp({
        {QStringLiteral("Garbage"), QByteArray(48, '\x5a')},
        {QStringLiteral("Broken"), enciphered("kernel vec4 jxBroken(sampler image) { return nothingHere; }")},
        {QStringLiteral("NotAKernel"), enciphered("this is no kernel text")},
    });
    ASSERT_NE(temp.bundle, nullptr);
    struct Case {
        const char* name;
        const char* logged; // a message that names the failure
    };
    const Case cases[] = {
        {"Missing", "kernel Missing is not available"},
        {"Garbage", "kernel Garbage is not available"},
        {"Broken", "kernel Broken does not compile"},
        {"NotAKernel", "kernel NotAKernel does not compile"},
    };
    // Each name is tried twice. The first attempt must log its failure; the second must log
    // nothing at all, because the failure is remembered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        {
            // The capture is scoped so that its destructor removes the sink and restores the log
            // level before the next capture starts.
            LogCapture log;
            EXPECT_EQ(JXKernelLoader::kernel(temp.bundle, name), nullptr);
            EXPECT_TRUE(JXKernelLoader::kernels(temp.bundle, name).empty());
            EXPECT_TRUE(log.messages().contains(QString::fromLatin1(c.logged)))
                << log.messages().join('\n').toStdString();
        }
        {
            // Remembered: no second attempt, no second log line.
            LogCapture log;
            EXPECT_EQ(JXKernelLoader::kernel(temp.bundle, name), nullptr);
            EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
            // The system log must also stay silent on the remembered attempt.
            EXPECT_TRUE(log.systemLines().isEmpty());
        }
        // Once a name has failed, the colour-kernel lookup for it returns null too.
        EXPECT_EQ(JXKernelLoader::colorKernel(temp.bundle, name), nullptr);
    }
    // A null bundle yields null even for a kernel that the library's own bundle does provide.
    EXPECT_EQ(JXKernelLoader::kernel(nullptr, QStringLiteral("JXTestKernel")), nullptr);
}
