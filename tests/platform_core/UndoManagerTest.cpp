// Undo and redo of closure actions in groups.
#include "platform/core/UndoManager.h"
#include "platform/core/Exception.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

using namespace vorla;
using vorla::test::spinFor;

namespace {
// Runs f as one turn of the main event loop and lets the next turn come.
void inOneTurn(const std::function<void()>& f) {
    // Stays on this stack frame until the queued call has run, so the reference captures remain
    // valid.
    bool done = false;
    // Queued, so f runs inside a real event-loop turn. That is where the manager groups
    // registrations by event.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            f();
            done = true;
        },
        Qt::QueuedConnection);
    vorla::test::spinUntil([&] { return done; });
    // The extra spin lets the following turn run. The group opened for f's event is closed then,
    // and groupingLevel is back to 0 afterwards.
    spinFor(10);
}

// A value whose setter registers its inverse, the way model setters do.
struct Value {
    // This is not owned; the manager must outlive the value.
    UndoManager* undo;
    int value = 0;
    void set(int v) {
        const int old = value;
        value = v;
        // The inverse calls set(old), which registers its own inverse in turn. That is how an undo
        // produces a redo step, and a redo an undo step.
        undo->registerUndo(this, [this, old](UndoManager&) { set(old); });
    }
};
} // namespace

// Five registrations in one turn make one step. Undoing it runs them last-first: the two order
// closures run first, then set(2), set(1) and set(0), leaving 0.
TEST(UndoManager, RegistrationsOfOneEventFormOneStep) {
    UndoManager um;
    Value v{&um};
    std::vector<int> order;
    inOneTurn([&] {
        v.set(1);
        v.set(2);
        v.set(3);
        um.registerUndo([&](UndoManager&) { order.push_back(1); });
        um.registerUndo([&](UndoManager&) { order.push_back(2); });
    });
    inOneTurn([&] { v.set(4); });
    EXPECT_EQ(um.groupingLevel(), 0); // the event groups have closed
    ASSERT_TRUE(um.canUndo());
    um.undo();
    EXPECT_EQ(v.value, 3);
    um.undo();
    EXPECT_EQ(v.value, 0);
    EXPECT_EQ(order, (std::vector<int>{2, 1})); // a group undoes in reverse order
    EXPECT_FALSE(um.canUndo());
    um.undo(); // nothing to undo: no effect
    EXPECT_EQ(v.value, 0);
}

TEST(UndoManager, UndoRegistersRedoAndRedoRegistersUndo) {
    UndoManager um;
    Value v{&um};
    std::vector<std::pair<bool, bool>> flags; // (isUndoing, isRedoing) seen inside the actions
    um.registerUndo([&](UndoManager& m) { flags.emplace_back(m.isUndoing(), m.isRedoing()); });
    v.set(5);
    um.undo(); // closes the group of the current event first
    EXPECT_EQ(v.value, 0);
    EXPECT_FALSE(um.canUndo());
    ASSERT_TRUE(um.canRedo());
    EXPECT_FALSE(um.isUndoing());
    um.redo();
    EXPECT_EQ(v.value, 5);
    EXPECT_FALSE(um.canRedo());
    EXPECT_TRUE(um.canUndo());
    EXPECT_FALSE(um.isRedoing());
    um.undo();
    um.redo();
    um.undo();
    EXPECT_EQ(v.value, 0);
    // The first action ran during an undo, so the manager reported isUndoing and not isRedoing.
    EXPECT_EQ(flags.front(), std::make_pair(true, false));

    // A new change after an undo forgets the redo steps.
    inOneTurn([&] { v.set(9); });
    EXPECT_FALSE(um.canRedo());
    um.undo();
    EXPECT_EQ(v.value, 0);
}

// With event grouping off, groups are explicit. The inner group folds into the outer one, so a
// single undo reverts 3, 2 and 1 back to 0.
TEST(UndoManager, ExplicitGroupsNestAndMisuseRaises) {
    UndoManager um;
    um.setGroupsByEvent(false);
    Value v{&um};
    um.beginUndoGrouping();
    v.set(1);
    um.beginUndoGrouping();
    v.set(2);
    EXPECT_EQ(um.groupingLevel(), 2);
    um.endUndoGrouping();
    v.set(3);
    um.endUndoGrouping();
    um.beginUndoGrouping(); // an empty group records nothing
    um.endUndoGrouping();
    um.undo();
    EXPECT_EQ(v.value, 0);
    EXPECT_FALSE(um.canUndo());

    struct Case {
        const char* label;
        std::function<void()> act;
    };
    const std::vector<Case> misuse = {
        {"end without begin", [&] { um.endUndoGrouping(); }},
        {"registration outside a group", [&] { v.set(7); }},
        {"enable without disable", [&] { um.enableUndoRegistration(); }},
        {"undo inside an open group",
         [&] {
             um.beginUndoGrouping();
             // The destructor closes the group even when undo throws, so the manager has no group
             // left open after this case.
             struct End {
                 UndoManager& m;
                 ~End() { m.endUndoGrouping(); }
             } end{um};
             um.undo();
         }},
    };
    // ADD_FAILURE records a case that returned without throwing. Each case must raise
    // InternalInconsistencyException.
    for (const auto& c : misuse) {
        try {
            c.act();
            ADD_FAILURE() << c.label << ": no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.name(), InternalInconsistencyException) << c.label;
        }
    }
}

