// Exposure overrides, colour temperature and RAW settings: notifications on the document's centre,
// undo, re-rendering of the preview, and the keyed archive.
#include "VOImageTestSupport.h"
#include "VOTestDocument.h"

#include "VONotifications.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <cmath>
#include <limits>
#include <optional>

using namespace vo_test;

namespace {

// The fixture gives each test a loaded 64 × 48 JPEG at f/8, 1/125 s and ISO 100 attached to a test
// document. It records the names of exposure and input-filter notifications in posted, and starts
// with an empty undo history.
class VOImageSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = writeImage(dir, QStringLiteral("s.jpg"), gradient(64, 48), exif(1.0 / 125, 8, 100));
        ASSERT_FALSE(path.isEmpty());
        image = VOImage::imageWithChannelName(QStringLiteral("A"), path);
        ASSERT_TRUE(image);
        image->setDocument(&document);
        // Every observed notification must come from this image, which is checked inside the
        // observer.
        for (const QString& name : {VOImageExposureDidChange, VOImageInputFilterDidChange}) {
            tokens.push_back(document.notificationCenter()->addObserver(name, nullptr,
                                                                        [this](const vorla::Notification& n) {
                                                                            posted.append(n.name);
                                                                            EXPECT_EQ(n.object, image.get());
                                                                        }));
        }
        // Undo steps are grouped by turns of the event loop; start from an empty history.
        vorla::test::spinFor(20);
        // Anything recorded while loading and attaching the image is removed, so canUndo reflects
        // only what the test does.
        document.undo().removeAllActions();
    }
    void TearDown() override {
        // Observers are removed before the fixture is destroyed, because the callbacks capture
        // this.
        for (auto token : tokens)
            document.notificationCenter()->removeObserver(token);
        if (image) image->setDocument(nullptr);
    }
    // Lets the idle recordings post and closes the current undo group.
    void settle() {
        // Undo recordings are posted when the loop is idle. This waits until none are pending,
        // then spins once more so the next change opens a new undo group.
        vorla::test::spinUntil([this] { return document.pendingUndoRecordings() == 0; });
        vorla::test::spinFor(20);
    }

    QTemporaryDir dir;
    QString path;
    VOTestDocument document;
    std::shared_ptr<VOImage> image;
    std::vector<vorla::ObserverToken> tokens;
    QStringList posted;
};

} // namespace

// Turning the override off puts the EXIF value back and posts the change at once, before any
// settling. The undo steps then go back through off, then 11, then the EXIF value.
TEST_F(VOImageSettings, OverrideOffRestoresExifValueAndUndoes) {
    ASSERT_TRUE(image->overridesExposure());
    ASSERT_NEAR(image->overriddenExposure(), 12.966, 0.0005);
    image->setOverriddenExposure(11.0);
    settle();
    EXPECT_EQ(posted, QStringList{VOImageExposureDidChange});
    posted.clear();

    image->setOverridesExposure(false);
    EXPECT_DOUBLE_EQ(image->overriddenExposure(), image->exifExposure());
    EXPECT_EQ(posted, QStringList{VOImageExposureDidChange});
    image->setOverridesExposure(false); // unchanged: nothing happens
    EXPECT_EQ(posted.size(), 1);
    settle();

    ASSERT_TRUE(document.undo().canUndo());
    document.undo().undo();
    // Undo turns the override on again with the value entered by hand.
    EXPECT_TRUE(image->overridesExposure());
    EXPECT_DOUBLE_EQ(image->overriddenExposure(), 11.0);
    EXPECT_DOUBLE_EQ(image->exposureValue(), 11.0);
    settle();
    ASSERT_TRUE(document.undo().canRedo());
    document.undo().redo();
    EXPECT_FALSE(image->overridesExposure());
    EXPECT_DOUBLE_EQ(image->exposureValue(), image->exifExposure());
    settle();
    // The history holds two steps. The first undo turns the override on again at 11, and the
    // second undoes setting 11, giving back the EXIF value.
    document.undo().undo();
    settle();
    document.undo().undo();
    EXPECT_NEAR(image->overriddenExposure(), 12.966, 0.0005);
}

