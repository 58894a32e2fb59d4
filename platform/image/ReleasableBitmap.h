#pragma once
// Pixels an image reads that can be let go while the image lives, and are made again when the
// engine next needs them: a decoded photograph whose file is at hand, say, once everything that
// read it full-size has been baked. Thread-safe: the engine asks for the bytes on its rendering
// thread while any thread may release them.

#include <QByteArray>

#include <functional>
#include <mutex>

namespace vorla {

class ReleasableBitmap {
public:
    // The bytes again, in the layout the image was made with; null when they cannot be made.
    using Maker = std::function<QByteArray()>;

    ReleasableBitmap(QByteArray bytes, Maker maker) : m_bytes(std::move(bytes)), m_maker(std::move(maker)) {}
    ReleasableBitmap(const ReleasableBitmap&) = delete;
    ReleasableBitmap& operator=(const ReleasableBitmap&) = delete;

    // The bytes, made again first when they were released (null when that fails; the next call
    // tries again). Kept until the next release.
    QByteArray bytes() {
        std::lock_guard lock(m_mutex);
        if (m_bytes.isNull() && m_maker) {
            m_bytes = m_maker();
            ++m_makeCount;
        }
        return m_bytes;
    }

    // Lets the bytes go (they are freed once no render is reading them).
    void release() {
        std::lock_guard lock(m_mutex);
        m_bytes = QByteArray();
    }

    bool isHeld() const {
        std::lock_guard lock(m_mutex);
        return !m_bytes.isNull();
    }

    // How often the bytes were made again.
    int makeCount() const {
        std::lock_guard lock(m_mutex);
        return m_makeCount;
    }

private:
    mutable std::mutex m_mutex;
    QByteArray m_bytes;
    Maker m_maker;
    int m_makeCount = 0;
};

} // namespace vorla
