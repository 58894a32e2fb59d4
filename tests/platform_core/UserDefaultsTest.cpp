/*
 * Tests the layered UserDefaults store. A lookup searches the argument domain, then the persistent
 * domain, which is written to an INI file, then the registered defaults. The tests cover how
 * arguments are parsed into typed values, and how each value type survives a write and a reopen.
 * They also cover typed getters converting mismatched types, valueChanged firing only when the
 * effective value changes, and concurrent access from several threads. The last test checks the
 * global name registry of ValueTransformer.
 */
#include "platform/core/UserDefaults.h"
#include "platform/core/ValueTransformer.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using vorla::UserDefaults;

namespace {

// Each test passes its own temporary directory, so the file starts absent and no test sees
// another's values.
QString iniIn(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("defaults.ini"));
}

} // namespace

// "a" exists only as registered, so it reads 1. "b" has a persistent 2 that shadows the registered
// 1. "c" takes 3 from the arguments over its persistent 2.
TEST(UserDefaults, DomainsAreSearchedArgumentsPersistentRegistered) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    UserDefaults defaults(iniIn(dir));
    defaults.registerDefaults({{QStringLiteral("a"), qint64(1)},
                               {QStringLiteral("b"), qint64(1)},
                               {QStringLiteral("c"), qint64(1)}});
    defaults.setInteger(2, QStringLiteral("b"));
    defaults.setInteger(2, QStringLiteral("c"));
    defaults.setArguments({QStringLiteral("-c"), QStringLiteral("3")});
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("a")), 1);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("b")), 2);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("c")), 3);
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("missing")).isValid());

    // Removing the persistent value uncovers the registered one.
    defaults.removeObjectForKey(QStringLiteral("b"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("b")), 1);
    // Whatever a null QVariant does to the persistent "c", the argument domain still decides its
    // value, so it reads 3.
    defaults.setObject(QVariant(), QStringLiteral("c"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("c")), 3);

    // The merged dictionary applies the same precedence. registeredDefaults still holds the three
    // registered keys.
    const QVariantMap all = defaults.dictionaryRepresentation();
    EXPECT_EQ(all.value(QStringLiteral("a")), QVariant(qint64(1)));
    EXPECT_EQ(all.value(QStringLiteral("c")), QVariant(qint64(3)));
    EXPECT_EQ(defaults.registeredDefaults().size(), 3);
}

// The expected map gives the rules. The leading "input.jpg" is dropped. "-key value" pairs are
// kept, with case-insensitive yes/no/true words as bools. Integer text, including "-3", becomes
// qint64, "2.2" a double, and other text, spaces included, a string. "--long-option", "-flagOnly",
// "-", "lonely" and the trailing "-last" produce no entries.
TEST(UserDefaults, ArgumentDomainParsing) {
    QTemporaryDir dir;
    UserDefaults defaults(iniIn(dir));
    defaults.setArguments({QStringLiteral("input.jpg"), QStringLiteral("-LogVerbose"),
                           QStringLiteral("YES"),       QStringLiteral("-quiet"),
                           QStringLiteral("no"),        QStringLiteral("-count"),
                           QStringLiteral("12"),        QStringLiteral("-offset"),
                           QStringLiteral("-3"),        QStringLiteral("-gamma"),
                           QStringLiteral("2.2"),       QStringLiteral("-name"),
                           QStringLiteral("My Photo"),  QStringLiteral("--long-option"),
                           QStringLiteral("x"),         QStringLiteral("-flagOnly"),
                           QStringLiteral("-other"),    QStringLiteral("TRUE"),
                           QStringLiteral("-"),         QStringLiteral("lonely"),
                           QStringLiteral("-last")});
    const QVariantMap expected{
        {QStringLiteral("LogVerbose"), true},  {QStringLiteral("quiet"), false},
        {QStringLiteral("count"), qint64(12)}, {QStringLiteral("offset"), qint64(-3)},
        {QStringLiteral("gamma"), 2.2},        {QStringLiteral("name"), QStringLiteral("My Photo")},
        {QStringLiteral("other"), true},
    };
    const QVariantMap parsed = defaults.argumentDomain();
    EXPECT_EQ(parsed, expected);
    // The metaType check is separate because QVariant equality can match a numeric value held in
    // another type.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(parsed.value(it.key()).metaType(), it.value().metaType()) << it.key().toStdString();
}

// The value set is picked to trip a text format. It includes strings that look like numbers,
// booleans or type markers, bytes containing a zero, a one-element list, a nested map, a date with
// milliseconds, and a key containing a slash. Each must come back equal and of the same type.
TEST(UserDefaults, PersistentValuesKeepTheirTypesAcrossInstances) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    const QVariantMap values{
        {QStringLiteral("bool"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("int"), qint64(-1234567890123LL)},
        {QStringLiteral("double"), 0.1},
        {QStringLiteral("string"), QStringLiteral("text")},
        {QStringLiteral("numeric string"), QStringLiteral("42")},
        {QStringLiteral("true string"), QStringLiteral("true")},
        {QStringLiteral("at string"), QStringLiteral("@Bool(true)")},
        {QStringLiteral("date"), when},
        {QStringLiteral("bytes"), QByteArray("\x00\x01", 2)},
        {QStringLiteral("list"), QVariantList{qint64(1), QStringLiteral("x"), true}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), 2.5}}},
        {QStringLiteral("strings"), QStringList{QStringLiteral("one")}},
        {QStringLiteral("one-element list"), QVariantList{false}},
        {QStringLiteral("group/key"), QStringLiteral("slash")},
    };
    {
        UserDefaults defaults(iniIn(dir));
        for (auto it = values.begin(); it != values.end(); ++it)
            defaults.setObject(it.value(), it.key());
        // synchronize writes the file. The closing scope then destroys the writer, so the reopened
        // instance reads only what reached disk.
        EXPECT_TRUE(defaults.synchronize());
    }
    UserDefaults reopened(iniIn(dir));
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QVariant v = reopened.objectForKey(it.key());
        EXPECT_EQ(v, it.value()) << it.key().toStdString();
        EXPECT_EQ(v.metaType(), it.value().metaType()) << it.key().toStdString();
    }
    EXPECT_EQ(reopened.dateForKey(QStringLiteral("date")), when);
    // The sizes match, so every key, including "group/key", came back as exactly one persistent
    // entry.
    EXPECT_EQ(reopened.persistentDomain().size(), values.size());
}

