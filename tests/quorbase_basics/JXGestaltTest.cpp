// Video memory, generation tests, system version and the is-zero transformer.

#include "JXGestalt.h"
#include "JXIsZeroValueTransformer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Creates the parent folders first: section with 0 and -2 keeps everything before the last slash,
// so "…/card0/device/mem_info_vram_total" yields "…/card0/device". The ASSERT_TRUE only returns
// from this helper, so a failed open does not stop the calling test.
void writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// Restores the seams after each test.
class Gestalt : public ::testing::Test {
protected:
    // Clears all three seams so one test's folder, query or version cannot leak into the next. A
    // version of zero is the value that GenerationThresholds expects to count as the newest
    // generation.
    void TearDown() override {
        JXGestalt::setDrmClassFolder(QString());
        JXGestalt::setVideoMemoryQuery({});
        JXGestalt::setToolkitVersionNumber(0);
    }
    // A fresh, empty temporary folder for each test, used as the DRM class folder. It holds only
    // what the test writes into it.
    QTemporaryDir drm;
};

} // namespace

// Counts are truncated to whole MiB (bytes >> 20), and the largest entry wins. 512 MiB next to 2
// GiB gives 2048, and 67108863 is one byte under 64 MiB, so it gives 63. An empty list or a
// negative count gives 0. The qint64 maximum must shift without overflowing.
TEST_F(Gestalt, VideoMemoryIsTheLargestCountInWholeMiB) {
    const struct {
        QList<qint64> bytes;
        quint64 mb;
    } cases[] = {
        {{512LL << 20, 2LL << 30}, 2048},
        {{4294967296LL}, 4096},
        {{67108863LL}, 63},
        {{67108864LL}, 64},
        {{}, 0},
        {{-5}, 0},
        {{std::numeric_limits<qint64>::max()}, quint64(std::numeric_limits<qint64>::max()) >> 20},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JXGestalt::largestVideoMemoryMB(c.bytes), c.mb);
}

// Only card0 should count, because it has a connected connector and a readable count. card1 has a
// count but no connected display, card2 has a connected display but an unparseable count, and
// renderD128 has no connector entries. The expected list is therefore just 67108863.
TEST_F(Gestalt, DrmCardsWithAConnectedDisplayCount) {
    writeFile(drm.filePath("card0/device/mem_info_vram_total"), "67108863\n");
    writeFile(drm.filePath("card0-HDMI-A-1/status"), "connected\n");
    writeFile(drm.filePath("card0-DP-1/status"), "disconnected\n");
    writeFile(drm.filePath("card1/device/mem_info_vram_total"), "8589934592\n"); // no display attached
    writeFile(drm.filePath("card1-DP-2/status"), "disconnected\n");
    writeFile(drm.filePath("card2/device/mem_info_vram_total"), "garbage\n");
    writeFile(drm.filePath("card2-DP-3/status"), "connected\n");
    writeFile(drm.filePath("renderD128/device/mem_info_vram_total"), "99999999999\n");
    EXPECT_EQ(JXGestalt::drmVideoMemoryByteCounts(drm.path()), QList<qint64>{67108863});
    // With both sources set, the DRM answer (63) must win over the GL query's 4 GiB.
    JXGestalt::setDrmClassFolder(drm.path());
    JXGestalt::setVideoMemoryQuery([] { return JXGestalt::VideoMemoryInfo{qint64(4) << 30, false}; });
    EXPECT_EQ(JXGestalt::vramSizeMB(), 63u) << "the card's own count comes before the GL query";
}

// Checks the fallback order when the DRM folder is empty. With no query, the answer is system
// memory. A hardware GL answer is used as given. A software-renderer answer, or an empty optional,
// falls back to system memory again.
TEST_F(Gestalt, WithoutDrmCountsTheGlQueryThenSystemMemoryAnswer) {
    JXGestalt::setDrmClassFolder(drm.path()); // empty
    const quint64 systemMB = quint64(JXGestalt::systemMemoryBytes()) >> 20;
    // Guards against the later equality checks passing trivially as 0 == 0.
    ASSERT_GT(systemMB, 0u);
    EXPECT_EQ(JXGestalt::vramSizeMB(), systemMB) << "nothing answers: the engine works in main memory";

    JXGestalt::setVideoMemoryQuery([] { return JXGestalt::VideoMemoryInfo{qint64(512) << 20, false}; });
    EXPECT_EQ(JXGestalt::vramSizeMB(), 512u);
    JXGestalt::setVideoMemoryQuery([] { return JXGestalt::VideoMemoryInfo{qint64(256) << 20, true}; });
    EXPECT_EQ(JXGestalt::vramSizeMB(), systemMB) << "a software renderer reports the system's memory";
    JXGestalt::setVideoMemoryQuery([] { return std::optional<JXGestalt::VideoMemoryInfo>(); });
    EXPECT_EQ(JXGestalt::vramSizeMB(), systemMB);
}

