/*
 * Holds one reference point as a vector of shared VOPointStack positions, each pointing back to
 * this point through setSmartPoint. The constructors, insertStack, copy and decode set that back
 * pointer; the destructor and removeStackAtIndex clear it. Position getters and setters go
 * straight to one stack and send no message. Structural edits and restores from saved positions
 * end in didChange, which forwards to the change delegate, and validity changes are bracketed by
 * the delegate's will and did hooks. Archiving writes the delegate as a conditional reference and
 * the stacks as a list, and decode rebuilds both before installing them.
 */
#include "VOSmartPoint.h"

#include "platform/core/Exception.h"

#include <algorithm>
#include <mutex>

VOSmartPoint::VOSmartPoint() : VOSmartPoint(nullptr, 1) {}

VOSmartPoint::VOSmartPoint(const double* coords) : VOSmartPoint(coords, 1) {}

// A null position falls back to the local (0, 0). The loop makes no stacks when stackCount is 0 or
// negative.
VOSmartPoint::VOSmartPoint(const double* coords, qint32 stackCount) {
    const double origin[2] = {0, 0};
    const double* position = coords ? coords : origin;
    for (qint32 i = 0; i < stackCount; ++i) {
        auto stack = std::make_shared<VOPointStack>(position);
        stack->setSmartPoint(this);
        _stacks.push_back(std::move(stack));
    }
}

// A stack's back pointer is cleared only while it still names this point, so a stack that another
// point has since taken keeps its own.
VOSmartPoint::~VOSmartPoint() {
    _changeDelegate = nullptr;
    for (auto& stack : _stacks)
        if (stack->smartPoint() == this) stack->setSmartPoint(nullptr);
}

std::shared_ptr<VOSmartPoint> VOSmartPoint::smartPointWithCoords(const double* coords, qint32 stackCount) {
    return std::make_shared<VOSmartPoint>(coords, stackCount);
}

std::shared_ptr<VOSmartPoint> VOSmartPoint::smartPointWithCoords(double x, double y, qint32 stackCount) {
    const double coords[2] = {x, y};
    return std::make_shared<VOSmartPoint>(coords, stackCount);
}

// Every accessor that takes an index goes through here. An index outside 0..stackCount-1 fails the
// argument requirement instead of reaching the vector.
void VOSmartPoint::checkIndex(qint32 index) const {
    VORLA_REQUIRE_ARGUMENT(index >= 0 && index < stackCount());
}

std::shared_ptr<VOPointStack> VOSmartPoint::stackAtIndex(qint32 index) const {
    checkIndex(index);
    return _stacks[size_t(index)];
}

void VOSmartPoint::getCoords(double* coords, qint32 which) const {
    stackAtIndex(which)->getCoords(coords);
}

void VOSmartPoint::setCoords(const double* coords, qint32 which) {
    stackAtIndex(which)->setCoords(coords);
}

vorla::Point VOSmartPoint::pointForStack(qint32 which) const {
    double coords[2];
    getCoords(coords, which);
    return {coords[0], coords[1]};
}

void VOSmartPoint::setPoint(const vorla::Point& point, qint32 which) {
    const double coords[2] = {point.x, point.y};
    setCoords(coords, which);
}

bool VOSmartPoint::isStackValid(qint32 index) const {
    return stackAtIndex(index)->valid();
}

void VOSmartPoint::setStack(qint32 index, bool valid) {
    auto stack = stackAtIndex(index);
    // An unchanged value returns before any hook, so the delegate never sees a will without a
    // change.
    if (stack->valid() == valid) return;
    VOSmartPointDelegate* delegate = _changeDelegate;
    const bool hooks = delegate && delegate->answersStackValidChanges();
    if (hooks) delegate->stackValidWillChange(this);
    stack->setValid(valid);
    // The delegate is captured before the will hook, and did is sent only if that same delegate is
    // still installed after setValid. A delegate cleared or replaced meanwhile gets no unmatched
    // did.
    if (hooks && _changeDelegate == delegate) delegate->stackValidDidChange(this);
}

void VOSmartPoint::setAllStacksValid(bool valid) {
    for (qint32 i = 0; i < stackCount(); ++i)
        setStack(i, valid);
}

void VOSmartPoint::savePositionInStack(qint32 index) {
    // Only -1 means every stack; any other negative index reaches stackAtIndex and fails there.
    if (index == -1) {
        for (auto& stack : _stacks)
            stack->saveCoords();
        return;
    }
    stackAtIndex(index)->saveCoords();
}

void VOSmartPoint::setPositionFromSaved(const double* displacement, qint32 stack) {
    if (stack == -1) {
        for (auto& s : _stacks)
            s->setCoordsFromSaved(displacement);
    } else {
        stackAtIndex(stack)->setCoordsFromSaved(displacement);
    }
    // Sent once, whether one stack or all of them were restored.
    didChange();
}

void VOSmartPoint::didChange() {
    if (_changeDelegate) _changeDelegate->pointDidChange(this);
}

void VOSmartPoint::insertStack(const std::shared_ptr<VOPointStack>& stack, qint32 index) {
    // A null stack or a bad index is dropped silently, with no message. An index equal to the
    // count appends.
    if (!stack || index < 0 || index > stackCount()) return;
    stack->setSmartPoint(this);
    _stacks.insert(_stacks.begin() + index, stack);
    didChange();
}

