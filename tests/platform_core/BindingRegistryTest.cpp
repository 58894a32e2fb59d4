// Bindings: the recorded information and its dictionary form, apply closures that follow the
// model, write-back through the reverse transformation, and clean-up with the bound object.

#include "platform/core/BindingRegistry.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>

using namespace vorla;

namespace {

// A model for key paths. By default it owns an inner BoundModel, so "inner.level" has a target.
// readOnly has no WRITE accessor, so writing through it gives WriteFailed.
class BoundModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(BoundModel* inner READ inner CONSTANT)
    Q_PROPERTY(int readOnly READ readOnly CONSTANT)
public:
    explicit BoundModel(bool withInner = true) {
        // The child is built with withInner false to stop the nesting after one level. setParent
        // makes the outer model delete it.
        if (withInner) m_inner = new BoundModel(false), m_inner->setParent(this);
    }
    int level() const { return m_level; }
    // The early return on an equal value means no levelChanged is emitted, so a bound apply
    // closure does not run again.
    void setLevel(int v) {
        if (v == m_level) return;
        m_level = v;
        emit levelChanged();
    }
    BoundModel* inner() const { return m_inner; }
    int readOnly() const { return 1; }
signals:
    void levelChanged();

private:
    int m_level = 0;
    BoundModel* m_inner = nullptr;
};

// Doubles forward, halves in reverse (when reversible).
class Doubler : public ValueTransformer {
public:
    // Works on ints. Forward 2 gives 4, and reverse uses integer division, so 10 gives 5. Whether
    // reverse is allowed is fixed at construction, which lets a test use the irreversible case.
    explicit Doubler(bool reversible) : m_reversible(reversible) {}
    QVariant transformedValue(const QVariant& value) const override { return value.toInt() * 2; }
    bool allowsReverseTransformation() const override { return m_reversible; }
    QVariant reverseTransformedValue(const QVariant& value) const override { return value.toInt() / 2; }

private:
    bool m_reversible;
};

} // namespace

