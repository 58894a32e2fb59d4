// The user defaults controller: "values.<key>" reads and writes the defaults with one change
// report per change, initial values and revert, and pending edits saved or discarded.

#include "platform/core/UserDefaultsController.h"

#include "platform/core/BindingRegistry.h"
#include "platform/core/KeyValueObserving.h"
#include "platform/core/UserDefaults.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace vorla;

namespace {

class UserDefaultsControllerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.ini"));
        defaults->registerDefaults({{"outputQuality", 85}, {"VOAutomaticallyAlignImages", false}});
        controller = std::make_unique<UserDefaultsController>(
            *defaults, QVariantMap{{"outputQuality", 90}, {"outputFolder", "/pictures"}});
    }
    // Change reports of "values.<key>" seen by an observer, with their new values.
    KeyValueObservationToken watch(const QString& key, QVariantList& seen) {
        return KeyValueObserving::observe(controller.get(), "values." + key, KeyValueObservingOption::New,
                                          [&seen](QObject*, const QString&, const QVariantMap& change) {
                                              seen << change.value(KeyValueChangeNewKey);
                                          });
    }
    QVariant read(const QString& key) const {
        return KeyValueObserving::valueForKeyPath(controller.get(), "values." + key);
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<UserDefaultsController> controller;
};

} // namespace

TEST_F(UserDefaultsControllerFixture, ValuesReadTheDefaultsElseTheInitialValues) {
    EXPECT_EQ(read("outputQuality"), 85);               // the defaults know it
    EXPECT_EQ(read("outputFolder"), "/pictures");       // only the initial values do
    EXPECT_EQ(read("VOAutomaticallyAlignImages"), false);
    EXPECT_FALSE(read("unknownKey").isValid());
    defaults->setArguments({"-outputQuality", "70"});  // the argument domain wins
    EXPECT_EQ(read("outputQuality"), 70);
    EXPECT_EQ(controller->value("outputQuality"), 70);
}

TEST_F(UserDefaultsControllerFixture, WritesThroughValuesReachTheDefaultsAndEveryChangeIsReportedOnce) {
    QVariantList seen;
    auto token = watch("outputQuality", seen);
    QStringList announced;
    QObject::connect(controller.get(), &UserDefaultsController::valueChanged,
                     [&](const QString& key) { announced << key; });

    // Through the key path (a binding's write), through the controller, and by the defaults.
    ASSERT_TRUE(KeyValueObserving::setValueForKeyPath(controller.get(), "values.outputQuality", 60));
    EXPECT_EQ(defaults->objectForKey("outputQuality"), 60);
    controller->setValue("outputQuality", 50);
    EXPECT_EQ(defaults->objectForKey("outputQuality"), 50);
    defaults->setObject(40, "outputQuality");
    EXPECT_EQ(read("outputQuality"), 40);
    defaults->setObject(40, "outputQuality"); // no change, no report
    EXPECT_EQ(seen, (QVariantList{60, 50, 40}));
    EXPECT_EQ(announced, (QStringList{"outputQuality", "outputQuality", "outputQuality"}));

    // A change made on another thread reaches the observers on the controller's thread.
    std::thread([&] { defaults->setObject(35, "outputQuality"); }).join();
    EXPECT_EQ(seen.size(), 3);
    ASSERT_TRUE(test::spinUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen.last(), 35);
    EXPECT_EQ(read("outputQuality"), 35);
    EXPECT_EQ(announced.size(), 4);

    // A key first registered later is there too.
    defaults->registerDefaults({{"copyrightString", "© Someone"}});
    EXPECT_EQ(read("copyrightString"), "© Someone");

    // A bound control writes back through the binding.
    QObject control;
    BindingRegistry::bind(&control, "value", controller.get(), "values.outputQuality");
    EXPECT_EQ(BindingRegistry::boundValue(&control, "value"), 35);
    EXPECT_EQ(BindingRegistry::propagateValue(&control, "value", 30).status, BindingRegistry::Propagation::Written);
    EXPECT_EQ(defaults->objectForKey("outputQuality"), 30);
}

TEST_F(UserDefaultsControllerFixture, RevertGoesBackToTheInitialValues) {
    controller->setValue("outputQuality", 10);
    controller->setValue("outputFolder", "/elsewhere");
    QVariantList seen;
    auto token = watch("outputQuality", seen);
    controller->revertToInitialValues({"outputQuality"});
    // The initial value, even where the registered default differs.
    EXPECT_EQ(read("outputQuality"), 90);
    EXPECT_EQ(read("outputFolder"), "/elsewhere");
    EXPECT_EQ(seen, (QVariantList{90}));
    controller->revertToInitialValues();
    EXPECT_EQ(read("outputFolder"), "/pictures");

    // New initial values announce the keys that now read differently.
    controller->setInitialValues({{"outputQuality", 95}});
    EXPECT_EQ(read("outputQuality"), 90); // stored in the defaults by the revert
    EXPECT_FALSE(read("outputFolder").isValid());
}

TEST_F(UserDefaultsControllerFixture, PendingEditsWaitUntilSavedOrDiscarded) {
    controller->setAppliesImmediately(false);
    QVariantList seen;
    auto token = watch("outputQuality", seen);
    ASSERT_TRUE(KeyValueObserving::setValueForKeyPath(controller.get(), "values.outputQuality", 20));
    EXPECT_TRUE(controller->hasUnappliedChanges());
    EXPECT_EQ(read("outputQuality"), 20);
    EXPECT_EQ(defaults->objectForKey("outputQuality"), 85);
    controller->discardEdits();
    EXPECT_FALSE(controller->hasUnappliedChanges());
    EXPECT_EQ(read("outputQuality"), 85);

    controller->setValue("outputQuality", 30);
    EXPECT_TRUE(controller->save());
    EXPECT_FALSE(controller->hasUnappliedChanges());
    EXPECT_EQ(defaults->objectForKey("outputQuality"), 30);
    UserDefaults reopened(dir.filePath("defaults.ini"));
    EXPECT_EQ(reopened.integerForKey("outputQuality"), 30);
    EXPECT_EQ(seen, (QVariantList{20, 85, 30}));
}

TEST(UserDefaultsControllerShared, BelongsToTheMainThreadWhoeverAsksFirst) {
    QThread* owner = nullptr;
    QThread* valuesOwner = nullptr;
    std::thread([&] {
        owner = UserDefaultsController::shared().thread();
        valuesOwner = UserDefaultsController::shared().values()->thread();
    }).join();
    EXPECT_EQ(owner, QCoreApplication::instance()->thread());
    EXPECT_EQ(valuesOwner, QCoreApplication::instance()->thread());
    EXPECT_EQ(&UserDefaultsController::shared().defaults(), &UserDefaults::standard());
}
