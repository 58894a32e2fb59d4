#pragma once
// A collection of ungrouped channels and channel groups; the usual owner of channels.
//
// Group indexes are unsigned 32-bit; JXChannelArray::ungrouped (all bits set, -1) names the
// ungrouped list. The index accessors (channelAtIndex and the value and name accessors) raise
// the range exception for an index out of range; channelGroupAtIndex answers nullptr and
// addChannel(channel, group) does nothing for a group index out of range.
//
// As a JXChannelOwner the array replaces channels itself, has no undo manager unless given one
// and ignores invalidate. Archived under "JXChannelArray": keyed "channels" and "channelGroups";
// sequential (version 1) the channel list, then the group list (version 0 holds the channel
// list only; a list the archive does not hold starts empty). Main thread only.

#include "JXChannel.h"
#include "JXChannelGroup.h"

#include "platform/core/UndoManager.h"

#include <QPointer>

#include <vector>

class JXChannelArray : public JXChannelOwner,
                       public vorla::Archivable,
                       public vorla::SequentialArchivable,
                       public std::enable_shared_from_this<JXChannelArray> {
public:
    static constexpr quint32 ungrouped = 0xFFFFFFFFu;
    static constexpr int classVersion = 1;

    JXChannelArray();
    ~JXChannelArray() override;

    void addChannel(const JXChannelPtr& channel);
    void addChannel(const JXChannelPtr& channel, quint32 groupIndex);
    // An ungrouped channel is replaced in place; a grouped one through its group. Refused (false,
    // nothing changed) when the two are the same, either is null or newChannel has an owner.
    bool replaceChannel(const JXChannelPtr& oldChannel, const JXChannelPtr& newChannel) override;
    JXChannelPtr channelAtIndex(quint32 index, quint32 groupIndex) const;
    void setChannelValue(float value, quint32 index, quint32 groupIndex, const JXTime& time);
    float getChannelValue(quint32 index, quint32 groupIndex, const JXTime& time) const;
    QString getChannelName(quint32 index, quint32 groupIndex) const;
    // The ungrouped channels, then each group's channels in group order.
    std::vector<JXChannelPtr> channels() const;
    std::vector<JXChannelPtr> channelEnumerator() const { return channels(); }
    quint32 channelCount() const;
    const std::vector<JXChannelPtr>& ungroupedChannels() const { return m_channels; }
    const std::vector<JXChannelGroupPtr>& channelGroups() const { return m_groups; }
    quint32 channelGroupCount() const { return quint32(m_groups.size()); }
    JXChannelGroupPtr channelGroupAtIndex(quint32 index) const;
    JXChannelGroupPtr addGroupWithName(const QString& name);
    // Removes a listed group; its channels keep referring to it while it lives.
    void removeGroup(const JXChannelGroupPtr& group);
    JXChannelGroupPtr groupWithName(const QString& name) const;
    // The index of the first group with the name, or ungrouped (-1).
    quint32 indexOfGroupNamed(const QString& name) const;
    void setChannelsOwner(const std::shared_ptr<JXChannelOwner>& owner);
    bool dependsOnTime() const;
    // Channels and groups that share nothing with this array; the copies have no owner.
    JXChannelArrayPtr copy() const;

    // JXChannelOwner
    void invalidate() override {}
    vorla::UndoManager* undoManager() const override { return m_undoManager.data(); }
    void setUndoManager(vorla::UndoManager* undoManager) { m_undoManager = undoManager; }

    QString archiveClassName() const override;
    int archiveClassVersion() const override { return classVersion; }
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    void encodeSequential(vorla::SequentialArchiver& archiver) const override;
    void decodeSequential(vorla::SequentialUnarchiver& unarchiver) override;

    // Makes the channel classes, groups, arrays and interpreters known to the archive readers
    // (done when the library loads; may be repeated).
    static void registerArchiveClasses();

private:
    const std::vector<JXChannelPtr>& listForGroup(quint32 groupIndex) const;
    const JXChannelPtr& checkedChannel(quint32 index, quint32 groupIndex) const;

    std::vector<JXChannelPtr> m_channels;
    std::vector<JXChannelGroupPtr> m_groups;
    QPointer<vorla::UndoManager> m_undoManager;
};
