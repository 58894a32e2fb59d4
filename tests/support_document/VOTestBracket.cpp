#include "VOTestBracket.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PixelData.h"

#include <QVariantMap>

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
        auto destination = vorla::imageio::ImageDestination::createWithPath(path, QStringLiteral("public.jpeg"));
        if (!destination) continue;
        const QVariantMap exif{{QStringLiteral("ExposureTime"), std::exp2(i) / 250.0},
                               {QStringLiteral("FNumber"), 8.0},
                               {QStringLiteral("ISOSpeedRatings"), QVariantList{100}}};
        destination->addImage(pixels, {{QStringLiteral("{Exif}"), exif}});
        if (destination->finalize()) m_paths.append(path);
    }
}
