/*
 * Keeps a channel's keyframes as four parallel, index-aligned vectors (values, Hermite parameter
 * blocks, keys, and each key's time in seconds) sorted by key time, and evaluates them by hold,
 * linear or tension–continuity–bias Hermite interpolation with optional loop or ping-pong repeat.
 * Edits register an undo closure restoring the prior state, except while a manipulation is in
 * progress. startManipulating snapshots the lists; stopManipulating replays the snapshot and then
 * the final state, so the undo steps lead from the snapshot rather than through each intermediate
 * edit. Parameter blocks are raw struct bytes in memory and big-endian floats in keyed archives,
 * and decoding checks keys for finiteness and strict order before adopting lists.
 */
#include "JXKeyFramedChannel.h"

#include "JXChannelArray.h"
#include "JXDebug.h"
#include "NSBundle+QuorBase.h"
#include "NSString+QuorBase.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/UndoManager.h"

#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Keyed-archive field names; existing archives are read by these exact strings.
const QString kKeysKey = QStringLiteral("keys");
const QString kValuesKey = QStringLiteral("values");
const QString kHermiteKey = QStringLiteral("hermiteValues");
const QString kKeyFramedModeKey = QStringLiteral("mode");
const QString kRepeatKey = QStringLiteral("repeat");
const QString kSizeMismatch = QStringLiteral("JXHermiteParam size mismatch");
const QString kKeyValueMismatch = QStringLiteral("Key-value mismatch");
// Every stored parameter block must be exactly this many bytes before it is read back as a struct.
constexpr qsizetype kBlockSize = qsizetype(sizeof(_RLHermiteParam));

// Runs the archive-class registration as a side effect of this file's static initialization.
[[maybe_unused]] const bool registeredKeyFramedChannel = (JXChannelArray::registerArchiveClasses(), true);

// Copies bytes instead of casting, so the block's alignment does not matter; the caller must
// already have checked the block is kBlockSize long.
_RLHermiteParam parametersOf(const QByteArray& block) {
    _RLHermiteParam p;
    std::memcpy(&p, block.constData(), sizeof p);
    return p;
}

QByteArray blockOf(const _RLHermiteParam& p) {
    return QByteArray(reinterpret_cast<const char*>(&p), kBlockSize);
}

// A zero time counts as finite; otherwise only a plain time with a positive time scale does, so
// other specials and non-positive scales are refused.
bool isFiniteTime(const JXTime& time) {
    const _JXTimeValue v = time.timeValue();
    if (v.special == JXTimeSpecialZero) return true;
    return v.special == JXTimeSpecialNone && v.timeScale > 0;
}

struct TemplatePoint {
    float time;
    float value;
};

// Each template is a list of (seconds, value) points over 0..1; an unknown name gives null.
const std::vector<TemplatePoint>* templatePoints(const QString& name) {
    static const std::vector<std::pair<QString, std::vector<TemplatePoint>>> templates = {
        {QStringLiteral("Zero"), {{0, 0}}},
        {QStringLiteral("One"), {{0, 1}}},
        {QStringLiteral("Linear"), {{0, 0}, {1, 1}}},
        {QStringLiteral("Smooth"), {{0, 0}, {0.3f, 0.2f}, {0.7f, 0.8f}, {1, 1}}},
        {QStringLiteral("Accelerate"), {{0, 0}, {0.6f, 0.3f}, {1, 1}}},
        {QStringLiteral("Decelerate"), {{0, 0}, {0.4f, 0.7f}, {1, 1}}},
        {QStringLiteral("Springy"),
         {{0, 0}, {0.15f, 0.5f}, {0.3f, 0.2f}, {0.45f, 0.7f}, {0.6f, 0.4f}, {0.75f, 0.9f}, {0.9f, 0.7f},
          {0.95f, 0.92f}, {1, 1}}},
        {QStringLiteral("Overshoot"), {{0, 0}, {0.3f, -0.2f}, {0.7f, 1.2f}, {1, 1}}},
        {QStringLiteral("Hat"), {{0, 0}, {0.5f, 1}, {1, 0}}},
        {QStringLiteral("Discrete"), {{0, 0}, {0.45f, 0.2f}, {0.55f, 0.8f}, {1, 1}}},
    };
    for (const auto& [templateName, points] : templates)
        if (templateName == name) return &points;
    return nullptr;
}

} // namespace

// The arguments come in tension, continuity, bias order, while the block's fields are read and
// written elsewhere as tension, bias, continuity.
QByteArray jx_hermiteDataWithTCB(float tension, float continuity, float bias) {
    _RLHermiteParam p;
    p.tension = tension;
    p.bias = bias;
    p.continuity = continuity;
    return blockOf(p);
}

JXKeyFramedChannel::JXKeyFramedChannel(const QString& name) : JXChannel(name) {}

JXKeyFramedChannel::~JXKeyFramedChannel() = default;

