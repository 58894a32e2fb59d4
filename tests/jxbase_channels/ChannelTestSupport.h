#pragma once
// Helpers of the channel suite: key-framed channels from points, a counter of change
// notifications and an owner that supplies an undo manager.

#include "JXChannelArray.h"
#include "JXKeyFramedChannel.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/UndoManager.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace channeltest {

inline std::shared_ptr<JXKeyFramedChannel> keyframed(std::initializer_list<std::pair<float, float>> points,
                                                     qint32 mode = JXKeyFrameChannelModeHermite,
                                                     qint32 repeat = JXRepeatModeNone) {
    auto channel = std::make_shared<JXKeyFramedChannel>();
    for (const auto& [time, value] : points) channel->setValueForKeyframe(value, JXTime(time));
    channel->setKeyFrameChannelMode(mode);
    channel->setRepeatMode(repeat);
    return channel;
}

inline std::vector<float> keySeconds(const JXKeyFramedChannel& channel) {
    std::vector<float> seconds;
    for (const JXTimePtr& key : channel.allKeyframes()) seconds.push_back(key->time());
    return seconds;
}

// Counts "JXM_ChannelChanged" posted for one channel on the process-wide centre.
class ChangeCounter {
public:
    explicit ChangeCounter(const JXChannelPtr& channel) {
        m_token = vorla::NotificationCenter::defaultCenter().addObserver(
            JXM_ChannelChanged, static_cast<const JXChannel*>(channel.get()),
            [this](const vorla::Notification&) { ++m_count; });
    }
    ~ChangeCounter() { vorla::NotificationCenter::defaultCenter().removeObserver(m_token); }
    int count() const { return m_count; }
    void reset() { m_count = 0; }

private:
    vorla::ObserverToken m_token = 0;
    int m_count = 0;
};

// An owner with its own undo manager; replacements go to an array, as a document's owner does.
class TestOwner : public JXChannelOwner {
public:
    void invalidate() override { ++invalidations; }
    vorla::UndoManager* undoManager() const override { return manager.get(); }
    bool replaceChannel(const JXChannelPtr& oldChannel, const JXChannelPtr& newChannel) override {
        return array && array->replaceChannel(oldChannel, newChannel);
    }
    std::unique_ptr<vorla::UndoManager> manager = std::make_unique<vorla::UndoManager>();
    JXChannelArrayPtr array;
    int invalidations = 0;
};

} // namespace channeltest
