/*
 * Wraps RGB and grey ICC profiles as immutable colour spaces built on lcms2, whether the profiles
 * are parsed from bytes or synthesised from primaries and tone curves. Every constructor path goes
 * through fromProfileHandle, which takes ownership of the handle and rejects unusable profiles by
 * probing a transform. It then stores ICC bytes with a normalised creation date and precomputes a
 * linearisation. For matrix/shaper profiles the linearisation classifies the TRC tags and
 * re-expresses the colorants relative to linear sRGB. Other profiles are sampled through an lcms2
 * transform into linear sRGB. The generic spaces are function-local statics built once, and
 * equality compares ICC bytes while ignoring the date and profile ID.
 */
#include "platform/graphics/ColorSpace.h"

#include <QCryptographicHash>

#include <lcms2.h>

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>

namespace vorla {

namespace {

// The sRGB transfer curve as an ICC parametric curve of type 4:
// Y = (aX + b)^g for X >= d, Y = cX below.
const cmsFloat64Number kSRGBCurveParameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};

// Every synthesised RGB profile uses this D65 white; grey profiles use lcms2's D50 instead.
const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
const cmsCIExyYTRIPLE kSRGBPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
// Red, green and blue chromaticities in xyY; the two sets differ only in green.
const cmsCIExyYTRIPLE kAdobeRGBPrimaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
// The Adobe RGB (1998) encoding exponent, 2 51/256.
constexpr double kAdobeGamma = 563.0 / 256.0;

// Lets ProfilePtr close an lcms2 profile handle when it goes out of scope, skipping null.
struct ProfileDeleter {
    void operator()(void* p) const {
        if (p) cmsCloseProfile(p);
    }
};
using ProfilePtr = std::unique_ptr<void, ProfileDeleter>;

struct CurveDeleter {
    void operator()(cmsToneCurve* c) const {
        if (c) cmsFreeToneCurve(c);
    }
};
using CurvePtr = std::unique_ptr<cmsToneCurve, CurveDeleter>;

// One MLU serves both tags: its English text is replaced after the description is written, and it
// is freed at the end.
void setDescription(cmsHPROFILE profile, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUsetASCII(mlu, "en", "US", "No copyright, use freely");
    cmsWriteTag(profile, cmsSigCopyrightTag, mlu);
    cmsMLUfree(mlu);
}

// Two-pass save: the first call with a null buffer reports the size, the second fills it. Any
// failure or a zero size gives empty bytes. The date is then normalised so that building the same
// profile twice yields identical bytes.
QByteArray saveProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return {};
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) return {};
    bytes.truncate(qsizetype(size));
    return iccProfileWithFixedCreationDate(bytes);
}

// The same curve serves all three channels; if lcms2 returns null, no description is written and
// null is returned.
ProfilePtr makeRGBProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve, const char* description) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    ProfilePtr profile(cmsCreateRGBProfile(&kD65, &primaries, curves));
    if (profile) setDescription(profile.get(), description);
    return profile;
}

ProfilePtr makeGrayProfile(cmsToneCurve* curve, const char* description) {
    ProfilePtr profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    if (profile) setDescription(profile.get(), description);
    return profile;
}

// Parametric type 4 with the sRGB parameters above, mapping encoded values to linear.
CurvePtr srgbCurve() {
    return CurvePtr(cmsBuildParametricToneCurve(nullptr, 4, kSRGBCurveParameters));
}
CurvePtr gammaCurve(double gamma) {
    return CurvePtr(cmsBuildGamma(nullptr, gamma));
}

double srgbToLinear(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// 3x3 helpers, row-major.
using Mat3 = std::array<double, 9>;

// Row-major product a·b; entry (i,j) sums row i of a times column j of b.
Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    return r;
}

