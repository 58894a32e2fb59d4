/*
 * Keeps a process-wide table of bindings keyed by object address and binding name. Each binding
 * records a weakly held model object, a key path and options, plus an optional observation that
 * feeds an apply closure. bind builds the record and its observation outside the lock and then
 * swaps it in. unbind and unbindAll move entries out under the lock and let them die after it.
 * Readers copy a record out under the lock, so model reads, transformations and writes run
 * unlocked. Marker values end key-path walks and are never transformed or written.
 */
#include "platform/core/BindingRegistry.h"

#include "platform/core/Exception.h"

#include <QObject>

#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vorla {

namespace {

struct BindingEntry {
    BindingInfo info;
    KeyValueObservationToken observation; // set when the binding has an apply closure
};

struct BindingStore {
    std::mutex mutex;
    // Bindings per object, by name: std::map keeps the names sorted for bindings(), and an
    // object's inner map is erased once it is empty.
    std::unordered_map<const void*, std::map<QString, BindingEntry>> bindings;
    std::unordered_set<const QObject*> hooked; // QObject owners whose destruction unbinds them
};

BindingStore& bindingStore() {
    static BindingStore* s = new BindingStore; // outlives static destructors that may still unbind
    return *s;
}

// Markers pass untransformed: a control shows them as placeholders.
QVariant forward(const BindingInfo& info, const QVariant& value) {
    if (BindingRegistry::isMarker(value)) return value;
    if (const auto transformer = info.transformer()) return transformer->transformedValue(value);
    return value;
}

} // namespace

std::shared_ptr<ValueTransformer> BindingInfo::transformer() const {
    // A transformer given directly wins over a name, and the name is resolved again on every call.
    if (valueTransformer) return valueTransformer;
    if (!valueTransformerName.isEmpty())
        return ValueTransformer::valueTransformerForName(valueTransformerName);
    return nullptr;
}

QVariantMap BindingInfo::toDictionary() const {
    QVariantMap dictionary;
    if (QObject* object = observedObject.data())
        dictionary.insert(BindingObservedObjectKey, QVariant::fromValue(object));
    // An empty key path is left out of the dictionary, but the options entry is always present,
    // even when empty.
    if (!observedKeyPath.isEmpty()) dictionary.insert(BindingObservedKeyPathKey, observedKeyPath);
    dictionary.insert(BindingOptionsKey, options);
    return dictionary;
}

void BindingRegistry::bind(const void* object, const QString& binding, QObject* observable,
                           const QString& keyPath, const QVariantMap& options, Apply apply) {
    VORLA_REQUIRE_ARGUMENT(object != nullptr);
    VORLA_REQUIRE_ARGUMENT(!binding.isEmpty());
    BindingEntry entry;
    entry.info.observedObject = observable;
    entry.info.observedKeyPath = keyPath;
    entry.info.options = options;
    // Each option is taken only when its QVariant holds exactly the expected type; anything else
    // leaves that field empty, though the option stays in options.
    const QVariant transformer = options.value(BindingValueTransformerOption);
    if (transformer.metaType() == QMetaType::fromType<std::shared_ptr<ValueTransformer>>())
        entry.info.valueTransformer = transformer.value<std::shared_ptr<ValueTransformer>>();
    const QVariant name = options.value(BindingValueTransformerNameOption);
    if (name.metaType() == QMetaType::fromType<QString>()) entry.info.valueTransformerName = name.toString();

    // The observation is made before the registry lock is taken, so any apply call made while
    // observing starts runs without that lock.
    if (apply && observable && !keyPath.isEmpty()) {
        // The closure gets its own copy of the record, since entry itself is moved into the table
        // below.
        const BindingInfo info = entry.info;
        entry.observation = KeyValueObserving::observe(
            observable, keyPath, KeyValueObservingOption::New | KeyValueObservingOption::Initial,
            [info, apply](QObject* observed, const QString& path, const QVariantMap& change) {
                QVariant value = change.value(KeyValueChangeNewKey);
                // A link that answers a marker breaks the chain for the observation; the marker
                // itself is the value.
                if (!value.isValid()) value = BindingRegistry::valueForKeyPath(observed, path);
                apply(forward(info, value));
            });
    }

    BindingEntry replaced;
    {
        BindingStore& s = bindingStore();
        std::lock_guard lock(s.mutex);
        BindingEntry& slot = s.bindings[object][binding];
        replaced = std::move(slot);
        slot = std::move(entry);
    }
    // `replaced` (and its observation) is released here, outside the lock.
}

void BindingRegistry::bind(QObject* object, const QString& binding, QObject* observable,
                           const QString& keyPath, const QVariantMap& options, Apply apply) {
    bind(static_cast<const void*>(object), binding, observable, keyPath, options, std::move(apply));
    bool hook = false;
    {
        BindingStore& s = bindingStore();
        std::lock_guard lock(s.mutex);
        // hooked ensures the destroyed connection is made once per object, however many bindings
        // it gets.
        hook = s.hooked.insert(object).second;
    }
    if (hook) {
        // The lambda has no context object, so it runs on the thread that destroys object; it only
        // uses the address and never dereferences it.
        QObject::connect(object, &QObject::destroyed, [object] {
            {
                BindingStore& s = bindingStore();
                std::lock_guard lock(s.mutex);
                // Dropping the address from hooked lets a later object at the same address get its
                // own hook.
                s.hooked.erase(object);
            }
            unbindAll(object);
        });
    }
}

void BindingRegistry::bind(QObject* object, const QString& binding, QObject* observable,
                           const QString& keyPath, std::shared_ptr<ValueTransformer> transformer,
                           Apply apply) {
    QVariantMap options;
    if (transformer)
        options.insert(BindingValueTransformerOption, QVariant::fromValue(std::move(transformer)));
    bind(object, binding, observable, keyPath, options, std::move(apply));
}