// The table shows the conversions. Number text parses ("17" gives 17, and "2.75" gives integer 2).
// Reals truncate toward zero (3.9 gives 3). 1e300 is out of integer range and gives 0. true gives
// integer 1 but an empty string. A date gives false, 0 and empty, the same as a missing key.
TEST(UserDefaults, TypedGettersConvert) {
    QTemporaryDir dir;
    UserDefaults defaults(iniIn(dir));
    defaults.registerDefaults({
        {QStringLiteral("yesText"), QStringLiteral("YES")},
        {QStringLiteral("numberText"), QStringLiteral("17")},
        {QStringLiteral("realText"), QStringLiteral("2.75")},
        {QStringLiteral("real"), 3.9},
        {QStringLiteral("huge"), 1e300},
        {QStringLiteral("bool"), true},
        {QStringLiteral("date"), QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)},
    });
    struct Case {
        const char* key;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        const char* asString;
    };
    const Case cases[] = {
        {"yesText", true, 0, 0.0, "YES"},    {"numberText", true, 17, 17.0, "17"},
        {"realText", true, 2, 2.75, "2.75"}, {"real", true, 3, 3.9, "3.9"},
        {"huge", true, 0, 1e300, "1e+300"},  {"bool", true, 1, 1.0, ""},
        {"date", false, 0, 0.0, ""},         {"missing", false, 0, 0.0, ""},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        EXPECT_EQ(defaults.boolForKey(key), c.asBool) << c.key;
        EXPECT_EQ(defaults.integerForKey(key), c.asInteger) << c.key;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(key), c.asDouble) << c.key;
        EXPECT_EQ(defaults.stringForKey(key), QString::fromLatin1(c.asString)) << c.key;
    }
    // dateForKey does not parse strings; only a stored date is valid.
    EXPECT_FALSE(defaults.dateForKey(QStringLiteral("yesText")).isValid());
    EXPECT_TRUE(defaults.dateForKey(QStringLiteral("date")).isValid());
}

// Traced: the first setBool reports "x", and the repeat reports nothing. setInteger changes the
// type and reports "x". Registering reports only "y", since "x" is shadowed by its persistent
// value. The argument -y 2 reports "y", and clearing arguments reports "y" again. Removing "x"
// uncovers the registered 5 and reports "x". Removing "never" reports nothing.
TEST(UserDefaults, ValueChangedSignalsEffectiveChanges) {
    QTemporaryDir dir;
    UserDefaults defaults(iniIn(dir));
    QStringList changes;
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString& key) { changes << key; });
    defaults.setBool(true, QStringLiteral("x"));
    defaults.setBool(true, QStringLiteral("x")); // same value: no signal
    defaults.setInteger(1, QStringLiteral("x")); // same number but another type: a change
    defaults.registerDefaults({{QStringLiteral("y"), qint64(1)}, {QStringLiteral("x"), qint64(5)}});
    defaults.setArguments({QStringLiteral("-y"), QStringLiteral("2")});
    defaults.setArguments({});
    defaults.removeObjectForKey(QStringLiteral("x"));
    defaults.removeObjectForKey(QStringLiteral("never"));
    EXPECT_EQ(changes, (QStringList{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("y"),
                                    QStringLiteral("y"), QStringLiteral("y"), QStringLiteral("x")}));
}

// Four threads each write their own key 200 times while reading a neighbour's key and the whole
// map. Each key must end at its last written value, 199.
TEST(UserDefaults, ConcurrentWritersAndReaders) {
    QTemporaryDir dir;
    UserDefaults defaults(iniIn(dir));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 200; ++i) {
                defaults.setInteger(i, QStringLiteral("k%1").arg(t));
                (void)defaults.integerForKey(QStringLiteral("k%1").arg((t + 1) % 4));
                (void)defaults.dictionaryRepresentation();
            }
        });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("k%1").arg(t)), 199);
}

namespace {
class Negate : public vorla::ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override { return !value.toBool(); }
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override { return !value.toBool(); }
};
} // namespace

// The registry is global and keyed by name. Lookup returns the same shared instance that was set.
// Setting nullptr removes the name, so it leaves valueTransformerNames as well.
TEST(ValueTransformer, RegistryByName) {
    using vorla::ValueTransformer;
    const QString name = QStringLiteral("TestNegate");
    EXPECT_EQ(ValueTransformer::valueTransformerForName(name), nullptr);
    auto negate = std::make_shared<Negate>();
    ValueTransformer::setValueTransformer(negate, name);
    auto found = ValueTransformer::valueTransformerForName(name);
    ASSERT_EQ(found, negate);
    EXPECT_EQ(found->transformedValue(true), QVariant(false));
    EXPECT_EQ(found->reverseTransformedValue(false), QVariant(true));
    EXPECT_TRUE(ValueTransformer::valueTransformerNames().contains(name));
    ValueTransformer::setValueTransformer(nullptr, name);
    EXPECT_EQ(ValueTransformer::valueTransformerForName(name), nullptr);
    EXPECT_FALSE(ValueTransformer::valueTransformerNames().contains(name));
}
