#pragma once
// Small photographs made by the tests: 8-bit RGB gradients written as JPEG or PNG with the EXIF
// entries and orientation a test asks for.
#include "VOImage.h"

#include "tests/support/TestSupport.h"

#include "platform/core/RunLoopThread.h"
#include "platform/core/SystemLog.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/PixelData.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace vo_test {

namespace keys = vorla::imageio::keys;

// A w x h gradient (red across, green up) at the given brightness (0..1).
inline vorla::imageio::PixelData gradient(int w, int h, double brightness = 1.0) {
    auto pixels = vorla::imageio::PixelData::allocate(w, h, 3, vorla::imageio::SampleType::UInt8);
    for (int y = 0; y < h; ++y) {
        uchar* row = pixels.mutableRow(y);
        for (int x = 0; x < w; ++x) {
            row[3 * x + 0] = uchar(std::lround(255.0 * brightness * (x + 0.5) / w));
            row[3 * x + 1] = uchar(std::lround(255.0 * brightness * (h - y - 0.5) / h));
            row[3 * x + 2] = uchar(std::lround(255.0 * brightness * 0.5));
        }
    }
    return pixels;
}

inline QVariantMap exif(double exposureTime, double fNumber, double iso) {
    return {{keys::ExifExposureTime, exposureTime},
            {keys::ExifFNumber, fNumber},
            {keys::ExifISOSpeedRatings, QVariantList{iso}}};
}

// Writes the pixels into the folder under the name; the path, or empty when writing failed.
inline QString writeImage(const QTemporaryDir& dir, const QString& name,
                          const vorla::imageio::PixelData& pixels, const QVariantMap& exifEntries = {},
                          int orientation = 1, const QString& type = QStringLiteral("public.jpeg")) {
    const QString path = dir.filePath(name);
    auto destination = vorla::imageio::ImageDestination::createWithPath(path, type);
    if (!destination) return {};
    QVariantMap properties{{keys::Orientation, orientation}};
    if (!exifEntries.isEmpty()) properties.insert(keys::ExifDictionary, exifEntries);
    destination->addImage(pixels, properties);
    return destination->finalize() ? path : QString();
}

// Lines written to the plain system log while it lives.
class SystemLogCapture {
public:
    SystemLogCapture() {
        vorla::setSystemLogSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    ~SystemLogCapture() { vorla::setSystemLogSink(nullptr); }
    QStringList lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace vo_test
