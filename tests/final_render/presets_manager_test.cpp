// The built-in preset list: the shipped resource and the loader's handling of bad resources, and the
// application-services provider that hands the list to the pipeline.
#include "VOApplicationServices.h"
#include "VOPresetsManager.h"
#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// The nine scopes every preset's scopedInputs must carry; the first test requires each of them,
// with numeric inputs and a colour.
const QStringList kScopes = {"overall", "dark",   "bright", "red",   "green",
                             "blue",    "probe0", "probe1", "probe2"};

// A bundle folder whose Resources/Presets.plist holds the given bytes (no file when data is null).
std::shared_ptr<vorla::Bundle> bundleWithPresetsData(QTemporaryDir& dir, const QByteArray& data) {
    // The Resources folder is made in every case, so the cases differ only in the Presets.plist
    // file.
    QDir(dir.path()).mkpath(QStringLiteral("Resources"));
    // A null QByteArray (the "missing" case) writes no file, while an empty but non-null one would
    // write an empty file.
    if (!data.isNull()) {
        QFile file(dir.filePath(QStringLiteral("Resources/Presets.plist")));
        // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
        // void and this one returns the bundle.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    return vorla::Bundle::bundleWithPath(dir.path());
}

// Wraps a body in the XML plist prologue and root element; plistWithBody("<dict/>") gives a full
// document whose root is an empty dict.
QByteArray plistWithBody(const char* body) {
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n") + body +
           "\n</plist>\n";
}

// Accepts the integer and floating types a plist number may read as, so an integer or a real entry
// both pass.
bool isNumber(const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::Double || t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::Float;
}

} // namespace

TEST(PresetsManager, ShippedPresetsAreCompleteNamedAndDistinct) {
    VOPresetsManager manager;
    const QVariantList presets = manager.presets();
    ASSERT_GE(presets.size(), 4);

    auto bundle = vorla::Bundle::mainBundle();
    ASSERT_TRUE(bundle);
    std::set<QString> ids;
    QVariantList developments;
    for (const QVariant& entry : presets) {
        // ASSERT here because toMap on a non-map gives an empty map, and the checks below would
        // then fail confusingly.
        ASSERT_EQ(entry.typeId(), QMetaType::QVariantMap);
        QVariantMap preset = entry.toMap();
        const QString id = preset.value("id").toString();
        // Tags every failure below with the preset's id.
        SCOPED_TRACE(id.toStdString());
        ASSERT_FALSE(id.isEmpty());
        // set::insert returns second == false when the id was already seen.
        EXPECT_TRUE(ids.insert(id).second) << "duplicate id";
        // Every id has an English name in the application's table.
        const QString name = bundle->localizedString(id, QString(), QStringLiteral("translate"));
        EXPECT_FALSE(name.isEmpty());
        // The name must differ from the id, so the id itself does not count as its own name.
        EXPECT_NE(name, id);

        for (const char* key : {"use_tone_mapping", "has_glow", "has_vignetting", "has_frame"})
            EXPECT_EQ(preset.value(key).typeId(), QMetaType::Bool) << key;
        for (const char* key : {"exposure", "shadows", "highlights"}) {
            EXPECT_TRUE(isNumber(preset.value(key))) << key;
            // isfinite rejects NaN and infinities, which isNumber lets through.
            EXPECT_TRUE(std::isfinite(preset.value(key).toDouble())) << key;
        }
        // Every scope is present, so a thumbnail's develop filter always has its "overall" input.
        const QVariantMap scopes = preset.value("scopedInputs").toMap();
        for (const QString& scope : kScopes) {
            const QVariantMap input = scopes.value(scope).toMap();
            // An absent scope reads as an empty map; ASSERT stops this preset's checks there.
            ASSERT_FALSE(input.isEmpty()) << scope.toStdString();
            for (const char* key : {"details", "saturation", "brightness", "contrast", "hue"})
                EXPECT_TRUE(isNumber(input.value(key))) << scope.toStdString() << " " << key;
            const QVariantMap color = input.value("color").toMap();
            for (const char* key : {"red", "green", "blue"}) {
                const double c = color.value(key).toDouble();
                // Inclusive range [0, 1]; a missing component reads as 0.0 and passes.
                EXPECT_TRUE(c >= 0.0 && c <= 1.0) << scope.toStdString() << " " << key;
            }
        }
        // Without the id, two presets that differ only in id compare equal, since map equality
        // compares every key and value.
        preset.remove("id");
        EXPECT_FALSE(developments.contains(QVariant(preset))) << "same development as another preset";
        developments.append(preset);
    }
    // A black-and-white development is among them.
    bool monochrome = false;
    for (const QVariant& entry : presets) {
        const double saturation = entry.toMap()
                                      .value("scopedInputs")
                                      .toMap()
                                      .value("overall")
                                      .toMap()
                                      .value("saturation")
                                      .toDouble();
        // Only an overall saturation of exactly 0.0 counts as black and white.
        monochrome = monochrome || saturation == 0.0;
    }
    EXPECT_TRUE(monochrome);
}

