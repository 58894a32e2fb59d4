// The document interface as the pipeline sees it: coalesced undo recordings, change counting,
// editing-mode changes, render sizes without images, and the export-service codes.

#include "VOTestDocument.h"
#include "platform/core/SystemLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Four recordings go in, three from senderA and one from senderB; the test expects a burst to
// collapse into one pending entry per sender, and the posted closures to run in the order their
// senders first recorded.
TEST(DocumentInterface, CoalescedUndoKeepsTheFirstRecordingOfABurstPerSender) {
    VOTestDocument document;
    double value = 1.0;
    int senderA = 0, senderB = 0;
    // Each closure captures the old value by copy and the shared value by reference, so running a
    // recording puts value back to what it was when that recording was made.
    auto record = [&](double old, const void* sender) {
        document.registerCoalescedUndoOperation([&value, old](vorla::UndoManager&) { value = old; },
                                                QStringLiteral("setExposure:"), sender);
    };
    // A burst of three changes by one sender, and one by another sender.
    record(1.0, &senderA);
    value = 2.0;
    record(2.0, &senderA);
    value = 3.0;
    record(3.0, &senderA);
    value = 4.0;
    record(4.0, &senderB);
    // Two pending, not four: senderA's three recordings count as one, and senderB's distinct
    // sender adds the second.
    EXPECT_EQ(document.pendingUndoRecordings(), 2);
    // Once the pending recordings are posted, A's kept closure sets value to 1.0 and B's then sets
    // it to 4.0; the final 4.0 shows that B's closure ran last.
    ASSERT_TRUE(vorla::test::spinUntil([&] { return document.pendingUndoRecordings() == 0; }));
    // Posting ran both closures: the first of A's burst, then B's.
    EXPECT_DOUBLE_EQ(value, 4.0);
}

TEST(DocumentInterface, RecordingWhileUndoingRunsAtOnce) {
    VOTestDocument document;
    int ran = 0;
    // The recording is made from inside an undo closure, where the document is in the middle of
    // undoing.
    document.undo().registerUndo([&](vorla::UndoManager&) {
        document.registerCoalescedUndoOperation([&](vorla::UndoManager&) { ++ran; }, QStringLiteral("temperature"),
                                                &document);
        // Already 1 inside the undo closure: the recording ran at once instead of waiting to be
        // coalesced and posted.
        EXPECT_EQ(ran, 1);
    });
    document.undo().undo();
    EXPECT_EQ(ran, 1);
    // Nothing stays queued, so no later post runs the closure a second time.
    EXPECT_EQ(document.pendingUndoRecordings(), 0);
}

TEST(DocumentInterface, ChangeCountEditingModeAndSizes) {
    VOTestDocument document;
    document.markAsChanged();
    document.setCommandedMode(true);
    // Only the first markAsChanged counts, which is why the count below is 1 and not 2.
    document.markAsChanged(); // ignored in commanded mode
    EXPECT_EQ(document.changeCount(), 1);

    std::vector<std::pair<VOEditingMode, VOEditingMode>> changes;
    document.setEditingModeHandler([&](VOEditingMode from, VOEditingMode to) { changes.emplace_back(from, to); });
    document.setEditingMode(VOEditingModeDevelop);
    // Setting the same mode again calls no handler and adds no log entry, so three changes are
    // seen, not four.
    document.setEditingMode(VOEditingModeDevelop); // no change, no action
    // Alignment editing is a mode of its own: turning it on logs Alignment, and turning it off
    // logs Image, not the Develop mode set before.
    document.setEditingAlignment(true);
    EXPECT_TRUE(document.editingAlignment());
    document.setEditingAlignment(false);
    EXPECT_EQ(document.editingModeLog(),
              (std::vector<VOEditingMode>{VOEditingModeDevelop, VOEditingModeAlignment, VOEditingModeImage}));
    EXPECT_EQ(changes.size(), 3u);

    QStringList logged;
    // The sink lambda holds a reference to the local list, so it is cleared right after the call;
    // left installed, later log lines would reach a list that no longer exists.
    vorla::setSystemLogSink([&](const QString& line) { logged << line; });
    // With no matcher attached there is nothing to size, so the result is 0 x 0 and the document
    // logs that the matcher is missing.
    const vorla::Size size = document.hiresRenderSize();
    vorla::setSystemLogSink({});
    EXPECT_EQ(size.width, 0);
    EXPECT_EQ(size.height, 0);
    EXPECT_TRUE(logged.contains(QStringLiteral("############### matcher not set")));
    EXPECT_FALSE(document.showsLoupe());
    document.setShowsLoupe(true);
    // Asking for the loupe has no effect on this document: it still reports no loupe.
    EXPECT_FALSE(document.showsLoupe());
}

TEST(DocumentInterface, ExportServiceCodes) {
    const struct {
        VOExportService service;
        bool web, chooses;
    } cases[] = {{VOExportServiceFile, false, true},           {VOExportServiceMail, false, true},
                 {VOExportServiceHostApplication, false, false}, {VOExportServiceFacebook, true, false},
                 {VOExportServiceTwitter, true, false}};
    for (const auto& c : cases) {
        // Streaming c.service prints the enum value, so a failure shows which table row disagreed.
        EXPECT_EQ(VOExportServiceExportsToWeb(c.service), c.web) << c.service;
        EXPECT_EQ(VOExportServiceUserCanChooseFormat(c.service), c.chooses) << c.service;
    }
}

} // namespace
