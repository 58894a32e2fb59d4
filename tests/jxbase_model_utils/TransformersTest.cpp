// The value transformers, their registration by name, and the write-back of a control's value
// through a binding.

#include "JXArrayHasTwoOrMoreObjects.h"
#include "JXArrayIsNotEmptyTransformer.h"
#include "JXBoolFromIntegerTransformer.h"
#include "JXLocalizeStringArrayTransformer.h"
#include "JXLocalizeStringTransformer.h"
#include "JXValueTransformers.h"
#include "ModelUtilsSupport.h"
#include "NSObject+JXBase.h"

#include "platform/core/BindingRegistry.h"
#include "platform/core/Bundle.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// kNull is an invalid QVariant, while kNullObject is a valid QVariant holding a null pointer, so
// the tables test both forms of "no value" separately.
const QVariant kNull;                                      // no value
const QVariant kNullObject = QVariant::fromValue(nullptr); // the null placeholder

struct TransformCase {
    const char* what;
    QVariant input;
    QVariant expected; // invalid: null expected
};

// Runs each case through transformedValue, or through reverseTransformedValue when reverse is set.
// An invalid expected value means the result must also be invalid. Any other expected value must
// match in both type id and value.
void expectTable(const vorla::ValueTransformer& transformer, std::initializer_list<TransformCase> cases,
                 bool reverse = false) {
    for (const TransformCase& c : cases) {
        const QVariant got =
            reverse ? transformer.reverseTransformedValue(c.input) : transformer.transformedValue(c.input);
        if (!c.expected.isValid()) {
            EXPECT_FALSE(got.isValid()) << c.what << " gave " << got.toString().toStdString();
        } else {
            // Checking the type id first makes the table pin down the result type, not just a
            // value that compares equal, so an int 1 cannot stand in for true.
            EXPECT_EQ(got.typeId(), c.expected.typeId()) << c.what;
            EXPECT_EQ(got, c.expected) << c.what;
        }
    }
}

// The forward direction gives true only when the input reads as the integer 1. Reals are truncated
// (1.75 gives true, 0.5 gives false), text is parsed (" 1" gives true) and NaN gives false. Both
// nulls and a list give no value.
TEST(ValueTransformers, BoolFromInteger) {
    JXBoolFromIntegerTransformer t;
    EXPECT_TRUE(t.allowsReverseTransformation());
    EXPECT_EQ(JXBoolFromIntegerTransformer::transformedValueClass(), QMetaType::fromType<bool>());
    expectTable(t, {
                       {"1", 1, true},
                       {"2", 2, false},
                       {"0", 0, false},
                       {"-1", -1, false},
                       {"a 64-bit 1", qint64(1), true},
                       {"a real whose integer part is 1", 1.75, true},
                       {"0.5", 0.5, false},
                       {"true counts as 1", true, true},
                       {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
                       {"a text with the integer 1", QStringLiteral(" 1"), true},
                       {"a text without an integer", QStringLiteral("x"), false},
                       {"null", kNull, kNull},
                       {"the null object", kNullObject, kNull},
                       {"a list", QVariantList{1}, kNull},
                   });
    // The reverse direction maps zero to 0 and any other number to 1 (7 and 0.25 both give 1). So
    // 2 read forward gives false, which writes back as 0.
    expectTable(t,
                {
                    {"YES", true, 1},
                    {"NO", false, 0},
                    {"any other number is true", 7, 1},
                    {"0.0", 0.0, 0},
                    {"0.25 is true", 0.25, 1},
                    {"null", kNull, kNull},
                    {"the null object", kNullObject, kNull},
                },
                /*reverse=*/true);
}

// Both transformers are forward-only and answer only for list inputs (QVariantList or
// QStringList). A string, a number, a map (even one with two entries) and both nulls give no
// value.
TEST(ValueTransformers, ArrayCounts) {
    const QVariantList empty;
    const QVariantList one{1};
    // Mixing an int and a string shows that the element types play no part in the count.
    const QVariantList two{1, QStringLiteral("b")};
    JXArrayIsNotEmptyTransformer notEmpty;
    JXArrayHasTwoOrMoreObjects twoOrMore;
    EXPECT_FALSE(notEmpty.allowsReverseTransformation());
    EXPECT_FALSE(twoOrMore.allowsReverseTransformation());
    expectTable(notEmpty, {
                              {"empty", empty, false},
                              {"one", one, true},
                              {"two", two, true},
                              {"a string list", QStringList{QStringLiteral("a")}, true},
                              {"a string", QStringLiteral("s"), kNull},
                              {"a number", 3, kNull},
                              {"null", kNull, kNull},
                              {"the null object", kNullObject, kNull},
                          });
    expectTable(twoOrMore,
                {
                    {"empty", empty, false},
                    {"one", one, false},
                    {"two", two, true},
                    {"an empty string list", QStringList{}, false},
                    {"a string", QStringLiteral("s"), kNull},
                    {"a map", QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}}, kNull},
                    {"null", kNull, kNull},
                    {"the null object", kNullObject, kNull},
                });
}

