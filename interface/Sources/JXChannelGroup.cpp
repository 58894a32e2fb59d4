/*
 * Keeps a group's channel list and each listed channel's back-reference to the group in step.
 * Adding moves a channel out of its former group, while replacing and removing clear the group of
 * the channel that leaves. Both archive readers re-point every decoded channel at this group once
 * the list is read. Because the methods call shared_from_this, the group must already be held by a
 * shared_ptr when they run. The static list helpers read and write channel lists in the keyed and
 * sequential forms, and decoding reports any element that is not a channel through the
 * unarchiver's failure.
 */
#include "JXChannelGroup.h"

#include "JXChannelArray.h"
#include "NSArray+JXDeepCopy.h"

#include "platform/core/KeyedUnarchiver.h"

#include <algorithm>

namespace {
const QString kGroupNameKey = QStringLiteral("name");
const QString kGroupChannelsKey = QStringLiteral("channels");
// Registers the archive classes while this file is statically initialized; registerArchiveClasses
// may be repeated, so the constant-channel file does the same.
[[maybe_unused]] const bool registeredChannelGroup = (JXChannelArray::registerArchiveClasses(), true);
} // namespace

JXChannelGroup::JXChannelGroup(const QString& name) : m_name(name) {}

void JXChannelGroup::addChannel(const JXChannelPtr& channel) {
    if (!channel) return;
    // shared_from_this throws std::bad_weak_ptr when no shared_ptr owns the group, for example
    // when it is called from a constructor.
    JXChannelGroupPtr self = shared_from_this();
    // Returning early keeps the channel where it is; otherwise the remove-then-append below would
    // move it to the end of the list.
    if (channel->channelGroup() == self) return;
    if (JXChannelGroupPtr former = channel->channelGroup()) former->removeChannel(channel);
    // The search keeps the list free of duplicates for a channel that is listed here but whose
    // group pointer does not refer here.
    if (std::find(m_channels.begin(), m_channels.end(), channel) == m_channels.end()) m_channels.push_back(channel);
    channel->setChannelGroup(self);
}

bool JXChannelGroup::replaceChannel(const JXChannelPtr& oldChannel, const JXChannelPtr& newChannel) {
    if (!oldChannel || !newChannel || oldChannel == newChannel || newChannel->owner()) return false;
    auto it = std::find(m_channels.begin(), m_channels.end(), oldChannel);
    if (it == m_channels.end()) return false;
    // The old channel is cleared while *it still holds it, so it stays alive through
    // setChannelGroup even if the list held its last reference.
    newChannel->setChannelGroup(shared_from_this());
    oldChannel->setChannelGroup(nullptr);
    *it = newChannel;
    return true;
}

void JXChannelGroup::removeChannel(const JXChannelPtr& channel) {
    auto it = std::find(m_channels.begin(), m_channels.end(), channel);
    if (it == m_channels.end()) return;
    const JXChannelPtr keep = *it; // the list may hold the last reference
    m_channels.erase(it);
    keep->setChannelGroup(nullptr);
}

void JXChannelGroup::removeAllChannels() {
    // Moving the list out first means the group is already empty while each channel's group is
    // cleared, and the local vector keeps every channel alive through the loop. A moved-from
    // vector is valid but unspecified, so the next line empties it.
    const std::vector<JXChannelPtr> channels = std::move(m_channels);
    m_channels.clear();
    for (const JXChannelPtr& channel : channels) channel->setChannelGroup(nullptr);
}

JXChannelGroupPtr JXChannelGroup::copy() const {
    auto group = std::make_shared<JXChannelGroup>(m_name);
    // rlDeepCopy produces copies that share nothing with this group; addChannel then points each
    // copy at the new group, which make_shared has made eligible for shared_from_this.
    for (const JXChannelPtr& channel : rlDeepCopy(m_channels)) group->addChannel(channel);
    return group;
}

QString JXChannelGroup::archiveClassName() const {
    return QStringLiteral("JXChannelGroup");
}

QVariantList JXChannelGroup::channelListValue(const std::vector<JXChannelPtr>& channels) {
    QVariantList list;
    list.reserve(qsizetype(channels.size()));
    // archivableValue wraps each channel so that the keyed archiver nests it as an object.
    for (const JXChannelPtr& channel : channels) list.append(vorla::archivableValue(channel));
    return list;
}

std::vector<JXChannelPtr> JXChannelGroup::decodeChannelList(vorla::KeyedUnarchiver& unarchiver, const QString& key) {
    const QVariantList list = unarchiver.decodeArray(key, JXChannel::channelClassNames());
    std::vector<JXChannelPtr> channels;
    channels.reserve(size_t(list.size()));
    for (const QVariant& item : list) {
        auto channel = std::dynamic_pointer_cast<JXChannel>(vorla::archivableFromValue(item));
        if (!channel) vorla::KeyedUnarchiver::fail(QStringLiteral("an element of \"%1\" is not a channel").arg(key));
        channels.push_back(std::move(channel));
    }
    return channels;
}

void JXChannelGroup::encodeChannelList(vorla::SequentialArchiver& archiver, const std::vector<JXChannelPtr>& channels) {
    // The count comes first so that the sequential reader knows how many objects follow.
    archiver.encodeArrayCount(quint32(channels.size()));
    for (const JXChannelPtr& channel : channels) archiver.encodeObject(channel);
}

std::vector<JXChannelPtr> JXChannelGroup::decodeChannelList(vorla::SequentialUnarchiver& unarchiver) {
    const quint32 count = unarchiver.decodeArrayCount();
    std::vector<JXChannelPtr> channels;
    channels.reserve(count);
    for (quint32 k = 0; k < count; ++k) {
        auto channel = unarchiver.decodeObjectOfClass<JXChannel>(JXChannel::channelClassNames());
        if (!channel) vorla::KeyedUnarchiver::fail(QStringLiteral("a channel list holds a null element"));
        channels.push_back(std::move(channel));
    }
    return channels;
}

void JXChannelGroup::encode(vorla::KeyedArchiver& archiver) const {
    archiver.encodeString(m_name, kGroupNameKey);
    archiver.encodeValue(channelListValue(m_channels), kGroupChannelsKey);
}

void JXChannelGroup::decode(vorla::KeyedUnarchiver& unarchiver) {
    m_name = unarchiver.decodeString(kGroupNameKey);
    if (m_name.isNull()) m_name = QLatin1String("");
    m_channels = decodeChannelList(unarchiver, kGroupChannelsKey);
    // This has to run after m_channels is assigned, because it walks the decoded list.
    adoptChannels();
}

void JXChannelGroup::encodeSequential(vorla::SequentialArchiver& archiver) const {
    archiver.encodeText(m_name);
    encodeChannelList(archiver, m_channels);
}

void JXChannelGroup::decodeSequential(vorla::SequentialUnarchiver& unarchiver) {
    m_name = unarchiver.decodeText();
    if (m_name.isNull()) m_name = QLatin1String("");
    m_channels = decodeChannelList(unarchiver);
    adoptChannels();
}

void JXChannelGroup::adoptChannels() {
    // A listed channel refers to this group, whatever the archive said.
    const JXChannelGroupPtr self = shared_from_this();
    for (const JXChannelPtr& channel : m_channels) channel->setChannelGroup(self);
}
