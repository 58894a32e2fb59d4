// The resource kernels of the vision library: read from the enciphered bundle resources,
// compiled once per process even when the first filters are made on several threads at once,
// and a missing or undecipherable resource gives a null output and a log line, never a crash.

#include "QvKernelsTestSupport.h"

#include "JXHomographyFilter.h"
#include "JXKernelResource.h"
#include "QVSampledFunctionMapFilter.h"

#include <array>
#include <cmath>
#include <thread>

using qvk_test::BundleOverride;
using qvk_test::KernelTest;
using qvk_test::TemporaryBundle;
using vorla::test::toCIImage;

namespace {

const char* const kResourceNames[] = {"JXHomography", "QVSampledFunctionMap"};

// The kernel a new filter of the resource's class holds, and its output on a small image (with a
// function or matrix that would work).
std::shared_ptr<vorla::CIKernel> kernelOfNewFilter(const QString& resource) {
    if (resource == JXHomographyFilter::kernelName()) return JXHomographyFilter().kernel();
    return QVSampledFunctionMapFilter().kernel();
}

vorla::CIImage outputOfNewFilter(const QString& resource) {
    const vorla::CIImage input = toCIImage(vorla::test::pattern(4, 4));
    if (resource == JXHomographyFilter::kernelName()) {
        JXHomographyFilter f;
        f.setInputImage(input);
        return f.outputImage();
    }
    QVSampledFunctionMapFilter f;
    f.setInputImage(input);
    auto identity = std::make_shared<QVSampledFunction>(2, 4);
    identity->setLinearValues();
    f.setMappingFunction(identity);
    return f.outputImage();
}

// A function of n samples whose component c is the square law k_c x^2.
QVSampledFunctionRef squareLaw(size_t n, const std::array<float, 4>& k) {
    auto f = std::make_shared<QVSampledFunction>(n, 4);
    float* samples = f->sampleValues();
    for (size_t i = 0; i < n; ++i) {
        const float x = float(i) / float(n - 1);
        for (size_t c = 0; c < 4; ++c)
            samples[i * 4 + c] = k[c] * x * x;
    }
    return f;
}

// CPU reference: the function's value at v, interpolated between samples, clamped at the ends.
float evaluate(const QVSampledFunction& f, size_t component, float v) {
    const float* samples = f.sampleValues();
    const size_t n = f.sampleCount();
    const double u = double(n - 1) * double(v);
    if (u <= 0) return samples[component];
    if (u >= double(n - 1)) return samples[(n - 1) * 4 + component];
    const size_t i = size_t(std::floor(u));
    const double f0 = samples[i * 4 + component], f1 = samples[(i + 1) * 4 + component];
    return float(f0 + (f1 - f0) * (u - double(i)));
}

} // namespace

TEST(ResourceKernels, BuildTreeHoldsBothEncipheredResources) {
    const auto bundle = QVKernelResources::bundle();
    ASSERT_NE(bundle, nullptr) << "QuorVisionResources.mac.bundle is missing from the build tree";
    EXPECT_EQ(bundle->bundleIdentifier(), QStringLiteral("com.fenwarde.QuorVisionResources.mac"));
    for (const char* name : kResourceNames) {
        SCOPED_TRACE(name);
        const QString resource = QString::fromLatin1(name);
        EXPECT_FALSE(bundle->pathForResource(resource, QStringLiteral("quorkernel")).isEmpty());
        // Enciphered: the plain text is not in the file, the deciphered text is a kernel.
        const QByteArray bytes = qvk_test::libraryResource(resource);
        ASSERT_FALSE(bytes.isEmpty());
        EXPECT_FALSE(bytes.contains("kernel vec4"));
        EXPECT_TRUE(JXKernelResource::kernelText(bundle, resource).contains(QStringLiteral("kernel vec4")));
    }
}

TEST_F(KernelTest, ResourceKernelsCompileOnceForConcurrentFirstFilters) {
    // A private copy of the bundle: nothing has loaded from it yet in this process.
    std::vector<std::pair<QString, QByteArray>> files;
    for (const char* name : kResourceNames) {
        const QByteArray bytes = qvk_test::libraryResource(QString::fromLatin1(name));
        ASSERT_FALSE(bytes.isEmpty()) << name;
        files.emplace_back(QString::fromLatin1(name) + QStringLiteral(".quorkernel"), bytes);
    }
    TemporaryBundle copy(files);
    ASSERT_NE(copy.bundle, nullptr);
    BundleOverride use(copy.bundle);
    for (const char* name : kResourceNames) {
        SCOPED_TRACE(name);
        const QString resource = QString::fromLatin1(name);
        constexpr size_t kThreads = 8;
        std::vector<std::shared_ptr<vorla::CIKernel>> seen(kThreads);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] { seen[t] = kernelOfNewFilter(resource); });
        for (auto& t : threads)
            t.join();
        ASSERT_NE(seen[0], nullptr);
        for (const auto& k : seen)
            EXPECT_EQ(k, seen[0]); // one compiled kernel, shared
        EXPECT_EQ(kernelOfNewFilter(resource), seen[0]);
        EXPECT_FALSE(outputOfNewFilter(resource).isNull());
    }
}

