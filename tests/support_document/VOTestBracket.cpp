#include "VOTestBracket.h"

#include "platform/imageio/PixelData.h"
#include "tests/support/ExposureFiles.h"

#include <algorithm>
#include <cmath>

VOTestBracket::VOTestBracket(int count, int width, int height) {
    for (int i = 0; i < count; ++i) {
        auto pixels = vorla::imageio::PixelData::allocate(width, height, 3, vorla::imageio::SampleType::UInt8);
        for (int row = 0; row < height; ++row) {
            uchar* line = pixels.mutableRow(row);
            for (int x = 0; x < width; ++x) {
                const int value = std::clamp(20 + 40 * i + (160 * x) / std::max(1, width - 1), 0, 255);
                std::fill_n(line + size_t(x) * 3, 3, uchar(value));
            }
        }
        const QString path = m_dir.filePath(QStringLiteral("b%1.jpg").arg(i));
        if (vorla::test::writeExposureJpeg(path, pixels,
                                           vorla::test::exposureExif(std::exp2(i) / 250.0, 8.0, 100)))
            m_paths.append(path);
    }
}
