// Observing QObject properties by key path: change dictionaries, options, re-attachment of
// chains, manual and dynamic-property reports, tokens, threads, weak-property metadata and
// key-value reading and writing.

#include "platform/core/KeyValueObserving.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>
#include <QThread>

#include <memory>
#include <thread>
#include <vector>

using namespace vorla;

namespace {

// Test object with one property of each kind the observing code handles: a notifying value, a
// notifying object link for key-path chains, a label with no notify signal, an owner listed as
// weak through class info, a constant map to step into by key, and a constant read-only int.
class KvoNode : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(KvoNode* child READ child WRITE setChild NOTIFY childChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel) // no notify signal: reported by hand
    Q_PROPERTY(QObject* owner READ owner WRITE setOwner NOTIFY ownerChanged)
    Q_PROPERTY(QVariantMap values READ values CONSTANT)
    Q_PROPERTY(int fixed READ fixed CONSTANT)
    Q_CLASSINFO("weakProperties", "owner")

public:
    int value() const { return m_value; }
    // Returns early on an equal value, so setting the current value emits no signal and produces
    // no report.
    void setValue(int v) {
        if (v == m_value) return;
        m_value = v;
        emit valueChanged(v);
    }
    KvoNode* child() const { return m_child; }
    // Emits even when the link is unchanged, so a chain sees every reassignment.
    void setChild(KvoNode* c) {
        m_child = c;
        emit childChanged();
    }
    QString label() const { return m_label; }
    // Emits nothing: observers of label hear of a change only through willChangeValueForKey and
    // didChangeValueForKey.
    void setLabel(const QString& l) { m_label = l; }
    QObject* owner() const { return m_owner; }
    void setOwner(QObject* o) {
        m_owner = o;
        emit ownerChanged();
    }
    QVariantMap values() const { return {{QStringLiteral("answer"), 42}}; }
    int fixed() const { return 7; }

signals:
    void valueChanged(int value);
    void childChanged();
    void ownerChanged();

private:
    int m_value = 0;
    // QPointer makes the link read as null once the child is destroyed, which is how a destroyed
    // intermediate link ends a chain.
    QPointer<KvoNode> m_child;
    QString m_label;
    QPointer<QObject> m_owner;
};

// Adds nothing to KvoNode; it checks that weak-property metadata is inherited, and that a
// declaration made on the subclass stays off the base.
class KvoSubNode : public KvoNode {
    Q_OBJECT
};

// Records the object and the change dictionary of each callback, in call order. The handler
// captures this, so each Recorder is declared before the token that uses it and outlives that
// token.
struct Recorder {
    std::vector<QVariantMap> changes;
    std::vector<QObject*> objects;
    KeyValueObserving::Handler handler() {
        return [this](QObject* object, const QString&, const QVariantMap& change) {
            objects.push_back(object);
            changes.push_back(change);
        };
    }
};

using Opt = KeyValueObservingOption;

} // namespace

