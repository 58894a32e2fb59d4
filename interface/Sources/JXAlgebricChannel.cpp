/*
 * The value is delegated to a shared interpreter in T mode. Copies are rebuilt from the canonical
 * expression, and archiving writes the interpreter after the base channel fields. Decoding
 * replaces a missing interpreter with an empty one, so m_interpreter is not null after
 * construction or decoding.
 */
#include "JXAlgebricChannel.h"

#include "JXChannelArray.h"

#include "platform/core/KeyedUnarchiver.h"

namespace {
const QString kInterpreterKey = QStringLiteral("interpreter");
const QString kInterpreterClass = QStringLiteral("JXAlgebricInterpreter");
// Calls JXChannelArray::registerArchiveClasses during this file's static initialisation, before
// any unarchiving can need the class.
[[maybe_unused]] const bool registeredAlgebricChannel = (JXChannelArray::registerArchiveClasses(), true);

std::shared_ptr<JXAlgebricInterpreter> interpreterOrEmpty(std::shared_ptr<JXAlgebricInterpreter> interpreter) {
    // An absent decoded interpreter becomes a fresh, empty one, so valueForTime and expression can
    // dereference it without a check.
    return interpreter ? interpreter : std::make_shared<JXAlgebricInterpreter>();
}
} // namespace

JXAlgebricChannel::JXAlgebricChannel(const QString& name)
    : JXChannel(name), m_interpreter(std::make_shared<JXAlgebricInterpreter>()) {}

std::shared_ptr<JXAlgebricChannel> JXAlgebricChannel::channelWithChannel(const JXChannel& other) {
    auto channel = std::make_shared<JXAlgebricChannel>();
    // When takeBaseFrom fails, the half-built channel is discarded and nullptr returned. The cast
    // below relies on this check to reject other kinds.
    if (!channel->takeBaseFrom(other)) return nullptr;
    // Parsing the canonical text gives the copy its own interpreter rather than a share of the
    // original's. The success flag is ignored.
    channel->setExpression(static_cast<const JXAlgebricChannel&>(other).expression());
    return channel;
}

bool JXAlgebricChannel::setExpression(const QString& text) {
    // On failure this returns before the base value is touched.
    if (!m_interpreter->setExpression(text, JXAlgebricModeT)) return false;
    // Only the success path resets the base value, to 0 at time 0.
    JXChannel::setValue(0.0f, JXTime(0.0f));
    return true;
}

float JXAlgebricChannel::valueForTime(const JXTime& time) const {
    // Evaluated afresh on every call from the time alone; this override does not read a stored
    // value.
    return m_interpreter->evalTExpression(time.time());
}

JXChannelPtr JXAlgebricChannel::copy() const {
    return channelWithChannel(*this);
}

QString JXAlgebricChannel::archiveClassName() const {
    return QStringLiteral("JXAlgebricChannel");
}

void JXAlgebricChannel::encode(vorla::KeyedArchiver& archiver) const {
    JXChannel::encode(archiver);
    // The base fields come first; decode reads them in the same order.
    archiver.encodeObject(m_interpreter, kInterpreterKey);
}

void JXAlgebricChannel::decode(vorla::KeyedUnarchiver& unarchiver) {
    JXChannel::decode(unarchiver);
    m_interpreter = interpreterOrEmpty(
        unarchiver.decodeObjectOfClass<JXAlgebricInterpreter>(kInterpreterKey, {kInterpreterClass}));
}

void JXAlgebricChannel::encodeSequential(vorla::SequentialArchiver& archiver) const {
    JXChannel::encodeSequential(archiver);
    archiver.encodeObject(m_interpreter);
}

void JXAlgebricChannel::decodeSequential(vorla::SequentialUnarchiver& unarchiver) {
    JXChannel::decodeSequential(unarchiver);
    m_interpreter = interpreterOrEmpty(unarchiver.decodeObjectOfClass<JXAlgebricInterpreter>({kInterpreterClass}));
}
