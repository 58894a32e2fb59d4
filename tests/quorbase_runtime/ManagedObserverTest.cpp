// Managed key-value and notification observers: tokens that end their observation when
// released, the per-object registry, queues, the destructor hook and the warnings.

#include "NSNotificationCenter+QuorBase.h"
#include "NSObject+QuorBase_KVO.h"
#include "RuntimeLogCapture.h"

#include "platform/core/Exception.h"
#include "platform/core/OperationQueue.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>

using namespace vorla;
using vorla::test::RuntimeLogCapture;

namespace {

// Test object with three notifying properties. The class info lists `owner` as weak, which is the
// property the weak-path check below warns about. Both links are held in QPointer, so reading a
// link whose target has been destroyed yields null instead of a dangling pointer.
class Observed : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(Observed* child READ child WRITE setChild NOTIFY childChanged)
    Q_PROPERTY(Observed* owner READ owner WRITE setOwner NOTIFY ownerChanged)
    Q_CLASSINFO("weakProperties", "owner")
public:
    int value() const { return m_value; }
    // Emits on every call, even when the value is unchanged, so each set reaches the observers
    // once.
    void setValue(int v) {
        m_value = v;
        emit valueChanged();
    }
    Observed* child() const { return m_child; }
    void setChild(Observed* c) {
        m_child = c;
        emit childChanged();
    }
    Observed* owner() const { return m_owner; }
    void setOwner(Observed* o) {
        m_owner = o;
        emit ownerChanged();
    }
signals:
    void valueChanged();
    void childChanged();
    void ownerChanged();

private:
    int m_value = 0;
    QPointer<Observed> m_child;
    QPointer<Observed> m_owner;
};

// A class whose destructor hook is switched on by the tests (the switch is for good).
class HookedObserved : public Observed {
    Q_OBJECT
};
// Subclass of the hooked class, used to show that switching on the hook for a class also covers
// its subclasses.
class HookedObservedChild : public HookedObserved {
    Q_OBJECT
};

// Returns a block that only increments the caller's counter. The counter is captured by reference,
// so it must outlive every token that holds the block.
FEManagedKVOObserver::Block counting(int& calls) {
    return [&calls](QObject*, const QString&, const QVariantMap&) { ++calls; };
}

} // namespace

// No Initial option is given, so nothing is reported when observation starts. Trace:
// first.setValue(10) reports 10. Swapping the child reports the value at the end of the new chain,
// which is 2. The old child's 11 goes unseen, and second's 20 is reported, giving {10, 2, 20}.
TEST(ManagedKVOObserver, KeyPathObservationReattachesToTheNewChain) {
    Observed root, first, second;
    root.setChild(&first);
    first.setValue(1);
    second.setValue(2);
    std::vector<int> seen;
    auto token = jx_addManagedKeyValueObserverForKeyPath(
        &root, QStringLiteral("child.value"), KeyValueObservingOption::New, nullptr,
        [&seen, &root](QObject* object, const QString& keyPath, const QVariantMap& change) {
            // The block receives the root object and the full key path, not the intermediate
            // object whose value changed.
            EXPECT_EQ(object, &root);
            EXPECT_EQ(keyPath, QStringLiteral("child.value"));
            seen.push_back(change.value(KeyValueChangeNewKey).toInt());
        });
    first.setValue(10);
    // Replacing an intermediate link moves the observation from first to second and reports the
    // new end value at once.
    root.setChild(&second);
    first.setValue(11); // no longer on the path
    second.setValue(20);
    EXPECT_EQ(seen, (std::vector<int>{10, 2, 20}));
}

