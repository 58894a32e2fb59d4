/*
 * Keeps one process-wide count of bytes reserved against a limit. Both numbers live in a State
 * held by a shared pointer and guarded by its mutex. reserve() checks the free room and adds the
 * bytes under the lock, then returns a shared_ptr token whose deleter subtracts the same bytes.
 * The deleter reaches the State through a weak_ptr, so a token released after the State is gone
 * changes nothing. decodedBytes() gives the header-based estimate callers are expected to reserve.
 */
#include "platform/imageio/DecodeBudget.h"

#include <algorithm>
#include <mutex>
#include <unistd.h>

namespace vorla::imageio {

struct DecodeBudget::State {
    std::mutex mutex;
    qint64 limit = 0;
    qint64 reserved = 0;
};

DecodeBudget::DecodeBudget() : m_state(std::make_shared<State>()) {
    m_state->limit = defaultBytes();
}

DecodeBudget& DecodeBudget::shared() {
    static DecodeBudget budget;
    return budget;
}

qint64 DecodeBudget::defaultBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // Without a usable page count or page size the limit falls back to 1 << 30 bytes, 1 GiB.
    if (pages <= 0 || pageSize <= 0) return qint64(1) << 30;
    return qint64(pages) * qint64(pageSize) / 2;
}

qint64 DecodeBudget::decodedBytes(const ImageInfo& info) {
    const qint64 pixels = qint64(std::max(info.width, 0)) * qint64(std::max(info.height, 0));
    // Three 16-bit samples per pixel, twice. For example 6000 x 4000 = 24,000,000 pixels x 12 =
    // 288,000,000 bytes.
    if (info.isRaw) return pixels * 3 * 2 * 2;
    // Half floats and 9–16-bit integers take 2 bytes and 32-bit floats 4, always with four samples
    // per pixel. A 4000 x 3000 8-bit JPEG counts 12,000,000 x 4 = 48,000,000 bytes.
    const int bytesPerSample = info.isFloat ? (info.bitsPerSample > 16 ? 4 : 2) : (info.bitsPerSample > 8 ? 2 : 1);
    return pixels * 4 * bytesPerSample;
}

qint64 DecodeBudget::limit() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->limit;
}

void DecodeBudget::setLimit(qint64 bytes) {
    std::lock_guard lock(m_state->mutex);
    m_state->limit = bytes;
}

qint64 DecodeBudget::reserved() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->reserved;
}

DecodeBudget::Reservation DecodeBudget::reserve(qint64 bytes, const QString& what, QString* error) {
    // A negative request becomes 0, so a reservation can never add free room when it is given
    // back.
    bytes = std::max<qint64>(bytes, 0);
    {
        std::lock_guard lock(m_state->mutex);
        // The request is compared with what is still free, so it fails exactly when reserved +
        // bytes would exceed the limit.
        if (bytes > m_state->limit - m_state->reserved) {
            if (error)
                *error = QStringLiteral("%1 needs %2 MiB of memory when decoded; the exposures may take %3 MiB "
                                        "(half the physical memory) and %4 MiB are taken")
                             .arg(what)
                             .arg(bytes >> 20)
                             .arg(m_state->limit >> 20)
                             .arg(m_state->reserved >> 20);
            return nullptr;
        }
        m_state->reserved += bytes;
    }
    std::weak_ptr<State> state = m_state;
    // A token whose deleter gives the bytes back (the budget may be gone by then).
    return Reservation(reinterpret_cast<void*>(1), [state, bytes](void*) {
        // lock() yields null once the State has been destroyed.
        if (const auto s = state.lock()) {
            std::lock_guard lock(s->mutex);
            s->reserved -= bytes;
        }
    });
}

} // namespace vorla::imageio