TEST(ResourceKernels, MissingOrUndecipherableResourceGivesNullOutputAndLogs) {
    // A bundle with a resource of cipher-text garbage for each kernel, and an empty one.
    std::vector<std::pair<QString, QByteArray>> garbage;
    for (const char* name : kResourceNames)
        garbage.emplace_back(QString::fromLatin1(name) + QStringLiteral(".quorkernel"),
                             QByteArray(64, '\x5a'));
    TemporaryBundle undecipherable(garbage);
    TemporaryBundle empty({});
    ASSERT_NE(undecipherable.bundle, nullptr);
    ASSERT_NE(empty.bundle, nullptr);
    struct Case {
        const char* what;
        std::shared_ptr<vorla::Bundle> bundle;
    };
    const Case cases[] = {{"missing", empty.bundle}, {"undecipherable", undecipherable.bundle}};
    for (const Case& c : cases) {
        BundleOverride use(c.bundle);
        for (const char* name : kResourceNames) {
            SCOPED_TRACE(testing::Message() << c.what << " " << name);
            const QString resource = QString::fromLatin1(name);
            jxgpu_test::LogCapture log;
            EXPECT_EQ(kernelOfNewFilter(resource), nullptr);
            EXPECT_TRUE(outputOfNewFilter(resource).isNull());
            EXPECT_TRUE(log.anyMessageContains(QStringLiteral("kernel %1 is not available").arg(resource)))
                << log.messages().join('\n').toStdString();
        }
    }
}

TEST_F(KernelTest, FunctionMapFollowsASquareLawPerChannel) {
    using qvk_test::RGBA;
    // Values across 0..1, beyond both ends, and colour under partial alpha (mapped un-premultiplied).
    const vorla::test::FloatImage input = vorla::test::makeFloatImage(33, 4, [](int x, int y) {
        const float v = float(x) / 32.0f;
        switch (y) {
        case 0:
            return RGBA{v, 1.0f - v, 0.5f * v, 1};
        case 1:
            return RGBA{v * 1.5f - 0.25f, 0.3f, 0.9f, 1};
        case 2:
            return RGBA{0.5f * v, 0.5f * (1.0f - v), 0.25f, 0.5f};
        default:
            return RGBA{0, 0, 0, 0};
        }
    });
    const std::array<float, 4> k{1.0f, 0.5f, 2.0f, 1.0f};
    struct Case {
        const char* name;
        size_t n;
    };
    const Case cases[] = {
        {"256 samples", 256}, {"5 samples (coarse: interpolation shows)", 5}, {"2 samples", 2}};
    QVSampledFunctionMapFilter f;
    ASSERT_NE(f.kernel(), nullptr) << "the resource kernel QVSampledFunctionMap did not load";
    f.setInputImage(toCIImage(input));
    EXPECT_TRUE(f.outputImage().isNull()); // no function yet
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVSampledFunctionRef function = squareLaw(c.n, k);
        f.setMappingFunction(function);
        const vorla::CIImage out = f.outputImage();
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out.extent(), vorla::Rect(0, 0, 33, 4));
        const vorla::test::FloatImage got = render(out, out.extent());
        const vorla::test::FloatImage want = vorla::test::makeFloatImage(33, 4, [&](int x, int y) {
            const RGBA p = input.at(x, y);
            if (p[3] <= 0) return p;
            RGBA q{0, 0, 0, p[3]};
            for (size_t ch = 0; ch < 3; ++ch)
                q[ch] = evaluate(*function, ch, p[ch] / p[3]) * p[3];
            return q;
        });
        EXPECT_LT(vorla::test::maxDifference(got, want), 1e-5);
    }
}

TEST(FunctionMapFilter, MapSamplerReadsTheWholeFunction) {
    QVSampledFunctionMapFilter f;
    const QVSampledFunctionRef function = squareLaw(256, {1, 1, 1, 1});
    QVariantMap userInfo;
    userInfo.insert(QStringLiteral("map"), QVariant::fromValue(function));
    const vorla::Rect dest(10, 20, 30, 40);
    EXPECT_EQ(f.regionOf(1, dest, userInfo), vorla::Rect(0, 0, 256, 1));
    EXPECT_EQ(f.regionOf(0, dest, userInfo), dest);
    EXPECT_EQ(f.regionOf(2, dest, userInfo), dest);

    // Without a usable function the output is null and the reason is logged.
    f.setInputImage(toCIImage(vorla::test::pattern(2, 2)));
    const QVSampledFunctionRef unusable[] = {nullptr, std::make_shared<QVSampledFunction>()};
    for (const auto& u : unusable) {
        f.setMappingFunction(u);
        jxgpu_test::LogCapture log;
        EXPECT_TRUE(f.outputImage().isNull());
        EXPECT_TRUE(log.anyMessageContains(QStringLiteral("no usable mapping function")));
    }
}