TEST(KeyValueObserving, ChangeDictionaryFollowsTheOptions) {
    struct Case {
        const char* name;
        KeyValueObservingOptions options;
        bool initialCall;
        bool hasNew;
        bool hasOld;
    };
    const Case cases[] = {
        {"none", {}, false, false, false},
        {"new", Opt::New, false, true, false},
        {"old", Opt::Old, false, false, true},
        {"new+old", Opt::New | Opt::Old, false, true, true},
        {"initial+new", Opt::Initial | Opt::New, true, true, false},
        {"initial+new+old", Opt::Initial | Opt::New | Opt::Old, true, true, true},
    };
    // A fresh node for each case keeps one case's observation from reporting into another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KvoNode node;
        // Set before observing, so an initial call has a known non-default value (3) to carry.
        node.setValue(3);
        Recorder r;
        auto token = KeyValueObserving::observe(&node, QStringLiteral("value"), c.options, r.handler());
        ASSERT_EQ(r.changes.size(), c.initialCall ? 1u : 0u);
        if (c.initialCall) {
            // The initial call carries the current value and never an old one.
            EXPECT_EQ(r.changes[0].value(KeyValueChangeKindKey).toInt(), int(KeyValueChange::Setting));
            EXPECT_EQ(r.changes[0].contains(KeyValueChangeNewKey), c.hasNew);
            if (c.hasNew) {
                EXPECT_EQ(r.changes[0].value(KeyValueChangeNewKey).toInt(), 3);
            }
            EXPECT_FALSE(r.changes[0].contains(KeyValueChangeOldKey));
        }
        // Cleared so that the index of the reported changes is the same whether or not an initial
        // call happened.
        r.changes.clear();
        node.setValue(5);
        // Two changes in a row: the old value of the second report must be 5, the value the first
        // change left, not the 3 seen when observing began.
        node.setValue(8);
        ASSERT_EQ(r.changes.size(), 2u);
        const QVariantMap& last = r.changes[1];
        EXPECT_EQ(last.value(KeyValueChangeKindKey).toInt(), int(KeyValueChange::Setting));
        EXPECT_EQ(last.contains(KeyValueChangeNewKey), c.hasNew);
        EXPECT_EQ(last.contains(KeyValueChangeOldKey), c.hasOld);
        if (c.hasNew) {
            EXPECT_EQ(last.value(KeyValueChangeNewKey).toInt(), 8);
        }
        if (c.hasOld) {
            EXPECT_EQ(last.value(KeyValueChangeOldKey).toInt(), 5);
        }
        // Without the Prior option no report carries the prior flag.
        EXPECT_FALSE(last.contains(KeyValueChangeNotificationIsPriorKey));
        EXPECT_EQ(r.objects.back(), &node);
    }
}

TEST(KeyValueObserving, KeyPathReattachesWhenAnIntermediateLinkChanges) {
    KvoNode root, a, b, c;
    root.setChild(&a);
    a.setChild(&b);
    b.setValue(1);
    c.setValue(100);
    Recorder r;
    auto token = KeyValueObserving::observe(&root, QStringLiteral("child.child.value"), Opt::New | Opt::Old,
                                            r.handler());
    EXPECT_TRUE(token->isChainComplete());

    // Only the leaf changes here; the report still goes to the handler with root as the object.
    b.setValue(2);
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(r.changes[0].value(KeyValueChangeNewKey).toInt(), 2);
    EXPECT_EQ(r.changes[0].value(KeyValueChangeOldKey).toInt(), 1);
    EXPECT_EQ(r.objects[0], &root); // the observed object, not the one that changed

    // Replacing the middle link reports the whole path and moves the observation to c.
    a.setChild(&c);
    ASSERT_EQ(r.changes.size(), 2u);
    EXPECT_EQ(r.changes[1].value(KeyValueChangeNewKey).toInt(), 100);
    EXPECT_EQ(r.changes[1].value(KeyValueChangeOldKey).toInt(), 2);
    // b is no longer on the path from root, so its change is not reported.
    b.setValue(3); // detached
    EXPECT_EQ(r.changes.size(), 2u);
    c.setValue(101);
    ASSERT_EQ(r.changes.size(), 3u);
    EXPECT_EQ(r.changes[2].value(KeyValueChangeOldKey).toInt(), 100);

    // A broken chain reads as an invalid value; a new first link re-attaches everything after it.
    root.setChild(nullptr);
    // Cutting the first link makes the end of the path unreachable, so the new value is invalid
    // while the old one is still 100.
    ASSERT_EQ(r.changes.size(), 4u);
    EXPECT_FALSE(r.changes[3].value(KeyValueChangeNewKey).isValid());
    EXPECT_FALSE(token->isChainComplete());
    // c is now off the path too, so this produces no report.
    c.setValue(102);
    EXPECT_EQ(r.changes.size(), 4u);

    KvoNode d, e;
    d.setChild(&e);
    e.setValue(7);
    // The path had no value before, so the old value is invalid; the new value is 7, read through
    // d and e.
    root.setChild(&d);
    ASSERT_EQ(r.changes.size(), 5u);
    EXPECT_EQ(r.changes[4].value(KeyValueChangeNewKey).toInt(), 7);
    EXPECT_FALSE(r.changes[4].value(KeyValueChangeOldKey).isValid());
    EXPECT_TRUE(token->isChainComplete());
    e.setValue(9);
    ASSERT_EQ(r.changes.size(), 6u);
    EXPECT_EQ(r.changes[5].value(KeyValueChangeNewKey).toInt(), 9);
}

