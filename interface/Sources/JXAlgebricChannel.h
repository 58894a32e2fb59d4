#pragma once
// A channel whose value at time t is an expression of t (an interpreter in mode
// JXAlgebricModeT). Archived under "JXAlgebricChannel": after the channel fields, the
// interpreter (keyed "interpreter"; sequential an object).

#include "JXAlgebricInterpreter.h"
#include "JXChannel.h"

class JXAlgebricChannel : public JXChannel {
    Q_OBJECT
public:
    explicit JXAlgebricChannel(const QString& name = QStringLiteral("no name"));
    // A copy of a channel of exactly this kind, its expression re-parsed; nullptr for any other.
    static std::shared_ptr<JXAlgebricChannel> channelWithChannel(const JXChannel& other);

    // Parses the text in t. On success announces the change and answers true; on failure
    // announces nothing, answers false and leaves the channel without an expression (value 0).
    bool setExpression(const QString& text);
    // The canonical text, in t.
    QString expression() const { return m_interpreter->expression(); }
    const JXAlgebricInterpreter& interpreter() const { return *m_interpreter; }

    float valueForTime(const JXTime& time) const override;
    JXChannelPtr copy() const override;

    QString archiveClassName() const override;
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    void encodeSequential(vorla::SequentialArchiver& archiver) const override;
    void decodeSequential(vorla::SequentialUnarchiver& unarchiver) override;

private:
    std::shared_ptr<JXAlgebricInterpreter> m_interpreter;
};
