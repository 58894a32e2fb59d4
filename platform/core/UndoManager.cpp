/*
 * Keeps undo and redo as stacks of groups of closures. A registration adds its closure to the open
 * group, which is m_open, with m_level counting nested opens. When no group is open, registerUndo
 * opens one and posts a queued call that closes it later. closeGroup files a finished group by
 * m_mode: groups closed while undoing go to the redo stack, and all others go to the undo stack.
 * perform pops a group and runs it inside a fresh group, so the inverses its closures register are
 * filed the opposite way.
 */
#include "platform/core/UndoManager.h"

#include "platform/core/Exception.h"

#include <algorithm>

namespace vorla {

UndoManager::UndoManager(QObject* parent) : QObject(parent) {}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(UndoBlock block) {
    registerUndo(nullptr, std::move(block));
}

void UndoManager::registerUndo(const void* target, UndoBlock block) {
    // This check comes before the open-group check, so a registration made while disabled raises
    // nothing even when no group is open.
    if (!block || m_disabled > 0) return;
    if (m_level == 0) {
        if (!m_groupsByEvent)
            Exception::raise(InternalInconsistencyException,
                             QStringLiteral("undo registration without an open undo group"));
        openGroup({});
        m_eventGroupOpen = true;
        // Each automatic group gets a new generation. A queued close left over from an earlier
        // group, already closed by undo() or endUndoGrouping(), then cannot close a newer group.
        const quint64 generation = ++m_eventGeneration;
        // Posted events are handled at the next turn of this thread's loop: the group of this
        // event closes then.
        QMetaObject::invokeMethod(
            this, [this, generation] { endEventGroup(generation); }, Qt::QueuedConnection);
    }
    // Only in Normal mode: while redoing, the inverse goes onto the undo stack, and the remaining
    // redo steps must survive.
    if (m_mode == Mode::Normal) m_redoStack.clear();
    m_open.actions.push_back(Action{target, std::move(block)});
}

void UndoManager::endEventGroup(quint64 generation) {
    // With m_level above 1, an explicit begin is still open inside the event group, so the close
    // is skipped and the group stays open.
    if (m_eventGroupOpen && generation == m_eventGeneration && m_level == 1) endUndoGrouping();
}

void UndoManager::setGroupsByEvent(bool groupsByEvent) {
    m_groupsByEvent = groupsByEvent;
}

void UndoManager::openGroup(const QString& name) {
    // Only the outermost open starts a new group; nested opens add to it, and their names are
    // dropped.
    if (m_level == 0) m_open = Group{name, {}};
    ++m_level;
    emit didOpenUndoGroup();
}

void UndoManager::beginUndoGrouping() {
    openGroup({});
}

void UndoManager::endUndoGrouping() {
    if (m_level == 0)
        Exception::raise(InternalInconsistencyException,
                         QStringLiteral("endUndoGrouping called without a matching begin"));
    // Inner ends only count down; the group is recorded when the outermost one ends.
    if (--m_level > 0) return;
    m_eventGroupOpen = false;
    closeGroup();
}

void UndoManager::closeGroup() {
    Group group = std::move(m_open);
    m_open = Group{};
    // An empty group records no step, but didCloseUndoGroup is still emitted.
    const bool recorded = !group.actions.empty();
    if (recorded) {
        if (m_mode == Mode::Undoing) {
            m_redoStack.push_back(std::move(group));
        } else {
            m_undoStack.push_back(std::move(group));
            trim();
        }
    }
    emit didCloseUndoGroup();
    // changeDone is left out during undo and redo, because m_mode is still Undoing or Redoing here
    // and perform resets it only after closing.
    if (recorded && m_mode == Mode::Normal) emit changeDone();
}

void UndoManager::trim() {
    // For example, with 3 levels and 5 steps, the 2 oldest are erased and the newest 3 kept.
    if (m_levels > 0 && int(m_undoStack.size()) > m_levels)
        m_undoStack.erase(m_undoStack.begin(), m_undoStack.end() - m_levels);
}

bool UndoManager::canUndo() const {
    // Actions gathered in a still-open group count, since undo() may close that group first.
    return !m_undoStack.empty() || (m_level > 0 && !m_open.actions.empty());
}

void UndoManager::undo() {
    perform(true);
}
void UndoManager::redo() {
    perform(false);
}

void UndoManager::perform(bool undoing) {
    if (m_mode != Mode::Normal)
        Exception::raise(InternalInconsistencyException,
                         QStringLiteral("undo or redo called while undoing or redoing"));
    // An edit and an undo() in the same event: the edit's automatic group is closed here so that
    // it becomes the step undone.
    if (m_level == 1 && m_eventGroupOpen) endUndoGrouping();
    if (m_level > 0)
        Exception::raise(InternalInconsistencyException,
                         undoing ? QStringLiteral("undo was called with too many nested undo groups")
                                 : QStringLiteral("redo was called with too many nested undo groups"));
    auto& stack = undoing ? m_undoStack : m_redoStack;
    // With nothing to undo or redo, this returns without emitting any signal.
    if (stack.empty()) return;
    emit(undoing ? willUndoChange() : willRedoChange());
    Group group = std::move(stack.back());
    stack.pop_back();

    m_mode = undoing ? Mode::Undoing : Mode::Redoing;
    openGroup(group.name); // collects the inverse: onto redo while undoing, onto undo while redoing
    // This guard runs only when a closure throws. It resets the nesting, the open group and the
    // mode, and the popped group is lost.
    struct Restore {
        UndoManager* self;
        bool ok = false;
        ~Restore() {
            if (ok) return;
            // An action threw: the partial inverse is dropped and the manager is usable again.
            self->m_level = 0;
            self->m_open = Group{};
            self->m_mode = Mode::Normal;
        }
    } restore{this};
    // Closures run last-registered first, so later changes are undone before the ones they built
    // on.
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it)
        it->block(*this);
    // Opens left unbalanced by the closures are collapsed here, so the single endUndoGrouping
    // below always closes the inverse group.
    m_level = 1; // actions that left groups open do not keep the step open
    endUndoGrouping();
    restore.ok = true;
    // The mode is reset only after closing, because closeGroup routes the inverse by m_mode.
    m_mode = Mode::Normal;
    emit(undoing ? didUndoChange() : didRedoChange());
}

