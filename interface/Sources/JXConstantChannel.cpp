/*
 * Implements a channel whose value does not depend on time. valueForTime answers the stored
 * constant, and setValue stores the constant before handing off to the base class. Copies and
 * archives carry the constant after the base channel fields.
 */
#include "JXConstantChannel.h"

#include "JXChannelArray.h"

#include "platform/core/KeyedUnarchiver.h"

namespace {
const QString kConstValueKey = QStringLiteral("constValue");
// Registers the archive classes at load, as the channel group file also does.
[[maybe_unused]] const bool registeredConstantChannel = (JXChannelArray::registerArchiveClasses(), true);
} // namespace

JXConstantChannel::JXConstantChannel(const QString& name) : JXChannel(name) {}

std::shared_ptr<JXConstantChannel> JXConstantChannel::channelWithChannel(const JXChannel& other) {
    auto channel = std::make_shared<JXConstantChannel>();
    // When takeBaseFrom refuses the other channel, nullptr is answered; otherwise the constant is
    // copied after the base fields.
    if (!channel->takeBaseFrom(other)) return nullptr;
    channel->m_constant = static_cast<const JXConstantChannel&>(other).m_constant;
    return channel;
}

void JXConstantChannel::setValue(float value, const JXTime& time) {
    // The constant is stored before the base call, so anything reacting to that call already reads
    // the new value through valueForTime.
    m_constant = value;
    JXChannel::setValue(value, time);
}

float JXConstantChannel::valueForTime(const JXTime&) const {
    return m_constant;
}

JXChannelPtr JXConstantChannel::copy() const {
    return channelWithChannel(*this);
}

QString JXConstantChannel::archiveClassName() const {
    return QStringLiteral("JXConstantChannel");
}

void JXConstantChannel::encode(vorla::KeyedArchiver& archiver) const {
    JXChannel::encode(archiver);
    archiver.encodeDouble(m_constant, kConstValueKey);
}

void JXConstantChannel::decode(vorla::KeyedUnarchiver& unarchiver) {
    JXChannel::decode(unarchiver);
    m_constant = float(unarchiver.decodeDouble(kConstValueKey));
}

void JXConstantChannel::encodeSequential(vorla::SequentialArchiver& archiver) const {
    JXChannel::encodeSequential(archiver);
    // The sequential form keeps the value as a float, written after the base fields.
    archiver.encodeFloat(m_constant);
}

void JXConstantChannel::decodeSequential(vorla::SequentialUnarchiver& unarchiver) {
    JXChannel::decodeSequential(unarchiver);
    m_constant = unarchiver.decodeFloat();
}
