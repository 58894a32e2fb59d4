// Coalesced undo: bursts of registrations through proxies become one undo action when the
// event loop is idle; undoing and redoing register at once; misuse raises.

#include "NSUndoManager+QuorBase.h"

#include "platform/core/Exception.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace vorla;

namespace {

// A model whose setters register their undo through coalesced proxies, the way a continuous
// control's target does. `restores` counts the undo actions that ran.
struct Model {
    UndoManager* undo = nullptr;
    double exposure = 0.0;
    double contrast = 0.0;
    int restores = 0;

    void setExposure(double value) {
        const double old = exposure;
        if (auto proxy = jx_prepareWithCoalescedInvocationTarget(undo, this))
            proxy->forwardInvocation(QStringLiteral("setExposure:"), [this, old](UndoManager&) {
                ++restores;
                setExposure(old);
            });
        exposure = value;
    }
    void setContrast(double value) {
        const double old = contrast;
        if (auto proxy = jx_prepareWithCoalescedInvocationTarget(undo, this))
            proxy->forwardInvocation(QStringLiteral("setContrast:"), [this, old](UndoManager&) {
                ++restores;
                setContrast(old);
            });
        contrast = value;
    }
};

// Lets the private queue post its recordings (it posts once the event loop is idle).
void settle(UndoManager& undo) {
    ASSERT_TRUE(vorla::test::spinUntil([&] {
        const auto queue = jx_coalescedUndoQueue(&undo);
        return !queue || queue->pendingCount() == 0;
    }));
    vorla::test::spinFor(20); // the event's undo group closes at the end of its turn
}

void expectInternalInconsistency(const std::function<void()>& f, const QString& reason) {
    try {
        f();
        ADD_FAILURE() << "no exception for " << reason.toStdString();
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), InternalInconsistencyException);
        EXPECT_EQ(e.reason(), reason);
    }
}

} // namespace

TEST(CoalescedUndo, TenSetterCallsBecomeOneStepRestoringTheValueBeforeTheBurst) {
    UndoManager undo;
    Model model{&undo, 1.0};
    for (int i = 1; i <= 10; ++i)
        model.setExposure(1.0 + i * 0.1);
    EXPECT_FALSE(undo.canUndo()); // nothing registered before the loop is idle
    settle(undo);
    ASSERT_TRUE(undo.canUndo());

    undo.undo();
    EXPECT_EQ(model.restores, 1);
    EXPECT_DOUBLE_EQ(model.exposure, 1.0);
    EXPECT_FALSE(undo.canUndo());

    // The undo registered its inverse at once, so redo brings back the end of the burst.
    ASSERT_TRUE(undo.canRedo());
    undo.redo();
    EXPECT_DOUBLE_EQ(model.exposure, 2.0);
    EXPECT_TRUE(undo.canUndo());
}

TEST(CoalescedUndo, DifferentSettersOrTargetsStaySeparate) {
    struct Case {
        const char* name;
        bool secondTarget;
    };
    for (const Case c : {Case{"two setters", false}, Case{"two targets", true}}) {
        SCOPED_TRACE(c.name);
        UndoManager undo;
        Model a{&undo, 1.0, 5.0};
        Model b{&undo, 2.0, 6.0};
        for (int i = 0; i < 3; ++i) {
            a.setExposure(10.0 + i);
            if (c.secondTarget)
                b.setExposure(20.0 + i);
            else
                a.setContrast(30.0 + i);
        }
        settle(undo);
        undo.undo();
        EXPECT_EQ(a.restores + b.restores, 2);
        EXPECT_DOUBLE_EQ(a.exposure, 1.0);
        EXPECT_DOUBLE_EQ(a.contrast, 5.0);
        EXPECT_DOUBLE_EQ(b.exposure, 2.0);
    }
}

