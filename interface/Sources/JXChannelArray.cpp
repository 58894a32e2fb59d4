/*
 * Holds channels as an ungrouped list plus an ordered list of groups, each with its own channels,
 * and addresses a channel by index and group index, where the value ungrouped picks the ungrouped
 * list. Lookups through checkedChannel raise a range exception for a bad group or channel index,
 * while adding to a bad group index does nothing. Archiving writes the ungrouped list and then the
 * groups, and registerArchiveClasses installs the factories for the classes such archives name,
 * once, as this file's statics initialise.
 */
#include "JXChannelArray.h"

#include "JXAlgebricChannel.h"
#include "JXAlgebricInterpreter.h"
#include "JXConstantChannel.h"
#include "JXKeyFramedChannel.h"
#include "NSArray+JXDeepCopy.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/UndoManager.h"

#include <algorithm>
#include <mutex>

namespace {

const QString kChannelsKey = QStringLiteral("channels");
const QString kGroupsKey = QStringLiteral("channelGroups");
const QString kGroupClass = QStringLiteral("JXChannelGroup");
// Runs registration as this file's statics are initialised; call_once inside makes later explicit
// calls harmless.
[[maybe_unused]] const bool registeredChannelArray = (JXChannelArray::registerArchiveClasses(), true);

// Any element that is not a JXChannelGroup, including null, aborts the read with fail rather than
// being dropped.
std::vector<JXChannelGroupPtr> groupsFrom(const QVariantList& list) {
    std::vector<JXChannelGroupPtr> groups;
    groups.reserve(size_t(list.size()));
    for (const QVariant& item : list) {
        auto group = std::dynamic_pointer_cast<JXChannelGroup>(vorla::archivableFromValue(item));
        if (!group) vorla::KeyedUnarchiver::fail(QStringLiteral("an element of \"channelGroups\" is not a group"));
        groups.push_back(std::move(group));
    }
    return groups;
}

} // namespace

JXChannelArray::JXChannelArray() = default;
JXChannelArray::~JXChannelArray() = default;

void JXChannelArray::addChannel(const JXChannelPtr& channel) {
    // Null channels are ignored; the channel's group and owner are left as they are.
    if (channel) m_channels.push_back(channel);
}

// The value ungrouped goes to the array's own list; an index past the last group is ignored
// without error.
void JXChannelArray::addChannel(const JXChannelPtr& channel, quint32 groupIndex) {
    if (groupIndex == ungrouped)
        addChannel(channel);
    else if (groupIndex < m_groups.size())
        m_groups[groupIndex]->addChannel(channel);
}

bool JXChannelArray::replaceChannel(const JXChannelPtr& oldChannel, const JXChannelPtr& newChannel) {
    // Refuses null channels, replacing a channel with itself, and a new channel that already has
    // an owner.
    if (!oldChannel || !newChannel || oldChannel == newChannel || newChannel->owner()) return false;
    auto it = std::find(m_channels.begin(), m_channels.end(), oldChannel);
    // The ungrouped list is searched first; otherwise the old channel's group pointer is followed,
    // so a channel whose group is gone is not found.
    if (it != m_channels.end()) {
        *it = newChannel;
        return true;
    }
    if (JXChannelGroupPtr group = oldChannel->channelGroup()) return group->replaceChannel(oldChannel, newChannel);
    return false;
}

const std::vector<JXChannelPtr>& JXChannelArray::listForGroup(quint32 groupIndex) const {
    if (groupIndex == ungrouped) return m_channels;
    // With two groups, group index 2 raises "group index 2 beyond bounds [0 .. 2)".
    if (groupIndex >= m_groups.size())
        vorla::Exception::raise(vorla::RangeException,
                                QStringLiteral("group index %1 beyond bounds [0 .. %2)").arg(groupIndex).arg(m_groups.size()));
    return m_groups[groupIndex]->channels();
}

// Returns a reference into the list, valid only until that list changes; each caller below uses it
// at once.
const JXChannelPtr& JXChannelArray::checkedChannel(quint32 index, quint32 groupIndex) const {
    const std::vector<JXChannelPtr>& list = listForGroup(groupIndex);
    if (index >= list.size())
        vorla::Exception::raise(vorla::RangeException,
                                QStringLiteral("index %1 beyond bounds [0 .. %2)").arg(index).arg(list.size()));
    return list[index];
}

JXChannelPtr JXChannelArray::channelAtIndex(quint32 index, quint32 groupIndex) const {
    return checkedChannel(index, groupIndex);
}

void JXChannelArray::setChannelValue(float value, quint32 index, quint32 groupIndex, const JXTime& time) {
    checkedChannel(index, groupIndex)->setValue(value, time);
}

float JXChannelArray::getChannelValue(quint32 index, quint32 groupIndex, const JXTime& time) const {
    return checkedChannel(index, groupIndex)->valueForTime(time);
}

QString JXChannelArray::getChannelName(quint32 index, quint32 groupIndex) const {
    return checkedChannel(index, groupIndex)->name();
}

std::vector<JXChannelPtr> JXChannelArray::channels() const {
    std::vector<JXChannelPtr> all = m_channels;
    for (const JXChannelGroupPtr& group : m_groups)
        all.insert(all.end(), group->channels().begin(), group->channels().end());
    return all;
}

quint32 JXChannelArray::channelCount() const {
    quint64 count = m_channels.size();
    for (const JXChannelGroupPtr& group : m_groups) count += group->count();
    // The 64-bit sum is narrowed to quint32 on return.
    return quint32(count);
}

