// Objects attached to other objects under string keys: key equality by text, strong, copy and
// real weak attachments, the release hook, and a store that tolerates re-entry from destructors.

#include "NSObject+QuorBase.h"
#include "platform/core/AssociatedObjects.h"
#include "platform/core/Exception.h"

#include <QObject>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using vorla::AssociatedObjects;

namespace {

struct Owner {
    ~Owner() { AssociatedObjects::removeAll(this); }
};

// The key is built by concatenation and read back with a separately made string of the same text.
// A match therefore shows that lookup compares key text, not string identity. A key never set on
// any owner reads as empty rather than raising.
TEST(AssociatedObjects, EqualKeyStringsNameOneAttachmentAndUnknownKeysReadNull) {
    Owner owner;
    const QString key = QStringLiteral("focused") + QStringLiteral("Image");
    const QString sameText = QString::fromUtf8("focusedImage"); // another instance, same text
    // Strong policy: the store holds its own reference to the QString.
    jx_setStrongAssociatedObject(&owner, std::make_shared<QString>(QStringLiteral("value")), key);
    auto read = jx_associatedObjectForKey<QString>(&owner, sameText);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, QStringLiteral("value"));
    EXPECT_FALSE(jx_associatedObjectForKey<QString>(&owner, QStringLiteral("never used key 7f3a")));
    // The global key list records the text of every key used, so this holds whichever owner set
    // it.
    EXPECT_TRUE(jx_associatedObjectKeys().contains(QStringLiteral("focusedImage")));
    // Another owner sees nothing under the same key.
    Owner other;
    // Attachments are held per owner address, so the same key text on a second Owner finds
    // nothing.
    EXPECT_FALSE(jx_associatedObjectForKey<QString>(&other, key));
}