// Returns null when the base copy refuses other; other must be a keyframed channel for the
// static_cast to hold. The manipulation snapshot, mode and repeat are copied with the lists.
std::shared_ptr<JXKeyFramedChannel> JXKeyFramedChannel::channelWithChannel(const JXChannel& other) {
    auto channel = std::make_shared<JXKeyFramedChannel>();
    if (!channel->takeBaseFrom(other)) return nullptr;
    const auto& source = static_cast<const JXKeyFramedChannel&>(other);
    channel->assignLists(source.currentLists());
    channel->m_saved = source.m_saved;
    channel->m_mode = source.m_mode;
    channel->m_repeat = source.m_repeat;
    return channel;
}

JXChannelPtr JXKeyFramedChannel::copy() const {
    return channelWithChannel(*this);
}

// Clears this channel with undo, then adds other's keys one at a time through setValue, so each
// addition records its own undo; a null other only clears.
void JXKeyFramedChannel::setValuesFromKeyFramedChannel(const JXKeyFramedChannel* other) {
    if (other == this) return;
    removeAllKeyframes();
    if (other) {
        const Lists lists = other->currentLists(); // other's lists, even if it is changed meanwhile
        setValues(lists.values, lists.hermiteValues, lists.keys);
    }
}

// ---- lists ----

JXKeyFramedChannel::Lists JXKeyFramedChannel::currentLists() const {
    // m_seconds is left out; assignLists rebuilds it from the keys.
    return Lists{m_values, m_hermiteValues, m_keys};
}

// Rebuilding m_seconds here keeps all four vectors the same length and aligned by index.
void JXKeyFramedChannel::assignLists(Lists lists) {
    m_values = std::move(lists.values);
    m_hermiteValues = std::move(lists.hermiteValues);
    m_keys = std::move(lists.keys);
    m_seconds.clear();
    m_seconds.reserve(m_keys.size());
    for (const JXTimePtr& key : m_keys) m_seconds.push_back(key->time());
}

// index must come from search, or the sorted order that binary searches rely on breaks.
void JXKeyFramedChannel::insertAt(size_t index, float value, const QByteArray& hermiteValue, const JXTimePtr& key) {
    m_values.insert(m_values.begin() + qsizetype(index), value);
    m_hermiteValues.insert(m_hermiteValues.begin() + qsizetype(index), hermiteValue);
    m_keys.insert(m_keys.begin() + qsizetype(index), key);
    m_seconds.insert(m_seconds.begin() + qsizetype(index), key->time());
}

void JXKeyFramedChannel::eraseAt(size_t index) {
    m_values.erase(m_values.begin() + qsizetype(index));
    m_hermiteValues.erase(m_hermiteValues.begin() + qsizetype(index));
    m_keys.erase(m_keys.begin() + qsizetype(index));
    m_seconds.erase(m_seconds.begin() + qsizetype(index));
}

// Finds the first key not earlier than key; it exists only if that key compares equal. With keys
// at 1, 2 and 3 s, 2.5 s gives (2, false) and 2 s gives (1, true).
std::pair<size_t, bool> JXKeyFramedChannel::search(const JXTime& key) const {
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key,
                               [](const JXTimePtr& k, const JXTime& t) { return k->compare(t) == -1; });
    const size_t index = size_t(it - m_keys.begin());
    return {index, it != m_keys.end() && (*it)->isEqualTo(&key)};
}

// Takes the lists as given, with no sorting or length check; the caller must pass aligned,
// ascending lists.
void JXKeyFramedChannel::setListsForTesting(std::vector<float> values, std::vector<QByteArray> hermiteValues,
                                            std::vector<JXTimePtr> keys) {
    m_values = std::move(values);
    m_hermiteValues = std::move(hermiteValues);
    m_keys = std::move(keys);
    m_seconds.clear();
    for (const JXTimePtr& key : m_keys) m_seconds.push_back(key->time());
}

// ---- evaluation ----

float JXKeyFramedChannel::valueForTime(const JXTime& time) const {
    return valueAtSeconds(time.time());
}

