#pragma once
// Photographs of a page made for the detector suites: a light quadrilateral (anti-aliased edges) on
// a dark, noisy, textured background, with its true corners. Pixel coordinates, rows top first,
// y down; corners top-left, top-right, bottom-right, bottom-left as seen.

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

namespace page_photo {

struct P {
    double x = 0, y = 0;
};

struct Photo {
    int width = 0;
    int height = 0;
    QByteArray rgba;
    std::array<P, 4> corners; // TL, TR, BR, BL as seen, y down
    double diagonal() const { return std::hypot(width, height); }
};

// The corners of a w x h rectangle centred at (cx, cy), turned by `degrees` (clockwise as seen).
inline std::array<P, 4> turned(double cx, double cy, double w, double h, double degrees) {
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const P local[4] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    std::array<P, 4> out;
    for (int i = 0; i < 4; ++i)
        out[size_t(i)] = {cx + local[i].x * c - local[i].y * s, cy + local[i].x * s + local[i].y * c};
    return out;
}

// Signed distance of (x, y) inside the convex quad (positive inside, in pixels).
inline double inside(const std::array<P, 4>& q, double x, double y) {
    double d = 1e9;
    for (int i = 0; i < 4; ++i) {
        const P a = q[size_t(i)], b = q[size_t((i + 1) % 4)];
        const double ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
        // Clockwise as seen with y down: the inside is to the right of each edge.
        d = std::min(d, ((x - a.x) * ey - (y - a.y) * ex) / len * -1.0);
    }
    return d;
}

struct Look {
    std::array<int, 3> paper{236, 233, 226};
    int background = 55;
    int noise = 22;     // uniform noise amplitude of the background
    int paperNoise = 3; // of the paper
    unsigned seed = 7;
    // Light across the picture (0..1 from left to right): a factor on every pixel.
    std::function<double(double)> light;
    // Extra marks on the paper: darkness 0..1 at a pixel, given the page coordinates u, v in 0..1.
    std::function<double(double, double)> ink;
};

// Maps a point of the picture to page coordinates (u, v) in 0..1 by inverting the bilinear map of
// the quad (good enough for marks drawn on the page).
inline bool pageCoordinates(const std::array<P, 4>& q, double x, double y, double& u, double& v) {
    u = 0.5;
    v = 0.5;
    for (int it = 0; it < 8; ++it) {
        const double px = (1 - u) * (1 - v) * q[0].x + u * (1 - v) * q[1].x + u * v * q[2].x + (1 - u) * v * q[3].x;
        const double py = (1 - u) * (1 - v) * q[0].y + u * (1 - v) * q[1].y + u * v * q[2].y + (1 - u) * v * q[3].y;
        const double dxu = -(1 - v) * q[0].x + (1 - v) * q[1].x + v * q[2].x - v * q[3].x;
        const double dyu = -(1 - v) * q[0].y + (1 - v) * q[1].y + v * q[2].y - v * q[3].y;
        const double dxv = -(1 - u) * q[0].x - u * q[1].x + u * q[2].x + (1 - u) * q[3].x;
        const double dyv = -(1 - u) * q[0].y - u * q[1].y + u * q[2].y + (1 - u) * q[3].y;
        const double det = dxu * dyv - dxv * dyu;
        if (std::fabs(det) < 1e-12) return false;
        const double ex = x - px, ey = y - py;
        u += (ex * dyv - ey * dxv) / det;
        v += (dxu * ey - dyu * ex) / det;
    }
    return u >= 0 && u <= 1 && v >= 0 && v <= 1;
}

inline Photo photograph(int w, int h, const std::array<P, 4>& corners, const Look& look = {}) {
    Photo p;
    p.width = w;
    p.height = h;
    p.corners = corners;
    p.rgba = QByteArray(qsizetype(w) * h * 4, '\0');
    std::mt19937 rng(look.seed);
    std::uniform_int_distribution<int> noise(-look.noise, look.noise), paperNoise(-look.paperNoise, look.paperNoise);
    auto* out = reinterpret_cast<std::uint8_t*>(p.rgba.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double cover = std::clamp(inside(corners, x + 0.5, y + 0.5) + 0.5, 0.0, 1.0);
            // A woven texture under the noise.
            const double texture = 10.0 * std::sin(x * 0.21) * std::sin(y * 0.17);
            const double bg = look.background + texture + (look.noise ? noise(rng) : 0);
            const double light = look.light ? look.light(double(x) / std::max(1, w - 1)) : 1.0;
            double dark = 0;
            if (cover > 0 && look.ink) {
                double u, v;
                if (pageCoordinates(corners, x + 0.5, y + 0.5, u, v)) dark = look.ink(u, v);
            }
            const int pn = look.paperNoise ? paperNoise(rng) : 0;
            for (int c = 0; c < 3; ++c) {
                const double paper = (look.paper[size_t(c)] + pn) * (1 - dark) + 20 * dark;
                const double v = light * (cover * paper + (1 - cover) * bg);
                out[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] = std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
            }
            out[(size_t(y) * size_t(w) + size_t(x)) * 4 + 3] = 255;
        }
    return p;
}

// The four test pages at 1800 x 1200: frontal, in perspective (about 15 degrees), turned by 10
// degrees, and one whose top-right corner lies outside the frame.
inline std::array<P, 4> frontal() {
    return {{{500, 150}, {1300, 150}, {1300, 1050}, {500, 1050}}};
}
inline std::array<P, 4> perspective() {
    return {{{600, 190}, {1210, 170}, {1340, 1050}, {470, 1070}}};
}
inline std::array<P, 4> rotated() {
    return turned(900, 600, 760, 900, 10);
}
inline std::array<P, 4> cornerOutside() {
    return {{{820, 120}, {1880, 60}, {1730, 1120}, {760, 1090}}};
}

} // namespace page_photo
