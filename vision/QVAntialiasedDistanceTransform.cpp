/*
 * Computes an anti-aliased Euclidean distance map by carrying, for each pixel, the offset to its
 * nearest edge pixel. run seeds the output from the grey levels, then repeats a forward sweep (top
 * to bottom, reading the row above) and a mirrored backward sweep four times. test does every
 * comparison and updates output, dx and dy together. QVAntialiasedEdgeDistance adds the sub-pixel
 * part for the grey edge pixel that an offset points to.
 */
#include "QVAntialiasedDistanceTransform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

double QVAntialiasedEdgeDistance(double x, double y, double a) {
    // On an axis the edge counts as axis-aligned: a = 0.25 gives 0.25.
    if (x == 0 || y == 0) return 0.5 - a;
    const double di = std::sqrt(x * x + y * y);
    const double g1 = std::max(std::fabs(x), std::fabs(y)) / di;
    const double g2 = std::min(std::fabs(x), std::fabs(y)) / di;
    // g1 and g2 are the larger and smaller components of the unit direction, and limit picks one
    // of three cases. For (2, 1): g1 ≈ 0.894, g2 ≈ 0.447, limit = 0.5, so a = 0.25 gives 0.671 −
    // 0.447 ≈ 0.224 and a = 0.5 gives 0.
    const double limit = g2 / g1;
    if (a < limit) return 0.5 * (g1 + g2) - std::sqrt(2.0 * g1 * g2 * a);
    if (a <= 1.0 - limit) return (0.5 - a) * g1;
    return std::sqrt(2.0 * g1 * g2 * (1.0 - a)) - 0.5 * (g1 + g2);
}

namespace {

constexpr float kUnreached = 100000.0f;

template <typename Offset> class Transform {
public:
    Transform(const unsigned char* image, int w, int h, Offset* dx, Offset* dy, float* out)
        : m_image(image), m_w(w), m_h(h), m_dx(dx), m_dy(dy), m_out(out) {}

    void run(float scale) {
        const std::size_t n = std::size_t(m_w) * std::size_t(m_h);
        for (std::size_t i = 0; i < n; ++i) {
            m_dx[i] = m_dy[i] = 0;
            const int b = m_image[i];
            // Grey b starts at its own edge distance 0.5 − b/255; b = 64 gives about 0.249. Any b
            // of 128 or more starts at 0 or below, so open never lets it be updated.
            m_out[i] = b == 255 ? 0.0f : b == 0 ? kUnreached : 0.5f - float(b) / 255.0f;
        }
        for (int pass = 0; pass < 4; ++pass) {
            forward();
            backward();
        }
        // Scaling comes last, so unreached pixels end at 100000 × scale.
        if (scale != 1.0f)
            for (std::size_t i = 0; i < n; ++i)
                m_out[i] *= scale;
    }

private:
    std::size_t index(int x, int y) const { return std::size_t(y) * std::size_t(m_w) + std::size_t(x); }
    bool open(int x, int y) const { return m_out[index(x, y)] > 0.0f; }

    // Tests neighbour (nx, ny) of pixel (x, y): its offset plus the step to (x, y) names a candidate edge
    // pixel; the candidate distance replaces the pixel's when smaller.
    void test(int x, int y, int nx, int ny) {
        const std::size_t p = index(x, y), q = index(nx, ny);
        const long cx = long(m_dx[q]) + (x - nx), cy = long(m_dy[q]) + (y - ny);
        const long ex = x - cx, ey = y - cy;
        if (ex < 0 || ey < 0 || ex >= m_w || ey >= m_h) return;
        const double a = std::min(1.0, double(m_image[index(int(ex), int(ey))]) / 255.0);
        float candidate = kUnreached;
        // A zero-coverage edge pixel is no edge: the candidate stays at the unreached value and
        // can never beat the current distance.
        if (a != 0.0) {
            const double di = std::sqrt(double(cx) * double(cx) + double(cy) * double(cy));
            candidate = float(di + QVAntialiasedEdgeDistance(double(cx), double(cy), a));
        }
        if (candidate < m_out[p]) {
            m_out[p] = candidate;
            // dx and dy change only together with the distance, so a pixel's offset always names
            // the edge pixel behind its value.
            m_dx[p] = Offset(cx);
            m_dy[p] = Offset(cy);
        }
    }

    void forward() {
        const int w = m_w;
        // A single row has no row above or below for the sweeps to run in: sweep it on its own.
        if (m_h == 1) {
            // backward visits no rows when h is 1, so these two sweeps are all the propagation a
            // single-row image gets.
            for (int x = 1; x < w; ++x)
                if (open(x, 0)) test(x, 0, x - 1, 0);
            for (int x = w - 2; x >= 0; --x)
                if (open(x, 0)) test(x, 0, x + 1, 0);
        }
        for (int y = 1; y < m_h; ++y) {
            if (open(0, y)) {
                test(0, y, 0, y - 1);
                if (w > 1) test(0, y, 1, y - 1);
            }
            for (int x = 1; x < w - 1; ++x)
                if (open(x, y)) {
                    test(x, y, x - 1, y);
                    test(x, y, x - 1, y - 1);
                    test(x, y, x, y - 1);
                    test(x, y, x + 1, y - 1);
                }
            if (w > 1 && open(w - 1, y)) {
                test(w - 1, y, w - 2, y);
                test(w - 1, y, w - 2, y - 1);
                test(w - 1, y, w - 1, y - 1);
            }
            for (int x = w - 2; x >= 0; --x)
                if (open(x, y)) test(x, y, x + 1, y);
        }
    }

    void backward() {
        const int w = m_w;
        // Starts at the second-to-last row. When h > 1, row 0 gets its row-internal sweeps only
        // here, because forward starts at row 1.
        for (int y = m_h - 2; y >= 0; --y) {
            if (open(w - 1, y)) {
                test(w - 1, y, w - 1, y + 1);
                if (w > 1) test(w - 1, y, w - 2, y + 1);
            }
            for (int x = w - 2; x > 0; --x)
                if (open(x, y)) {
                    test(x, y, x + 1, y);
                    test(x, y, x + 1, y + 1);
                    test(x, y, x, y + 1);
                    test(x, y, x - 1, y + 1);
                }
            if (w > 1 && open(0, y)) {
                test(0, y, 1, y);
                test(0, y, 1, y + 1);
                test(0, y, 0, y + 1);
            }
            for (int x = 1; x < w; ++x)
                if (open(x, y)) test(x, y, x - 1, y);
        }
    }

    const unsigned char* m_image;
    int m_w, m_h;
    Offset* m_dx;
    Offset* m_dy;
    float* m_out;
};

template <typename Offset>
bool run(const unsigned char* image, int w, int h, Offset* dx, Offset* dy, float* output, float scale) {
    // An invalid pointer or a non-positive size leaves every buffer untouched.
    if (!image || !dx || !dy || !output || w < 1 || h < 1) return false;
    Transform<Offset>(image, w, h, dx, dy, output).run(scale);
    return true;
}

} // namespace

bool QVAntialiasedDistanceTransform(const unsigned char* image, int w, int h, std::int16_t* dx,
                                    std::int16_t* dy, float* output, float scale) {
    // Offsets range from −(w − 1) to w − 1 (and likewise for h), which fits int16 only when w and
    // h are at most 32767.
    if (w > 32767 || h > 32767) return false;
    return run(image, w, h, dx, dy, output, scale);
}

bool QVAntialiasedDistanceTransform(const unsigned char* image, int w, int h, std::int32_t* dx,
                                    std::int32_t* dy, float* output, float scale) {
    return run(image, w, h, dx, dy, output, scale);
}