// In loop and ping-pong, t is folded into [first, last] before lookup. With keys at 1 and 3 s,
// loop at t = 6 gives q = floor(5 / 2) = 2 and t = 2; ping-pong at t = 3.5 gives q = 1, t = 1.5,
// then, q being odd, t = 3 - 0.5 = 2.5. A span of zero or a single key skips folding.
float JXKeyFramedChannel::valueAtSeconds(float t) const {
    const size_t n = m_keys.size();
    if (n == 0) return 0.0f;
    // Repeat modes other than loop and ping-pong behave as none.
    const qint32 repeat = m_repeat == JXRepeatModeLoop || m_repeat == JXRepeatModePingPong ? m_repeat : JXRepeatModeNone;
    const float first = m_seconds.front();
    const float last = m_seconds.back();
    if (n >= 2 && repeat != JXRepeatModeNone && last > first) {
        const float span = last - first;
        const float q = std::floor((t - first) / span);
        if (repeat == JXRepeatModeLoop) {
            t = float(double(t) - double(q) * double(span));
        } else {
            t = t - q * span;
            // The parity is taken in double: q may lie far outside any integer type.
            if (std::fmod(double(q), 2.0) != 0.0) t = last - (t - first);
        }
        // Rounding may leave a folded time just outside the key span.
        t = std::clamp(t, first, last);
    }
    // Passing t through JXTime makes the lookup see it as a key time would report it, matching how
    // m_seconds was built.
    const float segmentTime = JXTime(t).time();
    // idx is the last key at or before t, or -1 before the first key; keys at 1, 2, 3 s and t =
    // 2.5 give 1.
    const qint64 idx = qint64(std::upper_bound(m_seconds.begin(), m_seconds.end(), segmentTime) - m_seconds.begin()) - 1;
    const qint64 count = qint64(n);
    // With no repeat, times before the first key hold the first value and times at or after the
    // last hold the last; a single key is constant.
    if (count == 1 || (repeat == JXRepeatModeNone && idx == -1)) return m_values.front();
    if (repeat == JXRepeatModeNone && idx == count - 1) return m_values.back();
    // Adding count before the modulo maps idx = -1 to the last key, and j of the last key to the
    // first, so a repeated channel's segment before the first key runs from the last key to the
    // first.
    const size_t i = size_t((idx + count) % count);
    const size_t j = size_t((idx + count + 1) % count);
    // Both blocks are checked in every mode, so a malformed block raises even when hold or linear
    // would not read it.
    if (m_hermiteValues[i].size() != kBlockSize || m_hermiteValues[j].size() != kBlockSize)
        vorla::Exception::raise(kSizeMismatch);
    switch (m_mode) {
    case JXKeyFrameChannelModeHold: return m_values[i];
    case JXKeyFrameChannelModeLinear: {
        const float ti = m_seconds[i], tj = m_seconds[j];
        if (ti == tj) return m_values[i];
        // Values 0 at 1 s and 10 at 3 s give, at t = 2, 10 + (0 - 10) * 1 / 2 = 5.
        return m_values[j] + (m_values[i] - m_values[j]) * (tj - t) / (tj - ti);
    }
    case JXKeyFrameChannelModeHermite: return hermiteSegment(idx, i, j, t);
    // Any other mode value evaluates to zero.
    default: return 0.0f;
    }
}

// Builds an outgoing tangent at i and an incoming one at j from the neighbouring keys and both
// keys' tension, bias and continuity, then blends them with the cubic Hermite basis. previous
// falls back to i at the first key and next to j near the end, so the curve flattens toward those
// neighbours.
float JXKeyFramedChannel::hermiteSegment(qint64 idx, size_t i, size_t j, float t) const {
    const qint64 count = qint64(m_keys.size());
    const size_t previous = idx >= 1 ? size_t(idx - 1) : i;
    const size_t next = count >= 3 && idx + 2 < count ? size_t(idx + 2) : j;
    const float pi = m_values[i], pj = m_values[j], pp = m_values[previous], pn = m_values[next];
    const float ti = m_seconds[i], tj = m_seconds[j], tp = m_seconds[previous], tn = m_seconds[next];
    const _RLHermiteParam a = parametersOf(m_hermiteValues[i]);
    const _RLHermiteParam b = parametersOf(m_hermiteValues[j]);

    // h and in rescale each tangent by the segment length against the wider neighbouring span;
    // evenly spaced keys at 0, 1, 2 s give h = 2 * 1 / 2 = 1. They fall back to 1 when that span
    // is not positive, as across a wrap.
    const float h = tj > tp ? float(2.0 * (double(tj) - ti) / (double(tj) - tp)) : 1.0f;
    const float in = tn > ti ? float(2.0 * (double(tj) - ti) / (double(tn) - ti)) : 1.0f;
    const double ta = a.tension, ba = a.bias, ca = a.continuity;
    const double tb = b.tension, bb = b.bias, cb = b.continuity;
    // With all parameters zero this is (pj - pp) / 2 times h, the midpoint slope of the two
    // neighbouring differences.
    const float outgoing = float(h * (1.0 - ta) / 2.0 *
                                 ((1.0 + ba) * (1.0 + ca) * (double(pi) - pp) + (1.0 - ba) * (1.0 - ca) * (double(pj) - pi)));
    const float incoming = float(in * (1.0 - tb) / 2.0 *
                                 ((1.0 + bb) * (1.0 - cb) * (double(pj) - pi) + (1.0 - bb) * (1.0 + cb) * (double(pn) - pj)));
    // Equal key times would divide by zero below, so the first key's value is returned.
    if (ti == tj) return pi;
    // s runs from 0 at ti to 1 at tj; at s = 0 only h00 is 1, giving pi, and at s = 1 only h01 is
    // 1, giving pj.
    const float s = 1.0f - (tj - t) / (tj - ti);
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1;
    const float h01 = 3 * s2 - 2 * s3;
    const float h10 = s3 - 2 * s2 + s;
    const float h11 = s3 - s2;
    return h00 * pi + h01 * pj + h10 * outgoing + h11 * incoming;
}