// Three temperature changes inside one turn of the event loop post three notifications but make a
// single undo step back to 6500 K.
TEST_F(VOImageSettings, TemperatureBurstIsOneUndoStep) {
    image->setColorTemperature(6500); // unchanged: no notification, no undo
    settle();
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(document.undo().canUndo());

    for (double kelvin : {6000.0, 5500.0, 5000.0})
        image->setColorTemperature(kelvin);
    EXPECT_EQ(posted.size(), 3);
    EXPECT_TRUE(posted.filter(VOImageInputFilterDidChange).size() == 3);
    settle();
    ASSERT_TRUE(document.undo().canUndo());
    document.undo().undo();
    EXPECT_DOUBLE_EQ(image->colorTemperature(), 6500.0);
    EXPECT_FALSE(document.undo().canUndo());
    settle();
    ASSERT_TRUE(document.undo().canRedo());
    document.undo().redo();
    EXPECT_DOUBLE_EQ(image->colorTemperature(), 5000.0);
}

TEST_F(VOImageSettings, ValidationClampsTemperature) {
    const struct {
        QVariant in;
        QVariant out;
    } cases[] = {{1500.0, 2000.0}, {20000.0, 11000.0}, {5000.0, 5000.0}, {QVariant(), QVariant()}};
    for (const auto& c : cases) {
        QVariant value = c.in;
        EXPECT_TRUE(VOImage::validateColorTemperature(&value));
        EXPECT_EQ(value, c.out);
    }
}

TEST(VOImageCameraSettings, TheCalculatorsRangesAndFormula) {
    // The formula is EV = log2(N² / t) − log2(ISO / 100). For example, ISO 6400 at f/8 and 0.01 s
    // gives log2(6400) − log2(64) = log2(6400) − 6. The fields accept ISO 10 and 6400 but not 9 or
    // 6401. A time of 0 is accepted yet gives no value, while 6401 is refused yet still computes.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // accepted: the fields' ranges; ev: what the computation gives (nullopt outside its own ranges).
    const struct {
        double iso, fn, time;
        bool accepted;
        std::optional<double> ev;
    } cases[] = {
        {100, 8, 0.008, true, std::log2(8000.0)},       {200, 8, 0.008, true, std::log2(8000.0) - 1},
        {6400, 8, 0.01, true, std::log2(6400.0) - 6},   {6401, 8, 0.01, false, std::log2(6400.0) - std::log2(6401.0 / 100)},
        {10, 0.001, 600, true, std::log2(1e-6 / 600) + std::log2(10.0)},
        {9, 8, 0.01, false, std::log2(6400.0) + std::log2(100.0 / 9)},
        {100, 51, 0.01, false, std::log2(51.0 * 51 / 0.01)}, {100, 8, 601, false, std::log2(64.0 / 601)},
        {100, 8, 0, true, std::nullopt},                  {-5, 8, 0.01, false, std::nullopt},
        {100, 8, -1, false, std::nullopt},                {1e5, 8, 0.01, false, std::nullopt},
        {inf, 8, 0.01, false, std::nullopt},              {nan, 8, 0.01, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.iso << " " << c.fn << " " << c.time);
        EXPECT_EQ(VOImage::acceptsCameraSettings(c.iso, c.fn, c.time), c.accepted);
        const std::optional<double> ev = VOImage::exposureForCameraSettings(c.iso, c.fn, c.time);
        ASSERT_EQ(ev.has_value(), c.ev.has_value());
        if (ev) {
            EXPECT_NEAR(*ev, *c.ev, 1e-9);
        }
    }
}