// Destroying a link and destroying the observed object behave differently: the first reports, the
// second does not.
TEST(KeyValueObserving, DestroyedLinksAndObservedObject) {
    Recorder r;
    auto root = std::make_unique<KvoNode>();
    auto middle = std::make_unique<KvoNode>();
    KvoNode leaf;
    leaf.setValue(4);
    middle->setChild(&leaf);
    root->setChild(middle.get());
    auto token = KeyValueObserving::observe(root.get(), QStringLiteral("child.child.value"),
                                            Opt::New | Opt::Old, r.handler());

    // An intermediate object going away ends the chain there: reported as an invalid value.
    middle.reset();
    // Destroying middle nulls root's QPointer link, and that is reported as a change from 4 to an
    // invalid value.
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_FALSE(r.changes[0].value(KeyValueChangeNewKey).isValid());
    EXPECT_EQ(r.changes[0].value(KeyValueChangeOldKey).toInt(), 4);
    // leaf is unreachable now that the chain ends at root, so its change goes unreported.
    leaf.setValue(5);
    EXPECT_EQ(r.changes.size(), 1u);

    // The observed object going away ends the observation without a report.
    root.reset();
    EXPECT_EQ(r.changes.size(), 1u);
    EXPECT_EQ(token->object(), nullptr);
    // The token still exists after its object is gone; destroying it then must not touch the dead
    // object.
    token.reset(); // releasing after the object is harmless
}

TEST(KeyValueObserving, ReleasedOrInvalidatedTokensStopCallbacks) {
    KvoNode node;
    int calls = 0;
    auto handler = [&calls](QObject*, const QString&, const QVariantMap&) { ++calls; };

    auto released = KeyValueObserving::observe(&node, QStringLiteral("value"), {}, handler);
    node.setValue(1);
    EXPECT_EQ(calls, 1);
    released.reset();
    node.setValue(2);
    EXPECT_EQ(calls, 1);

    auto invalidated = KeyValueObserving::observe(&node, QStringLiteral("value"), {}, handler);
    // A second invalidate is a no-op, and the handler stays silent afterwards.
    invalidated->invalidate();
    invalidated->invalidate();
    EXPECT_FALSE(invalidated->isValid());
    node.setValue(3);
    EXPECT_EQ(calls, 1);

    // A handler may release its own token while it runs; the second change is not reported.
    KeyValueObservationToken self;
    // self is assigned after it is declared, so the lambda captures a reference to a variable that
    // already holds the token when the first report runs.
    self = KeyValueObserving::observe(&node, QStringLiteral("value"), {},
                                      [&](QObject*, const QString&, const QVariantMap&) {
                                          ++calls;
                                          self.reset();
                                      });
    node.setValue(4);
    node.setValue(5);
    // calls was 1; setValue(4) adds one and resets the token inside the handler; setValue(5) is
    // not reported, so the count ends at 2.
    EXPECT_EQ(calls, 2);
}