// ---- editing ----

void JXKeyFramedChannel::registerInverse(std::function<void(JXKeyFramedChannel&)> inverse) {
    // No undo is recorded during a manipulation or without an undo manager. The closure holds a
    // weak pointer, so a pending undo does not keep the channel alive and does nothing once it is
    // gone or was never owned by a shared_ptr.
    if (isManipulating()) return;
    vorla::UndoManager* manager = undoManager();
    if (!manager) return;
    std::weak_ptr<JXChannel> weak = weak_from_this();
    manager->registerUndo(this, [weak, inverse = std::move(inverse)](vorla::UndoManager&) {
        if (auto self = std::static_pointer_cast<JXKeyFramedChannel>(weak.lock())) inverse(*self);
    });
}

void JXKeyFramedChannel::announceEdit() {
    // Own caches first, then the owner's, then the change notice.
    invalidate();
    tellOwnerToInvalidate();
    didChange();
}

void JXKeyFramedChannel::setValue(float value, const JXTime& time) {
    setValueForKeyframe(value, time);
}

void JXKeyFramedChannel::setValueForKeyframe(float value, const JXTime& key) {
    setValue(value, hermiteData(), key);
}

void JXKeyFramedChannel::setValue(float value, const QByteArray& hermiteValue, const JXTime& key) {
    // A null block or a non-finite time stores nothing but still sends the change notice.
    if (hermiteValue.isNull() || !isFiniteTime(key)) {
        didChange();
        return;
    }
    // The inverse is registered before the lists change: removing a new key, or restoring the old
    // value and block of an existing one.
    const auto [index, exists] = search(key);
    JXChannel::setValue(value, key);
    if (!exists) {
        const JXTime k = key;
        registerInverse([k](JXKeyFramedChannel& c) { c.removeValueForKeyframe(k); });
        insertAt(index, value, hermiteValue, key.copy());
    } else {
        const float oldValue = m_values[index];
        const QByteArray oldBlock = m_hermiteValues[index];
        const JXTime k = key;
        registerInverse([oldValue, oldBlock, k](JXKeyFramedChannel& c) { c.setValue(oldValue, oldBlock, k); });
        m_values[index] = value;
        m_hermiteValues[index] = hermiteValue;
    }
    didChange();
}

void JXKeyFramedChannel::setValues(const std::vector<float>& values, const std::vector<QByteArray>& hermiteValues,
                                   const std::vector<JXTimePtr>& keys) {
    // All three lists must be the same length; null keys are skipped, and each key goes through
    // setValue so it lands in sorted place with its own undo.
    VORLA_REQUIRE_ARGUMENT(values.size() == keys.size() && hermiteValues.size() == keys.size());
    for (size_t k = 0; k < keys.size(); ++k) {
        if (!keys[k]) continue;
        setValue(values[k], hermiteValues[k], *keys[k]);
    }
    invalidate();
}

void JXKeyFramedChannel::modifyHermiteValue(const QByteArray& hermiteValue, const JXTime& key) {
    // Raises on a block of the wrong size, then edits like modifyHermiteParam.
    if (hermiteValue.size() != kBlockSize) vorla::Exception::raise(kSizeMismatch);
    const _RLHermiteParam p = parametersOf(hermiteValue);
    modifyHermiteParam(&p, key);
}

void JXKeyFramedChannel::modifyHermiteParam(const _RLHermiteParam* parameters, const JXTime& key) {
    // Null parameters or an absent key change nothing and record no undo.
    if (!parameters) return;
    const auto [index, exists] = search(key);
    if (!exists) return;
    const QByteArray oldBlock = m_hermiteValues[index];
    const JXTime k = key;
    registerInverse([oldBlock, k](JXKeyFramedChannel& c) { c.modifyHermiteValue(oldBlock, k); });
    m_hermiteValues[index] = blockOf(*parameters);
    announceEdit();
}

void JXKeyFramedChannel::removeValueForKeyframe(const JXTime& key) {
    const auto [index, exists] = search(key);
    if (!exists) return;
    const float oldValue = m_values[index];
    const QByteArray oldBlock = m_hermiteValues[index];
    const JXTime k = key;
    // Undo reinserts the key with its old value and block.
    registerInverse([oldValue, oldBlock, k](JXKeyFramedChannel& c) { c.setValue(oldValue, oldBlock, k); });
    eraseAt(index);
    announceEdit();
}

void JXKeyFramedChannel::removeValuesForKeyframes(const std::vector<JXTimePtr>& keys) {
    for (const JXTimePtr& key : keys)
        if (key) removeValueForKeyframe(*key);
}

