#pragma once
// Comparing pictures as a viewer sees them: reduced to a few cells of area averages (so that
// resampling, JPEG blocks and colour subsampling do not count), then the largest difference of one
// channel, in 8-bit levels. A blank, shifted or differently developed picture differs by far more.

#include <QImage>
#include <QSize>

#include <algorithm>
#include <cstdlib>

namespace vorla::test {

// The picture reduced to cells.width() x cells.height() area averages.
inline QImage reducedToCells(const QImage& picture, QSize cells) {
    return picture.convertToFormat(QImage::Format_RGB32)
        .scaled(cells, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The largest difference of one channel between two pictures of one size, in 8-bit levels.
inline int largestChannelDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

} // namespace vorla::test