TEST(CoalescedUndo, UndoingAndRedoingRegisterAtOnce) {
    UndoManager undo;
    Model model{&undo, 0.0};
    std::vector<bool> duringActions;
    model.setExposure(3.0);
    settle(undo);
    EXPECT_FALSE(jx_isUndoingOrRedoing(&undo));

    // A registration made inside an undo action lands without waiting for idle time.
    auto proxy = jx_prepareWithCoalescedInvocationTarget(&undo, &model);
    undo.registerUndo(&model, [&](UndoManager& manager) {
        duringActions.push_back(jx_isUndoingOrRedoing(&manager));
        proxy->forwardInvocation(QStringLiteral("probe:"),
                                 [&](UndoManager& m) { duringActions.push_back(jx_isUndoingOrRedoing(&m)); });
    });
    vorla::test::spinFor(20);
    undo.undo();
    ASSERT_TRUE(undo.canRedo()); // registered during the undo, not queued
    EXPECT_EQ(jx_coalescedUndoQueue(&undo)->pendingCount(), 0);
    undo.redo();
    EXPECT_EQ(duringActions, (std::vector<bool>{true, true}));
    EXPECT_FALSE(jx_isUndoingOrRedoing(&undo));
}

TEST(CoalescedUndo, DisabledRegistrationGivesNoProxy) {
    UndoManager undo;
    undo.disableUndoRegistration();
    Model model{&undo, 1.0};
    EXPECT_EQ(jx_prepareWithCoalescedInvocationTarget(&undo, &model), nullptr);
    EXPECT_EQ(jx_coalescedUndoCenter(&undo), nullptr); // nothing made either
    model.setExposure(2.0);
    undo.enableUndoRegistration();
    settle(undo);
    EXPECT_FALSE(undo.canUndo());
    EXPECT_EQ(jx_prepareWithCoalescedInvocationTarget(nullptr, &model), nullptr);
}

TEST(CoalescedUndo, OnlyRecordingsOnThePrivateCentreRegister) {
    UndoManager undo;
    Model model{&undo, 1.0};
    ASSERT_NE(jx_prepareWithCoalescedInvocationTarget(&undo, &model), nullptr);
    const auto center = jx_coalescedUndoCenter(&undo);
    ASSERT_NE(center, nullptr);
    int ran = 0;
    const QVariantMap info{
        {QStringLiteral("invocation"), QVariant::fromValue(UndoBlock([&ran](UndoManager&) { ++ran; }))}};
    center->post(QStringLiteral("undoRecording_setExposure:"), &model, info); // lacks the prefix
    settle(undo);
    EXPECT_FALSE(undo.canUndo());
    center->post(QStringLiteral("_quorbase_undoRecording_setExposure:"), &model, info);
    settle(undo);
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(ran, 1);
}

TEST(CoalescedUndo, MisuseRaisesWithTheFailedTest) {
    UndoManager undo;
    Model model{&undo, 1.0};
    const UndoBlock block = [](UndoManager&) {};
    auto proxy = jx_prepareWithCoalescedInvocationTarget(&undo, &model);
    ASSERT_NE(proxy, nullptr);

    expectInternalInconsistency([&] { proxy->forwardInvocation(QStringLiteral("x:"), {}); },
                                QStringLiteral("anInvocation == nil"));
    proxy->setTarget(nullptr);
    expectInternalInconsistency([&] { proxy->forwardInvocation(QStringLiteral("x:"), block); },
                                QStringLiteral("self.target == nil"));

    // A proxy made by hand for a manager that never prepared a queue.
    UndoManager bare;
    FECoalescedUndoProxy handMade(&bare, &model);
    expectInternalInconsistency([&] { handMade.forwardInvocation(QStringLiteral("x:"), block); },
                                QStringLiteral("queue == nil"));
    // A proxy whose manager has gone.
    {
        auto gone = std::make_unique<UndoManager>();
        auto orphan = jx_prepareWithCoalescedInvocationTarget(gone.get(), &model);
        gone.reset();
        EXPECT_EQ(orphan->undoManager(), nullptr);
        expectInternalInconsistency([&] { orphan->forwardInvocation(QStringLiteral("x:"), block); },
                                    QStringLiteral("queue == nil"));
    }

    Notification recording{QStringLiteral("_quorbase_undoRecording_x:"), &model, {}};
    expectInternalInconsistency([&] { jx_processUndoRegistration(&undo, recording); },
                                QStringLiteral("invocation == nil"));
    recording.userInfo.insert(QStringLiteral("invocation"), QVariant::fromValue(block));
    recording.object = nullptr;
    expectInternalInconsistency([&] { jx_processUndoRegistration(&undo, recording); },
                                QStringLiteral("target == nil"));
}