void JXKeyFramedChannel::removeAllKeyframes() {
    Lists old = currentLists();
    // The inverse restores the whole old list through setValues.
    registerInverse([old](JXKeyFramedChannel& c) { c.setValues(old.values, old.hermiteValues, old.keys); });
    assignLists(Lists{});
    // Announced like the removal of one key: a paste of an empty channel must not leave caches
    // and views stale.
    announceEdit();
}

// An unknown name returns false and leaves the channel untouched; template keys get the all-zero
// parameter block.
bool JXKeyFramedChannel::setFromTemplate(const QString& name) {
    const std::vector<TemplatePoint>* points = templatePoints(name);
    if (!points) return false;
    removeAllKeyframes();
    for (const TemplatePoint& point : *points) setValueForKeyframe(point.value, JXTime(point.time));
    return true;
}

void JXKeyFramedChannel::startManipulating() {
    // Taken before the base call, so the snapshot holds the state from before any edit of the
    // drag.
    m_saved = currentLists();
    JXChannel::startManipulating();
}

void JXKeyFramedChannel::stopManipulating() {
    // Only keys and values are compared with the snapshot; when both match the drag ends with no
    // undo recorded.
    if (!isManipulating()) return; // no drag to end: there is no snapshot to compare with
    const bool keysUnchanged =
        m_saved.keys.size() == m_keys.size() &&
        std::equal(m_keys.begin(), m_keys.end(), m_saved.keys.begin(),
                   [](const JXTimePtr& a, const JXTimePtr& b) { return a->isEqualTo(b.get()); });
    if (keysUnchanged && m_saved.values == m_values) {
        JXChannel::stopManipulating();
        m_saved = Lists{};
        return;
    }
    // Restores the snapshot while still manipulating, so no undo is recorded, then ends the
    // manipulation and reapplies the final lists, whose edits now record undo back toward the
    // snapshot.
    const Lists current = currentLists();
    const Lists saved = std::move(m_saved);
    m_saved = Lists{};
    removeAllKeyframes();
    setValues(saved.values, saved.hermiteValues, saved.keys);
    JXChannel::stopManipulating();
    removeAllKeyframes();
    setValues(current.values, current.hermiteValues, current.keys);
}

// ---- queries ----

JXTimePtr JXKeyFramedChannel::keyframeAtIndex(quint64 index) const {
    // Each returned key is a copy made by copy(), not the stored key.
    return index < m_keys.size() ? m_keys[index]->copy() : nullptr;
}

JXTimePtr JXKeyFramedChannel::firstKeyframe() const {
    return m_keys.empty() ? nullptr : m_keys.front()->copy();
}

JXTimePtr JXKeyFramedChannel::lastKeyframe() const {
    return m_keys.empty() ? nullptr : m_keys.back()->copy();
}

// Inclusive at both ends, compared in seconds.
std::vector<JXTimePtr> JXKeyFramedChannel::keyframesBetween(const JXTime& start, const JXTime& end) const {
    const float from = start.time(), to = end.time();
    std::vector<JXTimePtr> found;
    for (size_t k = 0; k < m_keys.size(); ++k)
        if (m_seconds[k] >= from && m_seconds[k] <= to) found.push_back(m_keys[k]->copy());
    return found;
}

quint64 JXKeyFramedChannel::indexOfKeyframe(const JXTime& time) const {
    const auto [index, exists] = search(time);
    return exists ? index : notFound;
}

float JXKeyFramedChannel::valueForKeyframeAtIndex(quint64 index) const {
    return index < m_values.size() ? m_values[index] : 0.0f;
}

float JXKeyFramedChannel::valueForKeyframe(const JXTime& key) const {
    const auto [index, exists] = search(key);
    return exists ? m_values[index] : 0.0f;
}

QByteArray JXKeyFramedChannel::hermiteValueForKeyframe(const JXTime& key) const {
    const auto [index, exists] = search(key);
    return exists ? m_hermiteValues[index] : QByteArray();
}

std::vector<float> JXKeyFramedChannel::valuesForKeyframes(const std::vector<JXTimePtr>& keys) const {
    std::vector<float> values;
    for (const JXTimePtr& key : keys) values.push_back(key ? valueForKeyframe(*key) : 0.0f);
    return values;
}

std::vector<QByteArray> JXKeyFramedChannel::hermiteValuesForKeyframes(const std::vector<JXTimePtr>& keys) const {
    std::vector<QByteArray> blocks;
    for (const JXTimePtr& key : keys) blocks.push_back(key ? hermiteValueForKeyframe(*key) : QByteArray());
    return blocks;
}

qint64 JXKeyFramedChannel::keyframeIndexPrecedingTime(const JXTime& time) const {
    // -2 means no keys, kept apart from -1, which means the time lies before the first key.
    if (m_keys.empty()) return -2;
    return qint64(std::upper_bound(m_seconds.begin(), m_seconds.end(), time.time()) - m_seconds.begin()) - 1;
}