void UndoManager::disableUndoRegistration() {
    ++m_disabled;
}

void UndoManager::enableUndoRegistration() {
    // Each enable must pair with an earlier disable; the counter never goes below zero.
    if (m_disabled == 0)
        Exception::raise(
            InternalInconsistencyException,
            QStringLiteral(
                "enableUndoRegistration may only be invoked with matching disableUndoRegistration"));
    --m_disabled;
}

void UndoManager::removeAllActions() {
    m_undoStack.clear();
    m_redoStack.clear();
    // The open group itself stays open, so m_level and its name are unchanged.
    m_open.actions.clear();
}

void UndoManager::removeAllActions(const void* target) {
    // Removes the target's actions and then drops the groups left empty, so no step remains that
    // would do nothing.
    auto strip = [target](std::vector<Group>& stack) {
        for (auto& g : stack)
            g.actions.erase(std::remove_if(g.actions.begin(), g.actions.end(),
                                           [target](const Action& a) { return a.target == target; }),
                            g.actions.end());
        stack.erase(
            std::remove_if(stack.begin(), stack.end(), [](const Group& g) { return g.actions.empty(); }),
            stack.end());
    };
    strip(m_undoStack);
    strip(m_redoStack);
    m_open.actions.erase(std::remove_if(m_open.actions.begin(), m_open.actions.end(),
                                        [target](const Action& a) { return a.target == target; }),
                         m_open.actions.end());
}

void UndoManager::setActionName(const QString& name) {
    if (m_level > 0)
        m_open.name = name;
    else if (!m_undoStack.empty())
        m_undoStack.back().name = name;
}

QString UndoManager::undoActionName() const {
    return m_undoStack.empty() ? QString() : m_undoStack.back().name;
}

QString UndoManager::redoActionName() const {
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

void UndoManager::setLevelsOfUndo(int levels) {
    // A negative count becomes 0, meaning unlimited; a smaller limit trims the undo stack at once.
    m_levels = std::max(0, levels);
    trim();
}

} // namespace vorla