TEST(ManagedKVOObserver, ReleasingOrRemovingTheTokenEndsTheObservation) {
    Observed object;
    int calls = 0;
    auto kept = jx_addManagedKeyValueObserverForKeyPath(&object, QStringLiteral("value"), {}, nullptr,
                                                        counting(calls));
    auto released = jx_addManagedKeyValueObserverForKeyPath(&object, QStringLiteral("value"), {}, nullptr,
                                                            counting(calls));
    // The per-object registry lists every live token of the object, here both.
    EXPECT_EQ(_jx_allManagedObservers(&object).size(), 2u);
    object.setValue(1);
    EXPECT_EQ(calls, 2);

    released.reset(); // the registry holds tokens weakly: this was the last reference
    EXPECT_EQ(_jx_allManagedObservers(&object).size(), 1u);
    object.setValue(2);
    EXPECT_EQ(calls, 3);

    // Removal keeps the token object alive (kept still owns it) but empties it: the key path
    // becomes null, the object null and the block empty.
    jx_removeManagedKeyValueObserver(&object, kept);
    EXPECT_TRUE(kept->keyPath().isNull());
    EXPECT_EQ(kept->observedObject(), nullptr);
    EXPECT_FALSE(kept->block());
    object.setValue(3);
    EXPECT_EQ(calls, 3);
    // Removing again, or a null token, is harmless.
    jx_removeManagedKeyValueObserver(&object, kept);
    kept->removeObserver();
    jx_removeManagedKeyValueObserver(&object, static_cast<FEManagedKVOObserver*>(nullptr));
    // The last explicit removal plus the earlier release leave the object's registry empty.
    EXPECT_TRUE(_jx_allManagedObservers(&object).empty());
}

TEST(ManagedKVOObserver, RemoveAllAndInvalidArguments) {
    Observed object, other;
    int calls = 0;
    auto a = jx_addManagedKeyValueObserverForKeyPath(&object, QStringLiteral("value"), {}, nullptr,
                                                     counting(calls));
    auto b = jx_addManagedKeyValueObserverForKeyPath(&object, QStringLiteral("child"), {}, nullptr,
                                                     counting(calls));
    auto foreign = jx_addManagedKeyValueObserverForKeyPath(&other, QStringLiteral("value"), {}, nullptr,
                                                           counting(calls));

    // A live token of another object cannot be removed through this one.
    try {
        jx_removeManagedKeyValueObserver(&object, foreign);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), InvalidArgumentException);
    }
    EXPECT_FALSE(foreign->keyPath().isNull());

    // Only `object`'s tokens are cleared. Trace: object.setValue(1) reaches nobody, and
    // other.setValue(1) reaches `foreign`, so calls ends at 1.
    jx_removeAllManagedKeyValueObservers(&object);
    EXPECT_TRUE(a->keyPath().isNull());
    EXPECT_TRUE(b->keyPath().isNull());
    object.setValue(1);
    other.setValue(1);
    EXPECT_EQ(calls, 1);

    try {
        // An empty key path throws, and the exception reason is the text of the failed condition.
        jx_addManagedKeyValueObserverForKeyPath(&object, QString(), {}, nullptr, counting(calls));
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), InvalidArgumentException);
        EXPECT_EQ(e.reason(), QStringLiteral("!keyPath.isEmpty()"));
    }
    // A null object does not throw; it returns a null token.
    EXPECT_EQ(jx_addManagedKeyValueObserverForKeyPath(nullptr, QStringLiteral("value"), {}, nullptr,
                                                      counting(calls)),
              nullptr);
}

TEST(ManagedKVOObserver, QueueRunsTheBlockLaterElsewhereAndAtOnceOnItself) {
    OperationQueue queue(QStringLiteral("managed-kvo"));
    // One lane, so the queued blocks run one at a time.
    queue.setMaxConcurrentOperationCount(1);
    Observed object;
    std::atomic<int> calls{0};
    std::atomic<OperationQueue*> ranOn{nullptr};
    auto token = jx_addManagedKeyValueObserverForKeyPath(
        &object, QStringLiteral("value"), KeyValueObservingOption::New, &queue,
        [&](QObject*, const QString&, const QVariantMap& change) {
            ranOn = OperationQueue::currentQueue();
            // The block reads the object when it runs. No later set happens before then, so the
            // reported new value still matches.
            EXPECT_EQ(change.value(KeyValueChangeNewKey).toInt(), object.value());
            ++calls;
        });

    // Reported on the main thread: the block is queued and runs on the token's queue.
    queue.setSuspended(true);
    // The setter runs on the main thread while the queue is suspended: the block is queued, not
    // run, so calls stays 0 until the queue resumes.
    object.setValue(1);
    EXPECT_EQ(calls.load(), 0);
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(ranOn.load(), &queue);

    // Reported by code running on the token's queue: the block runs before the setter returns.
    bool ranBeforeReturn = false;
    // Here the setter runs inside an operation of the token's own queue. The block is called
    // directly, so calls reaches 2 before setValue returns.
    queue.addOperation([&] {
        object.setValue(2);
        ranBeforeReturn = calls.load() == 2;
    });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(ranBeforeReturn);
}

