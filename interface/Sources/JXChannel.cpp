/*
 * Implements the channel base: a value cached for one time, announcement of changes to the owner
 * and the notification centre, conversion between internal and user units, and keyed and
 * sequential archiving. setValue is the common end of edits: it invalidates the cache, then the
 * owner, then posts the change. value() and updateForTime share m_valid, m_updateTime and
 * m_cachedValue, and both decoders finish with resetAfterReading so a read channel starts uncached
 * at time 0. The class names a decoded owner may have live in a mutex-guarded list that starts
 * with "JXChannelArray".
 */
#include "JXChannel.h"

#include "JXChannelGroup.h"
#include "JXUnitController.h"

#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/NotificationCenter.h"

#include <mutex>
#include <typeinfo>

const QString JXM_ChannelChanged = QStringLiteral("JXM_ChannelChanged");

namespace {

const QString kNameKey = QStringLiteral("name");
const QString kColorIndexKey = QStringLiteral("colorIndex");
const QString kGroupKey = QStringLiteral("channelGroup");
const QString kUnitTypeKey = QStringLiteral("unitType");
const QString kOwnerKey = QStringLiteral("owner");
const QString kChannelClass = QStringLiteral("JXChannel");

// The class names accepted for a decoded "owner"; the mutex lets registerOwnerClass and
// ownerClassNames run from any thread.
struct OwnerClasses {
    std::mutex mutex;
    QStringList names{QStringLiteral("JXChannelArray")};
};

OwnerClasses& ownerClasses() {
    // Built on first call, so the order of static initialisation across files does not matter.
    static OwnerClasses classes;
    return classes;
}

} // namespace

JXChannel::JXChannel(const QString& name) : m_name(name) {}

JXChannel::~JXChannel() = default;

QColor JXChannel::defaultChannelColor(qint64 index) {
    switch (index) {
    case 0: return QColor(Qt::magenta);
    case 1: return QColor(Qt::yellow);
    case 2: return QColor(Qt::cyan);
    case 3: return QColor(Qt::red);
    case 4: return QColor(Qt::green);
    case 5: return QColor(Qt::blue);
    case 6: return QColor(Qt::black);
    default: return QColor(Qt::white);
    }
}

float JXChannel::valueForTime(const JXTime&) const {
    return 0.0f;
}

// The cache is cleared before the owner and observers hear of the change, so a value() read during
// the notification recomputes instead of returning the old cached number.
void JXChannel::setValue(float, const JXTime&) {
    invalidate();
    tellOwnerToInvalidate();
    didChange();
}

void JXChannel::tellOwnerToInvalidate() {
    // The owner is held weakly; one that has been destroyed locks to null and is skipped.
    if (auto o = owner()) o->invalidate();
}

float JXChannel::value() const {
    // The cache is not filled here, so repeated calls on an invalid channel recompute each time;
    // without an update time it evaluates at time 0.
    if (m_valid) return m_cachedValue;
    return valueForTime(m_updateTime ? *m_updateTime : JXTime(0.0f));
}

void JXChannel::updateForTime(const JXTime& time) {
    // Work is skipped only when the cache is valid and the stored time equals the given one;
    // otherwise time.copy() becomes the new key and the value is recomputed.
    if (m_valid && m_updateTime && m_updateTime->isEqualTo(&time)) return;
    m_updateTime = time.copy();
    m_cachedValue = valueForTime(*m_updateTime);
    setValid(true);
}

void JXChannel::setValid(bool valid) {
    m_valid = valid;
    emit validChanged();
}

void JXChannel::didChange() {
    // Nothing is posted while notifiesChanges() is off; the notification's object is the channel
    // as a const pointer.
    if (m_notifiesChanges)
        vorla::NotificationCenter::defaultCenter().post(JXM_ChannelChanged, static_cast<const JXChannel*>(this));
}

namespace {

// From metres or radians to the user's default unit, in double precision.
float fromInternalUnit(qint32 unitType, float v) {
    const JXUnitController& units = JXUnitController::sharedUnitController();
    switch (unitType) {
    case JXChannelUnitLength: return float(units.convertLengthFromUnit(v, JXUnitMeter));
    case JXChannelUnitAngle: return float(units.convertAngleFromUnit(v, JXUnitRadian));
    default: return v;
    }
}

} // namespace

float JXChannel::valueInUserUnitForTime(const JXTime& time) const {
    return fromInternalUnit(m_unitType, valueForTime(time));
}

float JXChannel::valueInUserUnit() const {
    return fromInternalUnit(m_unitType, value());
}

// Unlike valueInUserUnit, which names metres and radians as the source unit, these go through the
// controller's internal-unit conversions.
float JXChannel::convertValueToUserUnit(float v) const {
    return convertWith(v, &JXUnitController::convertLengthFromInternalUnit,
                       &JXUnitController::convertAngleFromInternalUnit);
}

float JXChannel::convertValueFromUserUnit(float v) const {
    return convertWith(v, &JXUnitController::convertLengthToInternalUnit, &JXUnitController::convertAngleToInternalUnit);
}

