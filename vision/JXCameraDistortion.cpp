/*
 * Reads and writes a lens model as a property list and maps pixel points through its Brown-Conrady
 * distortion. distort evaluates the forward polynomial in normalised coordinates. undistort
 * inverts it with a Newton iteration that uses the analytic Jacobian. Rescaling to another image
 * size copies the model and scales cx, cy, fx and fy by the size ratio, swapping the x and y roles
 * when the orientation flips. The score and pixel-error comparisons read numeric attributes, and
 * anything missing or non-numeric counts as 0.
 */
#include "JXCameraDistortion.h"

#include "JXDebug.h"
#include "platform/core/VariantUtilities.h"

#include <cmath>

const QString kJXCameraDistortionUniqueIdKey = QStringLiteral("uniqueId");
const QString kJXCameraDistortionPixelErrorKey = QStringLiteral("pixelError");
const QString kJXCameraDistortionScoreKey = QStringLiteral("score");

namespace {

const QString kAttributesKey = QStringLiteral("attributes");

constexpr double kDegenerateFocal = 1e-5;
constexpr int kNewtonIterations = 11;
constexpr double kNewtonTolerance = 1e-5;
constexpr double kSingularDeterminant = 1e-6;

// A missing or non-numeric attribute reads as 0, so a model without "score" compares equal to one
// whose score is 0.
double numberAttribute(const QVariantMap& attributes, const QString& key) {
    const QVariant v = attributes.value(key);
    return vorla::isNumericVariant(v) ? v.toDouble() : 0.0;
}

// A NaN on either side fails both tests and compares as the same.
JXComparisonResult compareValues(double mine, double theirs) {
    if (mine < theirs) return JXComparisonResult::OrderedAscending;
    if (mine > theirs) return JXComparisonResult::OrderedDescending;
    return JXComparisonResult::OrderedSame;
}

bool isPositive(double v) {
    return std::isfinite(v) && v > 0;
}

} // namespace

JXCameraDistortion::JXCameraDistortion(double k1, double k2, double p1, double p2, double cx, double cy,
                                       double fx, double fy, double sx, double sy)
    : m_k1(k1), m_k2(k2), m_p1(p1), m_p2(p2), m_cx(cx), m_cy(cy), m_fx(fx), m_fy(fy), m_sx(sx), m_sy(sy) {}

std::shared_ptr<JXCameraDistortion>
JXCameraDistortion::cameraDistortionWithPropertyList(const QVariantMap& plist) {
    // Zero-initialised, and each missing key stays 0.0. A model read without "sx"/"sy" therefore
    // cannot be rescaled later.
    std::array<double, kParameterNames.size()> values{};
    for (size_t i = 0; i < values.size(); ++i) {
        const QString key = QString::fromLatin1(kParameterNames[i]);
        const auto it = plist.constFind(key);
        if (it == plist.constEnd()) {
            values[i] = 0.0;
            continue;
        }
        // A single bad value, such as "fx" given as text, rejects the whole list before any model
        // is built.
        if (!vorla::isNumericVariant(*it) || !std::isfinite(it->toDouble())) {
            JXLogError("JXCameraDistortion: \"{}\" is not a finite number ({}); the model is not read", key,
                       it->toString());
            return nullptr;
        }
        values[i] = it->toDouble();
    }
    // The argument order matches kParameterNames, which fixes the index-to-value mapping.
    auto model = std::make_shared<JXCameraDistortion>(values[0], values[1], values[2], values[3], values[4],
                                                      values[5], values[6], values[7], values[8], values[9]);
    const auto attributes = plist.constFind(kAttributesKey);
    if (attributes != plist.constEnd()) {
        // Any type other than a map, even a list, makes the model unreadable rather than dropping
        // the attributes.
        if (attributes->typeId() != QMetaType::QVariantMap) {
            JXLogError("JXCameraDistortion: \"attributes\" is not a dictionary; the model is not read");
            return nullptr;
        }
        const QVariantMap entries = attributes->toMap();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            model->m_attributes.insert(it.key(), it.value());
    }
    return model;
}

