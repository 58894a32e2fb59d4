#pragma once
// A lens model: pinhole intrinsics (principal point cx, cy and focal lengths fx, fy, in pixels) with
// two radial (k1, k2) and two tangential (p1, p2) distortion coefficients, in the Brown-Conrady form
// OpenCV uses, the size (sx, sy) of the image the values were measured on, and free attributes.
//
// A pixel point (x, y) is normalised to u = (x - cx) / fx, v = (y - cy) / fy. distort maps an
// undistorted point to where the lens puts it; undistort inverts that by Newton's method. Both
// return the point unchanged when |fx| or |fy| is at most 1e-5. The mappings work in whatever pixel
// convention the values were measured in: the calibrator measures on image buffers whose rows run
// top first (y down, pixel centres on whole numbers).
//
// A plain value: copies carry the ten values and their own copy of the attributes. Not
// synchronised; one thread changes a model at a time.

#include "platform/graphics/Geometry.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <array>
#include <memory>

class JXUndistortFilter;

// Attribute keys the calibrator writes.
extern const QString kJXCameraDistortionUniqueIdKey;   // "uniqueId": text of a fresh UUID
extern const QString kJXCameraDistortionPixelErrorKey; // "pixelError": RMS reprojection error, pixels
extern const QString kJXCameraDistortionScoreKey;      // "score": 0..1000

// The result of the comparisons, as the platform's sort routines expect it.
enum class JXComparisonResult { OrderedAscending = -1, OrderedSame = 0, OrderedDescending = 1 };

class JXCameraDistortion {
public:
    // k and p 0, cx = cy = 1500, fx = fy = 3000, sx = sy = 3000, no attributes.
    JXCameraDistortion() = default;
    // The designated initialiser: the ten values in this order, no attributes.
    JXCameraDistortion(double k1, double k2, double p1, double p2, double cx, double cy, double fx, double fy,
                       double sx, double sy);

    // The names of the ten values in the designated initialiser's order: the keys of the property-list
    // form; the first eight are the undistort filter's number inputs.
    static constexpr std::array<const char*, 10> kParameterNames = {"k1", "k2", "p1", "p2", "cx",
                                                                    "cy", "fx", "fy", "sx", "sy"};
    // The ten values in that order.
    std::array<double, 10> parameters() const {
        return {m_k1, m_k2, m_p1, m_p2, m_cx, m_cy, m_fx, m_fy, m_sx, m_sy};
    }

    // The property-list form: "k1" ... "sy" (numbers) and "attributes" (a dictionary). A missing
    // number reads 0.0 and a missing "attributes" empty. A value present with another type than a
    // number, a number that is not finite, or "attributes" that are not a dictionary make the model
    // unreadable: null and a log line.
    static std::shared_ptr<JXCameraDistortion> cameraDistortionWithPropertyList(const QVariantMap& plist);
    // Every value and the attributes; what cameraDistortionWithPropertyList reads.
    QVariantMap propertyList() const;

    // k and p 0; sx = W, sy = H, cx = W / 2, cy = H / 2; fx = fy = 2953.2203389830506 whatever the size.
    static JXCameraDistortion identityDistortionForImageSize(vorla::Size size);

    void setAttribute(const QVariant& value, const QString& key) { m_attributes.insert(key, value); }
    QVariant attributeForKey(const QString& key) const { return m_attributes.value(key); }
    const QVariantMap& attributes() const { return m_attributes; }

    vorla::Point distort(vorla::Point point) const;
    // Newton's method from the point itself, at most 11 iterations, stopping when the residual's
    // |dx| + |dy| is at most 1e-5 (normalised units); where the Jacobian's determinant is within 1e-6
    // of zero the estimate is kept.
    vorla::Point undistort(vorla::Point point) const;
    // The bounding box of the distorted corners and edge midpoints, grown by 5 % of the rectangle's
    // width left and right and 5 % of its height at the bottom and top.
    vorla::Rect distortRect(const vorla::Rect& rect) const;

    // A copy rescaled to another image size; when the orientation changes (landscape means W > H, so a
    // square is not landscape) the roles of x and y are exchanged. The coefficients and attributes are
    // copied unchanged. Null (logged) when W or H is not a positive number, or when the model's own sx
    // or sy is not (a model read without them cannot be rescaled).
    std::shared_ptr<JXCameraDistortion> distortionForImageSize(vorla::Size size) const;
    // The same applied to this model (cx, cy, fx, fy, then sx = W, sy = H); false and no change where
    // distortionForImageSize gives null.
    bool adaptToImageSize(vorla::Size size);

    // Compares the "score" (or "pixelError") attribute of this model with the other's, each read as a
    // number (missing: 0): ascending when this one is smaller, so sorting puts the lowest first.
    JXComparisonResult compareByScore(const JXCameraDistortion& other) const;
    JXComparisonResult compareByPixelError(const JXCameraDistortion& other) const;

    // Always null: a filter takes a model through JXUndistortFilter::setParametersFromCameraDistortion.
    std::shared_ptr<JXUndistortFilter> undistortFilter() const { return nullptr; }

    // "JXCameraDistortion 0x<address>, (k1=.. k2=.. p1=.. p2=.. fx=.. fy=.. cx=.. cy=.. sx=.. sy=..)"
    QString description() const;

    double k1() const { return m_k1; }
    void setK1(double v) { m_k1 = v; }
    double k2() const { return m_k2; }
    void setK2(double v) { m_k2 = v; }
    double p1() const { return m_p1; }
    void setP1(double v) { m_p1 = v; }
    double p2() const { return m_p2; }
    void setP2(double v) { m_p2 = v; }
    double cx() const { return m_cx; }
    void setCx(double v) { m_cx = v; }
    double cy() const { return m_cy; }
    void setCy(double v) { m_cy = v; }
    double fx() const { return m_fx; }
    void setFx(double v) { m_fx = v; }
    double fy() const { return m_fy; }
    void setFy(double v) { m_fy = v; }
    double sx() const { return m_sx; }
    void setSx(double v) { m_sx = v; }
    double sy() const { return m_sy; }
    void setSy(double v) { m_sy = v; }

private:
    // The normalised forward mapping.
    void distortNormalized(double u, double v, double* du, double* dv) const;
    bool isDegenerate() const;

    double m_k1 = 0, m_k2 = 0, m_p1 = 0, m_p2 = 0;
    double m_cx = 1500, m_cy = 1500, m_fx = 3000, m_fy = 3000, m_sx = 3000, m_sy = 3000;
    QVariantMap m_attributes;
};

Q_DECLARE_METATYPE(JXCameraDistortion)
