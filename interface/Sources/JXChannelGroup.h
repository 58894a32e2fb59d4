#pragma once
// A named group of channels. The group owns its channels; a channel is in at most one group and
// a channel in a group's list refers back to it (weakly). Archived under "JXChannelGroup": keyed
// "name" and "channels"; sequential the name, then the channel list. Groups are made with
// std::make_shared (a channel refers to its group weakly). Main thread only.

#include "JXChannel.h"

#include <vector>

class JXChannelGroup : public vorla::Archivable,
                       public vorla::SequentialArchivable,
                       public std::enable_shared_from_this<JXChannelGroup> {
public:
    explicit JXChannelGroup(const QString& name = QLatin1String(""));

    QString name() const { return m_name; }
    // Moves the channel into this group: out of its former group, appended unless listed.
    void addChannel(const JXChannelPtr& channel);
    // Puts newChannel in oldChannel's place. Refused (false, nothing changed) when the two are
    // the same, either is null, newChannel has an owner, or oldChannel is not listed.
    bool replaceChannel(const JXChannelPtr& oldChannel, const JXChannelPtr& newChannel);
    // Removes a listed channel and clears its group.
    void removeChannel(const JXChannelPtr& channel);
    void removeAllChannels();
    const std::vector<JXChannelPtr>& channels() const { return m_channels; }
    quint64 count() const { return m_channels.size(); }
    // A new group with the same name holding a copy of each channel (the copies belong to it).
    JXChannelGroupPtr copy() const;

    QString archiveClassName() const override;
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    void encodeSequential(vorla::SequentialArchiver& archiver) const override;
    void decodeSequential(vorla::SequentialUnarchiver& unarchiver) override;

    // Shared by the group and array archives: a list of channels.
    static void encodeChannelList(vorla::SequentialArchiver& archiver, const std::vector<JXChannelPtr>& channels);
    static std::vector<JXChannelPtr> decodeChannelList(vorla::SequentialUnarchiver& unarchiver);
    static QVariantList channelListValue(const std::vector<JXChannelPtr>& channels);
    static std::vector<JXChannelPtr> decodeChannelList(vorla::KeyedUnarchiver& unarchiver, const QString& key);

private:
    void adoptChannels();

    QString m_name;
    std::vector<JXChannelPtr> m_channels;
};