TEST(BindingRegistry, RecordsTheBindingAndItsDictionary) {
    QObject control;
    BoundModel model;
    auto transformer = std::make_shared<Doubler>(true);
    // The transformer is passed as an object here, unlike the option-map and by-name forms used
    // below.
    BindingRegistry::bind(&control, QStringLiteral("value"), &model, QStringLiteral("inner.level"),
                          transformer);

    const auto info = BindingRegistry::infoForBinding(&control, QStringLiteral("value"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->observedObject, &model);
    EXPECT_EQ(info->observedKeyPath, QStringLiteral("inner.level"));
    // The info hands back the same shared transformer that was bound, not a copy.
    EXPECT_EQ(info->transformer(), transformer);
    EXPECT_FALSE(BindingRegistry::infoForBinding(&control, QStringLiteral("enabled")).has_value());
    EXPECT_EQ(BindingRegistry::bindings(&control), QStringList{QStringLiteral("value")});

    // The dictionary form uses the keys NSObservedObject, NSObservedKeyPath and NSOptions. The
    // transformer sits under NSValueTransformer inside the options.
    const QVariantMap dictionary =
        BindingRegistry::infoDictionaryForBinding(&control, QStringLiteral("value"));
    EXPECT_EQ(KeyValueObserving::objectFromValue(dictionary.value(QStringLiteral("NSObservedObject"))),
              &model);
    EXPECT_EQ(dictionary.value(QStringLiteral("NSObservedKeyPath")).toString(),
              QStringLiteral("inner.level"));
    const QVariantMap options = dictionary.value(QStringLiteral("NSOptions")).toMap();
    EXPECT_EQ(options.value(QStringLiteral("NSValueTransformer")).value<std::shared_ptr<ValueTransformer>>(),
              transformer);

    // After unbind, both the info and the dictionary form report nothing for the name.
    BindingRegistry::unbind(&control, QStringLiteral("value"));
    EXPECT_FALSE(BindingRegistry::infoForBinding(&control, QStringLiteral("value")).has_value());
    EXPECT_TRUE(BindingRegistry::infoDictionaryForBinding(&control, QStringLiteral("value")).isEmpty());

    // A null owner, passed as const void*, and an empty binding name are both rejected with
    // Exception.
    EXPECT_THROW(BindingRegistry::bind(static_cast<const void*>(nullptr), QStringLiteral("value"), &model,
                                       QStringLiteral("level")),
                 Exception);
    EXPECT_THROW(BindingRegistry::bind(&control, QString(), &model, QStringLiteral("level")), Exception);
}

// The transformer is named, not given, and the name is resolved on each read. Before registration
// the value 5 passes through unchanged, and afterwards it reads 5*2 = 10.
TEST(BindingRegistry, TransformerByNameIsLookedUpWhenUsed) {
    QObject control;
    BoundModel model;
    model.setLevel(5);
    BindingRegistry::bind(
        &control, QStringLiteral("value"), &model, QStringLiteral("level"),
        QVariantMap{{BindingValueTransformerNameOption, QStringLiteral("BindingTestLateDoubler")}});
    EXPECT_EQ(BindingRegistry::boundValue(&control, QStringLiteral("value")).toInt(),
              5); // not registered yet
    ValueTransformer::setValueTransformer(std::make_shared<Doubler>(true),
                                          QStringLiteral("BindingTestLateDoubler"));
    EXPECT_EQ(BindingRegistry::boundValue(&control, QStringLiteral("value")).toInt(), 10);
    // Registering nullptr under the name ends the registration, so it does not carry into other
    // tests.
    ValueTransformer::setValueTransformer(nullptr, QStringLiteral("BindingTestLateDoubler"));
}

TEST(BindingRegistry, WriteBackThroughTheBinding) {
    // Registered by name for the "by name" case below.
    ValueTransformer::setValueTransformer(std::make_shared<Doubler>(true),
                                          QStringLiteral("BindingTestDoubler"));
    struct Case {
        const char* name;
        QVariantMap options;
        const char* keyPath;
        bool withModel;
        int sent;
        BindingRegistry::Propagation status;
        bool notReversible;
        int expectedLevel;
    };
    // Wraps the transformer as shared_ptr<ValueTransformer>, the type the registry reads from the
    // option, as the dictionary check above also shows.
    const auto given = [](bool reversible) {
        return QVariantMap{
            {BindingValueTransformerOption,
             QVariant::fromValue(std::shared_ptr<ValueTransformer>(std::make_shared<Doubler>(reversible)))}};
    };
    using P = BindingRegistry::Propagation;
    // Trace of the cases: plain writes 8 as is, and reversible or by-name writes 8/2 = 4.
    // Irreversible writes 8 unchanged but sets transformerNotReversible, and inner.level receives
    // 3. A null model, an empty key path and a read-only key fail with their own status and leave
    // the level at 0.
    const Case cases[] = {
        {"plain", {}, "level", true, 8, P::Written, false, 8},
        {"reversible", given(true), "level", true, 8, P::Written, false, 4},
        {"by name",
         {{BindingValueTransformerNameOption, QStringLiteral("BindingTestDoubler")}},
         "level",
         true,
         8,
         P::Written,
         false,
         4},
        {"irreversible passes the value on", given(false), "level", true, 8, P::Written, true, 8},
        {"key path", {}, "inner.level", true, 3, P::Written, false, 3},
        {"no model", {}, "level", false, 8, P::NoObservedObject, false, 0},
        {"no key path", {}, "", true, 8, P::NoObservedKeyPath, false, 0},
        {"read-only", {}, "readOnly", true, 8, P::WriteFailed, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh control and model for each case, so no binding or level carries over from the
        // previous case.
        QObject control;
        BoundModel model;
        BindingRegistry::bind(&control, QStringLiteral("value"), c.withModel ? &model : nullptr,
                              QString::fromUtf8(c.keyPath), c.options);
        const auto result = BindingRegistry::propagateValue(&control, QStringLiteral("value"), c.sent);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.transformerNotReversible, c.notReversible);
        // The key path prefix picks which model's level to check. The failing cases check the
        // outer level, which stays 0.
        const int level = QString::fromUtf8(c.keyPath).startsWith(QStringLiteral("inner"))
                              ? model.inner()->level()
                              : model.level();
        EXPECT_EQ(level, c.expectedLevel);
    }
    QObject unbound;
    // An owner that was never bound reports NoBinding.
    EXPECT_EQ(BindingRegistry::propagateValue(&unbound, QStringLiteral("value"), 1).status, P::NoBinding);
    ValueTransformer::setValueTransformer(nullptr, QStringLiteral("BindingTestDoubler"));
}

TEST(BindingRegistry, ApplyFollowsTheModelUntilUnbound) {
    QObject control;
    BoundModel model;
    model.setLevel(2);
    std::vector<int> applied;
    BindingRegistry::bind(&control, QStringLiteral("value"), &model, QStringLiteral("level"),
                          std::make_shared<Doubler>(true),
                          [&applied](const QVariant& v) { applied.push_back(v.toInt()); });
    // The apply closure runs once at bind time with 2*2 = 4.
    EXPECT_EQ(applied, (std::vector<int>{4})); // at once, transformed
    model.setLevel(3);
    EXPECT_EQ(applied, (std::vector<int>{4, 6}));

    // Writing back reaches the model, which reports the change to the control again.
    BindingRegistry::propagateValue(&control, QStringLiteral("value"), 10);
    EXPECT_EQ(model.level(), 5);
    EXPECT_EQ(applied, (std::vector<int>{4, 6, 10}));

    // Rebinding replaces the old binding and its observation.
    BindingRegistry::bind(&control, QStringLiteral("value"), &model, QStringLiteral("level"));
    model.setLevel(6);
    EXPECT_EQ(applied, (std::vector<int>{4, 6, 10}));
    BindingRegistry::unbind(&control, QStringLiteral("value"));
    model.setLevel(7);
    EXPECT_EQ(applied, (std::vector<int>{4, 6, 10}));
}

TEST(BindingRegistry, BindingsGoWithTheirObjectAndNeverKeepTheModel) {
    int applied = 0;
    auto model = std::make_unique<BoundModel>();
    auto first = std::make_unique<QObject>();
    // The address is kept as a const void* so the bindings can be queried after the object is
    // destroyed. It is only used as a key.
    const void* identity = first.get();
    BindingRegistry::bind(first.get(), QStringLiteral("value"), model.get(), QStringLiteral("level"),
                          QVariantMap(), [&applied](const QVariant&) { ++applied; });
    // The closure runs once at bind time.
    EXPECT_EQ(applied, 1);
    // Destroying a QObject control removes its bindings, so the later model change reaches no
    // closure.
    first.reset();
    // The binding (and its observation) is removed with the control...
    EXPECT_TRUE(BindingRegistry::bindings(identity).isEmpty());
    model->setLevel(4);
    EXPECT_EQ(applied, 1);

    // ...and a model that goes first leaves a binding without its observed object.
    QObject control;
    BindingRegistry::bind(&control, QStringLiteral("value"), model.get(), QStringLiteral("level"));
    // Deleting the model first leaves the binding in place with a null observedObject. The
    // dictionary then has no NSObservedObject and write-back reports NoObservedObject.
    model.reset();
    const auto info = BindingRegistry::infoForBinding(&control, QStringLiteral("value"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->observedObject, nullptr);
    EXPECT_FALSE(BindingRegistry::infoDictionaryForBinding(&control, QStringLiteral("value"))
                     .contains(QStringLiteral("NSObservedObject")));
    EXPECT_EQ(BindingRegistry::propagateValue(&control, QStringLiteral("value"), 1).status,
              BindingRegistry::Propagation::NoObservedObject);
}

// The registry cannot see a plain struct being destroyed, so such an owner must call unbindAll
// itself. bindings lists the names in the order they were bound.
TEST(BindingRegistry, NonQObjectOwnersUnbindThemselves) {
    BoundModel model;
    struct Plain {
    } owner;
    BindingRegistry::bind(&owner, QStringLiteral("a"), &model, QStringLiteral("level"));
    BindingRegistry::bind(&owner, QStringLiteral("b"), &model, QStringLiteral("level"));
    EXPECT_EQ(BindingRegistry::bindings(&owner), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    BindingRegistry::unbindAll(&owner);
    EXPECT_TRUE(BindingRegistry::bindings(&owner).isEmpty());
}

#include "BindingRegistryTest.moc"
