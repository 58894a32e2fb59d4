#pragma once
// A channel whose value is interpolated between keys: times at which the user fixed a value.
//
// Three parallel lists hold the keys (JXTime, strictly ascending, whole milliseconds; the
// channel keeps its own copies), their values and their 36-byte Hermite parameter blocks
// (_RLHermiteParam: tension, bias, continuity, six reserved zero floats, host byte order).
// Values are interpolated linearly, along a Kochanek-Bartels Hermite curve or held; the key
// span may repeat as a loop or back and forth. A parallel list of the keys' float seconds makes
// the segment search a bisection.
//
// Edits register their inverse on the owner's undo manager (JXChannel::undoManager) unless the
// channel is manipulating; the inverses hold the channel weakly, so undoing after the channel is
// gone does nothing. Between startManipulating and stopManipulating a drag registers nothing;
// stopManipulating records the whole drag as one step (none when keys and values end where they
// started). Every edit clears the cache, tells the owner to invalidate and posts
// "JXM_ChannelChanged" (inserts and replacements before and after the change).
//
// Archived under "JXKeyFramedChannel" (sequential version 1). Keyed, after the channel fields:
// "keys" (JXTime list), "values" (numbers), "hermiteValues" (36-byte blocks holding tension,
// bias and continuity as big-endian floats, then 24 zero bytes), "mode", "repeat" (int32).
// Sequential: keys (time values), values ("f"), mode and repeat ("i"), blocks (data, host
// order); version 0 holds keys and values only. Readers refuse key and value lists of different
// lengths and keys that are not finite or not strictly ascending; a block list of another
// length (or a block that is not 36 bytes) logs "Inconsistent Values/Keys pairs in channel" and
// gives default blocks. Writing lists of different lengths raises "Key-value mismatch".

#include "JXChannel.h"

#include <QByteArray>
#include <QStringList>

#include <limits>
#include <utility>
#include <vector>

struct _RLHermiteParam {
    float tension = 0.0f;
    float bias = 0.0f;
    float continuity = 0.0f;
    float reserved[6] = {0, 0, 0, 0, 0, 0};
};
static_assert(sizeof(_RLHermiteParam) == 36);

// The time shifts a selection of keys can make: the most negative and the most positive.
struct _RLKeyMoveRange {
    float minimum = 0.0f;
    float maximum = 0.0f;
};

// Origin time, origin value, time span, value span.
struct _JXRect {
    double originTime = 0.0;
    double originValue = 0.0;
    double timeSpan = 0.0;
    double valueSpan = 0.0;
};

enum JXKeyFrameChannelMode : qint32 {
    JXKeyFrameChannelModeLinear = 0,
    JXKeyFrameChannelModeHermite = 1,
    JXKeyFrameChannelModeHold = 2,
};

enum JXRepeatMode : qint32 {
    JXRepeatModeNone = 0,
    JXRepeatModeLoop = 1,
    JXRepeatModePingPong = 2,
};

using JXTimePtr = std::shared_ptr<JXTime>;

// A block from tension, continuity and bias (in this argument order), stored as tension, bias,
// continuity with the reserved floats zero.
QByteArray jx_hermiteDataWithTCB(float tension, float continuity, float bias);

class JXKeyFramedChannel : public JXChannel {
    Q_OBJECT
public:
    static constexpr int classVersion = 1;
    // The index of a time that is not a key.
    static constexpr quint64 notFound = quint64(std::numeric_limits<qint64>::max());

    explicit JXKeyFramedChannel(const QString& name = QStringLiteral("no name"));
    ~JXKeyFramedChannel() override;
    // A copy of a channel of exactly this kind (new lists, shared elements, mode and repeat);
    // nullptr for any other channel.
    static std::shared_ptr<JXKeyFramedChannel> channelWithChannel(const JXChannel& other);
    JXChannelPtr copy() const override;
    // Unless other is this channel: removes every key, then takes other's keys (when given).
    void setValuesFromKeyFramedChannel(const JXKeyFramedChannel* other);

    float valueForTime(const JXTime& time) const override;
    // The value at float seconds (what valueForTime computes).
    float valueAtSeconds(float seconds) const;
    // setValue(value, time) is setValueForKeyframe.
    void setValue(float value, const JXTime& time) override;
    bool dependsOnTime() const override { return m_keys.size() > 1; }
    qint32 keyFrameChannelMode() const { return m_mode; }
    void setKeyFrameChannelMode(qint32 mode) { m_mode = mode; }
    qint32 repeatMode() const { return m_repeat; }
    void setRepeatMode(qint32 repeat) { m_repeat = repeat; }

