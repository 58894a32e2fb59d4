#pragma once
// Log messages captured in memory for one test (private defaults store; verbose on request).

#include "JXDebug.h"
#include "JXDebugFormatter.h"
#include "JXLogSink.h"

#include "platform/core/UserDefaults.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <vector>

namespace vorla::test {

class AdapterLogCapture {
public:
    explicit AdapterLogCapture(bool verbose = false) {
        JXDebugResetForTesting();
        m_defaults = std::make_unique<vorla::UserDefaults>(m_dir.filePath(QStringLiteral("defaults.ini")));
        JXDebugSetUserDefaults(m_defaults.get());
        JXDebugAddLogger(m_sink);
        if (verbose)
            JXDebugEnableExtendedLogging();
        else
            JXDebugDisableExtendedLogging();
    }
    ~AdapterLogCapture() {
        JXDebugResetForTesting();
        JXDebugSetUserDefaults(nullptr);
    }
    AdapterLogCapture(const AdapterLogCapture&) = delete;
    AdapterLogCapture& operator=(const AdapterLogCapture&) = delete;

    // The plain messages written so far with the given flag (all flags when 0).
    QStringList messages(int flag = 0) const {
        JXDebugFlush();
        return m_sink->messages(flag);
    }
    void clear() {
        JXDebugFlush();
        m_sink->clear();
    }

private:
    class Sink : public JXLogSink {
    public:
        QStringList messages(int flag) const {
            std::lock_guard lock(m_mutex);
            QStringList out;
            for (const JXLogRecord& r : m_records)
                if (!flag || r.flag == flag) out << r.message;
            return out;
        }
        void clear() {
            std::lock_guard lock(m_mutex);
            m_records.clear();
        }

    protected:
        void write(const JXLogRecord& record, const QString&) override {
            std::lock_guard lock(m_mutex);
            m_records.push_back(record);
        }

    private:
        mutable std::mutex m_mutex;
        std::vector<JXLogRecord> m_records;
    };

    QTemporaryDir m_dir;
    std::unique_ptr<vorla::UserDefaults> m_defaults;
    std::shared_ptr<Sink> m_sink = std::make_shared<Sink>();
};

} // namespace vorla::test

#include "QVImageAdapter.h"
#include "platform/core/Exception.h"

#include <gtest/gtest.h>

#include <functional>

namespace vorla::test {

// Runs f and checks that it raises a vorla::Exception with that name and reason.
inline void expectRaises(const std::function<void()>& f, const QString& name, const QString& reason) {
    try {
        f();
        ADD_FAILURE() << "no exception; expected " << name.toStdString() << ": " << reason.toStdString();
    } catch (const vorla::Exception& e) {
        EXPECT_EQ(e.name(), name);
        EXPECT_EQ(e.reason(), reason);
    }
}

// An 8-bit adapter of owned bytes whose byte at (row, column) is seed + row * 16 + column.
inline QVImageAdapterRef patternAdapter(std::uint64_t w, std::uint64_t h, std::uint64_t cpp,
                                        std::uint64_t bpr, QVImageFormat format, int seed = 0) {
    auto a = QVImageAdapter::imageAdapterWithAllocatedDataForWidth(w, h, bpr, 8, cpp, format);
    auto* p = static_cast<std::uint8_t*>(a->imageData());
    for (std::uint64_t y = 0; y < h; ++y)
        for (std::uint64_t x = 0; x < a->bytesPerRow(); ++x)
            p[y * a->bytesPerRow() + x] = std::uint8_t(seed + y * 16 + x);
    return a;
}

inline std::uint8_t byteAt(const QVImageAdapter& a, std::uint64_t row, std::uint64_t column) {
    return static_cast<const std::uint8_t*>(a.imageData())[row * a.bytesPerRow() + column];
}

} // namespace vorla::test
