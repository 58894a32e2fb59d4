#pragma once
// A channel holding one value at every time. Archived under "JXConstantChannel": after the
// channel fields, keyed "constValue" (double), sequential the value as "f".

#include "JXChannel.h"

class JXConstantChannel : public JXChannel {
    Q_OBJECT
public:
    explicit JXConstantChannel(const QString& name = QStringLiteral("no name"));
    // A copy of a channel of exactly this kind (name, colour index, unit type, value); nullptr
    // for any other channel.
    static std::shared_ptr<JXConstantChannel> channelWithChannel(const JXChannel& other);

    float constantValue() const { return m_constant; }
    // Stores the value for every time, then announces the change.
    void setValue(float value, const JXTime& time) override;
    float valueForTime(const JXTime& time) const override;
    JXChannelPtr copy() const override;

    QString archiveClassName() const override;
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    void encodeSequential(vorla::SequentialArchiver& archiver) const override;
    void decodeSequential(vorla::SequentialUnarchiver& unarchiver) override;

private:
    float m_constant = 0.0f;
};