    // Editing.
    void setValueForKeyframe(float value, const JXTime& key);
    // Inserts a key or replaces an existing key's value and block. With a null block or a key that
    // is not a finite time only the change notification is posted.
    void setValue(float value, const QByteArray& hermiteValue, const JXTime& key);
    // setValue for each key in list order, then invalidate. The lists must have equal lengths
    // (invalid-argument exception naming the failed condition; nothing changes otherwise).
    void setValues(const std::vector<float>& values, const std::vector<QByteArray>& hermiteValues,
                   const std::vector<JXTimePtr>& keys);
    // Raises "JXHermiteParam size mismatch" unless the block is 36 bytes.
    void modifyHermiteValue(const QByteArray& hermiteValue, const JXTime& key);
    // Nothing for nullptr or a time that is not a key.
    void modifyHermiteParam(const _RLHermiteParam* parameters, const JXTime& key);
    void removeValueForKeyframe(const JXTime& key);
    void removeValuesForKeyframes(const std::vector<JXTimePtr>& keys);
    void removeAllKeyframes();
    // False (nothing changed) for a name that is not a template.
    bool setFromTemplate(const QString& name);
    void startManipulating() override;
    void stopManipulating() override;

    // Queries.
    std::vector<JXTimePtr> allKeyframes() const { return m_keys; }
    quint64 keyframeCount() const { return m_keys.size(); }
    JXTimePtr keyframeAtIndex(quint64 index) const;
    JXTimePtr firstKeyframe() const;
    JXTimePtr lastKeyframe() const;
    std::vector<JXTimePtr> keyframesBetween(const JXTime& start, const JXTime& end) const;
    bool isKeyframe(const JXTime& time) const { return indexOfKeyframe(time) != notFound; }
    quint64 indexOfKeyframe(const JXTime& time) const;
    float valueForKeyframeAtIndex(quint64 index) const;
    float valueForKeyframe(const JXTime& key) const;
    QByteArray hermiteValueForKeyframe(const JXTime& key) const; // null for a time that is not a key
    std::vector<float> valuesForKeyframes(const std::vector<JXTimePtr>& keys) const;
    std::vector<QByteArray> hermiteValuesForKeyframes(const std::vector<JXTimePtr>& keys) const;
    // -2 without keys; else the number of keys not after the time (float seconds) minus 1.
    qint64 keyframeIndexPrecedingTime(const JXTime& time) const;
    // Without keys (nullptr, nullptr); (first, first) when the first key is later than the time,
    // (last, last) when no key is later, else the last key not later and the first key later.
    std::pair<JXTimePtr, JXTimePtr> boundingKeyframesForTime(const JXTime& time) const;
    _JXRect boundingRect() const;
    _JXRect boundingRectInUserUnit() const;
    // The stored keys (not copies) inside the rectangle, borders included.
    std::vector<JXTimePtr> keyframesForBoundingRect(const _JXRect& rect) const;
    _RLKeyMoveRange moveRangeForSelectedKeyframes(const std::vector<JXTimePtr>& selection) const;

    const std::vector<float>& values() const { return m_values; }
    const std::vector<QByteArray>& hermiteValues() const { return m_hermiteValues; }

    // Templates and blocks.
    static QStringList templateNames();
    static QStringList localiazedTemplateNames();
    static QStringList localizedTemplateNames() { return localiazedTemplateNames(); }
    static QByteArray hermiteData(); // the default (all zero) block
    static QByteArray hermiteDataFrom(const _RLHermiteParam* parameters);
    // The archive form of a block (big-endian tension, bias, continuity, 24 zero bytes) and back;
    // a block of another size gives a null QByteArray.
    static QByteArray encodableHermiteDataFrom(const QByteArray& hermiteValue);
    static QByteArray hermiteDataFromEncodedData(const QByteArray& encoded);

    QString archiveClassName() const override;
    int archiveClassVersion() const override { return classVersion; }
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    void encodeSequential(vorla::SequentialArchiver& archiver) const override;
    void decodeSequential(vorla::SequentialUnarchiver& unarchiver) override;

    // Tests only: the three lists as given, unchecked (to prove what writers refuse).
    void setListsForTesting(std::vector<float> values, std::vector<QByteArray> hermiteValues,
                            std::vector<JXTimePtr> keys);

private:
    struct Lists {
        std::vector<float> values;
        std::vector<QByteArray> hermiteValues;
        std::vector<JXTimePtr> keys;
    };
    Lists currentLists() const;
    void assignLists(Lists lists);
    void insertAt(size_t index, float value, const QByteArray& hermiteValue, const JXTimePtr& key);
    void eraseAt(size_t index);
    // Where a key sorts: the index of the first key not earlier than it, and whether it is equal.
    std::pair<size_t, bool> search(const JXTime& key) const;
    void registerInverse(std::function<void(JXKeyFramedChannel&)> inverse);
    void announceEdit();
    void checkListsForWriting() const;
    // Validates decoded lists and adopts them; blocks may be absent (version 0).
    void adoptDecodedLists(std::vector<float> values, const std::vector<QByteArray>* blocks,
                           std::vector<JXTimePtr> keys);
    float hermiteSegment(qint64 idx, size_t i, size_t j, float t) const;

    std::vector<float> m_values;
    std::vector<QByteArray> m_hermiteValues;
    std::vector<JXTimePtr> m_keys;
    std::vector<float> m_seconds; // the keys' float seconds
    Lists m_saved;
    qint32 m_mode = JXKeyFrameChannelModeHermite;
    qint32 m_repeat = JXRepeatModeNone;
};