// The rows pair values just below and at each boundary. For example, 1342.99 is still below the
// Yosemite check while 1343 reaches it, and 949.9 passes only the first check. Every generation
// check runs after each version is set.
TEST_F(Gestalt, GenerationThresholds) {
    const struct {
        double version;
        bool leopard, snowLeopard, lion, mountainLion, mavericks, yosemite, elCapitan;
    } cases[] = {
        {949.0, true, false, false, false, false, false, false},
        {949.9, true, false, false, false, false, false, false},
        {1038.36, true, true, false, false, false, false, false},
        {1138.51, true, true, true, false, false, false, false},
        {1187.4, true, true, true, true, false, false, false},
        {1342.99, true, true, true, true, true, false, false},
        {1343, true, true, true, true, true, true, false},
        {1404, true, true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        JXGestalt::setToolkitVersionNumber(c.version);
        EXPECT_EQ(JXGestalt::isLeopardOrGreater(), c.leopard) << c.version;
        EXPECT_EQ(JXGestalt::isSnowLeopardOrGreater(), c.snowLeopard) << c.version;
        EXPECT_EQ(JXGestalt::isLionOrGreater(), c.lion) << c.version;
        EXPECT_EQ(JXGestalt::isMountainLionOrGreater(), c.mountainLion) << c.version;
        EXPECT_EQ(JXGestalt::isMavericksOrGreater(), c.mavericks) << c.version;
        EXPECT_EQ(JXGestalt::isYosemiteOrGreater(), c.yosemite) << c.version;
        EXPECT_EQ(JXGestalt::isElCapitanOrGreater(), c.elCapitan) << c.version;
    }
    // Setting zero must make every check true at once.
    JXGestalt::setToolkitVersionNumber(0);
    EXPECT_TRUE(JXGestalt::isElCapitanOrGreater() && JXGestalt::isLeopardOrGreater())
        << "this system counts as the newest generation";
}

// Leading dot-separated integers are read, and missing parts become 0. Text after the third number
// is ignored: "6.1.0-18-amd64" gives 6.1.0, "4.19.275+x" gives bugfix 275, and "" gives all zeros.
TEST_F(Gestalt, SystemVersionNumbers) {
    const struct {
        const char* text;
        int major, minor, bugfix;
    } cases[] = {{"6.1.0-18-amd64", 6, 1, 0}, {"5.10", 5, 10, 0}, {"", 0, 0, 0}, {"4.19.275+x", 4, 19, 275}};
    for (const auto& c : cases) {
        const QVariantMap v = JXGestalt::systemVersionFromString(QString::fromUtf8(c.text));
        EXPECT_EQ(v.value("majorVersion"), QVariant(c.major)) << c.text;
        EXPECT_EQ(v.value("minorVersion"), QVariant(c.minor)) << c.text;
        EXPECT_EQ(v.value("bugfixVersion"), QVariant(c.bugfix)) << c.text;
    }
    const QVariantMap current = JXGestalt::systemVersion();
    // QVariantMap::keys() returns keys in sorted order, so this asserts that exactly these three
    // keys exist.
    EXPECT_EQ(current.keys(), (QStringList{"bugfixVersion", "majorVersion", "minorVersion"}));
    EXPECT_GT(current.value("majorVersion").toInt(), 0);
}

// Both 0.0 and -0.0 map to true, while a tiny nonzero double maps to false. A bool false also
// counts as zero. Invalid and null variants must come back invalid rather than as a bool.
TEST(JXIsZeroValueTransformer, TransformsNumbersAndPassesNoneThrough) {
    JXIsZeroValueTransformer transformer;
    const struct {
        QVariant value;
        QVariant expected;
    } cases[] = {
        {QVariant(0.0), QVariant(true)},
        {QVariant(-0.0), QVariant(true)},
        {QVariant(1e-300), QVariant(false)},
        {QVariant(0), QVariant(true)},
        {QVariant(qint64(3)), QVariant(false)},
        {QVariant(false), QVariant(true)},
        {QVariant(), QVariant()},
        {QVariant::fromValue(nullptr), QVariant()},
    };
    for (const auto& c : cases) {
        const QVariant result = transformer.transformedValue(c.value);
        EXPECT_EQ(result.isValid(), c.expected.isValid()) << c.value.typeName();
        // The type and value checks run only when a bool is expected, because pass-through results
        // have no type to compare.
        if (c.expected.isValid()) {
            EXPECT_EQ(result.typeId(), QMetaType::Bool);
            EXPECT_EQ(result, c.expected) << c.value.typeName();
        }
    }
    EXPECT_FALSE(transformer.allowsReverseTransformation());
    EXPECT_EQ(JXIsZeroValueTransformer::transformedValueClass(), QMetaType::fromType<bool>());

    // The transformer must be registered before it can be found by its class name.
    JXIsZeroValueTransformer::registerByName();
    const auto registered =
        vorla::ValueTransformer::valueTransformerForName(QStringLiteral("JXIsZeroValueTransformer"));
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->transformedValue(QVariant(0.0)), QVariant(true));
}
