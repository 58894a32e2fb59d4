#pragma once
// Helpers of the adapter suite: log capture and exception checks.

#include "tests/support/LogCapture.h"

namespace vorla::test {
using AdapterLogCapture = LogCapture;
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