// Adjugate divided by determinant. It returns false, leaving out untouched, when the matrix is
// singular or the determinant is not finite.
bool invert(const Mat3& m, Mat3& out) {
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (det == 0 || !std::isfinite(det)) return false;
    out = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
           (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
           (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
           (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
           (m[0] * m[4] - m[1] * m[3]) / det};
    return true;
}

// The matrix from linear RGB of a matrix/shaper profile to PCS XYZ: columns are the colorant tags.
bool colorantMatrix(cmsHPROFILE profile, Mat3& m) {
    // Returns false as soon as a colorant tag is missing, possibly after earlier columns of m were
    // already overwritten.
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
        if (!xyz) return false;
        m[0 * 3 + c] = xyz->X;
        m[1 * 3 + c] = xyz->Y;
        m[2 * 3 + c] = xyz->Z;
    }
    return true;
}

// Curves are sampled at 1024 evenly spaced inputs in [0,1], and a model fits when no sample is off
// by 1.5e-3 or more in absolute output.
constexpr int kCurveSamples = 1024;
constexpr double kCurveTolerance = 1.5e-3;

std::vector<float> sampleCurve(const cmsToneCurve* curve) {
    std::vector<float> samples(kCurveSamples);
    for (int i = 0; i < kCurveSamples; ++i)
        samples[i] = cmsEvalToneCurveFloat(curve, cmsFloat32Number(double(i) / (kCurveSamples - 1)));
    return samples;
}

double maxDeviation(const std::vector<float>& samples, const std::function<double(double)>& f) {
    double worst = 0;
    for (int i = 0; i < int(samples.size()); ++i) {
        // Sample i is compared with f at the same x = i/(n-1) used when sampling.
        const double x = double(i) / (samples.size() - 1);
        worst = std::max(worst, std::abs(samples[i] - f(x)));
    }
    return worst;
}

// Classifies sampled curves (one per component) as linear, sRGB, a pure power or a table.
void classifyCurves(const std::vector<std::vector<float>>& curves, ColorSpace::Linearization& lin) {
    // Curves are shared when each later curve matches the first within 1e-6. The lambda maps x
    // back to the first curve's index, so this is a sample-by-sample comparison.
    bool shared = true;
    for (size_t c = 1; c < curves.size(); ++c)
        if (maxDeviation(curves[c], [&](double x) {
                return curves[0][size_t(std::lround(x * (kCurveSamples - 1)))];
            }) > 1e-6)
            shared = false;
    if (shared) {
        const std::vector<float>& s = curves[0];
        // Models are tried in order (identity, sRGB, pure power), and the first that fits wins.
        if (maxDeviation(s, [](double x) { return x; }) < kCurveTolerance) {
            lin.curve = ColorSpace::Linearization::Curve::Linear;
            return;
        }
        if (maxDeviation(s, srgbToLinear) < kCurveTolerance) {
            lin.curve = ColorSpace::Linearization::Curve::SRGB;
            return;
        }
        // Estimate a power from the middle of the curve and check it everywhere.
        const float mid = s[kCurveSamples / 2];
        // x = 512/1023 ≈ 0.5005. A pure 2.2 curve gives gamma ≈ 2.2, which rounds to 563/256 ≈
        // 2.1992 and still fits within tolerance, so the stored value becomes that exponent.
        const double x = double(kCurveSamples / 2) / (kCurveSamples - 1);
        // mid must lie strictly inside (0,1) for the log ratio to be finite and positive.
        if (mid > 0 && mid < 1) {
            double gamma = std::log(double(mid)) / std::log(x);
            // Snap to the exponent of Adobe RGB and other common exponents stored at 8.8 fixed point.
            const double snapped = std::round(gamma * 256.0) / 256.0;
            if (maxDeviation(s, [&](double v) { return std::pow(v, snapped); }) < kCurveTolerance)
                gamma = snapped;
            if (maxDeviation(s, [&](double v) { return std::pow(v, gamma); }) < kCurveTolerance) {
                lin.curve = ColorSpace::Linearization::Curve::Gamma;
                lin.gamma = float(gamma);
                return;
            }
        }
        // A shared curve that fits no formula is kept as its 1024 samples.
        lin.curve = ColorSpace::Linearization::Curve::Table;
        lin.table = s;
        return;
    }
    // Curves that differ are concatenated in the order given, 1024 samples per component.
    lin.curve = ColorSpace::Linearization::Curve::Table;
    lin.table.clear();
    for (const auto& s : curves)
        lin.table.insert(lin.table.end(), s.begin(), s.end());
}

} // namespace

// profile owns the lcms2 handle, icc holds the bytes that operator== compares, and linearization
// is computed once during construction.
struct ColorSpace::Private {
    ProfilePtr profile;
    QByteArray icc;
    Model model = Model::RGB;
    QString name;
    Linearization linearization;
};

