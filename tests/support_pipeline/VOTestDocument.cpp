/*
 * Implements the recording editor and the test document. The editor appends every showMessages and
 * hideMessage call to calls. The document counts changes and posts VODisplayedImageDidChange, and
 * it logs mode changes under its recursive lock before calling the mode handler. Undo
 * registrations go through a notification queue, and an observer per recording name applies the
 * closure carried by the posted notification to the undo manager.
 */
#include "VOTestDocument.h"

#include "VOMatcher.h"
#include <QVariant>

void VOTestEditor::showMessages(const QStringList& messages, double duration)
{
    calls.push_back({messages, duration, false});
}

void VOTestEditor::hideMessage()
{
    calls.push_back({{}, 0, true});
}

QStringList VOTestEditor::shownMessages() const
{
    // An empty history, or a hide as the last call, means nothing is shown.
    if (calls.empty() || calls.back().hide)
        return {};
    return calls.back().messages;
}

VOTestDocument::VOTestDocument() = default;

VOTestDocument::~VOTestDocument()
{
    // Removes every observer that registerCoalescedUndoOperation added to the centre.
    for (auto token : m_undoObservers)
        m_center.removeObserver(token);
}

void VOTestDocument::registerCoalescedUndoOperation(vorla::UndoBlock operation, const QString& name,
                                                    const void* sender)
{
    if (!operation)
        return;
    // While undoing or redoing, the closure runs at once on the undo manager and is not queued.
    if (m_undo.isUndoing() || m_undo.isRedoing()) {
        operation(m_undo);
        return;
    }
    // A name of "move" gives the notification name "undoRecording_move".
    const QString notificationName = QStringLiteral("%1_%2").arg(QStringLiteral("undoRecording"), name);
    // One observer per recording name: it runs the closure the first recording of a burst carried.
    if (!m_observedNames.contains(notificationName)) {
        m_observedNames.append(notificationName);
        m_undoObservers.push_back(m_center.addObserver(notificationName, nullptr, [this](const vorla::Notification& n) {
            const auto block = n.userInfo.value(QStringLiteral("block")).value<vorla::UndoBlock>();
            if (block)
                block(m_undo);
        }));
    }
    vorla::Notification notification{notificationName, sender,
                                     {{QStringLiteral("block"), QVariant::fromValue(vorla::UndoBlock(operation))}}};
    // Posted when idle. Until then, later registrations with the same name and sender coalesce
    // with the pending notification, so a burst yields one undo step.
    m_queue.enqueueNotification(notification, vorla::NotificationQueue::PostingStyle::WhenIdle,
                                vorla::NotificationQueue::Coalescing(vorla::NotificationQueue::CoalescingOnName |
                                                                     vorla::NotificationQueue::CoalescingOnSender));
}

void VOTestDocument::markAsChanged()
{
    // In commanded mode, changes are not counted.
    if (!m_commanded)
        ++m_changeCount;
}

void VOTestDocument::didChange()
{
    ++m_didChangeCount;
    m_center.post(VODisplayedImageDidChange, this);
}

void VOTestDocument::setEditingMode(VOEditingMode mode)
{
    // The lock is recursive, so a mode handler that calls back into the document does not
    // deadlock.
    std::lock_guard lock(m_lock);
    // Setting the current mode again is neither logged nor passed to the handler.
    if (mode == m_mode)
        return;
    const VOEditingMode old = m_mode;
    m_mode = mode;
    m_modeLog.push_back(mode);
    if (m_modeHandler)
        m_modeHandler(old, mode);
}

bool VOTestDocument::hasImages() const
{
    return m_matcher && m_matcher->hasImages();
}

vorla::Size VOTestDocument::hiresRenderSize() const
{
    // A size fixed by the test wins; otherwise it is taken from the matcher.
    return m_hires ? *m_hires : vo_hiresRenderSizeOfMatcher(m_matcher.get());
}

vorla::Size VOTestDocument::loresRenderSize() const
{
    return m_lores ? *m_lores : vo_loresRenderSizeOfMatcher(m_matcher.get());
}

void VOTestDocument::clearImageSelection(const void*)
{
    ++m_clearSelectionCount;
}