TEST(ManagedKVOObserver, ObjectGoneBeforeItsTokenWarnsOnRelease) {
    RuntimeLogCapture log;
    auto object = std::make_unique<Observed>();
    int calls = 0;
    auto token = jx_addManagedKeyValueObserverForKeyPath(object.get(), QStringLiteral("value"), {}, nullptr,
                                                         counting(calls));
    // The token keeps only a weak link: the object reads back as null while the key path stays,
    // and nothing is logged yet.
    object.reset(); // no destructor hook for this class
    EXPECT_EQ(token->observedObject(), nullptr);
    EXPECT_EQ(token->keyPath(), QStringLiteral("value"));
    EXPECT_TRUE(log.messages(JXLogFlagWarning).isEmpty());
    // Releasing a token whose object is already gone logs exactly this one warning, naming the key
    // path.
    token.reset();
    EXPECT_EQ(
        log.messages(JXLogFlagWarning),
        QStringList{QStringLiteral("Observed object has been released before observer (keyPath: value)")});
}

TEST(ManagedKVOObserver, DestructorHookRemovesLiveTokensWithWarnings) {
    RuntimeLogCapture log;
    auto first = std::make_unique<HookedObserved>();
    _jx_prepareDeallocSwizzleIfNeeded(first.get());
    // A second call for the same class adds nothing; the hook is installed once per class.
    _jx_prepareDeallocSwizzleIfNeeded(first.get()); // once per class
    EXPECT_TRUE(_jx_isDeallocSwizzled(&HookedObserved::staticMetaObject));
    EXPECT_TRUE(_jx_isDeallocSwizzled(&HookedObservedChild::staticMetaObject)); // inherited
    // The hook covers the class it was switched on for and its subclasses, never the base class.
    EXPECT_FALSE(_jx_isDeallocSwizzled(&Observed::staticMetaObject));

    // Every object of the class is covered, also one observed before or after the switch.
    auto object = std::make_unique<HookedObservedChild>();
    int calls = 0;
    auto a = jx_addManagedKeyValueObserverForKeyPath(object.get(), QStringLiteral("value"), {}, nullptr,
                                                     counting(calls));
    auto b = jx_addManagedKeyValueObserverForKeyPath(object.get(), QStringLiteral("child"), {}, nullptr,
                                                     counting(calls));
    // Hex address without the 0x prefix, matched below after the "0x" written in the warning.
    const QString address = QString::number(quintptr(object.get()), 16);
    // Destroying an object with two live tokens makes the hook remove both tokens. It then logs
    // two warnings: one naming the object and each observed key path, then "removing observers".
    object.reset();

    EXPECT_TRUE(a->keyPath().isNull());
    EXPECT_TRUE(b->keyPath().isNull());
    const QStringList warnings = log.messages(JXLogFlagWarning);
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].startsWith(
        QStringLiteral("QuorBase: object is being deallocated while observers are still attached. Break on "
                       "'_jx_kvo_debug_dealloc:' to debug. Observed object: <")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("HookedObservedChild: 0x") + address));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("keypath: \"value\"")));
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("keypath: \"child\"")));
    EXPECT_EQ(warnings[1], QStringLiteral("QuorBase: removing observers"));

    // The tokens were removed cleanly: releasing them now warns no more.
    log.clear();
    a.reset();
    b.reset();
    EXPECT_TRUE(log.messages(JXLogFlagWarning).isEmpty());

    // An object of the class without live tokens goes quietly.
    auto quiet = std::make_unique<HookedObserved>();
    // This token is released before its object, so the hook finds nothing to remove and logs
    // nothing.
    auto c = jx_addManagedKeyValueObserverForKeyPath(quiet.get(), QStringLiteral("value"), {}, nullptr,
                                                     counting(calls));
    c.reset();
    quiet.reset();
    first.reset();
    EXPECT_TRUE(log.messages(JXLogFlagWarning).isEmpty());
    // No setter ran in this test, so no block was called.
    EXPECT_EQ(calls, 0);
}