QVariantMap JXCameraDistortion::propertyList() const {
    // The attributes are inserted first; their key cannot collide with the ten parameter names
    // inserted after.
    QVariantMap plist{{kAttributesKey, m_attributes}};
    const std::array<double, kParameterNames.size()> values = parameters();
    for (size_t i = 0; i < values.size(); ++i)
        plist.insert(QString::fromLatin1(kParameterNames[i]), values[i]);
    return plist;
}

JXCameraDistortion JXCameraDistortion::identityDistortionForImageSize(vorla::Size size) {
    return JXCameraDistortion(0, 0, 0, 0, size.width * 0.5, size.height * 0.5, 2953.2203389830506,
                              2953.2203389830506, size.width, size.height);
}

bool JXCameraDistortion::isDegenerate() const {
    // This guards the divisions by fx and fy in distort and undistort. A focal length near zero
    // would blow normalised coordinates up to huge values.
    return std::fabs(m_fx) <= kDegenerateFocal || std::fabs(m_fy) <= kDegenerateFocal;
}

void JXCameraDistortion::distortNormalized(double u, double v, double* du, double* dv) const {
    const double r2 = u * u + v * v;
    // Radial factor 1 + k1 r² + k2 r⁴. For example, with k1 = 0.1 and (u, v) = (0.5, 0), r² =
    // 0.25, the factor is 1.025 and du = 0.5125 when p1 = p2 = 0.
    const double radial = 1 + m_k1 * r2 + m_k2 * r2 * r2;
    *du = u * radial + 2 * m_p1 * u * v + m_p2 * (r2 + 2 * u * u);
    *dv = v * radial + m_p1 * (r2 + 2 * v * v) + 2 * m_p2 * u * v;
}

vorla::Point JXCameraDistortion::distort(vorla::Point point) const {
    if (isDegenerate()) return point;
    double du, dv;
    distortNormalized((point.x - m_cx) / m_fx, (point.y - m_cy) / m_fy, &du, &dv);
    return vorla::Point(du * m_fx + m_cx, dv * m_fy + m_cy);
}

vorla::Point JXCameraDistortion::undistort(vorla::Point point) const {
    if (isDegenerate()) return point;
    const double tu = (point.x - m_cx) / m_fx, tv = (point.y - m_cy) / m_fy;
    // Starting at the target itself is exact when all coefficients are zero: the first residual is
    // 0, and the loop breaks at once.
    double u = tu, v = tv;
    for (int i = 0; i < kNewtonIterations; ++i) {
        double du, dv;
        distortNormalized(u, v, &du, &dv);
        const double ex = du - tu, ey = dv - tv;
        if (std::fabs(ex) + std::fabs(ey) <= kNewtonTolerance) break;
        const double u2 = u * u, v2 = v * v, r2 = u2 + v2;
        // The partial derivatives of (du, dv) with respect to (u, v). The off-diagonal terms d
        // du/dv and d dv/du are equal, so j12 serves for both.
        const double j11 = 1 + 3 * m_k1 * u2 + m_k1 * v2 + 5 * m_k2 * u2 * u2 + 6 * m_k2 * u2 * v2 +
                           m_k2 * v2 * v2 + 2 * m_p1 * v + 6 * m_p2 * u;
        const double j22 = 1 + m_k1 * u2 + 3 * m_k1 * v2 + m_k2 * u2 * u2 + 6 * m_k2 * u2 * v2 +
                           5 * m_k2 * v2 * v2 + 6 * m_p1 * v + 2 * m_p2 * u;
        const double j12 = 2 * u * v * (m_k1 + 2 * m_k2 * r2) + 2 * m_p1 * u + 2 * m_p2 * v;
        const double det = j11 * j22 - j12 * j12;
        // When the system is near-singular the estimate is left as it is. Since nothing changes,
        // the remaining iterations skip in the same way.
        if (std::fabs(det) > kSingularDeterminant) {
            // Solves J·Δ = (ex, ey) with the explicit 2×2 inverse and subtracts Δ from the
            // estimate.
            u -= (j22 * ex - j12 * ey) / det;
            v -= (j11 * ey - j12 * ex) / det;
        }
    }
    // Returns the last estimate even when the tolerance was never met within the iteration limit.
    return vorla::Point(u * m_fx + m_cx, v * m_fy + m_cy);
}

