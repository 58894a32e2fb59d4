// The undistortion filter on real engine contexts: its inputs, its output against a CPU reference,
// its region-of-interest callback, and the class kernel's first load when the resource cannot be
// read (in child processes, which start with no kernel loaded).

#include "JXUndistortFilter.h"

#include "../qv_kernels/QvKernelsTestSupport.h"
#include "../support/LogCapture.h"

#include "platform/core/Exception.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cmath>

using qvk_test::KernelTest;
using vorla::Rect;
using vorla::test::FloatImage;
using vorla::test::RGBA;

namespace {

// A test card: 40-pixel squares of varied colour with a diagonal gradient, opaque.
FloatImage testCard(int w, int h) {
    // Each pixel's colour comes from its 40-pixel block and a diagonal ramp. The block index
    // cycles 0, 1, 2, so at (45, 10) it is (1 + 0) % 3 = 1. The ramp g is (x + y) / 1200; the far
    // corner of a 640 x 480 card gives 1118 / 1200 ≈ 0.93. That keeps every channel inside 0..1
    // (red at most about 0.67, blue about 0.77), so nothing clips before the comparisons.
    return vorla::test::makeFloatImage(w, h, [](int x, int y) {
        const int sq = (x / 40 + y / 40) % 3;
        const float g = float(x + y) / 1200.0f;
        return RGBA{sq == 0 ? 0.9f : 0.2f + g * 0.5f, sq == 1 ? 0.8f : 0.1f, 0.3f + 0.5f * g, 1.0f};
    });
}

// The filter's name for an environment variable that makes the child tests run.
constexpr const char* kChildVariable = "QV_LENS_FILTER_CHILD";

// Runs one test of this binary in a child process with the given extra environment; true when it
// ran and passed.
bool runChild(const QString& test, const QStringList& environment, QString* output) {
    // The child starts from this process's environment, so the test binary's own setup still
    // applies.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This variable is what makes isChild() true in the child, so the DISABLED_ tests run there
    // instead of skipping.
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    // Entries are split at the first '=' only, and the value keeps any later '=' characters.
    for (const QString& entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    child.setProcessEnvironment(env);
    // Merged channels put the log and gtest's report in one stream, which the caller prints when
    // the child fails.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this same executable. It is told to run disabled tests, and the filter narrows
    // the run to the one named test.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                          QStringLiteral("--gtest_filter=") + test});
    // The wait is two minutes (120000 ms). On a timeout the function returns false and leaves
    // output untouched.
    if (!child.waitForFinished(120000)) return false;
    *output = QString::fromLocal8Bit(child.readAll());
    // A pass needs a normal exit with code 0 and gtest's single-test pass line. Any "SKIPPED" in
    // the output also counts as failure, so a child that skipped (no engine context, or no child
    // variable) never passes silently.
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
           output->contains(QStringLiteral("[  PASSED  ] 1 test")) &&
           !output->contains(QStringLiteral("SKIPPED"));
}

bool isChild() {
    // Any non-empty value marks the process as a child.
    return !qEnvironmentVariableIsEmpty(kChildVariable);
}

} // namespace

TEST(UndistortFilter, InputsDefaultsAndModelExchange) {
    JXUndistortFilter f;
    // The input keys come in this order, with the image first and then the eight model parameters.
    EXPECT_EQ(f.inputKeys(), (QStringList{"inputImage", "k1", "k2", "p1", "p2", "cx", "cy", "fx", "fy"}));
    EXPECT_EQ((std::vector<double>{f.k1(), f.k2(), f.p1(), f.p2(), f.cx(), f.cy(), f.fx(), f.fy()}),
              (std::vector<double>{0, 0, 0, 0, 1500, 1500, 3000, 3000}));
    f.setParametersFromCameraDistortion(
        JXCameraDistortion(-0.1, 0.02, 0.001, 0.002, 320, 240, 600, 610, 640, 480));
    const JXCameraDistortion m = f.cameraDistortion();
    // The first eight values survive the round trip. The last two constructor values (640, 480)
    // are not carried: the model read back holds 3000, 3000 in those places.
    EXPECT_EQ(m.propertyList(),
              JXCameraDistortion(-0.1, 0.02, 0.001, 0.002, 320, 240, 600, 610, 3000, 3000).propertyList());
}

TEST(UndistortFilter, RegionOfInterestCallback) {
    const JXCameraDistortion m(-0.1, 0.02, 0, 0, 320, 240, 600, 600, 640, 480);
    const Rect dest(100, 50, 200, 120);
    // For input index 0 the callback asks the model to distort the destination rectangle, so it
    // returns the source area that sampling the undistorted output will read.
    const Rect r0 = JXUndistortFilter::regionOf(0, dest, QVariant::fromValue(m));
    const Rect expected = m.distortRect(dest);
    EXPECT_EQ(r0.origin, expected.origin);
    EXPECT_EQ(r0.size, expected.size);

    vorla::test::LogCapture log(true);
    // Any other index has no source of its own. The callback logs an error and passes the
    // destination rectangle through unchanged.
    const Rect r1 = JXUndistortFilter::regionOf(1, dest, QVariant::fromValue(m));
    EXPECT_EQ(r1.origin, dest.origin);
    EXPECT_EQ(r1.size, dest.size);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("JXUndistortFilter: Should not be here")));

    // User info that is not a model object is rejected with the same name and an empty reason.
    // This covers no value, a number, and even the model's own property list.
    for (const QVariant& bad : {QVariant(), QVariant(3.0), QVariant(m.propertyList())}) {
        try {
            JXUndistortFilter::regionOf(0, dest, bad);
            ADD_FAILURE() << "no exception for " << bad.typeName();
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), QStringLiteral("bad user info for JXUndistortFilter"));
            EXPECT_TRUE(e.reason().isEmpty());
        }
    }
}

