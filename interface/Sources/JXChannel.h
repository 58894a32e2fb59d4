#pragma once
// Channels: named float values that may change with time, the library's unit of animation.
//
// JXChannel is the abstract base of the kinds (constant, algebraic, key-framed). It holds the
// name, colour index, unit type, a value cache for one time, the drag ("manipulating") flag and
// the announcement of changes: every edit ends in (or begins with) the base setValue, which
// clears the cache, tells the owner to invalidate and posts "JXM_ChannelChanged" (object: the
// channel) synchronously on the process-wide notification centre while notifiesChanges() is on.
//
// References: a group owns its channels and an array owns its groups and ungrouped channels
// (std::shared_ptr); a channel refers to its group and to its owner weakly, so a group or owner
// that has been destroyed reads as none. Channels are made with std::make_shared (edits that
// register undo actions hold them weakly) and used on the main thread only.
//
// Archives: keyed "name", "colorIndex" (int32), "channelGroup" (conditional), "unitType" (int32),
// "owner" (conditional); sequential (class "JXChannel", version 2): the name, the colour index
// as "q", the group (conditional; from version 1), the unit type as "i" (from version 2).
// Readers turn announcing on and set the update time to 0.

#include "JXTime.h"

#include "platform/core/KeyedArchiver.h"
#include "platform/core/SequentialArchiver.h"

#include <QColor>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace vorla {
class UndoManager;
}
class JXUnitController;

class JXChannel;
class JXChannelGroup;
class JXChannelArray;
using JXChannelPtr = std::shared_ptr<JXChannel>;
using JXChannelGroupPtr = std::shared_ptr<JXChannelGroup>;
using JXChannelArrayPtr = std::shared_ptr<JXChannelArray>;

enum JXChannelUnitType : qint32 {
    JXChannelUnitLength = 0,
    JXChannelUnitAngle = 1,
    JXChannelUnitNone = 32,
};

// The notification posted for every change of a channel.
extern const QString JXM_ChannelChanged;

class JXUndoProtocol {
public:
    virtual ~JXUndoProtocol() = default;
    virtual void startManipulating() = 0;
    virtual void stopManipulating() = 0;
    virtual bool isManipulating() const = 0;
};

// What a channel needs of its owner.
class JXChannelOwner {
public:
    virtual ~JXChannelOwner() = default;
    // A channel's value changed: derived state is stale.
    virtual void invalidate() = 0;
    // Where channel edits register their inverse; nullptr for none.
    virtual vorla::UndoManager* undoManager() const = 0;
    // Puts newChannel in oldChannel's place; whether it did.
    virtual bool replaceChannel(const JXChannelPtr& oldChannel, const JXChannelPtr& newChannel) = 0;
};