vorla::Rect JXCameraDistortion::distortRect(const vorla::Rect& rect) const {
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    const double midX = x + w / 2, midY = y + h / 2;
    // Edge midpoints are included because radial distortion can bow an edge outward past the
    // corners' extent.
    const vorla::Point points[8] = {{x, y},    {x + w, y},    {x + w, y + h}, {x, y + h},
                                    {midX, y}, {midX, y + h}, {x, midY},      {x + w, midY}};
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const vorla::Point& p : points) {
        const vorla::Point d = distort(p);
        x0 = std::min(x0, d.x);
        y0 = std::min(y0, d.y);
        x1 = std::max(x1, d.x);
        y1 = std::max(y1, d.y);
    }
    // Margin example: a 100 × 40 rectangle gains 5 on the left and right and 2 at the top and
    // bottom.
    const double gx = 0.05 * w, gy = 0.05 * h;
    return vorla::Rect(x0 - gx, y0 - gy, (x1 - x0) + 2 * gx, (y1 - y0) + 2 * gy);
}

std::shared_ptr<JXCameraDistortion> JXCameraDistortion::distortionForImageSize(vorla::Size size) const {
    const double W = size.width, H = size.height;
    if (!isPositive(W) || !isPositive(H)) {
        JXLogVerbose("JXCameraDistortion: no model for the image size {} x {}", W, H);
        return nullptr;
    }
    if (!isPositive(m_sx) || !isPositive(m_sy)) {
        JXLogError(
            "JXCameraDistortion: the model's image size {} x {} is not positive; it cannot be rescaled", m_sx,
            m_sy);
        return nullptr;
    }
    // The copy keeps k1, k2, p1, p2 and the attributes; only cx, cy, fx, fy, sx and sy are
    // replaced below.
    auto model = std::make_shared<JXCameraDistortion>(*this);
    // Orientation swap example: a 4000 × 3000 model rescaled to 1500 × 2000 gives cx = m_cy · 1500
    // / 3000 and cy = m_cx · 2000 / 4000. The focal lengths swap the same way.
    if ((W > H) != (m_sx > m_sy)) {
        model->m_cx = m_cy * W / m_sy;
        model->m_cy = m_cx * H / m_sx;
        model->m_fx = m_fy * W / m_sy;
        model->m_fy = m_fx * H / m_sx;
    } else {
        model->m_cx = m_cx * W / m_sx;
        model->m_cy = m_cy * H / m_sy;
        model->m_fx = m_fx * W / m_sx;
        model->m_fy = m_fy * H / m_sy;
    }
    model->m_sx = W;
    model->m_sy = H;
    return model;
}

// This reuses distortionForImageSize, so this model changes only when a valid rescaled copy
// exists.
bool JXCameraDistortion::adaptToImageSize(vorla::Size size) {
    const auto scaled = distortionForImageSize(size);
    if (!scaled) return false;
    m_cx = scaled->m_cx;
    m_cy = scaled->m_cy;
    m_fx = scaled->m_fx;
    m_fy = scaled->m_fy;
    m_sx = size.width;
    m_sy = size.height;
    return true;
}

JXComparisonResult JXCameraDistortion::compareByScore(const JXCameraDistortion& other) const {
    return compareValues(numberAttribute(m_attributes, kJXCameraDistortionScoreKey),
                         numberAttribute(other.m_attributes, kJXCameraDistortionScoreKey));
}

JXComparisonResult JXCameraDistortion::compareByPixelError(const JXCameraDistortion& other) const {
    return compareValues(numberAttribute(m_attributes, kJXCameraDistortionPixelErrorKey),
                         numberAttribute(other.m_attributes, kJXCameraDistortionPixelErrorKey));
}

QString JXCameraDistortion::description() const {
    // The address is printed as unsigned long through quintptr.
    return QString::asprintf(
        "JXCameraDistortion 0x%lx, (k1=%f k2=%f p1=%f p2=%f fx=%f fy=%f cx=%f cy=%f sx=%f sy=%f)",
        static_cast<unsigned long>(reinterpret_cast<quintptr>(this)), m_k1, m_k2, m_p1, m_p2, m_fx, m_fy,
        m_cx, m_cy, m_sx, m_sy);
}
