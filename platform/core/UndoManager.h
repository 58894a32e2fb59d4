#pragma once
// Undo and redo of closure actions, grouped into steps.
//
// registerUndo(block) records what to run to undo a change; the block receives the manager, so
// it can register the inverse (which then lands on the redo stack while undoing, and on the
// undo stack while redoing). Registrations are collected into groups; undo() and redo() run a
// whole group, its actions in reverse order of registration.
//
// With groupsByEvent() (the default) a registration made while no group is open opens one that
// closes at the end of the current turn of the event loop of the manager's thread, so all
// registrations of one event form one step. Explicit beginUndoGrouping()/endUndoGrouping() nest.
// A registration outside any group while groupsByEvent() is off raises an internal-inconsistency
// exception, as do unbalanced end/enable calls and undo() or redo() inside an explicit group.
// Empty groups are not recorded. A new registration outside undo/redo clears the redo stack.
//
// The manager lives on one thread (normally the main thread) and is not locked.

#include "platform/core/NotificationCenter.h" // UndoBlock

#include <QObject>
#include <QString>

#include <vector>

namespace vorla {

class UndoManager : public QObject {
    Q_OBJECT
public:
    explicit UndoManager(QObject* parent = nullptr);
    ~UndoManager() override;

    // Ignored while registration is disabled. The target, when given, lets
    // removeAllActions(target) forget the actions of one object.
    void registerUndo(UndoBlock block);
    void registerUndo(const void* target, UndoBlock block);

    bool groupsByEvent() const { return m_groupsByEvent; }
    void setGroupsByEvent(bool groupsByEvent);
    int groupingLevel() const { return m_level; }
    void beginUndoGrouping();
    void endUndoGrouping();

    bool canUndo() const;
    bool canRedo() const { return !m_redoStack.empty(); }
    // Closes the group of the current event first when it is the only one open.
    void undo();
    void redo();
    bool isUndoing() const { return m_mode == Mode::Undoing; }
    bool isRedoing() const { return m_mode == Mode::Redoing; }

    void disableUndoRegistration();
    void enableUndoRegistration();
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    // Forgets every step (and the actions collected so far in an open group).
    void removeAllActions();
    void removeAllActions(const void* target);

    // Names the group being collected, else the last undo step.
    void setActionName(const QString& name);
    QString undoActionName() const;
    QString redoActionName() const;

    // Steps kept on the undo stack; 0 (the default) keeps all.
    int levelsOfUndo() const { return m_levels; }
    void setLevelsOfUndo(int levels);

signals:
    void didOpenUndoGroup();
    void didCloseUndoGroup();
    void changeDone(); // a new step was recorded (not by undo or redo)
    void willUndoChange();
    void didUndoChange();
    void willRedoChange();
    void didRedoChange();

private:
    enum class Mode { Normal, Undoing, Redoing };
    struct Action {
        const void* target;
        UndoBlock block;
    };
    struct Group {
        QString name;
        std::vector<Action> actions;
    };
    void openGroup(const QString& name);
    void closeGroup();
    void trim();
    void endEventGroup(quint64 generation);
    void perform(bool undoing);

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    Group m_open;
    int m_level = 0;
    bool m_eventGroupOpen = false; // the outermost open group was opened by a registration
    quint64 m_eventGeneration = 0;
    bool m_groupsByEvent = true;
    int m_disabled = 0;
    int m_levels = 0;
    Mode m_mode = Mode::Normal;
};

} // namespace vorla
