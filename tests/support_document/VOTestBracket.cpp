/*
 * Writes count JPEG exposures into a temporary folder and keeps the paths of those written. Each
 * pixel is either a grey ramp set by column and exposure index, or a scene level from sceneLevel
 * at gain 2^-i with green raised and blue lowered by 12. EXIF time doubles with each index.
 */
#include "VOTestBracket.h"

#include "platform/imageio/PixelData.h"
#include "tests/support/ExposureFiles.h"

#include <algorithm>
#include <cmath>

namespace {

// The scene's level at (x, y) seen at gain, 0 to 255.
int sceneLevel(int x, int y, int width, int height, double gain) {
    // The disc is centred at 70 % of the width and 35 % of the height, with a radius of an eighth
    // of the shorter side: (67.2, 22.4) and 8 for 96 x 64.
    const double dx = x - width * 0.7, dy = y - height * 0.35, r = std::min(width, height) / 8.0;
    // The ramp runs from 0.1 at the top left toward 0.9 at the bottom right; inside the disc 3.0
    // is added.
    const double scene = 0.1 + 0.8 * (x + y) / double(width + height) + (dx * dx + dy * dy < r * r ? 3.0 : 0.0);
    // For example (0, 0) at gain 1 gives 255 x 0.1 = 25.5, rounded to 26; anything at or above 1.0
    // after the gain clips to 255.
    return std::clamp(int(std::lround(255 * std::min(1.0, scene * gain))), 0, 255);
}

} // namespace

VOTestBracket::VOTestBracket(int count, int width, int height, Content content) {
    for (int i = 0; i < count; ++i) {
        auto pixels = vorla::imageio::PixelData::allocate(width, height, 3, vorla::imageio::SampleType::UInt8);
        for (int row = 0; row < height; ++row) {
            uchar* line = pixels.mutableRow(row);
            for (int x = 0; x < width; ++x) {
                if (content == Content::Scene) {
                    const int v = sceneLevel(x, row, width, height, std::exp2(-i));
                    line[3 * x] = uchar(v);
                    line[3 * x + 1] = uchar(std::min(255, v + 12));
                    line[3 * x + 2] = uchar(std::max(0, v - 12));
                    continue;
                }
                // Exposure 0 runs from 20 at x = 0 to 180 at the last column; from exposure 3 on,
                // the right end passes 255 and is clamped. The max guards a one-pixel width.
                const int value = std::clamp(20 + 40 * i + (160 * x) / std::max(1, width - 1), 0, 255);
                std::fill_n(line + size_t(x) * 3, 3, uchar(value));
            }
        }
        const QString path = m_dir.filePath(QStringLiteral("b%1.jpg").arg(i));
        // A file that fails to write is left out, so paths() can hold fewer than count entries.
        if (vorla::test::writeExposureJpeg(path, pixels,
                                           vorla::test::exposureExif(std::exp2(i) / 250.0, 8.0, 100)))
            m_paths.append(path);
    }
}
