#pragma once
// Synthetic brackets for alignment tests: a textured scene of many small shapes whose linear
// reflectances span several stops, photographed with known poses (a shift and a rotation about
// the frame's centre) and exposures, written as 8-bit sRGB PNG files.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace vo_test {

struct Pose {
    double dx = 0;      // pixels, x to the right
    double dy = 0;      // pixels, y down
    double degrees = 0; // rotation about the frame's centre
};

// Scene coordinates to image pixel coordinates (y down) for a pose.
inline QTransform poseTransform(int width, int height, const Pose& pose) {
    const double cx = width / 2.0, cy = height / 2.0;
    QTransform t;
    t.translate(cx + pose.dx, cy + pose.dy);
    t.rotate(pose.degrees);
    t.translate(-cx, -cy);
    return t;
}

// A Gaussian blur of about one pixel, as a lens gives: edges are not sharper than the pixels.
inline QImage softened(const QImage& image) {
    static constexpr double taps[5] = {0.0545, 0.2442, 0.4026, 0.2442, 0.0545};
    QImage out = image;
    const int w = image.width(), h = image.height();
    std::vector<double> line(size_t(std::max(w, h)) * 4);
    for (int pass = 0; pass < 2; ++pass) {
        const QImage in = out;
        const int n = pass == 0 ? w : h, lines = pass == 0 ? h : w;
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < n; ++i) {
                const int x = pass == 0 ? i : l, y = pass == 0 ? l : i;
                const auto* px = reinterpret_cast<const quint16*>(in.constScanLine(y)) + 4 * x;
                for (int c = 0; c < 4; ++c)
                    line[size_t(4 * i + c)] = px[c];
            }
            for (int i = 0; i < n; ++i) {
                const int x = pass == 0 ? i : l, y = pass == 0 ? l : i;
                auto* px = reinterpret_cast<quint16*>(out.scanLine(y)) + 4 * x;
                for (int c = 0; c < 3; ++c) {
                    double sum = 0;
                    for (int t = -2; t <= 2; ++t)
                        sum += taps[t + 2] * line[size_t(4 * std::clamp(i + t, 0, n - 1) + c)];
                    px[c] = quint16(std::lround(std::clamp(sum, 0.0, 65535.0)));
                }
            }
        }
    }
    return out;
}

// The scene seen with the pose, linear reflectances in a 16-bit image.
inline QImage renderScene(int width, int height, const Pose& pose, unsigned seed = 7) {
    QImage image(width, height, QImage::Format_RGBA64);
    image.fill(QColor::fromRgbF(0.02f, 0.02f, 0.02f));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setTransform(poseTransform(width, height, pose));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int margin = std::max(width, height) / 4;
    const int shapes = width * height / 2600;
    for (int i = 0; i < shapes; ++i) {
        const double x = -margin + unit(random) * (width + 2 * margin);
        const double y = -margin + unit(random) * (height + 2 * margin);
        const double w = 12 + unit(random) * 60, h = 12 + unit(random) * 60;
        const double level = std::exp2(-8.0 * unit(random));
        const double tint = 0.8 + 0.4 * unit(random);
        painter.save();
        painter.translate(x, y);
        painter.rotate(unit(random) * 90.0);
        painter.setBrush(QColor::fromRgbF(float(std::min(1.0, level * tint)), float(level),
                                          float(std::min(1.0, level / tint))));
        if (i % 3 == 0)
            painter.drawEllipse(QRectF(-w / 2, -h / 2, w, h));
        else
            painter.drawRect(QRectF(-w / 2, -h / 2, w, h));
        painter.restore();
    }
    painter.end();
    return softened(image);
}

inline double encodeSRGB(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// The linear scene multiplied by the gain, clipped and encoded as 8-bit sRGB.
inline QImage expose(const QImage& linear, double gain) {
    QImage out(linear.width(), linear.height(), QImage::Format_RGB888);
    for (int y = 0; y < linear.height(); ++y) {
        const auto* in = reinterpret_cast<const quint16*>(linear.constScanLine(y));
        uchar* row = out.scanLine(y);
        for (int x = 0; x < linear.width(); ++x)
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = uchar(std::lround(255.0 * encodeSRGB(in[4 * x + c] / 65535.0 * gain)));
    }
    return out;
}

// Image-to-reference homography in pixel coordinates with the origin at the bottom-left corner
// and y up (the convention of the images' homographies), for two poses of a width x height frame.
inline QTransform expectedHomography(int width, int height, const Pose& image, const Pose& reference) {
    const QTransform flip(1, 0, 0, -1, 0, height); // y up <-> y down
    const QTransform imageToReference =
        poseTransform(width, height, image).inverted() * poseTransform(width, height, reference);
    return flip * imageToReference * flip;
}

} // namespace vo_test