TEST(PresetsManager, UnreadableResourceGivesAnEmptyList) {
    struct Case {
        const char* what;
        QByteArray data;
    };
    // Each unreadable case must give an empty list, not an exception.
    const Case cases[] = {
        {"missing", QByteArray()},
        {"not a property list", QByteArray("this is not a property list")},
        {"truncated", plistWithBody("<dict><key>presets</key><array><dict>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh temporary folder per case, so no file from an earlier case remains.
        QTemporaryDir dir;
        auto bundle = bundleWithPresetsData(dir, c.data);
        ASSERT_TRUE(bundle);
        VOPresetsManager manager(bundle);
        EXPECT_TRUE(manager.presets().isEmpty());
    }
}

// A well-formed plist whose presets value is a string, not an array, must make the constructor
// throw.
TEST(PresetsManager, PresetsThatAreNotAListRaiseInternalInconsistency) {
    QTemporaryDir dir;
    auto bundle =
        bundleWithPresetsData(dir, plistWithBody("<dict><key>presets</key><string>x</string></dict>"));
    ASSERT_TRUE(bundle);
    try {
        VOPresetsManager manager(bundle);
        // Reached only if the constructor returns; an exception of another type escapes and also
        // fails the test.
        FAIL() << "no exception";
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), vorla::InternalInconsistencyException);
    }
}

TEST(PresetsManager, ReadsTheListInFileOrder) {
    QTemporaryDir dir;
    auto bundle = bundleWithPresetsData(
        dir, plistWithBody("<dict><key>presets</key><array>"
                           "<dict><key>id</key><string>b</string><key>exposure</key><real>1.5</real></dict>"
                           "<dict><key>id</key><string>a</string></dict>"
                           "</array></dict>"));
    VOPresetsManager manager(bundle);
    // The list keeps file order ("b" before "a"), not id order, and keeps the second entry though
    // it has no exposure.
    ASSERT_EQ(manager.presets().size(), 2);
    EXPECT_EQ(manager.presets()[0].toMap().value("id").toString(), "b");
    EXPECT_DOUBLE_EQ(manager.presets()[0].toMap().value("exposure").toDouble(), 1.5);
    EXPECT_EQ(manager.presets()[1].toMap().value("id").toString(), "a");
}

namespace {

// Counts makePresetsManager calls, to show the provider makes its manager once and reuses it.
class CountingServices : public VOApplicationServices {
public:
    int made = 0;

protected:
    std::unique_ptr<VOPresetsManager> makePresetsManager() override {
        ++made;
        // No bundle, so this manager's list is expected to be empty.
        return std::make_unique<VOPresetsManager>(nullptr);
    }
};

} // namespace

TEST(ApplicationServices, DefaultAndInstalledControllersKeepOnePresetsManager) {
    auto fallback = VOApplicationServices::sharedAppController();
    ASSERT_TRUE(fallback);
    // Repeated calls give the same fallback controller.
    EXPECT_EQ(fallback, VOApplicationServices::sharedAppController());
    VOPresetsManager* manager = fallback->presetsManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, fallback->presetsManager());
    EXPECT_FALSE(manager->presets().isEmpty());

    auto installed = std::make_shared<CountingServices>();
    VOApplicationServices::setSharedAppController(installed);
    EXPECT_EQ(VOApplicationServices::sharedAppController(), installed);
    VOPresetsManager* own = VOApplicationServices::sharedAppController()->presetsManager();
    EXPECT_EQ(own, VOApplicationServices::sharedAppController()->presetsManager());
    // One creation after two presetsManager calls, so the first manager is cached.
    EXPECT_EQ(installed->made, 1);
    EXPECT_TRUE(own->presets().isEmpty());

    // Clearing the installed controller makes later calls give a different one, leaving later
    // tests a fallback.
    VOApplicationServices::setSharedAppController(nullptr);
    EXPECT_NE(VOApplicationServices::sharedAppController(), installed);
}
