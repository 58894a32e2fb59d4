/*
 * Produces ICC profile bytes with Little CMS and uses them to check, describe and convert pixel
 * data. Each built-in profile is made once, on first call, and kept in a function-local static.
 * linearize transforms 16-bit, float and half-float pixels in place from their profile, or an
 * encoded default, to the linear RGB or gray profile and then marks them with the matching linear
 * colour space. profileForPixels and encodedColorSpace fall back from the buffer's own profile to
 * defaults chosen by channel count and, for profiles, sample type.
 */
#include "platform/imageio/ColorProfiles.h"

#include "platform/graphics/ColorSpace.h"

#include <lcms2.h>

#include <memory>
#include <mutex>

namespace vorla::imageio {

namespace {

// Closes the profile on every return path; a null handle is skipped.
struct ProfileCloser {
    void operator()(void* p) const {
        if (p) cmsCloseProfile(p);
    }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

// The first save call, with no buffer, only reports the size. Any failure leaves the bytes empty
// before they pass through iccProfileWithFixedCreationDate.
QByteArray saveProfile(cmsHPROFILE profile) {
    QByteArray bytes;
    if (!profile) return bytes;
    cmsUInt32Number size = 0;
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(qsizetype(size));
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
    }
    return iccProfileWithFixedCreationDate(bytes);
}

void setDescription(cmsHPROFILE profile, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

QByteArray makeRGB(const cmsCIExyY& r, const cmsCIExyY& g, const cmsCIExyY& b, double gamma,
                   const char* name) {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries{r, g, b};
    // One curve serves all three channels and is freed once, whether or not the profile was
    // created.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    ProfilePtr profile(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    if (!profile) return {};
    setDescription(profile.get(), name);
    return saveProfile(profile.get());
}

cmsToneCurve* sRGBCurve() {
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

QByteArray makeGray(bool linear, const char* name) {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    // Linear uses gamma 1.0, otherwise the parametric curve from sRGBCurve.
    cmsToneCurve* curve = linear ? cmsBuildGamma(nullptr, 1.0) : sRGBCurve();
    ProfilePtr profile(cmsCreateGrayProfile(&white, curve));
    cmsFreeToneCurve(curve);
    if (!profile) return {};
    setDescription(profile.get(), name);
    return saveProfile(profile.get());
}

const cmsCIExyY kSRGBRed{0.64, 0.33, 1.0}, kSRGBGreen{0.30, 0.60, 1.0}, kSRGBBlue{0.15, 0.06, 1.0};

} // namespace

QByteArray ColorProfiles::sRGB() {
    // Initialised once even with concurrent first calls; every later call returns the same bytes.
    static const QByteArray bytes = [] {
        ProfilePtr p(cmsCreate_sRGBProfile());
        return saveProfile(p.get());
    }();
    return bytes;
}

QByteArray ColorProfiles::linearSRGB() {
    static const QByteArray bytes = makeRGB(kSRGBRed, kSRGBGreen, kSRGBBlue, 1.0, "Linear sRGB");
    return bytes;
}

QByteArray ColorProfiles::graySRGB() {
    static const QByteArray bytes = makeGray(false, "Gray sRGB curve");
    return bytes;
}

QByteArray ColorProfiles::linearGray() {
    static const QByteArray bytes = makeGray(true, "Linear Gray");
    return bytes;
}

QByteArray ColorProfiles::adobeRGB() {
    static const QByteArray bytes =
        makeRGB({0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}, 563.0 / 256.0, "Adobe RGB (1998)");
    return bytes;
}

bool ColorProfiles::isUsable(const QByteArray& icc, int colorChannels) {
    // Anything under 132 bytes is rejected without parsing. Three or more colour channels need an
    // RGB profile and fewer a gray one, so a gray profile is unusable for an RGB buffer.
    if (icc.size() < 132) return false;
    ProfilePtr profile(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
    if (!profile) return false;
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile.get());
    return colorChannels >= 3 ? space == cmsSigRgbData : space == cmsSigGrayData;
}

QString ColorProfiles::description(const QByteArray& icc) {
    if (icc.size() < 132) return {};
    ProfilePtr profile(cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size())));
    if (!profile) return {};
    char buffer[256] = {};
    // The zeroed buffer gives an empty string when no description can be read.
    cmsGetProfileInfoASCII(profile.get(), cmsInfoDescription, "en", "US", buffer, sizeof buffer);
    return QString::fromLatin1(buffer).trimmed();
}

bool ColorProfiles::linearize(PixelData& pixels) {
    if (pixels.isNull()) return false;
    const int color = pixels.colorChannels();
    const bool alpha = pixels.hasAlpha();
    // An unusable embedded profile means the samples are treated as encoded: sRGB for colour, the
    // sRGB-curve gray profile otherwise.
    const QByteArray sourceBytes =
        isUsable(pixels.iccProfile, color) ? pixels.iccProfile : (color >= 3 ? sRGB() : graySRGB());
    const QByteArray targetBytes = color >= 3 ? linearSRGB() : linearGray();
    ProfilePtr source(cmsOpenProfileFromMem(sourceBytes.constData(), cmsUInt32Number(sourceBytes.size())));
    ProfilePtr target(cmsOpenProfileFromMem(targetBytes.constData(), cmsUInt32Number(targetBytes.size())));
    if (!source || !target) return false;

    cmsUInt32Number format = 0;
    switch (pixels.sampleType) {
    case SampleType::UInt16:
        format = color >= 3 ? (alpha ? TYPE_RGBA_16 : TYPE_RGB_16) : (alpha ? TYPE_GRAYA_16 : TYPE_GRAY_16);
        break;
    case SampleType::Float32:
        format =
            color >= 3 ? (alpha ? TYPE_RGBA_FLT : TYPE_RGB_FLT) : (alpha ? TYPE_GRAYA_FLT : TYPE_GRAY_FLT);
        break;
    case SampleType::Half:
        format =
            color >= 3
                ? (alpha ? TYPE_RGBA_HALF_FLT : TYPE_RGB_HALF_FLT)
                : (alpha ? (FLOAT_SH(1) | COLORSPACE_SH(PT_GRAY) | EXTRA_SH(1) | CHANNELS_SH(1) | BYTES_SH(2))
                         : TYPE_GRAY_HALF_FLT);
        break;
    case SampleType::UInt8:
        return false; // 8-bit buffers stay encoded
    }
    cmsHTRANSFORM transform =
        cmsCreateTransform(source.get(), format, target.get(), format, INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_COPY_ALPHA | cmsFLAGS_NOCACHE);
    if (!transform) return false;
    for (int y = 0; y < pixels.height; ++y) {
        uchar* row = pixels.mutableRow(y);
        cmsDoTransform(transform, row, row, cmsUInt32Number(pixels.width));
    }
    cmsDeleteTransform(transform);
    // The old profile no longer describes the samples, which now match the linear space set next.
    pixels.iccProfile.clear();
    pixels.colorSpace = linearColorSpace(color);
    return true;
}

ColorSpaceRef ColorProfiles::encodedColorSpace(const QByteArray& icc, int colorChannels) {
    if (isUsable(icc, colorChannels)) {
        // A usable profile that ColorSpace cannot turn into a space also falls back to the generic
        // ones.
        if (auto space = ColorSpace::fromICCProfile(icc)) return space;
    }
    return colorChannels >= 3 ? ColorSpace::genericRGB() : ColorSpace::genericGray();
}

ColorSpaceRef ColorProfiles::linearColorSpace(int colorChannels) {
    return colorChannels >= 3 ? ColorSpace::genericLinearRGB() : ColorSpace::genericLinearGray();
}

QByteArray ColorProfiles::profileForPixels(const PixelData& pixels) {
    const int color = pixels.colorChannels();
    if (isUsable(pixels.iccProfile, color)) return pixels.iccProfile;
    if (pixels.colorSpace) {
        const QByteArray bytes = pixels.colorSpace->iccProfile();
        if (isUsable(bytes, color)) return bytes;
    }
    // Without a usable profile, 8-bit samples are taken as encoded and deeper ones as linear, as
    // linearize leaves them.
    if (pixels.sampleType == SampleType::UInt8) return color >= 3 ? sRGB() : graySRGB();
    return color >= 3 ? linearSRGB() : linearGray();
}

} // namespace vorla::imageio