// Picks the length or angle member function by m_unitType and calls it on the shared controller,
// widening to double and narrowing back; any other unit type returns v unchanged.
float JXChannel::convertWith(float v, double (JXUnitController::*length)(double) const,
                             double (JXUnitController::*angle)(double) const) const {
    const JXUnitController& units = JXUnitController::sharedUnitController();
    switch (m_unitType) {
    case JXChannelUnitLength: return float((units.*length)(v));
    case JXChannelUnitAngle: return float((units.*angle)(v));
    default: return v;
    }
}

vorla::UndoManager* JXChannel::undoManager() const {
    auto o = owner();
    return o ? o->undoManager() : nullptr;
}

bool JXChannel::takeBaseFrom(const JXChannel& other) {
    // typeid compares dynamic types, so taking base fields from a different kind, or from a
    // subclass of this kind, is refused.
    if (typeid(other) != typeid(*this)) return false;
    m_name = other.m_name;
    m_colorIndex = other.m_colorIndex;
    m_unitType = other.m_unitType;
    return true;
}

void JXChannel::resetAfterReading() {
    m_notifiesChanges = true;
    m_updateTime = JXTime::timeWithReal(0.0f);
    m_valid = false;
    m_cachedValue = 0.0f;
    m_manipulating = false;
}

// These names match the channel classes registered in JXChannelArray::registerArchiveClasses.
QStringList JXChannel::channelClassNames() {
    return {QStringLiteral("JXConstantChannel"), QStringLiteral("JXAlgebricChannel"),
            QStringLiteral("JXKeyFramedChannel")};
}

QStringList JXChannel::ownerClassNames() {
    OwnerClasses& classes = ownerClasses();
    std::lock_guard lock(classes.mutex);
    return classes.names;
}

void JXChannel::registerOwnerClass(const QString& className) {
    OwnerClasses& classes = ownerClasses();
    std::lock_guard lock(classes.mutex);
    // A repeated registration is ignored, so each name appears once.
    if (!classes.names.contains(className)) classes.names.append(className);
}

void JXChannel::encode(vorla::KeyedArchiver& archiver) const {
    archiver.encodeString(m_name, kNameKey);
    archiver.encodeInt32(qint32(m_colorIndex), kColorIndexKey);
    // The owner is cast to Archivable; an owner that is not archivable becomes a null pointer
    // here.
    archiver.encodeConditionalObject(channelGroup(), kGroupKey);
    archiver.encodeInt32(m_unitType, kUnitTypeKey);
    archiver.encodeConditionalObject(std::dynamic_pointer_cast<vorla::Archivable>(owner()), kOwnerKey);
}

void JXChannel::decode(vorla::KeyedUnarchiver& unarchiver) {
    m_name = unarchiver.decodeString(kNameKey);
    m_colorIndex = unarchiver.decodeInt32(kColorIndexKey);
    // Archives without "unitType" read as JXChannelUnitNone, so their values convert nothing.
    m_unitType = unarchiver.containsValueForKey(kUnitTypeKey) ? unarchiver.decodeInt32(kUnitTypeKey)
                                                               : qint32(JXChannelUnitNone);
    m_group = unarchiver.decodeConditionalObjectOfClass<JXChannelGroup>(kGroupKey, {QStringLiteral("JXChannelGroup")});
    // The owner may be any class in ownerClassNames(); an object that is not a JXChannelOwner
    // aborts the read with fail, while an absent owner leaves m_owner empty.
    const vorla::ArchivablePtr owner = unarchiver.decodeConditionalObject(kOwnerKey, ownerClassNames());
    auto channelOwner = std::dynamic_pointer_cast<JXChannelOwner>(owner);
    if (owner && !channelOwner)
        vorla::KeyedUnarchiver::fail(
            QStringLiteral("object of class %1 for key \"owner\" is not a channel owner").arg(owner->archiveClassName()));
    m_owner = channelOwner;
    resetAfterReading();
}

vorla::ClassVersions JXChannel::sequentialBaseClassVersions() const {
    return {{kChannelClass, classVersion}};
}

void JXChannel::encodeSequential(vorla::SequentialArchiver& archiver) const {
    archiver.encodeText(m_name);
    archiver.encodeInt64(m_colorIndex);
    archiver.encodeConditionalObject(channelGroup());
    archiver.encodeInt32(m_unitType);
}

void JXChannel::decodeSequential(vorla::SequentialUnarchiver& unarchiver) {
    // Version 0 holds name and colour index only, version 1 adds the group, version 2 the unit
    // type; fields absent from older versions read as no group and JXChannelUnitNone.
    const int version = unarchiver.versionForClassName(kChannelClass);
    m_name = unarchiver.decodeText();
    m_colorIndex = unarchiver.decodeInt64();
    m_group.reset();
    if (version >= 1)
        m_group = unarchiver.decodeConditionalObjectOfClass<JXChannelGroup>({QStringLiteral("JXChannelGroup")});
    m_unitType = version >= 2 ? unarchiver.decodeInt32() : qint32(JXChannelUnitNone);
    // The sequential form holds no owner, so a channel read this way has none until setOwner is
    // called.
    m_owner.reset();
    resetAfterReading();
}