// A weak attachment must not add to the object's reference count, and it must read null after the
// last strong reference is gone.
TEST(AssociatedObjects, WeakAttachmentReadsNullOnceTheObjectIsReleased) {
    Owner owner;
    auto object = std::make_shared<int>(5);
    std::weak_ptr<int> watch = object;
    jx_setWeakAssociatedObject(&owner, object, QStringLiteral("weak"));
    auto read = jx_associatedObjectForKey<int>(&owner, QStringLiteral("weak"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, 5);
    // `read` is itself a strong reference. If it is not dropped first, the int outlives
    // `object.reset()` and both checks below fail.
    read.reset();
    object.reset();
    EXPECT_TRUE(watch.expired()); // the store did not keep it alive
    EXPECT_EQ(jx_associatedObjectForKey<int>(&owner, QStringLiteral("weak")), nullptr);
}

// A strong attachment owns a reference. Replacing it, setting null or unsetting each drops that
// reference at once.
TEST(AssociatedObjects, StrongAttachmentKeepsTheObjectUntilUnsetOrReplaced) {
    Owner owner;
    auto first = std::make_shared<int>(1);
    std::weak_ptr<int> watchFirst = first;
    jx_setStrongAssociatedObject(&owner, first, QStringLiteral("strong"));
    first.reset();
    // The caller no longer holds `first`, so only the store's reference keeps it alive here.
    EXPECT_FALSE(watchFirst.expired());

    auto second = std::make_shared<int>(2);
    std::weak_ptr<int> watchSecond = second;
    // Setting the same key again releases the store's hold on the first value. Nothing else holds
    // it, so it expires immediately.
    jx_setStrongAssociatedObject(&owner, std::move(second), QStringLiteral("strong"));
    EXPECT_TRUE(watchFirst.expired());
    EXPECT_EQ(*jx_associatedObjectForKey<int>(&owner, QStringLiteral("strong")), 2);

    // Storing null under a key acts as removal: the held value is freed and the key reads empty.
    jx_setStrongAssociatedObject(&owner, nullptr, QStringLiteral("strong"));
    EXPECT_TRUE(watchSecond.expired());
    EXPECT_FALSE(jx_associatedObjectForKey<int>(&owner, QStringLiteral("strong")));

    jx_setStrongAssociatedObject(&owner, std::make_shared<int>(3), QStringLiteral("strong"));
    jx_unsetAssociatedObjectForKey(&owner, QStringLiteral("strong"));
    EXPECT_FALSE(jx_associatedObjectForKey<int>(&owner, QStringLiteral("strong")));
}

// The Copy policy stores a separate QString. Changing the caller's string after `set` must leave
// the stored text as "before".
TEST(AssociatedObjects, CopyPolicyKeepsItsOwnCopyAndValuesRoundTrip) {
    Owner owner;
    auto text = std::make_shared<QString>(QStringLiteral("before"));
    AssociatedObjects::set(&owner, QStringLiteral("copy"), text, AssociatedObjects::Policy::Copy);
    *text = QStringLiteral("after");
    EXPECT_EQ(*AssociatedObjects::get<QString>(&owner, QStringLiteral("copy")), QStringLiteral("before"));

    AssociatedObjects::setValue(&owner, QStringLiteral("value"), QVariant(12.5));
    EXPECT_EQ(AssociatedObjects::value(&owner, QStringLiteral("value")), QVariant(12.5));
    // Storing an empty QVariant leaves the key reading as an invalid QVariant.
    AssociatedObjects::setValue(&owner, QStringLiteral("value"), QVariant());
    EXPECT_FALSE(AssociatedObjects::value(&owner, QStringLiteral("value")).isValid());
}

// A `unique_ptr` is move-only, so the Copy policy has nothing to copy and `set` raises. The failed
// set must leave the key empty. The default policy, with no fourth argument, accepts the same
// object.
TEST(AssociatedObjects, CopyPolicyRefusesObjectsThatCannotBeCopiedButStrongTakesThem) {
    Owner owner;
    auto unique = std::make_shared<std::unique_ptr<int>>(std::make_unique<int>(1));
    EXPECT_THROW(
        AssociatedObjects::set(&owner, QStringLiteral("nc"), unique, AssociatedObjects::Policy::Copy),
        vorla::Exception);
    EXPECT_FALSE(AssociatedObjects::get<std::unique_ptr<int>>(&owner, QStringLiteral("nc")));
    AssociatedObjects::set(&owner, QStringLiteral("nc"), unique);
    // Comparing `shared_ptr`s compares addresses, so the store hands back the very object it was
    // given, not a copy.
    EXPECT_EQ(AssociatedObjects::get<std::unique_ptr<int>>(&owner, QStringLiteral("nc")), unique);
}

TEST(AssociatedObjects, ReadingWithAnotherTypeGivesNull) {
    Owner owner;
    jx_setStrongAssociatedObject(&owner, std::make_shared<int>(1), QStringLiteral("typed"));
    // Lookup is typed: asking for double where an int was stored yields null instead of
    // reinterpreting the bytes.
    EXPECT_EQ(jx_associatedObjectForKey<double>(&owner, QStringLiteral("typed")), nullptr);
    EXPECT_NE(jx_associatedObjectForKey<int>(&owner, QStringLiteral("typed")), nullptr);
}

TEST(AssociatedObjects, ReleaseHookDropsEveryAttachmentOfTheOwner) {
    // The owner's storage outlives it, so that its address can still be asked about afterwards.
    std::optional<Owner> owner(std::in_place);
    const void* address = &*owner;
    auto object = std::make_shared<int>(9);
    std::weak_ptr<int> watch = object;
    // One attachment goes through the generic setter and one through the xib id setter, so the
    // release hook must clear both.
    jx_setStrongAssociatedObject(address, std::move(object), QStringLiteral("a"));
    setJx_xib_id(address, QStringLiteral("window-1"));
    EXPECT_TRUE(AssociatedObjects::hasAttachments(address));
    owner.reset(); // the destructor calls the release hook
    // The store held the only reference, so removing all attachments freed the int.
    EXPECT_TRUE(watch.expired());
    // A later object at the same address inherits nothing.
    EXPECT_FALSE(AssociatedObjects::hasAttachments(address));
    EXPECT_TRUE(jx_xib_id(address).isNull());
}

// A QObject owner has no `Owner` destructor. Instead, `removeAllWhenDestroyed` ties the cleanup to
// the object's destruction.
TEST(AssociatedObjects, QObjectOwnerIsReleasedWhenDestroyed) {
    auto* owner = new QObject;
    AssociatedObjects::removeAllWhenDestroyed(owner);
    AssociatedObjects::removeAllWhenDestroyed(owner); // a second registration is harmless
    auto object = std::make_shared<int>(4);
    std::weak_ptr<int> watch = object;
    jx_setStrongAssociatedObject(owner, std::move(object), QStringLiteral("q"));
    // The address is kept only so `hasAttachments` can be asked after the delete.
    const void* address = owner;
    delete owner;
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(AssociatedObjects::hasAttachments(address));
}

// An attached object that owns attachments itself releases them from its destructor, while the
// store is releasing it: the store must not hold its lock then.
struct Nested {
    // This runs a store call from inside the store's own release of the object. Any lock held
    // across that release would be taken twice.
    ~Nested() { AssociatedObjects::removeAll(this); }
};

TEST(AssociatedObjects, DestructorsOfReleasedObjectsMayUseTheStore) {
    Owner owner;
    auto nested = std::make_shared<Nested>();
    // The `Nested` object gets an attachment of its own, so its destructor has real work to do in
    // the store.
    jx_setStrongAssociatedObject(nested.get(), std::make_shared<int>(1), QStringLiteral("inner"));
    // After the move, the store holds the only reference. Unsetting `"outer"` therefore runs
    // `~Nested` during the store call.
    jx_setStrongAssociatedObject(&owner, std::move(nested), QStringLiteral("outer"));
    jx_unsetAssociatedObjectForKey(&owner, QStringLiteral("outer")); // would deadlock under the lock
    auto again = std::make_shared<Nested>();
    jx_setStrongAssociatedObject(&owner, std::move(again), QStringLiteral("outer"));
    // The second `Nested` is freed through `removeAll` rather than unset, so re-entry on that path
    // is exercised too.
    AssociatedObjects::removeAll(&owner);
    EXPECT_FALSE(AssociatedObjects::hasAttachments(&owner));
}

TEST(AssociatedObjects, XibIdentifierSetsAndUnsets) {
    Owner owner;
    EXPECT_TRUE(jx_xib_id(&owner).isNull());
    setJx_xib_id(&owner, QStringLiteral("panel"));
    EXPECT_EQ(jx_xib_id(&owner), QStringLiteral("panel"));
    // The identifier is an ordinary QString attachment under the key `"jx_xib_id"`. Setting a null
    // QString clears it.
    EXPECT_TRUE(jx_associatedObjectForKey<QString>(&owner, QStringLiteral("jx_xib_id")));
    setJx_xib_id(&owner, QString());
    EXPECT_TRUE(jx_xib_id(&owner).isNull());
    // A null receiver does nothing.
    setJx_xib_id(nullptr, QStringLiteral("x"));
    EXPECT_TRUE(jx_xib_id(nullptr).isNull());
}

// Each thread writes to and reads back only its own owner, so any mismatch means threads disturbed
// each other. Keys cycle through k0 to k6, so entries are replaced many times. Values are unique
// per thread and round; for example, thread 3 in round 42 writes 300042.
TEST(AssociatedObjects, ConcurrentUseFromManyThreadsKeepsEachOwnersValues) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 500;
    // The owners outlive the threads, because every thread is joined before the vector's
    // destructors run `removeAll`.
    std::vector<Owner> owners(kThreads);
    // The counter is atomic because all eight threads may increment it at once.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const QString key = QStringLiteral("k%1").arg(i % 7);
                jx_setStrongAssociatedObject(&owners[t], std::make_shared<int>(t * 100000 + i), key);
                auto read = jx_associatedObjectForKey<int>(&owners[t], key);
                if (!read || *read != t * 100000 + i) ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
