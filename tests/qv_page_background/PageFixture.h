#pragma once
// Rendered document pages for the scanning suites: light paper lit unevenly, with dark text strokes
// one to three pixels wide, and the truth beside it (the text mask and the paper without text).

#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/image/CIImage.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace page_test {

struct Page {
    int width = 0;
    int height = 0;
    QByteArray rgba;               // R, G, B, A bytes, rows top first
    QByteArray paper;              // the same page without its text
    std::vector<std::uint8_t> text; // 1 where a stroke is, rows top first
    std::uint8_t* pixel(int x, int y) { return reinterpret_cast<std::uint8_t*>(rgba.data()) + (size_t(y) * size_t(width) + size_t(x)) * 4; }
    const std::uint8_t* paperPixel(int x, int y) const {
        return reinterpret_cast<const std::uint8_t*>(paper.constData()) + (size_t(y) * size_t(width) + size_t(x)) * 4;
    }
};

// Paper of the colour, lit from `leftLight` at the left edge to `rightLight` at the right edge,
// with lines of "words": strokes 1 to 3 pixels wide, 12 rows tall, every 24 rows.
inline Page makePage(int w, int h, int r = 230, int g = 225, int b = 210, double leftLight = 0.6,
                     double rightLight = 1.0, bool withText = true) {
    Page p;
    p.width = w;
    p.height = h;
    p.rgba = QByteArray(qsizetype(w) * h * 4, '\0');
    p.text.assign(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double light = leftLight + (rightLight - leftLight) * (w > 1 ? double(x) / (w - 1) : 0.0);
            std::uint8_t* px = p.pixel(x, y);
            px[0] = std::uint8_t(std::lround(r * light));
            px[1] = std::uint8_t(std::lround(g * light));
            px[2] = std::uint8_t(std::lround(b * light));
            px[3] = 255;
        }
    p.paper = p.rgba;
    p.paper.detach();
    if (!withText) return p;
    const int margin = std::max(8, w / 16);
    for (int line = margin; line + 12 < h - margin; line += 24) {
        int x = margin + (line / 24 % 3) * 5;
        int k = line;
        while (x < w - margin - 12) {
            // One letter: a vertical stroke of width 1..3 and a horizontal bar at its top or middle.
            const int sw = 1 + (k % 3);
            const int bar = (k / 3) % 2 ? 0 : 6;
            for (int yy = line; yy < line + 12; ++yy)
                for (int xx = x; xx < x + sw; ++xx) p.text[size_t(yy) * size_t(w) + size_t(xx)] = 1;
            for (int xx = x; xx < x + 7; ++xx)
                for (int yy = line + bar; yy < line + bar + 1 + (k % 2); ++yy)
                    p.text[size_t(yy) * size_t(w) + size_t(xx)] = 1;
            x += 10 + ((k * 7) % 5 == 0 ? 8 : 0); // letters, and now and then a word gap
            ++k;
        }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (p.text[size_t(y) * size_t(w) + size_t(x)]) {
                std::uint8_t* px = p.pixel(x, y);
                px[0] = px[1] = px[2] = 0;
            }
    return p;
}

// An engine image of the page's bytes (generic RGB, so 8-bit renders give the bytes back).
inline vorla::CIImage image(const QByteArray& rgba, int w, int h) {
    return vorla::CIImage::imageWithBitmapData(rgba, qsizetype(w) * 4, w, h, vorla::kCIFormatRGBA8,
                                               vorla::ColorSpace::genericRGB());
}
inline vorla::CIImage image(const Page& p) {
    return image(p.rgba, p.width, p.height);
}

// The image's rectangle (0, 0, w, h) rendered as generic-RGB R, G, B, A bytes, rows top first.
inline QByteArray render8(vorla::CIContext& ctx, const vorla::CIImage& img, int w, int h) {
    QByteArray out(qsizetype(w) * h * 4, '\0');
    if (!ctx.render(img, out.data(), qsizetype(w) * 4, vorla::Rect(0, 0, w, h), vorla::kCIFormatRGBA8,
                    vorla::ColorSpace::genericRGB()))
        return {};
    return out;
}

// The share of pixels whose rendered black/white (red below 128 is black) matches the text mask.
inline double textAgreement(const QByteArray& bw, const Page& p) {
    if (bw.size() != qsizetype(p.width) * p.height * 4) return 0;
    size_t same = 0;
    for (size_t i = 0; i < p.text.size(); ++i) {
        const bool black = std::uint8_t(bw[qsizetype(i * 4)]) < 128;
        same += (black == (p.text[i] != 0));
    }
    return double(same) / double(p.text.size());
}

} // namespace page_test