// A main bundle of the test's own with an English "translate" table.
class MainBundleFixture : public ::testing::Test {
protected:
    // Creates Resources/en.lproj/translate.strings inside the temporary directory and points the
    // main bundle at it. Each ASSERT stops setup before the bundle path is changed if the
    // directory or file cannot be made.
    void SetUp() override {
        const QString lproj = m_dir.filePath(QStringLiteral("Resources/en.lproj"));
        ASSERT_TRUE(QDir().mkpath(lproj));
        QFile table(lproj + QStringLiteral("/translate.strings"));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        // Two entries in strings-file syntax, each written as "key" = "value"; and ended by a
        // semicolon.
        table.write("\"greeting\" = \"Hello\";\n\"farewell\" = \"Goodbye\";\n");
        table.close();
        vorla::Bundle::setMainBundlePath(m_dir.path());
    }
    // Resets the main bundle path so later tests never read a directory that is removed together
    // with the fixture.
    void TearDown() override { vorla::Bundle::setMainBundlePath(QString()); }

private:
    // Owned by the fixture, so the table file exists for the whole test body.
    QTemporaryDir m_dir;
};

// Known keys are translated through the main bundle's table. Unknown keys come back unchanged.
// Non-string input gives no value.
TEST_F(MainBundleFixture, LocalizeTransformersUseTheMainBundleTable) {
    JXLocalizeStringTransformer one;
    EXPECT_FALSE(one.allowsReverseTransformation());
    expectTable(one, {
                         {"a known key", QStringLiteral("greeting"), QStringLiteral("Hello")},
                         {"an unknown key stays", QStringLiteral("nothing"), QStringLiteral("nothing")},
                         {"a number", 5, kNull},
                         {"null", kNull, kNull},
                         {"the null object", kNullObject, kNull},
                     });
    // Maps the elements in order and returns a QVariantList even for QStringList input. An empty
    // array stays empty. One non-string element makes the whole result null instead of a partial
    // list.
    JXLocalizeStringArrayTransformer many;
    expectTable(many,
                {
                    {"keys in order", QVariantList{QStringLiteral("farewell"), QStringLiteral("greeting")},
                     QVariantList{QStringLiteral("Goodbye"), QStringLiteral("Hello")}},
                    {"a string list", QStringList{QStringLiteral("greeting"), QStringLiteral("x")},
                     QVariantList{QStringLiteral("Hello"), QStringLiteral("x")}},
                    {"an empty array", QVariantList{}, QVariantList{}},
                    {"an element that is not a key", QVariantList{QStringLiteral("greeting"), 3}, kNull},
                    {"not an array", QStringLiteral("greeting"), kNull},
                    {"null", kNull, kNull},
                });
}

// After registration, each of the five class names must find a transformer. Two of the looked-up
// transformers are then used to show they behave like their classes.
TEST(ValueTransformers, RegisteredUnderTheirClassNames) {
    // Registration has to come before any lookup by name.
    JXRegisterValueTransformers();
    const char* names[] = {"JXBoolFromIntegerTransformer", "JXLocalizeStringTransformer",
                           "JXLocalizeStringArrayTransformer", "JXArrayIsNotEmptyTransformer",
                           "JXArrayHasTwoOrMoreObjects"};
    for (const char* name : names)
        EXPECT_TRUE(vorla::ValueTransformer::valueTransformerForName(QString::fromLatin1(name))) << name;
    const auto boolean =
        vorla::ValueTransformer::valueTransformerForName(QStringLiteral("JXBoolFromIntegerTransformer"));
    ASSERT_TRUE(boolean);
    EXPECT_EQ(boolean->transformedValue(1), QVariant(true));
    const auto two =
        vorla::ValueTransformer::valueTransformerForName(QStringLiteral("JXArrayHasTwoOrMoreObjects"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->transformedValue(QVariantList{1, 2}), QVariant(true));
}

// A model with one integer property.
class Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
public:
    int count() const { return m_count; }
    // writes counts every call, including calls that change nothing, so a test can prove that no
    // write was even attempted. countChanged fires only on a real change.
    void setCount(int count) {
        ++writes;
        if (count == m_count) return;
        m_count = count;
        emit countChanged();
    }
    int writes = 0;
signals:
    void countChanged();

private:
    // Starting at 7 lets a test see that the value was left untouched.
    int m_count = 7;
};