class JXChannel : public QObject,
                  public vorla::Archivable,
                  public vorla::SequentialArchivable,
                  public JXUndoProtocol,
                  public std::enable_shared_from_this<JXChannel> {
    Q_OBJECT
    Q_PROPERTY(bool valid READ isValid WRITE setValid NOTIFY validChanged)
    Q_PROPERTY(QString name READ name WRITE setName)
public:
    static constexpr int classVersion = 2;

    explicit JXChannel(const QString& name = QStringLiteral("no name"));
    ~JXChannel() override;

    // 0 magenta, 1 yellow, 2 cyan, 3 red, 4 green, 5 blue, 6 black, any other index white.
    static QColor defaultChannelColor(qint64 index);
    // A new channel of the kind T named name, holding value at time 0, with the colour index.
    template <class T> static std::shared_ptr<T> channelWithName(const QString& name, float value, qint64 colorIndex) {
        auto channel = std::make_shared<T>(name);
        channel->setValue(value, JXTime(0.0f));
        channel->setChannelColorIndex(colorIndex);
        return channel;
    }

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    qint64 channelColorIndex() const { return m_colorIndex; }
    void setChannelColorIndex(qint64 index) { m_colorIndex = index; }
    QColor channelColor() const { return defaultChannelColor(m_colorIndex); }
    qint32 unitType() const { return m_unitType; }
    void setUnitType(qint32 unitType) { m_unitType = unitType; }

    // 0 in the base.
    virtual float valueForTime(const JXTime& time) const;
    // The base announcement: clears the cache, tells the owner, posts the notification.
    virtual void setValue(float value, const JXTime& time);
    // The cached value when valid, else valueForTime of the update time (time 0 without one);
    // the cache is not filled.
    float value() const;
    // Refills the cache unless it is valid for an equal time.
    void updateForTime(const JXTime& time);
    std::shared_ptr<JXTime> updateTime() const { return m_updateTime; }

    bool isValid() const { return m_valid; }
    // Both emit validChanged on every call, even when the flag does not change.
    void setValid(bool valid);
    void invalidate() { setValid(false); }

    virtual bool dependsOnTime() const { return true; }
    // Posts "JXM_ChannelChanged" when notifiesChanges() is on.
    void didChange();
    bool notifiesChanges() const { return m_notifiesChanges; }
    void setNotifiesChanges(bool notifies) { m_notifiesChanges = notifies; }

    // Values in the user's units: lengths are held in metres and angles in radians; unit type
    // 32 (and any other value) converts nothing.
    float valueInUserUnitForTime(const JXTime& time) const;
    float valueInUserUnit() const;
    float convertValueToUserUnit(float value) const;
    float convertValueFromUserUnit(float value) const;

    JXChannelGroupPtr channelGroup() const { return m_group.lock(); }
    void setChannelGroup(const JXChannelGroupPtr& group) { m_group = group; }
    std::shared_ptr<JXChannelOwner> owner() const { return m_owner.lock(); }
    void setOwner(const std::shared_ptr<JXChannelOwner>& owner) { m_owner = owner; }
    // The owner's undo manager; nullptr without owner.
    vorla::UndoManager* undoManager() const;

    void startManipulating() override { m_manipulating = true; }
    void stopManipulating() override { m_manipulating = false; }
    bool isManipulating() const override { return m_manipulating; }

    // A new channel of the same kind with the name, colour index, unit type and the kind's own
    // data (never group, owner or cache).
    virtual JXChannelPtr copy() const = 0;

    int archiveClassVersion() const override { return 0; }
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    vorla::ClassVersions sequentialBaseClassVersions() const override;
    void encodeSequential(vorla::SequentialArchiver& archiver) const override;
    void decodeSequential(vorla::SequentialUnarchiver& unarchiver) override;

    // The archived class names of the channel kinds and of the owners a channel archive may name.
    static QStringList channelClassNames();
    static QStringList ownerClassNames();
    static void registerOwnerClass(const QString& className);

signals:
    void validChanged();

protected:
    // The base part of initWithChannel: name, colour index and unit type of other, which must be
    // of exactly this object's class (false, and nothing taken, otherwise).
    bool takeBaseFrom(const JXChannel& other);
    void tellOwnerToInvalidate();

private:
    void resetAfterReading();
    float convertWith(float v, double (JXUnitController::*length)(double) const,
                      double (JXUnitController::*angle)(double) const) const;

    QString m_name;
    std::weak_ptr<JXChannelGroup> m_group;
    std::weak_ptr<JXChannelOwner> m_owner;
    qint64 m_colorIndex = 0;
    bool m_valid = false;
    std::shared_ptr<JXTime> m_updateTime;
    float m_cachedValue = 0.0f;
    bool m_manipulating = false;
    bool m_notifiesChanges = true;
    qint32 m_unitType = JXChannelUnitNone;
};

Q_DECLARE_METATYPE(JXChannelPtr)
Q_DECLARE_METATYPE(JXChannelGroupPtr)
Q_DECLARE_METATYPE(JXChannelArrayPtr)
