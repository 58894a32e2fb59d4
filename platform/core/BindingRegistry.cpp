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

struct Entry {
    BindingInfo info;
    KeyValueObservationToken observation; // set when the binding has an apply closure
};

struct Store {
    std::mutex mutex;
    std::unordered_map<const void*, std::map<QString, Entry>> bindings;
    std::unordered_set<const QObject*> hooked; // QObject owners whose destruction unbinds them
};

Store& store() {
    static Store* s = new Store; // outlives static destructors that may still unbind
    return *s;
}

QVariant forward(const BindingInfo& info, const QVariant& value) {
    if (const auto transformer = info.transformer()) return transformer->transformedValue(value);
    return value;
}

} // namespace

std::shared_ptr<ValueTransformer> BindingInfo::transformer() const {
    if (valueTransformer) return valueTransformer;
    if (!valueTransformerName.isEmpty())
        return ValueTransformer::valueTransformerForName(valueTransformerName);
    return nullptr;
}

QVariantMap BindingInfo::toDictionary() const {
    QVariantMap dictionary;
    if (QObject* object = observedObject.data())
        dictionary.insert(BindingObservedObjectKey, QVariant::fromValue(object));
    if (!observedKeyPath.isEmpty()) dictionary.insert(BindingObservedKeyPathKey, observedKeyPath);
    dictionary.insert(BindingOptionsKey, options);
    return dictionary;
}

void BindingRegistry::bind(const void* object, const QString& binding, QObject* observable,
                           const QString& keyPath, const QVariantMap& options, Apply apply) {
    VORLA_REQUIRE_ARGUMENT(object != nullptr);
    VORLA_REQUIRE_ARGUMENT(!binding.isEmpty());
    Entry entry;
    entry.info.observedObject = observable;
    entry.info.observedKeyPath = keyPath;
    entry.info.options = options;
    const QVariant transformer = options.value(BindingValueTransformerOption);
    if (transformer.metaType() == QMetaType::fromType<std::shared_ptr<ValueTransformer>>())
        entry.info.valueTransformer = transformer.value<std::shared_ptr<ValueTransformer>>();
    const QVariant name = options.value(BindingValueTransformerNameOption);
    if (name.metaType() == QMetaType::fromType<QString>()) entry.info.valueTransformerName = name.toString();

    if (apply && observable && !keyPath.isEmpty()) {
        const BindingInfo info = entry.info;
        entry.observation = KeyValueObserving::observe(
            observable, keyPath, KeyValueObservingOption::New | KeyValueObservingOption::Initial,
            [info, apply](QObject*, const QString&, const QVariantMap& change) {
                apply(forward(info, change.value(KeyValueChangeNewKey)));
            });
    }

    Entry replaced;
    {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        Entry& slot = s.bindings[object][binding];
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
        Store& s = store();
        std::lock_guard lock(s.mutex);
        hook = s.hooked.insert(object).second;
    }
    if (hook) {
        QObject::connect(object, &QObject::destroyed, [object] {
            {
                Store& s = store();
                std::lock_guard lock(s.mutex);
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
    Entry removed;
    {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        auto it = s.bindings.find(object);
        if (it == s.bindings.end()) return;
        auto found = it->second.find(binding);
        if (found == it->second.end()) return;
        removed = std::move(found->second);
        it->second.erase(found);
        if (it->second.empty()) s.bindings.erase(it);
    }
}

void BindingRegistry::unbindAll(const void* object) {
    std::map<QString, Entry> removed;
    {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        auto it = s.bindings.find(object);
        if (it == s.bindings.end()) return;
        removed = std::move(it->second);
        s.bindings.erase(it);
    }
}

std::optional<BindingInfo> BindingRegistry::infoForBinding(const void* object, const QString& binding) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    auto it = s.bindings.find(object);
    if (it == s.bindings.end()) return std::nullopt;
    auto found = it->second.find(binding);
    if (found == it->second.end()) return std::nullopt;
    return found->second.info;
}

QVariantMap BindingRegistry::infoDictionaryForBinding(const void* object, const QString& binding) {
    const auto info = infoForBinding(object, binding);
    return info ? info->toDictionary() : QVariantMap();
}

QStringList BindingRegistry::bindings(const void* object) {
    Store& s = store();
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
    if (!info || !info->observedObject || info->observedKeyPath.isEmpty()) return {};
    return forward(*info, KeyValueObserving::valueForKeyPath(info->observedObject, info->observedKeyPath));
}

BindingRegistry::PropagationResult BindingRegistry::propagateValue(const void* object, const QString& binding,
                                                                   const QVariant& value) {
    PropagationResult result;
    const auto info = infoForBinding(object, binding);
    if (!info) return result;
    QVariant written = value;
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
    result.writtenValue = written;
    result.status = KeyValueObserving::setValueForKeyPath(observed, info->observedKeyPath, written)
                        ? Propagation::Written
                        : Propagation::WriteFailed;
    return result;
}

} // namespace vorla
