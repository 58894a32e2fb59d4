#pragma once
// A dictionary that keeps its keys as given (a shared pointer key stays the same object) and
// compares them by the key type's own equality and hash. Not synchronised.

#include "platform/core/Exception.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>> class JXMap {
public:
    // Stores value under key, replacing what was there. Null pointer keys or values raise an
    // invalid-argument exception.
    void setObject(const Value& value, const Key& key) {
        if constexpr (std::is_constructible_v<bool, const Key&>)
            VORLA_REQUIRE_ARGUMENT(static_cast<bool>(key));
        if constexpr (std::is_constructible_v<bool, const Value&>)
            VORLA_REQUIRE_ARGUMENT(static_cast<bool>(value));
        m_map.insert_or_assign(key, value);
    }
    void removeObjectForKey(const Key& key) { m_map.erase(key); }
    void removeAllObjects() { m_map.clear(); }
    // The value under key; nullopt when absent.
    std::optional<Value> objectForKey(const Key& key) const {
        const auto it = m_map.find(key);
        if (it == m_map.end()) return std::nullopt;
        return it->second;
    }
    // Keys and values in the same (the map's) order.
    QList<Key> allKeys() const {
        QList<Key> keys;
        keys.reserve(qsizetype(m_map.size()));
        for (const auto& [key, value] : m_map)
            keys.append(key);
        return keys;
    }
    QList<Value> allValues() const {
        QList<Value> values;
        values.reserve(qsizetype(m_map.size()));
        for (const auto& [key, value] : m_map)
            values.append(value);
        return values;
    }
    qsizetype count() const { return qsizetype(m_map.size()); }

private:
    std::unordered_map<Key, Value, Hash, Equal> m_map;
};
