/*
 * Builds the calibrated spaces with Little CMS from fixed XYZ numbers and serialises each profile
 * to ICC bytes for ColorSpace::fromICCProfile; function-local statics keep the results. The video
 * spaces and caller-named profiles are read from ICC files with a size cap. Each video space is
 * cached under its own mutex, but only once a lookup yields an RGB space. The generic and device
 * spaces forward to ColorSpace's own shared spaces.
 */
#include "JXColorSpace.h"

#include "NSBundle+QuorBase.h"
#include "platform/core/Bundle.h"

#include <lcms2.h>

#include <QFile>

#include <mutex>

using vorla::ColorSpace;
using vorla::ColorSpaceRef;

namespace {

// Profiles larger than this are not colour profiles a program would ship; refused before reading.
constexpr qint64 kMaxProfileBytes = 64ll << 20;

// The white point and primaries of the calibrated spaces, as CIE XYZ.
constexpr double kCalibratedWhite[3] = {0.95, 1.0, 1.089};
// Three XYZ triples, one per primary, which makeCalibratedRGB reads three values at a time.
constexpr double kCalibratedMatrix[9] = {0.4124, 0.2126, 0.0193,  // red X, Y, Z
                                         0.3576, 0.7152, 0.1192,  // green
                                         0.1805, 0.0722, 0.9505}; // blue

cmsCIExyY xyYFromXYZ(double X, double Y, double Z) {
    const double sum = X + Y + Z;
    // x = X/sum and y = Y/sum, with Y kept as luminance. The white (0.95, 1.0, 1.089) gives sum
    // 3.039, x ≈ 0.3126, y ≈ 0.3291.
    return cmsCIExyY{X / sum, Y / sum, Y};
}

QByteArray profileBytes(cmsHPROFILE profile) {
    QByteArray bytes;
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only asks for the size; the second fills the buffer, and a
    // failure there leaves the array empty.
    if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(qsizetype(size));
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    // The handle is closed here on every path, so a caller must not use the profile after passing
    // it in.
    if (profile) cmsCloseProfile(profile);
    return vorla::iccProfileWithFixedCreationDate(bytes);
}

void setProfileDescription(cmsHPROFILE profile, const char* text) {
    if (!profile) return;
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

ColorSpaceRef makeCalibratedRGB() {
    const cmsCIExyY white = xyYFromXYZ(kCalibratedWhite[0], kCalibratedWhite[1], kCalibratedWhite[2]);
    const cmsCIExyYTRIPLE primaries = {
        xyYFromXYZ(kCalibratedMatrix[0], kCalibratedMatrix[1], kCalibratedMatrix[2]),
        xyYFromXYZ(kCalibratedMatrix[3], kCalibratedMatrix[4], kCalibratedMatrix[5]),
        xyYFromXYZ(kCalibratedMatrix[6], kCalibratedMatrix[7], kCalibratedMatrix[8])};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(linear);
    setProfileDescription(profile, "Calibrated RGB (linear)");
    return ColorSpace::fromICCProfile(profileBytes(profile));
}

ColorSpaceRef makeCalibratedGray() {
    const cmsCIExyY white = xyYFromXYZ(kCalibratedWhite[0], kCalibratedWhite[1], kCalibratedWhite[2]);
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(&white, linear);
    cmsFreeToneCurve(linear);
    setProfileDescription(profile, "Calibrated Gray (linear)");
    return ColorSpace::fromICCProfile(profileBytes(profile));
}

// The whole file, or a null array when it is missing, unreadable or too large to be a profile.
QByteArray readProfileFile(const QString& path) {
    if (path.isEmpty()) return {};
    QFile file(path);
    // A file over 64 MiB (64 << 20 bytes) is refused by its reported size, and the read itself is
    // capped at that size.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxProfileBytes) return {};
    return file.read(kMaxProfileBytes);
}

// The video spaces: looked up in the resource bundle on request until one lookup succeeds, then
// kept. The lock makes a first request from two threads at once safe.
ColorSpaceRef videoSpace(const QString& resource, ColorSpaceRef& kept, std::mutex& lock) {
    std::lock_guard guard(lock);
    // Once a space is kept, every later call returns it at once; a failed lookup leaves kept
    // empty, so the next call searches again.
    if (kept) return kept;
    const std::shared_ptr<vorla::Bundle> bundle = jx_bundleNamed(QStringLiteral("JXBaseResources"));
    if (!bundle) return nullptr;
    ColorSpaceRef space =
        ColorSpace::fromICCProfile(readProfileFile(bundle->pathForResource(resource, QStringLiteral("icc"))));
    // Only an RGB space is kept; any other result leaves kept null, and that null is returned.
    if (space && space->model() == ColorSpace::Model::RGB) kept = space;
    return kept;
}

} // namespace

ColorSpaceRef JXGenericLinearRGBColorSpace() {
    return ColorSpace::genericLinearRGB();
}
ColorSpaceRef JXGenericRGBColorSpace() {
    return ColorSpace::genericRGB();
}
ColorSpaceRef JXGenericGrayColorSpace() {
    return ColorSpace::genericGray();
}
ColorSpaceRef JXDeviceRGBColorSpace() {
    return ColorSpace::genericRGB();
}
ColorSpaceRef JXDeviceGrayColorSpace() {
    return ColorSpace::genericGray();
}

ColorSpaceRef JXCalibratedGrayColorSpace() {
    // Made on the first call only; C++ static initialisation makes concurrent first calls wait for
    // that single construction.
    static const ColorSpaceRef space = makeCalibratedGray();
    return space;
}

ColorSpaceRef JXCalibratedRGBColorSpace() {
    static const ColorSpaceRef space = makeCalibratedRGB();
    return space;
}

ColorSpaceRef JXColorSpace::linearRGBColorSpace() {
    return JXGenericLinearRGBColorSpace();
}
ColorSpaceRef JXColorSpace::genericRGBColorSpace() {
    return JXGenericRGBColorSpace();
}
ColorSpaceRef JXColorSpace::genericGrayColorSpace() {
    return JXGenericGrayColorSpace();
}
ColorSpaceRef JXColorSpace::deviceRGBColorSpace() {
    return JXDeviceRGBColorSpace();
}

ColorSpaceRef JXColorSpace::hdtvRGBColorSpace() {
    static std::mutex lock;
    // Each video space has its own mutex and cache, so HDTV and SDTV lookups never wait on each
    // other.
    static ColorSpaceRef kept;
    return videoSpace(QStringLiteral("HDTV"), kept, lock);
}

ColorSpaceRef JXColorSpace::sdtvRGBColorSpace() {
    static std::mutex lock;
    static ColorSpaceRef kept;
    return videoSpace(QStringLiteral("SDTV"), kept, lock);
}

ColorSpaceRef JXCreateColorSpaceWithICCProfileURL(int numberOfComponents, const QUrl& url) {
    // Only grey (1) and RGB (3) are accepted; any other count returns nullptr before the file is
    // touched.
    if (numberOfComponents != 1 && numberOfComponents != 3) return nullptr;
    // A local file URL gives its local path and a URL without a scheme gives its path. Any other
    // scheme gives an empty path, which readProfileFile refuses.
    const QString path =
        url.isLocalFile() ? url.toLocalFile() : (url.scheme().isEmpty() ? url.path() : QString());
    ColorSpaceRef space = ColorSpace::fromICCProfile(readProfileFile(path));
    // The profile's own component count must match the request, so a grey profile asked for as RGB
    // yields nullptr.
    if (!space || space->numberOfComponents() != numberOfComponents) return nullptr;
    return space;
}