// Settings that give no exposure value, such as a time of 0, change nothing. Valid settings turn
// the override on with the computed value.
TEST_F(VOImageSettings, CameraSettingsOverrideTheExposureOrChangeNothing) {
    image->setOverridesExposure(false);
    const double before = image->overriddenExposure();
    EXPECT_FALSE(image->overrideExposureWithCameraSettings(100, 8, 0));
    EXPECT_FALSE(image->overridesExposure());
    EXPECT_EQ(image->overriddenExposure(), before);
    EXPECT_TRUE(image->overrideExposureWithCameraSettings(100, 8, 0.008));
    EXPECT_TRUE(image->overridesExposure());
    EXPECT_NEAR(image->exposureValue(), std::log2(8000.0), 1e-9);
}

// previewRenderCount counts actual preview renders. A colour temperature change must not add one,
// while a RAW setting adds exactly one, however many times the preview is then asked for.
TEST_F(VOImageSettings, RawSettingRendersPreviewAgainButTemperatureDoesNot) {
    image->loresNativeImage();
    const int renders = image->previewRenderCount();
    image->setColorTemperature(4000);
    image->loresNativeImage();
    EXPECT_EQ(image->previewRenderCount(), renders);

    posted.clear();
    image->setRawBoost(0.5);
    EXPECT_EQ(posted, QStringList{VOImageInputFilterDidChange});
    image->setRawBoost(0.5); // unchanged
    EXPECT_EQ(posted.size(), 1);
    image->loresNativeImage();
    image->loresNativeImage();
    EXPECT_EQ(image->previewRenderCount(), renders + 1);
    // A NaN always counts as a change.
    image->setRawShadowBoost(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(posted.size(), 2);
    // A RAW setting is one undo step back to the value before it.
    settle();
    // The history is cleared here so that the two tint changes alone make the only undo step.
    document.undo().removeAllActions();
    const double tint = image->rawTint();
    image->setRawTint(10);
    image->setRawTint(20);
    settle();
    ASSERT_TRUE(document.undo().canUndo());
    document.undo().undo();
    EXPECT_EQ(image->rawTint(), tint);
    EXPECT_FALSE(document.undo().canUndo());
}

TEST_F(VOImageSettings, BoostChangesPreviewAndResetRestoresIt) {
    auto ctx = vorla::CIContext::context();
    ASSERT_TRUE(ctx);
    // Reads the green value of the pixel a quarter of the way into the lores native preview, in
    // linear float.
    const auto centre = [&] {
        float rgba[4] = {};
        const vorla::Rect e = image->loresNativeExtent();
        EXPECT_TRUE(
            ctx->render(image->loresNativeImage(), rgba, sizeof rgba,
                        vorla::Rect(std::floor(e.size.width / 4), std::floor(e.size.height / 4), 1, 1),
                        vorla::kCIFormatRGBAf, vorla::ColorSpace::genericLinearRGB()));
        return rgba[1];
    };
    const float before = centre();
    image->setRawBoost(1.0);
    const float boosted = centre();
    // A boost of 1.0 must raise that green value by more than 20%.
    EXPECT_GT(boosted, before * 1.2f);
    posted.clear();
    image->resetInputFilters();
    EXPECT_DOUBLE_EQ(image->rawBoost(), 0.0);
    EXPECT_DOUBLE_EQ(image->colorTemperature(), 6500.0);
    EXPECT_TRUE(posted.contains(VOImageInputFilterDidChange));
    // After the reset, the preview must again be within 0.01 of the first reading.
    EXPECT_NEAR(centre(), before, 0.01f);
}

// With the estimate flag on, resetting sets the override to the estimate and also puts the
// temperature back to 6500 K. With the flag off, it falls back to the EXIF value.
TEST_F(VOImageSettings, ResetExposureValueTakesEstimateOrExif) {
    image->setEstimatedExposure(9.5);
    image->setUsesExposureEstimate(true);
    image->setColorTemperature(4000);
    image->resetExposureValue();
    EXPECT_TRUE(image->overridesExposure());
    EXPECT_DOUBLE_EQ(image->exposureValue(), 9.5);
    EXPECT_DOUBLE_EQ(image->colorTemperature(), 6500.0);
    image->setUsesExposureEstimate(false);
    image->resetExposureValue();
    EXPECT_DOUBLE_EQ(image->exposureValue(), image->exifExposure());
}

TEST_F(VOImageSettings, ArchiveRoundTrip) {
    image->setOverriddenExposure(10.25);
    image->setUsesExposureEstimate(true);
    image->setColorTemperature(5200);
    image->setRawBoost(0.25);
    image->setRawShadowBoost(0.5);
    image->setRawTint(12);
    image->setRawSharpening(true);
    image->setSourceName(QStringLiteral("kept"));
    // The image is archived as an Archivable and decoded back by class name. Every setting made
    // above must survive except sharpening, which a JPEG does not store.
    const QByteArray data =
        vorla::KeyedArchiver::archivedData(std::static_pointer_cast<vorla::Archivable>(image));

    auto copy = std::dynamic_pointer_cast<VOImage>(
        vorla::KeyedUnarchiver::unarchivedObject(data, {QStringLiteral("VOImage")}));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->overridesExposure());
    EXPECT_DOUBLE_EQ(copy->overriddenExposure(), 10.25);
    EXPECT_TRUE(copy->usesExposureEstimate());
    EXPECT_DOUBLE_EQ(copy->colorTemperature(), 5200.0);
    EXPECT_DOUBLE_EQ(copy->rawBoost(), 0.25);
    EXPECT_DOUBLE_EQ(copy->rawShadowBoost(), 0.5);
    EXPECT_DOUBLE_EQ(copy->rawTint(), 12.0);
    EXPECT_EQ(copy->sourceName(), QStringLiteral("kept"));
    // A JPEG stores no sharpening.
    EXPECT_FALSE(copy->rawSharpening());

    // The archived settings survive loading the file: the decoder's defaults are not copied, and
    // an archived name is kept.
    ASSERT_TRUE(copy->loadImageFromFile(path));
    EXPECT_DOUBLE_EQ(copy->rawTint(), 12.0);
    EXPECT_EQ(copy->sourceName(), QStringLiteral("kept"));
    EXPECT_DOUBLE_EQ(copy->exposureValue(), 10.25);
}