TEST(KeyValueObserving, ManualReportsAndPriorNotifications) {
    KvoNode node;
    node.setLabel(QStringLiteral("a"));
    Recorder r;
    auto token = KeyValueObserving::observe(&node, QStringLiteral("label"), Opt::New | Opt::Old | Opt::Prior,
                                            r.handler());
    // Without a notify signal nothing is reported until the object says so.
    node.setLabel(QStringLiteral("b"));
    // The label changed from "a" to "b" without any report.
    EXPECT_TRUE(r.changes.empty());

    // The prior report reads the value at this moment, "b", not the "a" seen when observing began.
    KeyValueObserving::willChangeValueForKey(&node, QStringLiteral("label"));
    node.setLabel(QStringLiteral("c"));
    KeyValueObserving::didChangeValueForKey(&node, QStringLiteral("label"));
    ASSERT_EQ(r.changes.size(), 2u);
    EXPECT_TRUE(r.changes[0].value(KeyValueChangeNotificationIsPriorKey).toBool());
    EXPECT_EQ(r.changes[0].value(KeyValueChangeOldKey).toString(), QStringLiteral("b"));
    EXPECT_FALSE(r.changes[0].contains(KeyValueChangeNewKey));
    EXPECT_FALSE(r.changes[1].contains(KeyValueChangeNotificationIsPriorKey));
    EXPECT_EQ(r.changes[1].value(KeyValueChangeNewKey).toString(), QStringLiteral("c"));

    // Other keys and other objects are not confused with it; a property with a notify signal
    // is not reported twice by a manual report.
    KvoNode other;
    // A report on another object, or on a key not being observed, reaches no handler of this
    // token.
    KeyValueObserving::didChangeValueForKey(&other, QStringLiteral("label"));
    KeyValueObserving::didChangeValueForKey(&node, QStringLiteral("value"));
    EXPECT_EQ(r.changes.size(), 2u);
    Recorder v;
    auto valueToken = KeyValueObserving::observe(&node, QStringLiteral("value"), Opt::New, v.handler());
    node.setValue(12);
    // value already reported through its notify signal, so this manual report adds nothing and the
    // count stays 1.
    KeyValueObserving::didChangeValueForKey(&node, QStringLiteral("value"));
    EXPECT_EQ(v.changes.size(), 1u);
}

TEST(KeyValueObserving, DynamicPropertiesReportThemselves) {
    QObject object;
    Recorder r;
    auto token =
        KeyValueObserving::observe(&object, QStringLiteral("zoom"), Opt::New | Opt::Old, r.handler());
    // setProperty on an undeclared name makes a dynamic property; only the observed name "zoom" is
    // reported, and "other" is not.
    object.setProperty("zoom", 2.5);
    object.setProperty("other", 1);
    ASSERT_EQ(r.changes.size(), 1u);
    EXPECT_DOUBLE_EQ(r.changes[0].value(KeyValueChangeNewKey).toDouble(), 2.5);
    // The property did not exist before, so the old value is invalid.
    EXPECT_FALSE(r.changes[0].value(KeyValueChangeOldKey).isValid());
    // Writing through setValueForKey reports too, with the earlier 2.5 as the old value.
    EXPECT_TRUE(KeyValueObserving::setValueForKey(&object, QStringLiteral("zoom"), 3.0));
    ASSERT_EQ(r.changes.size(), 2u);
    EXPECT_DOUBLE_EQ(r.changes[1].value(KeyValueChangeOldKey).toDouble(), 2.5);
}

TEST(KeyValueObserving, HandlerRunsOnTheReportingThread) {
    KvoNode node;
    QThread* seen = nullptr;
    auto token = KeyValueObserving::observe(
        &node, QStringLiteral("value"), {},
        [&seen](QObject*, const QString&, const QVariantMap&) { seen = QThread::currentThread(); });
    QThread* worker = nullptr;
    // node lives on the main thread, but the handler runs synchronously on the thread that calls
    // the setter.
    std::thread t([&] {
        worker = QThread::currentThread();
        node.setValue(99);
    });
    t.join();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen, worker);
    EXPECT_NE(seen, QThread::currentThread());
}