namespace {

std::array<float, 9> toFloat(const Mat3& m) {
    std::array<float, 9> r{};
    for (int i = 0; i < 9; ++i)
        r[i] = float(m[i]);
    return r;
}

// The linear sRGB colorant matrix (PCS XYZ, D50-adapted as every profile's colorants are).
const Mat3& linearSRGBToXYZ() {
    // Built on first call from a gamma-1 sRGB profile. If a colorant tag cannot be read, that
    // column keeps the identity's value.
    static const Mat3 m = [] {
        CurvePtr lin = gammaCurve(1.0);
        ProfilePtr p = makeRGBProfile(kSRGBPrimaries, lin.get(), "");
        Mat3 r{1, 0, 0, 0, 1, 0, 0, 0, 1};
        colorantMatrix(p.get(), r);
        return r;
    }();
    return m;
}

// For profiles that are not matrix/shaper (LUT-based), approximate the linearisation by sampling the
// profile's transform into linear sRGB: the matrix from the primaries at full strength, the curve from
// a neutral ramp expressed in those primaries.
void sampleThroughTransform(cmsHPROFILE profile, ColorSpace::Model model, ColorSpace::Linearization& lin) {
    // Output profile built once and shared by every call: linear sRGB.
    static const ProfilePtr linearOut = [] {
        CurvePtr g = gammaCurve(1.0);
        return makeRGBProfile(kSRGBPrimaries, g.get(), "");
    }();
    const bool gray = model == ColorSpace::Model::Gray;
    cmsHTRANSFORM xform = cmsCreateTransform(profile, gray ? TYPE_GRAY_FLT : TYPE_RGB_FLT, linearOut.get(),
                                             TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    // If no transform can be built, lin stays default-constructed.
    if (!xform) return;
    Mat3 m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Each column of m is the linear sRGB of one primary at full strength; grey keeps the
    // identity.
    if (!gray) {
        for (int c = 0; c < 3; ++c) {
            float in[3] = {0, 0, 0}, out[3];
            in[c] = 1.0f;
            cmsDoTransform(xform, in, out, 1);
            for (int r = 0; r < 3; ++r)
                m[r * 3 + c] = out[r];
        }
    }
    Mat3 inverse{};
    // A singular matrix falls back to the identity, so the curves become the raw linear sRGB
    // outputs.
    if (!invert(m, inverse)) inverse = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<std::vector<float>> curves(gray ? 1 : 3, std::vector<float>(kCurveSamples));
    for (int i = 0; i < kCurveSamples; ++i) {
        const float t = float(double(i) / (kCurveSamples - 1));
        float in[3] = {t, t, t}, out[3];
        cmsDoTransform(xform, in, out, 1);
        // For grey, the curve is the green output of each neutral input.
        if (gray) {
            curves[0][i] = out[1];
        } else {
            // The inverse maps the output back into the profile's own primaries, so curve c is
            // component c's linear value for encoded input t.
            for (int c = 0; c < 3; ++c)
                curves[c][i] = float(inverse[c * 3 + 0] * out[0] + inverse[c * 3 + 1] * out[1] +
                                     inverse[c * 3 + 2] * out[2]);
        }
    }
    cmsDeleteTransform(xform);
    classifyCurves(curves, lin);
    lin.matrix = toFloat(m);
}

// Grey prefers its grayTRC tag. RGB takes the matrix/shaper path only when lcms2 reports a matrix
// shaper and all three colorant and TRC tags can be read; otherwise both sample through a
// transform.
ColorSpace::Linearization computeLinearization(cmsHPROFILE profile, ColorSpace::Model model) {
    ColorSpace::Linearization lin;
    if (model == ColorSpace::Model::Gray) {
        if (cmsIsTag(profile, cmsSigGrayTRCTag)) {
            const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigGrayTRCTag));
            if (trc) {
                classifyCurves({sampleCurve(trc)}, lin);
                return lin;
            }
        }
        sampleThroughTransform(profile, model, lin);
        return lin;
    }
    Mat3 colorants{};
    const cmsTagSignature trcTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    std::vector<std::vector<float>> curves;
    bool matrixShaper = cmsIsMatrixShaper(profile) && colorantMatrix(profile, colorants);
    for (int c = 0; matrixShaper && c < 3; ++c) {
        const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(profile, trcTags[c]));
        if (!trc) {
            matrixShaper = false;
            break;
        }
        curves.push_back(sampleCurve(trc));
    }
    Mat3 srgbInverse{};
    // The sampling path is also used if the linear sRGB colorant matrix cannot be inverted.
    if (!matrixShaper || !invert(linearSRGBToXYZ(), srgbInverse)) {
        sampleThroughTransform(profile, model, lin);
        return lin;
    }
    classifyCurves(curves, lin);
    // m = (sRGB colorants)⁻¹ × profile colorants maps this profile's linear RGB through PCS XYZ
    // into linear sRGB. For sRGB itself this is the identity up to rounding.
    Mat3 m = multiply(srgbInverse, colorants);
    // Clean the rounding of the s15Fixed16 colorant tags so that sRGB primaries give the identity.
    for (double& v : m)
        if (std::abs(v - std::round(v)) < 2e-4) v = std::round(v);
    lin.matrix = toFloat(m);
    return lin;
}

} // namespace

