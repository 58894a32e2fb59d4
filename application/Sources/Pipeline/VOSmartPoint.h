#pragma once
// A reference point: one feature of the scene marked in every exposure of the bracket, as one
// VOPointStack per source image in the order of the matcher's image list. The change delegate
// (the matcher) hears of changes; the point never owns it.
#include "VOPointStack.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UndoManager.h"
#include "platform/graphics/Geometry.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class VOSmartPoint;

// What a point tells its change delegate.
class VOSmartPointDelegate {
public:
    virtual ~VOSmartPointDelegate() = default;
    // Positions of the point changed.
    virtual void pointDidChange(VOSmartPoint* point) = 0;
    // The validity hooks are sent only when the delegate answers them.
    virtual bool answersStackValidChanges() const { return false; }
    virtual void stackValidWillChange(VOSmartPoint*) {}
    virtual void stackValidDidChange(VOSmartPoint*) {}
    // The centre the point's stacks post on.
    virtual vorla::NotificationCenter* notificationCenter() const = 0;
    // The delegate as an archived object, for the point's conditional back reference; null when
    // the delegate is not archivable.
    virtual vorla::ArchivablePtr archivableDelegate() { return nullptr; }
};

class VOSmartPoint : public QObject,
                     public vorla::Archivable,
                     public std::enable_shared_from_this<VOSmartPoint> {
    Q_OBJECT
public:
    // One stack at (0, 0).
    VOSmartPoint();
    // One stack at the position.
    explicit VOSmartPoint(const double* coords);
    // stackCount stacks (none when not positive), all at the position, not valid.
    VOSmartPoint(const double* coords, qint32 stackCount);
    ~VOSmartPoint() override;
    static std::shared_ptr<VOSmartPoint> smartPointWithCoords(const double* coords, qint32 stackCount);
    static std::shared_ptr<VOSmartPoint> smartPointWithCoords(double x, double y, qint32 stackCount);

    static quint32 pickName() { return 28; }

    qint32 stackCount() const { return qint32(_stacks.size()); }
    // The index must exist (an invalid-argument exception otherwise).
    std::shared_ptr<VOPointStack> stackAtIndex(qint32 index) const;

    // Position in one stack; no change message. The index must exist.
    void getCoords(double* coords, qint32 which) const;
    void setCoords(const double* coords, qint32 which);
    vorla::Point pointForStack(qint32 which) const;
    void setPoint(const vorla::Point& point, qint32 which);

    bool isStackValid(qint32 index) const;
    // When the value differs: delegate's stackValidWillChange, the stack's setValid, delegate's
    // stackValidDidChange (the hooks only when the delegate answers them).
    void setStack(qint32 index, bool valid);
    // setStack for every stack, in order.
    void setAllStacksValid(bool valid);

    // saveCoords of that stack, or of every stack for -1.
    void savePositionInStack(qint32 index);
    // setCoordsFromSaved on that stack (or every stack for -1), then didChange.
    void setPositionFromSaved(const double* displacement, qint32 stack);

    // Sends pointDidChange to the change delegate.
    void didChange();

    // Ignored for index < 0 or > stackCount; sets the stack's point, inserts it, didChange.
    void insertStack(const std::shared_ptr<VOPointStack>& stack, qint32 index);
    // A copy of stack 0 (or a stack at (0, 0) when there is none) through insertStack.
    void insertNewStackAtIndex(qint32 index);
    // Ignored outside 0..count-1; clears the stack's point, removes it, didChange.
    void removeStackAtIndex(qint32 index);
    // Copies the position of one stack into another; no change message. Indexes must exist.
    void duplicateStackFrom(qint32 from, qint32 to);
    // Moves a stack so that it ends before the stack that was at index to (see the source).
    void moveStackFrom(qint32 from, qint32 to);
    // Reverses the stacks before the last one; the last stays in place. Then didChange.
    void reverseStacks();

    // Always null.
    vorla::UndoManager* undoManager() const { return nullptr; }
    // The change delegate's centre, null without a delegate.
    vorla::NotificationCenter* notificationCenter() const;

    VOSmartPointDelegate* changeDelegate() const { return _changeDelegate; }
    void setChangeDelegate(VOSmartPointDelegate* delegate) { _changeDelegate = delegate; }

    // Copies of all stacks (their point set to the copy), without change delegate.
    std::shared_ptr<VOSmartPoint> copy() const;

    QString description() const;

    // Keyed archiving: "VO_changeDelegate" (conditional), "VO_stacks".
    static QString className() { return QStringLiteral("VOSmartPoint"); }
    // Registers VOSmartPoint and VOPointStack with the unarchiver's class registry.
    static void registerArchiveClass();
    QString archiveClassName() const override { return className(); }
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;

private:
    void checkIndex(qint32 index) const;

    std::vector<std::shared_ptr<VOPointStack>> _stacks;
    VOSmartPointDelegate* _changeDelegate = nullptr;
};