TEST_F(VOImageSettings, ArchiveWithBadValuesIsRefused) {
    // An archive made by hand with a string where a number belongs, and one with an infinite value.
    class Forged : public vorla::Archivable {
    public:
        explicit Forged(int kind) : m_kind(kind) {}
        QString archiveClassName() const override { return QStringLiteral("VOImage"); }
        void encode(vorla::KeyedArchiver& a) const override {
            a.encodeBool(true, QStringLiteral("VO_overridesExposure"));
            if (m_kind == 0)
                a.encodeString(QStringLiteral("x"), QStringLiteral("VO_overriddenExposure"));
            else
                a.encodeDouble(std::numeric_limits<double>::infinity(),
                               QStringLiteral("VO_overriddenExposure"));
        }
        void decode(vorla::KeyedUnarchiver&) override {}

    private:
        int m_kind;
    };
    for (int kind : {0, 1}) {
        const QByteArray data =
            vorla::KeyedArchiver::archivedData(vorla::ArchivablePtr(std::make_shared<Forged>(kind)));
        // Unarchiving decodes these bytes as a VOImage, and both bad exposure values must throw.
        EXPECT_THROW(vorla::KeyedUnarchiver::unarchivedObject(data, {QStringLiteral("VOImage")}),
                     vorla::Exception);
    }
}

// With the document detached, exposure, temperature and RAW changes post no notifications and
// record no undo steps.
TEST_F(VOImageSettings, WithoutDocumentNothingIsPosted) {
    image->setDocument(nullptr);
    image->setOverridesExposure(false);
    image->setColorTemperature(3000);
    image->setRawBoost(0.3);
    settle();
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(document.undo().canUndo());
}