JXChannelGroupPtr JXChannelArray::channelGroupAtIndex(quint32 index) const {
    // An out-of-range index gives nullptr here, unlike the lookups that raise.
    return index < m_groups.size() ? m_groups[index] : nullptr;
}

JXChannelGroupPtr JXChannelArray::addGroupWithName(const QString& name) {
    // Names are not checked for uniqueness; groupWithName and indexOfGroupNamed find the first
    // match.
    m_groups.push_back(std::make_shared<JXChannelGroup>(name));
    return m_groups.back();
}

void JXChannelArray::removeGroup(const JXChannelGroupPtr& group) {
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    // Only the first occurrence is removed, and its channels leave the array with it.
    if (it != m_groups.end()) m_groups.erase(it);
}

JXChannelGroupPtr JXChannelArray::groupWithName(const QString& name) const {
    const quint32 index = indexOfGroupNamed(name);
    // ungrouped doubles as the not-found result, so a name lookup never returns the ungrouped
    // list.
    return index == ungrouped ? nullptr : m_groups[index];
}

quint32 JXChannelArray::indexOfGroupNamed(const QString& name) const {
    for (size_t k = 0; k < m_groups.size(); ++k)
        if (m_groups[k]->name() == name) return quint32(k);
    return ungrouped;
}

void JXChannelArray::setChannelsOwner(const std::shared_ptr<JXChannelOwner>& owner) {
    // Goes through channels(), so grouped and ungrouped channels alike get the owner.
    for (const JXChannelPtr& channel : channels()) channel->setOwner(owner);
}

bool JXChannelArray::dependsOnTime() const {
    const std::vector<JXChannelPtr> all = channels();
    // True when any channel depends on time; an empty array gives false.
    return std::any_of(all.begin(), all.end(), [](const JXChannelPtr& c) { return c->dependsOnTime(); });
}

JXChannelArrayPtr JXChannelArray::copy() const {
    auto array = std::make_shared<JXChannelArray>();
    // Both lists go through rlDeepCopy; the new array is given no owner here.
    array->m_channels = rlDeepCopy(m_channels);
    array->m_groups = rlDeepCopy(m_groups);
    return array;
}

QString JXChannelArray::archiveClassName() const {
    return QStringLiteral("JXChannelArray");
}

void JXChannelArray::encode(vorla::KeyedArchiver& archiver) const {
    // Ungrouped channels use the group's channel-list helper, so both lists share one encoding.
    archiver.encodeValue(JXChannelGroup::channelListValue(m_channels), kChannelsKey);
    QVariantList groups;
    for (const JXChannelGroupPtr& group : m_groups) groups.append(vorla::archivableValue(group));
    archiver.encodeValue(groups, kGroupsKey);
}

void JXChannelArray::decode(vorla::KeyedUnarchiver& unarchiver) {
    m_channels = JXChannelGroup::decodeChannelList(unarchiver, kChannelsKey);
    // The decoded array is limited to the group class, then each element is checked by groupsFrom.
    m_groups = groupsFrom(unarchiver.decodeArray(kGroupsKey, {kGroupClass}));
}

void JXChannelArray::encodeSequential(vorla::SequentialArchiver& archiver) const {
    JXChannelGroup::encodeChannelList(archiver, m_channels);
    archiver.encodeArrayCount(quint32(m_groups.size()));
    for (const JXChannelGroupPtr& group : m_groups) archiver.encodeObject(group);
}

void JXChannelArray::decodeSequential(vorla::SequentialUnarchiver& unarchiver) {
    const int version = unarchiver.versionForClassName(archiveClassName());
    m_channels.clear();
    m_groups.clear();
    // Only versions 0 and 1 are read; the lists were cleared first so an unknown version leaves
    // both empty.
    if (version != 0 && version != 1) return; // a format this reader does not know: both lists empty
    m_channels = JXChannelGroup::decodeChannelList(unarchiver);
    // Version 0 archives hold only the ungrouped list, so they read with no groups.
    if (version == 0) return;
    // Version 1 adds a count followed by that many group objects; a null group aborts the read
    // with fail.
    const quint32 count = unarchiver.decodeArrayCount();
    for (quint32 k = 0; k < count; ++k) {
        auto group = unarchiver.decodeObjectOfClass<JXChannelGroup>({kGroupClass});
        if (!group) vorla::KeyedUnarchiver::fail(QStringLiteral("a group list holds a null element"));
        m_groups.push_back(std::move(group));
    }
}

void JXChannelArray::registerArchiveClasses() {
    // call_once registers each factory a single time, whether called from the static initialiser
    // or explicitly, even across threads.
    static std::once_flag once;
    std::call_once(once, [] {
        // Besides the channel kinds, the group and the array, the time and interpreter classes are
        // registered here as well.
        JXTime::registerArchiveClass();
        JXAlgebricInterpreter::registerArchiveClass();
        using vorla::KeyedUnarchiver;
        KeyedUnarchiver::registerClass(QStringLiteral("JXConstantChannel"),
                                       [] { return std::make_shared<JXConstantChannel>(); });
        KeyedUnarchiver::registerClass(QStringLiteral("JXAlgebricChannel"),
                                       [] { return std::make_shared<JXAlgebricChannel>(); });
        KeyedUnarchiver::registerClass(QStringLiteral("JXKeyFramedChannel"),
                                       [] { return std::make_shared<JXKeyFramedChannel>(); });
        KeyedUnarchiver::registerClass(QStringLiteral("JXChannelGroup"), [] { return std::make_shared<JXChannelGroup>(); });
        KeyedUnarchiver::registerClass(QStringLiteral("JXChannelArray"),
                                       [] { return std::make_shared<JXChannelArray>(); });
    });
}