void VOSmartPoint::insertNewStackAtIndex(qint32 index) {
    // The new stack copies stack 0, not a neighbour of the insertion slot.
    auto stack = _stacks.empty() ? std::make_shared<VOPointStack>() : _stacks.front()->copy();
    insertStack(stack, index);
}

void VOSmartPoint::removeStackAtIndex(qint32 index) {
    if (index < 0 || index >= stackCount()) return;
    auto stack = _stacks[size_t(index)];
    stack->setSmartPoint(nullptr);
    _stacks.erase(_stacks.begin() + index);
    didChange();
}

void VOSmartPoint::duplicateStackFrom(qint32 from, qint32 to) {
    double coords[2];
    // getCoords checks from and setCoords checks to, so a bad index fails before anything is
    // written.
    getCoords(coords, from);
    setCoords(coords, to);
}

void VOSmartPoint::moveStackFrom(qint32 from, qint32 to) {
    const qint32 count = stackCount();
    // to is an insertion slot in 0..count. to == from or to == from + 1 would leave the order as
    // it is, so no message is sent.
    if (from < 0 || to < 0 || from >= count || to > count || to == from || to == from + 1) return;
    auto stack = _stacks[size_t(from)];
    _stacks.erase(_stacks.begin() + from);
    // The erase shifts later slots down by one. For A B C D, moveStackFrom(0, 3) erases A to give
    // B C D, then inserts at 2 to give B C A D. moveStackFrom(3, 1) gives A D B C.
    const qint32 target = to > from ? to - 1 : to;
    _stacks.insert(_stacks.begin() + target, stack);
    didChange();
}

void VOSmartPoint::reverseStacks() {
    if (_stacks.size() < 2) return;
    // For A B C D the range A..C is reversed, giving C B A D.
    std::reverse(_stacks.begin(), _stacks.end() - 1);
    didChange();
}

vorla::NotificationCenter* VOSmartPoint::notificationCenter() const {
    return _changeDelegate ? _changeDelegate->notificationCenter() : nullptr;
}

std::shared_ptr<VOSmartPoint> VOSmartPoint::copy() const {
    // Built with zero stacks so that only the copies below are added.
    auto point = std::make_shared<VOSmartPoint>(nullptr, 0);
    for (const auto& stack : _stacks) {
        auto copied = stack->copy();
        // Each copy points back to the new point; the originals keep this one.
        copied->setSmartPoint(point.get());
        point->_stacks.push_back(std::move(copied));
    }
    return point;
}

QString VOSmartPoint::description() const {
    QStringList parts;
    for (const auto& stack : _stacks)
        parts << stack->description();
    return QStringLiteral("VOSmartPoint [%1]").arg(parts.join(QStringLiteral(", ")));
}

void VOSmartPoint::registerArchiveClass() {
    static std::once_flag once;
    // call_once registers both classes a single time per process, even when called from several
    // threads.
    std::call_once(once, [] {
        vorla::KeyedUnarchiver::registerClass(className(),
                                              [] { return std::make_shared<VOSmartPoint>(nullptr, 0); });
        vorla::KeyedUnarchiver::registerClass(VOPointStack::className(),
                                              [] { return std::make_shared<VOPointStack>(); });
    });
}

void VOSmartPoint::encode(vorla::KeyedArchiver& archiver) const {
    // With no delegate, or one whose archivableDelegate is null, a null reference is written.
    archiver.encodeConditionalObject(_changeDelegate ? _changeDelegate->archivableDelegate() : nullptr,
                                     QStringLiteral("VO_changeDelegate"));
    QVariantList stacks;
    for (const auto& stack : _stacks)
        stacks.append(vorla::archivableValue(stack));
    archiver.encodeValue(stacks, QStringLiteral("VO_stacks"));
}

void VOSmartPoint::decode(vorla::KeyedUnarchiver& unarchiver) {
    // The delegate is the matcher that holds this point in the same archive.
    vorla::ArchivablePtr delegateObject = unarchiver.decodeConditionalObject(
        QStringLiteral("VO_changeDelegate"), {QStringLiteral("VOMatcher")});
    auto* delegate = dynamic_cast<VOSmartPointDelegate*>(delegateObject.get());
    // A null delegate is accepted and leaves the point without one; a non-null object of another
    // type fails decoding.
    if (delegateObject && !delegate)
        vorla::KeyedUnarchiver::fail(QStringLiteral("point delegate of an unexpected type"));

    const QVariantList values =
        unarchiver.decodeArray(QStringLiteral("VO_stacks"), {VOPointStack::className()});
    std::vector<std::shared_ptr<VOPointStack>> stacks;
    stacks.reserve(size_t(values.size()));
    for (const QVariant& value : values) {
        auto stack = std::dynamic_pointer_cast<VOPointStack>(vorla::archivableFromValue(value));
        if (!stack)
            vorla::KeyedUnarchiver::fail(
                QStringLiteral("point stack list holds a value that is not a stack"));
        stacks.push_back(std::move(stack));
    }
    // The stacks are collected locally and installed together with the delegate only after every
    // element has been checked.
    for (auto& stack : stacks)
        stack->setSmartPoint(this);
    _stacks = std::move(stacks);
    _changeDelegate = delegate;
}