// Disabling counts: two disables need two enables. Sets made while disabled record nothing, so the
// only step is set(3), and undoing it restores 2.
TEST(UndoManager, RegistrationCanBeDisabledNestedly) {
    UndoManager um;
    Value v{&um};
    um.disableUndoRegistration();
    um.disableUndoRegistration();
    EXPECT_FALSE(um.isUndoRegistrationEnabled());
    v.set(1);
    um.enableUndoRegistration();
    v.set(2);
    EXPECT_FALSE(um.isUndoRegistrationEnabled());
    um.enableUndoRegistration();
    EXPECT_TRUE(um.isUndoRegistrationEnabled());
    EXPECT_FALSE(um.canUndo());
    v.set(3);
    um.undo();
    EXPECT_EQ(v.value, 2);
}

// removeAllActions(&b) drops b's actions from every step. The second step held only b, so it
// vanishes. Undo then reverts a in the first step, and b stays at 2.
TEST(UndoManager, RemovingActionsAllOrByTarget) {
    UndoManager um;
    Value a{&um}, b{&um};
    inOneTurn([&] {
        a.set(1);
        b.set(1);
    });
    inOneTurn([&] { b.set(2); });
    um.removeAllActions(&b);
    ASSERT_TRUE(um.canUndo());
    um.undo();
    EXPECT_EQ(a.value, 0);
    EXPECT_EQ(b.value, 2); // b's actions are gone; its only step vanished with them
    EXPECT_FALSE(um.canUndo());

    inOneTurn([&] { a.set(5); });
    um.undo();
    inOneTurn([&] { b.set(3); });
    // Without a target, both the undo and redo stacks are cleared.
    um.removeAllActions();
    EXPECT_FALSE(um.canUndo());
    EXPECT_FALSE(um.canRedo());
}

// Inside a turn, setActionName names the open group. With no group open, it names the newest
// closed step.
TEST(UndoManager, ActionNamesFollowTheirSteps) {
    UndoManager um;
    Value v{&um};
    inOneTurn([&] {
        v.set(1);
        um.setActionName("Exposure");
    });
    inOneTurn([&] { v.set(2); });
    um.setActionName("Contrast"); // names the last step when no group is open
    EXPECT_EQ(um.undoActionName(), QStringLiteral("Contrast"));
    um.undo();
    EXPECT_EQ(um.undoActionName(), QStringLiteral("Exposure"));
    EXPECT_EQ(um.redoActionName(), QStringLiteral("Contrast"));
    um.undo();
    EXPECT_TRUE(um.undoActionName().isEmpty());
    EXPECT_EQ(um.redoActionName(), QStringLiteral("Exposure"));
}

// With 2 levels, only steps 3 and 4 are kept. Two undos go 4 to 3 to 2, and step 1 is gone.
TEST(UndoManager, LevelsOfUndoKeepTheNewestSteps) {
    UndoManager um;
    Value v{&um};
    um.setLevelsOfUndo(2);
    for (int i = 1; i <= 4; ++i)
        inOneTurn([&] { v.set(i); });
    um.undo();
    um.undo();
    EXPECT_EQ(v.value, 2);
    EXPECT_FALSE(um.canUndo());
}

TEST(UndoManager, SignalsReportChangesDoneUndoneAndRedone) {
    UndoManager um;
    Value v{&um};
    int done = 0, undone = 0, redone = 0, closed = 0;
    QObject::connect(&um, &UndoManager::changeDone, [&] { ++done; });
    QObject::connect(&um, &UndoManager::didUndoChange, [&] { ++undone; });
    QObject::connect(&um, &UndoManager::didRedoChange, [&] { ++redone; });
    QObject::connect(&um, &UndoManager::didCloseUndoGroup, [&] { ++closed; });
    inOneTurn([&] {
        v.set(1);
        v.set(2);
    });
    inOneTurn([&] { v.set(3); });
    um.undo();
    um.redo();
    EXPECT_EQ(done, 2);
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(redone, 1);
    // changeDone counts only the two event groups. didCloseUndoGroup also counts the groups that
    // undo and redo open around their own registrations.
    EXPECT_EQ(closed, 4); // two events, one undo, one redo
}

// The exception reaches the caller, yet the manager resets isUndoing and grouping. The next undo
// reaches the earlier step.
TEST(UndoManager, AThrowingActionLeavesTheManagerUsable) {
    UndoManager um;
    Value v{&um};
    inOneTurn([&] { v.set(1); });
    inOneTurn([&] { um.registerUndo([](UndoManager&) { throw std::runtime_error("bad"); }); });
    EXPECT_THROW(um.undo(), std::runtime_error);
    EXPECT_FALSE(um.isUndoing());
    EXPECT_EQ(um.groupingLevel(), 0);
    um.undo();
    EXPECT_EQ(v.value, 0);
}