std::pair<JXTimePtr, JXTimePtr> JXKeyFramedChannel::boundingKeyframesForTime(const JXTime& time) const {
    if (m_keys.empty()) return {nullptr, nullptr};
    // Finds the first key strictly later than time: with keys at 1, 2, 3 s, time 2 gives (2, 3),
    // time 0.5 gives (1, 1) and time 3 gives (3, 3). The stored keys are returned, not copies.
    auto later = std::find_if(m_keys.begin(), m_keys.end(), [&](const JXTimePtr& k) { return k->compare(time) == 1; });
    if (later == m_keys.begin()) return {m_keys.front(), m_keys.front()};
    if (later == m_keys.end()) return {m_keys.back(), m_keys.back()};
    return {*(later - 1), *later};
}

// Time defaults to 0..10 when there are fewer than two keys or a near-zero span. low and high
// start at 0, so the value range always includes zero: values 2 and 5 give origin 0, span 5, and a
// flat range gives -1..1.
_JXRect JXKeyFramedChannel::boundingRect() const {
    _JXRect rect;
    rect.originTime = 0;
    rect.timeSpan = 10;
    if (m_keys.size() > 1) {
        const double span = double(m_seconds.back() - m_seconds.front());
        if (std::fabs(span) >= 1e-6) {
            rect.originTime = m_seconds.front();
            rect.timeSpan = span;
        }
    }
    float low = 0.0f, high = 0.0f;
    for (const JXTimePtr& key : m_keys) {
        const float v = valueForTime(*key);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    const double valueSpan = double(high) - double(low);
    if (std::fabs(valueSpan) < 1e-6) {
        rect.originValue = -1;
        rect.valueSpan = 2;
    } else {
        rect.originValue = low;
        rect.valueSpan = valueSpan;
    }
    return rect;
}

_JXRect JXKeyFramedChannel::boundingRectInUserUnit() const {
    _JXRect rect = boundingRect();
    // Both edges are converted separately and the span recomputed from them.
    const float origin = convertValueToUserUnit(float(rect.originValue));
    const float top = convertValueToUserUnit(float(rect.originValue + rect.valueSpan));
    rect.originValue = origin;
    rect.valueSpan = double(top) - double(origin);
    return rect;
}

// Inclusive at all four edges; the stored keys are returned, not copies.
std::vector<JXTimePtr> JXKeyFramedChannel::keyframesForBoundingRect(const _JXRect& rect) const {
    std::vector<JXTimePtr> found;
    for (size_t k = 0; k < m_keys.size(); ++k) {
        const double t = m_seconds[k], v = m_values[k];
        if (t >= rect.originTime && t <= rect.originTime + rect.timeSpan && v >= rect.originValue &&
            v <= rect.originValue + rect.valueSpan)
            found.push_back(m_keys[k]);
    }
    return found;
}

// For each pair of neighbours where exactly one is selected, limits how far the selection may
// shift before reaching the unselected one. Keys at 1, 2, 4, 5 s with 2 and 4 selected give
// minimum 1 - 2 = -1 and maximum 5 - 4 = 1. An empty selection or no keys gives a default range.
_RLKeyMoveRange JXKeyFramedChannel::moveRangeForSelectedKeyframes(const std::vector<JXTimePtr>& selection) const {
    if (selection.empty() || m_keys.empty()) return {};
    QSet<JXTime> selected;
    for (const JXTimePtr& key : selection)
        if (key) selected.insert(*key);
    _RLKeyMoveRange range{-FLT_MAX, FLT_MAX};
    for (size_t k = 0; k + 1 < m_keys.size(); ++k) {
        const bool a = selected.contains(*m_keys[k]);
        const bool b = selected.contains(*m_keys[k + 1]);
        if (!a && b) range.minimum = std::max(range.minimum, m_seconds[k] - m_seconds[k + 1]);
        if (a && !b) range.maximum = std::min(range.maximum, m_seconds[k + 1] - m_seconds[k]);
    }
    return range;
}

// ---- templates and blocks ----

QStringList JXKeyFramedChannel::templateNames() {
    // Same names and order as the table in templatePoints.
    return {QStringLiteral("Zero"),       QStringLiteral("One"),        QStringLiteral("Linear"),
            QStringLiteral("Smooth"),     QStringLiteral("Accelerate"), QStringLiteral("Decelerate"),
            QStringLiteral("Springy"),    QStringLiteral("Overshoot"),  QStringLiteral("Hat"),
            QStringLiteral("Discrete")};
}

QStringList JXKeyFramedChannel::localiazedTemplateNames() {
    const auto bundle = jx_bundleNamed(QStringLiteral("JXBaseResources"));
    QStringList names;
    for (const QString& name : templateNames())
        names << jx_localizedStringFrom(name, bundle, QStringLiteral("translate"), QStringLiteral("en"));
    return names;
}

QByteArray JXKeyFramedChannel::hermiteData() {
    // All bytes zero, so tension, bias and continuity are all 0.
    return QByteArray(kBlockSize, '\0');
}

QByteArray JXKeyFramedChannel::hermiteDataFrom(const _RLHermiteParam* parameters) {
    return parameters ? blockOf(*parameters) : hermiteData();
}

// Writes tension, bias and continuity as big-endian floats at offsets 0, 4 and 8; input of the
// wrong size gives a null array.
QByteArray JXKeyFramedChannel::encodableHermiteDataFrom(const QByteArray& hermiteValue) {
    if (hermiteValue.size() != kBlockSize) return QByteArray();
    const _RLHermiteParam p = parametersOf(hermiteValue);
    QByteArray encoded(kBlockSize, '\0');
    const float fields[3] = {p.tension, p.bias, p.continuity};
    for (int k = 0; k < 3; ++k) qToBigEndian(fields[k], encoded.data() + 4 * k);
    return encoded;
}

QByteArray JXKeyFramedChannel::hermiteDataFromEncodedData(const QByteArray& encoded) {
    // A wrong size gives a null array, whose size then fails the check in adoptDecodedLists.
    if (encoded.size() != kBlockSize) return QByteArray();
    _RLHermiteParam p;
    p.tension = qFromBigEndian<float>(encoded.constData());
    p.bias = qFromBigEndian<float>(encoded.constData() + 4);
    p.continuity = qFromBigEndian<float>(encoded.constData() + 8);
    return blockOf(p);
}

// ---- archives ----

QString JXKeyFramedChannel::archiveClassName() const {
    return QStringLiteral("JXKeyFramedChannel");
}

// Called before any write, so a mismatch raises before the keyed archive receives anything.
void JXKeyFramedChannel::checkListsForWriting() const {
    if (m_values.size() != m_keys.size() || m_hermiteValues.size() != m_keys.size())
        vorla::Exception::raise(kKeyValueMismatch);
    for (const QByteArray& block : m_hermiteValues)
        if (block.size() != kBlockSize) vorla::Exception::raise(kSizeMismatch);
}

// Fails the unarchive on a count mismatch, a non-finite key or keys not strictly ascending. A null
// blocks list (version 0) gives default blocks; a count mismatch or any block of the wrong size
// logs a warning and resets every block to the default, not only the bad one.
void JXKeyFramedChannel::adoptDecodedLists(std::vector<float> values, const std::vector<QByteArray>* blocks,
                                           std::vector<JXTimePtr> keys) {
    if (values.size() != keys.size())
        vorla::KeyedUnarchiver::fail(QStringLiteral("channel has %1 keys but %2 values").arg(keys.size()).arg(values.size()));
    for (size_t k = 0; k < keys.size(); ++k) {
        if (!isFiniteTime(*keys[k]) || !std::isfinite(keys[k]->time()))
            vorla::KeyedUnarchiver::fail(QStringLiteral("channel key %1 is not a finite time").arg(k));
        if (k > 0 && keys[k - 1]->compare(*keys[k]) != -1)
            vorla::KeyedUnarchiver::fail(QStringLiteral("channel keys are not strictly ascending at key %1").arg(k));
    }
    std::vector<QByteArray> hermiteValues(keys.size(), hermiteData());
    if (blocks) {
        bool consistent = blocks->size() == keys.size();
        for (size_t k = 0; consistent && k < keys.size(); ++k) {
            if ((*blocks)[k].size() == kBlockSize)
                hermiteValues[k] = (*blocks)[k];
            else
                consistent = false;
        }
        if (!consistent) {
            JXLogWarning("Inconsistent Values/Keys pairs in channel");
            hermiteValues.assign(keys.size(), hermiteData());
        }
    }
    assignLists(Lists{std::move(values), std::move(hermiteValues), std::move(keys)});
    // Any manipulation snapshot is dropped, as it refers to lists that no longer exist.
    m_saved = Lists{};
}

void JXKeyFramedChannel::encode(vorla::KeyedArchiver& archiver) const {
    checkListsForWriting();
    // Parent fields first; decode reads in the same order.
    JXChannel::encode(archiver);
    QVariantList keys, values, blocks;
    for (size_t k = 0; k < m_keys.size(); ++k) {
        keys.append(vorla::archivableValue(m_keys[k]));
        values.append(double(m_values[k]));
        blocks.append(encodableHermiteDataFrom(m_hermiteValues[k]));
    }
    archiver.encodeValue(keys, kKeysKey);
    archiver.encodeValue(values, kValuesKey);
    archiver.encodeValue(blocks, kHermiteKey);
    archiver.encodeInt32(m_mode, kKeyFramedModeKey);
    archiver.encodeInt32(m_repeat, kRepeatKey);
}

void JXKeyFramedChannel::decode(vorla::KeyedUnarchiver& unarchiver) {
    JXChannel::decode(unarchiver);
    std::vector<JXTimePtr> keys;
    QVariantList keyItems;
    // An invalid-unarchive exception propagates as is; any other exception from decodeArray
    // becomes an unarchive failure naming it.
    try {
        keyItems = unarchiver.decodeArray(kKeysKey, {QStringLiteral("JXTime")});
    } catch (const vorla::Exception& e) {
        // A time that does not decode makes the whole archive malformed, reported as such.
        if (e.name() == vorla::InvalidUnarchiveOperationException) throw;
        vorla::KeyedUnarchiver::fail(QStringLiteral("a key of the channel is not a time: %1").arg(e.name()));
    }
    for (const QVariant& item : keyItems) {
        auto key = std::dynamic_pointer_cast<JXTime>(vorla::archivableFromValue(item));
        if (!key) vorla::KeyedUnarchiver::fail(QStringLiteral("an element of \"keys\" is not a time"));
        keys.push_back(std::move(key));
    }
    std::vector<float> values;
    for (const QVariant& item : unarchiver.decodeArray(kValuesKey)) {
        // Any integer or floating type is accepted; toFloat narrows doubles to float precision.
        const int type = item.metaType().id();
        if (type != QMetaType::Double && type != QMetaType::Float && type != QMetaType::LongLong &&
            type != QMetaType::ULongLong && type != QMetaType::Int && type != QMetaType::UInt)
            vorla::KeyedUnarchiver::fail(QStringLiteral("an element of \"values\" is not a number"));
        values.push_back(item.toFloat());
    }
    std::vector<QByteArray> blocks;
    for (const QVariant& item : unarchiver.decodeArray(kHermiteKey)) {
        if (item.metaType().id() != QMetaType::QByteArray)
            vorla::KeyedUnarchiver::fail(QStringLiteral("an element of \"hermiteValues\" is not data"));
        blocks.push_back(hermiteDataFromEncodedData(item.toByteArray()));
    }
    // Mode and repeat are not range-checked here; evaluation treats an unknown mode as zero output
    // and an unknown repeat as none.
    m_mode = unarchiver.decodeInt32(kKeyFramedModeKey);
    m_repeat = unarchiver.decodeInt32(kRepeatKey);
    adoptDecodedLists(std::move(values), &blocks, std::move(keys));
}

void JXKeyFramedChannel::encodeSequential(vorla::SequentialArchiver& archiver) const {
    checkListsForWriting();
    JXChannel::encodeSequential(archiver);
    // Order: key count and time values, value count and floats, mode, repeat, block count and raw
    // in-memory blocks, unlike the big-endian blocks of keyed archives.
    archiver.encodeArrayCount(quint32(m_keys.size()));
    for (const JXTimePtr& key : m_keys) {
        const _JXSwappedTimeValue swapped = JXTimeValueToArchive(key->timeValue());
        archiver.encodeTimeValue(QByteArray(reinterpret_cast<const char*>(&swapped), sizeof swapped));
    }
    archiver.encodeArrayCount(quint32(m_values.size()));
    for (float v : m_values) archiver.encodeFloat(v);
    archiver.encodeInt32(m_mode);
    archiver.encodeInt32(m_repeat);
    archiver.encodeArrayCount(quint32(m_hermiteValues.size()));
    for (const QByteArray& block : m_hermiteValues) archiver.encodeData(block);
}

void JXKeyFramedChannel::decodeSequential(vorla::SequentialUnarchiver& unarchiver) {
    JXChannel::decodeSequential(unarchiver);
    // Version 0 archives end after the values.
    const int version = unarchiver.versionForClassName(archiveClassName());
    std::vector<JXTimePtr> keys;
    const quint32 keyCount = unarchiver.decodeArrayCount();
    keys.reserve(keyCount);
    for (quint32 k = 0; k < keyCount; ++k) {
        const QByteArray bytes = unarchiver.decodeTimeValue();
        _JXSwappedTimeValue swapped;
        std::memcpy(&swapped, bytes.constData(), sizeof swapped);
        // JXTimeValueFromArchive converts the time value back from archive byte order.
        keys.push_back(JXTime::timeWithTimeValue(JXTimeValueFromArchive(swapped)));
    }
    std::vector<float> values;
    const quint32 valueCount = unarchiver.decodeArrayCount();
    values.reserve(valueCount);
    for (quint32 k = 0; k < valueCount; ++k) values.push_back(unarchiver.decodeFloat());
    // Defaults set before the version check, so version 0 archives get Hermite mode with no
    // repeat.
    m_mode = JXKeyFrameChannelModeHermite;
    m_repeat = JXRepeatModeNone;
    if (version < 1) {
        adoptDecodedLists(std::move(values), nullptr, std::move(keys));
        return;
    }
    m_mode = unarchiver.decodeInt32();
    m_repeat = unarchiver.decodeInt32();
    std::vector<QByteArray> blocks;
    const quint32 blockCount = unarchiver.decodeArrayCount();
    blocks.reserve(blockCount);
    // Blocks are taken raw; a wrong size is handled in adoptDecodedLists.
    for (quint32 k = 0; k < blockCount; ++k) blocks.push_back(unarchiver.decodeData());
    adoptDecodedLists(std::move(values), &blocks, std::move(keys));
}