void BindingRegistry::unbind(const void* object, const QString& binding) {
    BindingEntry removed;
    {
        BindingStore& s = bindingStore();
        std::lock_guard lock(s.mutex);
        auto it = s.bindings.find(object);
        if (it == s.bindings.end()) return;
        auto found = it->second.find(binding);
        if (found == it->second.end()) return;
        // The entry is moved into removed, so its destruction, observation included, happens after
        // the lock is released.
        removed = std::move(found->second);
        it->second.erase(found);
        if (it->second.empty()) s.bindings.erase(it);
    }
}

void BindingRegistry::unbindAll(const void* object) {
    std::map<QString, BindingEntry> removed;
    {
        BindingStore& s = bindingStore();
        std::lock_guard lock(s.mutex);
        auto it = s.bindings.find(object);
        if (it == s.bindings.end()) return;
        removed = std::move(it->second);
        s.bindings.erase(it);
    }
}

std::optional<BindingInfo> BindingRegistry::infoForBinding(const void* object, const QString& binding) {
    BindingStore& s = bindingStore();
    std::lock_guard lock(s.mutex);
    auto it = s.bindings.find(object);
    if (it == s.bindings.end()) return std::nullopt;
    auto found = it->second.find(binding);
    if (found == it->second.end()) return std::nullopt;
    // A copy is returned, so callers use it without the lock and never see later changes.
    return found->second.info;
}

QVariantMap BindingRegistry::infoDictionaryForBinding(const void* object, const QString& binding) {
    const auto info = infoForBinding(object, binding);
    return info ? info->toDictionary() : QVariantMap();
}

QStringList BindingRegistry::bindings(const void* object) {
    BindingStore& s = bindingStore();
    std::lock_guard lock(s.mutex);
    QStringList names;
    auto it = s.bindings.find(object);
    if (it != s.bindings.end())
        for (const auto& [name, entry] : it->second)
            names << name;
    return names;
}

QVariant BindingRegistry::boundValue(const void* object, const QString& binding) {
    const auto info = infoForBinding(object, binding);
    // Example: a binding whose model was destroyed has a null QPointer here and answers an invalid
    // QVariant.
    if (!info || !info->observedObject || info->observedKeyPath.isEmpty()) return {};
    return forward(*info, valueForKeyPath(info->observedObject, info->observedKeyPath));
}

QVariant BindingRegistry::markerValue(BindingMarker marker) {
    return QVariant::fromValue(BindingMarkerValue{marker});
}

bool BindingRegistry::isMarker(const QVariant& value) {
    return value.metaType() == QMetaType::fromType<BindingMarkerValue>();
}

std::optional<BindingMarker> BindingRegistry::marker(const QVariant& value) {
    if (!isMarker(value)) return std::nullopt;
    return value.value<BindingMarkerValue>().marker;
}

QVariant BindingRegistry::valueForKeyPath(const QObject* object, const QString& keyPath) {
    if (!object || keyPath.isEmpty()) return {};
    // Example: for "selection.name" the first link reads selection from object. The second link
    // looks name up in a map value, or in the object the value holds. A marker answered by
    // selection is returned as it is.
    const QStringList keys = keyPath.split(QLatin1Char('.'));
    QVariant current;
    const QObject* holder = object;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i > 0) {
            if (isMarker(current)) return current;
            if (current.metaType() == QMetaType::fromType<QVariantMap>()) {
                current = current.toMap().value(keys[i]);
                continue;
            }
            holder = KeyValueObserving::objectFromValue(current);
            // A link whose value is not a map and yields no object ends the walk with an invalid
            // QVariant.
            if (!holder) return {};
        }
        current = KeyValueObserving::valueForKey(holder, keys[i]);
    }
    return current;
}

bool BindingRegistry::allowsEditingMultipleValues(const void* object, const QString& binding) {
    const auto info = infoForBinding(object, binding);
    return info && info->options.value(BindingAllowsEditingMultipleValuesOption).toBool();
}

BindingRegistry::PropagationResult BindingRegistry::propagateValue(const void* object, const QString& binding,
                                                                   const QVariant& value) {
    PropagationResult result;
    const auto info = infoForBinding(object, binding);
    if (!info) return result;
    // The control's value is checked for a marker before any transformer runs; the
    // reverse-transformed result is checked again below.
    if (isMarker(value)) {
        result.status = Propagation::MarkerNotWritten;
        return result;
    }
    QVariant written = value;
    // The reverse transformation happens before the model checks, so transformerNotReversible can
    // be set even when the status ends as NoObservedObject or NoObservedKeyPath.
    if (const auto transformer = info->transformer()) {
        if (transformer->allowsReverseTransformation())
            written = transformer->reverseTransformedValue(value);
        else
            result.transformerNotReversible = true;
    }
    QObject* observed = info->observedObject.data();
    if (!observed) {
        result.status = Propagation::NoObservedObject;
        return result;
    }
    if (info->observedKeyPath.isEmpty()) {
        result.status = Propagation::NoObservedKeyPath;
        return result;
    }
    // A reverse transformer may itself answer a marker, and that is not written either.
    if (isMarker(written)) {
        result.status = Propagation::MarkerNotWritten;
        return result;
    }
    // writtenValue is set only when a write is attempted, including writes that fail.
    result.writtenValue = written;
    result.status = KeyValueObserving::setValueForKeyPath(observed, info->observedKeyPath, written)
                        ? Propagation::Written
                        : Propagation::WriteFailed;
    return result;
}

} // namespace vorla