TEST_F(KernelTest, UndistortNullInputRaises) {
    JXUndistortFilter f;
    // Asking for output before any input image is set raises InvalidArgumentException with the
    // reason "image", rather than returning a null image.
    try {
        f.outputImage();
        ADD_FAILURE() << "no exception";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("image"));
    }
}

// With k1, k2, p1 and p2 at zero, the output must match the input within one 8-bit step whatever
// the centre and focal lengths are. The extent must also stay at the input's 200 x 150.
TEST_F(KernelTest, UndistortZeroCoefficientsGiveTheInput) {
    const FloatImage card = testCard(200, 150);
    JXUndistortFilter f;
    // In this process the class kernel loads normally. A null here would make every later
    // expectation meaningless.
    ASSERT_NE(f.kernel(), nullptr);
    f.setInputImage(vorla::test::toCIImage(card));
    f.setCx(90);
    f.setCy(80);
    f.setFx(500);
    f.setFy(450);
    const vorla::CIImage out = f.outputImage();
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.extent().origin, Rect(0, 0, 200, 150).origin);
    EXPECT_EQ(out.extent().size, Rect(0, 0, 200, 150).size);
    EXPECT_LE(vorla::test::maxDifference(render(out, Rect(0, 0, 200, 150)), card), 1.0 / 255);
}

TEST_F(KernelTest, UndistortBarrelModelMatchesCpuReference) {
    const int W = 640, H = 480;
    const FloatImage card = testCard(W, H);
    const JXCameraDistortion m(-0.1, 0.02, 0, 0, 320, 240, 600, 600, W, H);
    JXUndistortFilter f;
    f.setInputImage(vorla::test::toCIImage(card));
    f.setParametersFromCameraDistortion(m);
    const vorla::CIImage out = f.outputImage();
    ASSERT_FALSE(out.isNull());
    EXPECT_EQ(out.extent().size, vorla::Size(W, H));
    const FloatImage rendered = render(out, Rect(0, 0, W, H));
    // The reference samples the card bilinearly at the model's distortion of each pixel centre
    // (hence the +0.5). That is the mapping the filter's output is expected to reproduce, within
    // two 8-bit steps.
    const FloatImage reference = vorla::test::makeFloatImage(W, H, [&](int x, int y) {
        const vorla::Point d = m.distort(vorla::Point(x + 0.5, y + 0.5));
        return vorla::test::bilinear(card, d.x, d.y);
    });
    EXPECT_LE(vorla::test::maxDifference(rendered, reference), 2.0 / 255);
    // The model really moves pixels: the output is not the input.
    EXPECT_GT(vorla::test::maxDifference(rendered, card), 0.1);
}