TEST(KeyValueObserving, InvalidArgumentsRaise) {
    KvoNode node;
    auto handler = [](QObject*, const QString&, const QVariantMap&) {};
    // An empty path, an empty segment between dots, and a leading dot are each refused.
    const QString paths[] = {QString(), QStringLiteral("child..value"), QStringLiteral(".value")};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        try {
            KeyValueObserving::observe(&node, path, {}, handler);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), InvalidArgumentException);
        }
    }
    // A null object and an empty handler are refused as well.
    EXPECT_THROW(KeyValueObserving::observe(nullptr, QStringLiteral("value"), {}, handler), Exception);
    EXPECT_THROW(KeyValueObserving::observe(&node, QStringLiteral("value"), {}, {}), Exception);
}

TEST(KeyValueObserving, ReadingAndWritingByKeyPath) {
    KvoNode root, child;
    root.setChild(&child);
    child.setValue(6);
    EXPECT_EQ(KeyValueObserving::valueForKeyPath(&root, QStringLiteral("child.value")).toInt(), 6);
    // values is a QVariantMap, so the next segment is looked up as a map key.
    EXPECT_EQ(KeyValueObserving::valueForKeyPath(&root, QStringLiteral("values.answer")).toInt(), 42);
    EXPECT_FALSE(KeyValueObserving::valueForKeyPath(&root, QStringLiteral("values.missing")).isValid());
    // A path that goes past a plain int, or that names no property, reads as invalid.
    EXPECT_FALSE(KeyValueObserving::valueForKeyPath(&root, QStringLiteral("child.value.deeper")).isValid());
    EXPECT_FALSE(KeyValueObserving::valueForKeyPath(&root, QStringLiteral("nothing")).isValid());
    EXPECT_EQ(
        KeyValueObserving::objectFromValue(KeyValueObserving::valueForKey(&root, QStringLiteral("child"))),
        &child);

    EXPECT_TRUE(KeyValueObserving::setValueForKeyPath(&root, QStringLiteral("child.value"), 11));
    EXPECT_EQ(child.value(), 11);
    EXPECT_TRUE(
        KeyValueObserving::setValueForKeyPath(&root, QStringLiteral("child.value"), QStringLiteral("12")));
    EXPECT_EQ(child.value(), 12);                                                       // converted
    // fixed has no WRITE accessor, so writing it fails.
    EXPECT_FALSE(KeyValueObserving::setValueForKey(&root, QStringLiteral("fixed"), 1)); // read-only
    EXPECT_FALSE(
        KeyValueObserving::setValueForKeyPath(&root, QStringLiteral("child.child.value"), 1)); // broken
    EXPECT_FALSE(KeyValueObserving::setValueForKey(nullptr, QStringLiteral("value"), 1));
}

TEST(KeyValueObserving, WeakPropertyMetadata) {
    EXPECT_TRUE(KeyValueObserving::isWeakProperty(&KvoNode::staticMetaObject, QStringLiteral("owner")));
    EXPECT_TRUE(KeyValueObserving::isWeakProperty(&KvoSubNode::staticMetaObject, QStringLiteral("owner")));
    EXPECT_FALSE(KeyValueObserving::isWeakProperty(&KvoNode::staticMetaObject, QStringLiteral("child")));
    // QObject has no weakProperties class info, so owner is not weak there.
    EXPECT_FALSE(KeyValueObserving::isWeakProperty(&QObject::staticMetaObject, QStringLiteral("owner")));
    // A declaration at run time on the subclass makes child weak for KvoSubNode only; KvoNode
    // stays unchanged.
    KeyValueObserving::declareWeakProperty(&KvoSubNode::staticMetaObject, QStringLiteral("child"));
    EXPECT_TRUE(KeyValueObserving::isWeakProperty(&KvoSubNode::staticMetaObject, QStringLiteral("child")));
    EXPECT_FALSE(KeyValueObserving::isWeakProperty(&KvoNode::staticMetaObject, QStringLiteral("child")));
}

#include "KeyValueObservingTest.moc"
