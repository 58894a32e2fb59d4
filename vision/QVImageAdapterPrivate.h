#pragma once
// Helpers shared by the adapter's source files (not part of the library's interface).

#include "QVImageAdapter.h"

#include "platform/core/Exception.h"

#include <QVariantMap>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace qvdetail {

bool mulOverflows(std::uint64_t a, std::uint64_t b, std::uint64_t* out);
// (width x bpc x cpp + 7) / 8, raising on overflow.
std::uint64_t compactRowBytes(std::uint64_t width, std::uint64_t bpc, std::uint64_t cpp);
// (height - 1) x bytesPerRow + rowPixelBytes; 0 when empty.
std::uint64_t spanBytes(std::uint64_t height, std::uint64_t bytesPerRow, std::uint64_t rowPixelBytes);
// Edges rounded to the nearest integer, halves away from zero.
vorla::Rect roundedRect(const vorla::Rect& r);

// A block from the system allocator, freed with the last owner. Raises vorla::MallocException when the
// system cannot give it.
inline std::shared_ptr<void> allocateBlock(std::uint64_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : std::size_t(bytes));
    if (!p) vorla::Exception::raise(vorla::MallocException, QStringLiteral("malloc failed"));
    return std::shared_ptr<void>(p, [](void* q) { std::free(q); });
}

// What a view of `a` holds to keep the bytes alive: the adapter itself when it is shared-owned, else
// its data source.
inline std::shared_ptr<void> ownerOf(const QVImageAdapter& a) {
    if (auto self = std::const_pointer_cast<QVImageAdapter>(a.weak_from_this().lock())) return self;
    return a.imageDataSource();
}

inline bool optBool(const QVariantMap& o, const QString& key, bool def = false) {
    const auto it = o.constFind(key);
    return it == o.constEnd() ? def : it->toBool();
}

inline double optDouble(const QVariantMap& o, const QString& key, double def) {
    const auto it = o.constFind(key);
    if (it == o.constEnd()) return def;
    bool ok = false;
    const double v = it->toDouble(&ok);
    return ok ? v : def;
}

inline long long optInt(const QVariantMap& o, const QString& key, long long def = 0) {
    const auto it = o.constFind(key);
    if (it == o.constEnd()) return def;
    bool ok = false;
    const long long v = it->toLongLong(&ok);
    return ok ? v : def;
}

} // namespace qvdetail