// This runs in a fresh process because the class kernel is loaded once per process. Only a child
// whose first load uses the wrong password sees the failure path.
TEST(UndistortFilter, UndecipherableKernelGivesNullOutputInAFreshProcess) {
    QString output;
    EXPECT_TRUE(runChild(QStringLiteral("UndistortFilterChild.DISABLED_WrongPassword"),
                         {QStringLiteral("VORLA_KERNEL_PASSWORD=notthepassword00")}, &output))
        << output.toStdString();
}

// No extra environment is given; the child swaps in an empty resource bundle by itself.
TEST(UndistortFilter, MissingKernelIsRetriedByTheNextFilter) {
    QString output;
    EXPECT_TRUE(
        runChild(QStringLiteral("UndistortFilterChild.DISABLED_EmptyBundleThenRestored"), {}, &output))
        << output.toStdString();
}

// Run only as children of the two tests above (disabled in a normal run).
TEST(UndistortFilterChild, DISABLED_WrongPassword) {
    // A direct run with disabled tests enabled skips here, and the parent would count that skip as
    // a failure.
    if (!isChild()) GTEST_SKIP() << "runs in a child process";
    vorla::test::LogCapture log;
    JXUndistortFilter f;
    EXPECT_EQ(f.kernel(), nullptr);
    f.setInputImage(vorla::test::toCIImage(testCard(64, 48)));
    vorla::CIImage out;
    // A kernel that cannot be deciphered gives a null image and a log line, not an exception.
    EXPECT_NO_THROW(out = f.outputImage());
    EXPECT_TRUE(out.isNull());
    EXPECT_TRUE(
        log.messages().join(QLatin1Char('\n')).contains(QStringLiteral("cannot decipher kernel resource")))
        << log.messages().join(QLatin1Char('\n')).toStdString();
}

TEST(UndistortFilterChild, DISABLED_EmptyBundleThenRestored) {
    if (!isChild()) GTEST_SKIP() << "runs in a child process";
    vorla::test::LogCapture log;
    {
        // While the override is in scope, resources resolve against a bundle with no entries. The
        // first filter therefore finds no kernel and logs at error level.
        qvk_test::TemporaryBundle empty({});
        ASSERT_NE(empty.bundle, nullptr);
        qvk_test::BundleOverride use(empty.bundle);
        JXUndistortFilter f;
        EXPECT_EQ(f.kernel(), nullptr);
        f.setInputImage(vorla::test::toCIImage(testCard(64, 48)));
        EXPECT_TRUE(f.outputImage().isNull());
        EXPECT_FALSE(log.messages(JXLogFlagError).isEmpty());
    }
    // After the override ends, a new filter loads the kernel. A failed first load is retried
    // rather than remembered as final.
    JXUndistortFilter again;
    ASSERT_NE(again.kernel(), nullptr);
    const FloatImage card = testCard(64, 48);
    again.setInputImage(vorla::test::toCIImage(card));
    again.setCx(32);
    again.setCy(24);
    const vorla::CIImage out = again.outputImage();
    ASSERT_FALSE(out.isNull());
    auto ctx = vorla::CIContext::context();
    // This test has no KernelTest fixture, so it fetches a context itself and renders through
    // renderFloat. A missing context skips here, after the kernel checks have run.
    if (!ctx) GTEST_SKIP() << "no engine context";
    EXPECT_LE(vorla::test::maxDifference(vorla::test::renderFloat(*ctx, out, Rect(0, 0, 64, 48)), card),
              1.0 / 255);
}