// A forward-only transformer: doubles the value.
class Doubling : public vorla::ValueTransformer {
public:
    // Only the forward direction is overridden, and the write-back test expects this transformer
    // to be reported as not reversible.
    QVariant transformedValue(const QVariant& value) const override { return value.toInt() * 2; }
};

class BindingWriteBack : public ::testing::Test {
protected:
    // Drops every binding of control so the registry keeps nothing that points at objects
    // destroyed with the fixture.
    void TearDown() override { vorla::BindingRegistry::unbindAll(&control); }
    QObject control;
    Model model;
};

// The binding names its transformer through the option map. Writing true back passes through the
// reverse transformation and stores 1, and false stores 0, with nothing logged.
TEST_F(BindingWriteBack, ReversesARegisteredTransformerByName) {
    JXRegisterValueTransformers();
    vorla::BindingRegistry::bind(&control, QStringLiteral("value"), &model, QStringLiteral("count"),
                                 QVariantMap{{vorla::BindingValueTransformerNameOption,
                                              QStringLiteral("JXBoolFromIntegerTransformer")}});
    // Collects log messages while in scope, so the test can assert on exactly what was logged.
    vorla::test::CapturedLog log;
    EXPECT_TRUE(jx_propagateValue(&control, true, QStringLiteral("value")));
    EXPECT_EQ(model.count(), 1);
    EXPECT_TRUE(jx_propagateValue(&control, false, QStringLiteral("value")));
    EXPECT_EQ(model.count(), 0);
    EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join(QLatin1Char('\n')).toStdString();
}

// Because Doubling cannot reverse, 21 is written as given (not halved, not doubled), and exactly
// one message is logged.
TEST_F(BindingWriteBack, AForwardOnlyTransformerIsLoggedAndBypassed) {
    vorla::BindingRegistry::bind(&control, QStringLiteral("value"), &model, QStringLiteral("count"),
                                 std::make_shared<Doubling>());
    vorla::test::CapturedLog log;
    EXPECT_TRUE(jx_propagateValue(&control, 21, QStringLiteral("value")));
    EXPECT_EQ(model.count(), 21);
    EXPECT_EQ(log.messages(),
              QStringList{QStringLiteral(
                  "Binding \"value\" has value transformer, but it doesn't allow reverse transformations")});
}

// The inner scope destroys gone right after binding, leaving "gone" with no observed object, and
// "nokey" is bound with an empty key path. Each propagation returns false and the model is never
// written. "unbound" has no binding at all and logs nothing, which is why only two messages are
// expected.
TEST_F(BindingWriteBack, MissingPiecesAreLoggedAndNothingIsWritten) {
    {
        auto gone = std::make_unique<Model>();
        vorla::BindingRegistry::bind(&control, QStringLiteral("gone"), gone.get(), QStringLiteral("count"));
    }
    vorla::BindingRegistry::bind(&control, QStringLiteral("nokey"), &model, QString());
    vorla::test::CapturedLog log;
    EXPECT_FALSE(jx_propagateValue(&control, 3, QStringLiteral("gone")));
    EXPECT_FALSE(jx_propagateValue(&control, 3, QStringLiteral("nokey")));
    EXPECT_FALSE(jx_propagateValue(&control, 3, QStringLiteral("unbound")));
    EXPECT_EQ(model.writes, 0);
    EXPECT_EQ(model.count(), 7);
    EXPECT_EQ(log.messages(),
              (QStringList{QStringLiteral("NSObservedObjectKey was nil for binding \"gone\""),
                           QStringLiteral("NSObservedKeyPathKey was nil for binding \"nokey\"")}));
}

} // namespace

#include "TransformersTest.moc"