ColorSpace::ColorSpace(std::unique_ptr<Private> d) : d_(std::move(d)) {}
ColorSpace::~ColorSpace() = default;

// Builds a colour space around an opened profile; nullptr when the profile is not RGB or grey or
// cannot be serialised.
std::shared_ptr<const ColorSpace> ColorSpace::fromProfileHandle(void* handle, const QString& name,
                                                                const QByteArray& icc) {
    // Ownership is taken first so that every early return below closes the handle.
    ProfilePtr profile(handle);
    if (!profile) return nullptr;
    const cmsColorSpaceSignature sig = cmsGetColorSpace(profile.get());
    Model model;
    if (sig == cmsSigRgbData)
        model = Model::RGB;
    else if (sig == cmsSigGrayData)
        model = Model::Gray;
    else
        return nullptr;
    const cmsProfileClassSignature cls = cmsGetDeviceClass(profile.get());
    // Device links, abstract profiles and named-colour profiles are rejected.
    if (cls == cmsSigLinkClass || cls == cmsSigAbstractClass || cls == cmsSigNamedColorClass) return nullptr;
    const cmsColorSpaceSignature pcs = cmsGetPCS(profile.get());
    if (pcs != cmsSigXYZData && pcs != cmsSigLabData) return nullptr;
    // The profile must be usable as an input: try to build a transform from it.
    {
        // The XYZ target of the probe is built once and reused.
        static const ProfilePtr xyz(cmsCreateXYZProfile());
        cmsHTRANSFORM probe =
            cmsCreateTransform(profile.get(), model == Model::Gray ? TYPE_GRAY_FLT : TYPE_RGB_FLT, xyz.get(),
                               TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
        if (!probe) return nullptr;
        cmsDeleteTransform(probe);
    }
    auto d = std::make_unique<Private>();
    d->model = model;
    // Bytes supplied by the caller are kept as given. Otherwise the profile is serialised with a
    // normalised date, and empty bytes reject the space.
    d->icc = icc.isEmpty() ? saveProfile(profile.get()) : icc;
    if (d->icc.isEmpty()) return nullptr;
    d->name = name;
    // Without a given name, the profile's description is used, read as Latin-1 and trimmed; it may
    // remain empty.
    if (d->name.isEmpty()) {
        char buffer[256] = {};
        if (cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", buffer, sizeof buffer) > 0)
            d->name = QString::fromLatin1(buffer).trimmed();
    }
    d->linearization = computeLinearization(profile.get(), model);
    // The profile is moved only after the linearisation has used it.
    d->profile = std::move(profile);
    return std::shared_ptr<const ColorSpace>(new ColorSpace(std::move(d)));
}

std::shared_ptr<const ColorSpace> ColorSpace::genericRGB() {
    // Built on first call. A failure would be cached as null and returned on every later call.
    static const auto space = [] {
        CurvePtr curve = srgbCurve();
        return fromProfileHandle(makeRGBProfile(kSRGBPrimaries, curve.get(), "sRGB IEC61966-2.1").release(),
                                 QStringLiteral("sRGB IEC61966-2.1"), {});
    }();
    return space;
}

std::shared_ptr<const ColorSpace> ColorSpace::genericLinearRGB() {
    static const auto space = [] {
        CurvePtr curve = gammaCurve(1.0);
        return fromProfileHandle(makeRGBProfile(kSRGBPrimaries, curve.get(), "Generic Linear RGB").release(),
                                 QStringLiteral("Generic Linear RGB"), {});
    }();
    return space;
}

// Grey with the sRGB curve and a D50 white.
std::shared_ptr<const ColorSpace> ColorSpace::genericGray() {
    static const auto space = [] {
        CurvePtr curve = srgbCurve();
        return fromProfileHandle(makeGrayProfile(curve.get(), "Generic Gray").release(),
                                 QStringLiteral("Generic Gray"), {});
    }();
    return space;
}

std::shared_ptr<const ColorSpace> ColorSpace::genericLinearGray() {
    static const auto space = [] {
        CurvePtr curve = gammaCurve(1.0);
        return fromProfileHandle(makeGrayProfile(curve.get(), "Generic Linear Gray").release(),
                                 QStringLiteral("Generic Linear Gray"), {});
    }();
    return space;
}

// The pure power 563/256 with the Adobe primaries.
std::shared_ptr<const ColorSpace> ColorSpace::adobeRGB() {
    static const auto space = [] {
        CurvePtr curve = gammaCurve(kAdobeGamma);
        return fromProfileHandle(
            makeRGBProfile(kAdobeRGBPrimaries, curve.get(), "Adobe RGB (1998)").release(),
            QStringLiteral("Adobe RGB (1998)"), {});
    }();
    return space;
}

std::shared_ptr<const ColorSpace> ColorSpace::fromICCProfile(const QByteArray& icc) {
    // An ICC profile starts with a 128-byte header whose first field is the profile's size and whose
    // bytes 36..39 are the signature "acsp". Anything else is rejected before lcms2 sees it.
    if (icc.size() < 132 || icc.size() > (64 << 20)) return nullptr;
    // The header's first field is the declared size, big-endian. Bytes beyond it are dropped, e.g.
    // a 4000-byte array declaring 3144 keeps 3144.
    const quint32 declared = qFromBigEndian<quint32>(icc.constData());
    if (declared < 132 || declared > quint32(icc.size())) return nullptr;
    if (std::memcmp(icc.constData() + 36, "acsp", 4) != 0) return nullptr;
    const QByteArray bytes = icc.left(qsizetype(declared));
    // The truncated bytes are passed as icc, so they are stored without date normalisation.
    return fromProfileHandle(cmsOpenProfileFromMem(bytes.constData(), cmsUInt32Number(bytes.size())), {},
                             bytes);
}

ColorSpace::Model ColorSpace::model() const {
    return d_->model;
}
// 3 for RGB and 1 for grey; no other model is accepted at construction.
int ColorSpace::numberOfComponents() const {
    return d_->model == Model::RGB ? 3 : 1;
}
QString ColorSpace::name() const {
    return d_->name;
}
QByteArray ColorSpace::iccProfile() const {
    return d_->icc;
}
// A non-owning handle that stays valid only while this ColorSpace lives.
void* ColorSpace::profileHandle() const {
    return d_->profile.get();
}

// True only for the Linear classification; a gamma-1 curve is caught by that test before the power
// estimate.
bool ColorSpace::isLinear() const {
    return d_->linearization.curve == Linearization::Curve::Linear;
}

ColorSpace::Linearization ColorSpace::linearization() const {
    return d_->linearization;
}

bool ColorSpace::operator==(const ColorSpace& other) const {
    if (this == &other) return true;
    const QByteArray& a = d_->icc;
    const QByteArray& b = other.d_->icc;
    // Different lengths never compare equal.
    if (a.size() != b.size()) return false;
    // Compare everything but the header's creation date (bytes 24..35) and profile ID (84..99), which
    // differ between two serialisations of the same profile.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if ((i >= 24 && i < 36) || (i >= 84 && i < 100)) continue;
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Works on its own copy and returns it; input shorter than a header comes back unchanged.
QByteArray iccProfileWithFixedCreationDate(QByteArray profile) {
    constexpr qsizetype kHeaderSize = 128;
    if (profile.size() < kHeaderSize) return profile;
    // dateTimeNumber at offset 24: year, month, day, hours, minutes, seconds, big-endian 16-bit each.
    const quint16 fixed[6] = {2000, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        profile[24 + 2 * i] = char(fixed[i] >> 8);
        profile[25 + 2 * i] = char(fixed[i] & 0xFF);
    }
    // The profile ID (offset 84, 16 bytes) is the MD5 of the profile with the flags (44), the rendering
    // intent (64) and the ID itself zeroed; all zeros means "not computed".
    const QByteArray id = profile.mid(84, 16);
    // A non-zero ID is recomputed, because the date change invalidated it; a zero ID stays zero.
    if (id != QByteArray(16, '\0')) {
        QByteArray hashed = profile;
        hashed.replace(44, 4, QByteArray(4, '\0'));
        hashed.replace(64, 4, QByteArray(4, '\0'));
        hashed.replace(84, 16, QByteArray(16, '\0'));
        profile.replace(84, 16, QCryptographicHash::hash(hashed, QCryptographicHash::Md5));
    }
    return profile;
}

} // namespace vorla
