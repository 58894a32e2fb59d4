// Writes the two video RGB profiles that the JXBaseResources bundle ships, HDTV.icc and SDTV.icc,
// with lcms2. The files are checked in under interface/Resources; run this again only to change them:
//
//     c++ -std=c++20 -O2 tools/make_video_profiles.cpp $(pkg-config --cflags --libs lcms2) \
//         -o /tmp/make_video_profiles && /tmp/make_video_profiles interface/Resources
//
// Both profiles are matrix/shaper display-class RGB profiles with a D65 white point and the
// transfer curve of ITU-R BT.709 (which BT.601 shares), stored as its decoding direction, an ICC
// parametric curve of type 4: L = ((V + 0.099) / 1.099)^(1 / 0.45) for V >= 0.081, else V / 4.5.
//  - HDTV: ITU-R BT.709 primaries, red (0.640, 0.330), green (0.300, 0.600), blue (0.150, 0.060).
//  - SDTV: SMPTE-C primaries of the 525-line system (SMPTE 170M, ITU-R BT.601),
//          red (0.630, 0.340), green (0.310, 0.595), blue (0.155, 0.070).

#include <lcms2.h>

#include <cstdio>
#include <string>

namespace {

const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};
const cmsCIExyYTRIPLE kRec709 = {{0.640, 0.330, 1.0}, {0.300, 0.600, 1.0}, {0.150, 0.060, 1.0}};
const cmsCIExyYTRIPLE kSMPTEC = {{0.630, 0.340, 1.0}, {0.310, 0.595, 1.0}, {0.155, 0.070, 1.0}};
const cmsFloat64Number kBT709Decoding[5] = {1.0 / 0.45, 1.0 / 1.099, 0.099 / 1.099, 1.0 / 4.5, 0.081};

bool writeProfile(const std::string& path, const cmsCIExyYTRIPLE& primaries, const char* description) {
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, kBT709Decoding);
    if (!curve) return false;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&kD65, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (!profile) return false;
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
    cmsMLUsetASCII(mlu, "en", "US", "No copyright, use freely");
    cmsWriteTag(profile, cmsSigCopyrightTag, mlu);
    cmsMLUfree(mlu);
    const bool ok = cmsSaveProfileToFile(profile, path.c_str());
    cmsCloseProfile(profile);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    if (!writeProfile(folder + "/HDTV.icc", kRec709, "HDTV (ITU-R BT.709)") ||
        !writeProfile(folder + "/SDTV.icc", kSMPTEC, "SDTV (SMPTE-C, ITU-R BT.601 525 lines)")) {
        std::fprintf(stderr, "could not write the profiles to %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
