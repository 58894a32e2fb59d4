/*
 * Keeps the process-wide table from names to shared transformers behind one mutex, and each call
 * takes the lock for its whole step. A caller that looked a transformer up holds its own
 * shared_ptr reference, so removing or replacing the name later does not destroy the object while
 * that caller still uses it.
 */
#include "platform/core/ValueTransformer.h"

#include <QMap>

#include <mutex>

namespace vorla {

namespace {
struct TransformerRegistry {
    std::mutex mutex;
    QMap<QString, std::shared_ptr<ValueTransformer>> transformers;
};

TransformerRegistry& transformerRegistry() {
    static TransformerRegistry* r = new TransformerRegistry; // never destroyed: transformers may be looked up during exit
    return *r;
}
} // namespace

void ValueTransformer::setValueTransformer(std::shared_ptr<ValueTransformer> transformer,
                                           const QString& name) {
    TransformerRegistry& r = transformerRegistry();
    std::lock_guard lock(r.mutex);
    if (transformer)
        r.transformers.insert(name, std::move(transformer));
    else
        r.transformers.remove(name);
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(const QString& name) {
    TransformerRegistry& r = transformerRegistry();
    std::lock_guard lock(r.mutex);
    return r.transformers.value(name);
}

QStringList ValueTransformer::valueTransformerNames() {
    TransformerRegistry& r = transformerRegistry();
    std::lock_guard lock(r.mutex);
    // QMap keeps its keys ordered, so the names come back sorted.
    return r.transformers.keys();
}

} // namespace vorla