TEST(ManagedKVOObserver, WeakLinksAndDescription) {
    RuntimeLogCapture log;
    Observed root, owner;
    root.setOwner(&owner);
    int calls = 0;
    auto token = jx_addManagedKeyValueObserverForKeyPath(&root, QStringLiteral("owner.value"), {}, nullptr,
                                                         counting(calls));
    // The format is the token's address, then the observed object's address, both in unpadded hex,
    // then the key path in quotes.
    const QString description = token->description();
    EXPECT_EQ(description,
              QStringLiteral("<FEManagedKVOObserver 0x%1 observing: 0x%2 keypath: \"owner.value\">")
                  .arg(quintptr(token.get()), 0, 16)
                  .arg(quintptr(&root), 0, 16));
    // The walk reaches `owner`, which the class info lists as weak. It logs one warning that
    // embeds the token's description, the root's class and address, and the property name.
    token->_checkWeakKeyPath();
    const QStringList warnings = log.messages(JXLogFlagWarning);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], QStringLiteral("KVO Observer %1 seems to be observing a weak property of object "
                                          "<Observed: 0x%2> at owner. Should be removed as it is not safe.")
                               .arg(description)
                               .arg(quintptr(&root), 0, 16));

    log.clear();
    auto strong = jx_addManagedKeyValueObserverForKeyPath(&root, QStringLiteral("child.value"), {}, nullptr,
                                                          counting(calls));
    strong->_checkWeakKeyPath(); // child is strong and unset: the walk stops quietly
    EXPECT_TRUE(log.messages(JXLogFlagWarning).isEmpty());
}

TEST(ManagedNotificationObserver, ReleasingTheTokenStopsTheBlock) {
    RuntimeLogCapture log(true);
    NotificationCenter center;
    int calls = 0;
    // Null sender and null queue: the block runs synchronously inside post and only for the name
    // "Ping", as the "Pong" post shows.
    auto token = jx_addManagedObserverForName(&center, QStringLiteral("Ping"), nullptr, nullptr,
                                              [&calls](const Notification&) { ++calls; });
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->name(), QStringLiteral("Ping"));
    EXPECT_EQ(token->notificationCenter(), &center);
    center.post(QStringLiteral("Ping"));
    center.post(QStringLiteral("Pong"));
    EXPECT_EQ(calls, 1);
    // Releasing the token removes its observer from the center: the count drops to 0 and a verbose
    // removal message is logged.
    token.reset();
    center.post(QStringLiteral("Ping"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0);
    EXPECT_TRUE(log.messages(JXLogFlagVerbose).contains(QStringLiteral("Removing observer (Ping) [DBG]")));

    // Removing explicitly clears the token; a second removal does nothing more.
    auto again = jx_addManagedObserverForName(&center, QStringLiteral("Ping"), nullptr, nullptr,
                                              [&calls](const Notification&) { ++calls; });
    // Explicit removal clears the center pointer, resets the observer token to 0 and nulls the
    // name.
    jx_removeManagedObserver(&center, again.get());
    EXPECT_EQ(again->notificationCenter(), nullptr);
    EXPECT_EQ(again->observer(), ObserverToken(0));
    EXPECT_TRUE(again->name().isNull());
    log.clear();
    // The token is already empty, so a second removal logs nothing at all.
    again->removeObserver();
    EXPECT_TRUE(log.messages().isEmpty());
    center.post(QStringLiteral("Ping"));
    EXPECT_EQ(calls, 1);
}

TEST(ManagedNotificationObserver, QueuedBlocksRunOnTheQueueAndNotAfterRemoval) {
    NotificationCenter center;
    OperationQueue queue(QStringLiteral("managed-notes"));
    queue.setMaxConcurrentOperationCount(1);
    std::atomic<int> calls{0};
    std::atomic<OperationQueue*> ranOn{nullptr};
    // A null name matches every notification, so "A" is delivered.
    auto token = jx_addManagedObserverForName(&center, QString(), nullptr, &queue, [&](const Notification&) {
        ranOn = OperationQueue::currentQueue();
        ++calls;
    });
    center.post(QStringLiteral("A"));
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(ranOn.load(), &queue);

    // A delivery still waiting on the queue when the token goes is dropped.
    queue.setSuspended(true);
    // Posted while the queue is suspended, so the delivery waits on the queue. The token released
    // next drops it, and calls stays 1.
    center.post(QStringLiteral("B"));
    token.reset();
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(calls.load(), 1);
}

#include "ManagedObserverTest.moc"
