// The develop filter: its kernel arguments, its failures, and what the developed picture does with
// each control (rendered through the engine on small images whose pixels are separate patches).

#include "VODevelopFilter.h"

#include "JXKernelLoader.h"
#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/image/CIContext.h"
#include "platform/image/CISampler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

using namespace vorla;

namespace {

using RGB = std::array<float, 3>;
using RGBA = std::array<float, 4>;

// A function-local static, so the engine context is made once on first call and shared by every
// test; ready() and one test check it for null, which is how a missing engine turns into a skip
// rather than a failure.
std::shared_ptr<CIContext> developContext() {
    static const std::shared_ptr<CIContext> context = CIContext::context();
    return context;
}

// A row of opaque linear-RGB patches, one pixel each.
CIImage patchImage(const std::vector<RGB>& patches) {
    const int W = int(patches.size());
    // Four 32-bit floats per pixel make 16 bytes each, so three patches take 48 bytes; the same W
    // * 16 is passed below as the row stride of the one-row bitmap.
    QByteArray data(qsizetype(W) * 16, '\0');
    auto* px = reinterpret_cast<float*>(data.data());
    for (int x = 0; x < W; ++x) {
        px[4 * x + 0] = patches[size_t(x)][0];
        px[4 * x + 1] = patches[size_t(x)][1];
        px[4 * x + 2] = patches[size_t(x)][2];
        px[4 * x + 3] = 1.0f;
    }
    // Tagging the bitmap as generic linear RGB keeps the patch values linear, the same space
    // renderRow reads back in, so input and output numbers can be compared directly.
    return CIImage::imageWithBitmapData(data, qsizetype(W) * 16, W, 1, kCIFormatRGBAf,
                                        ColorSpace::genericLinearRGB());
}

RGB grey(float v) {
    return {v, v, v};
}

// Renders pixels 0..W-1 of row 0 as linear RGBA floats; if the render fails, EXPECT_TRUE records a
// failure but the zero-filled vector is still returned.
std::vector<RGBA> renderRow(const CIImage& image, int W) {
    std::vector<RGBA> out(static_cast<size_t>(W));
    EXPECT_TRUE(developContext()->render(image, out.data(), qsizetype(W) * 16, Rect(0, 0, W, 1),
                                         kCIFormatRGBAf, ColorSpace::genericLinearRGB()));
    return out;
}

double luma(const RGBA& c) {
    // Rec. 709 luminance weights; the two overloads only differ in taking RGBA (alpha ignored) or
    // RGB.
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}
double luma(const RGB& c) {
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

// Hue angle (degrees) and colourfulness in the opponent plane perpendicular to grey.
template <class C> double hueAngle(const C& c) {
    // Projects onto the plane perpendicular to grey with x = r - (g + b) / 2 and y = (sqrt 3 /
    // 2)(g - b): red (1,0,0) gives 0 degrees, green (0,1,0) gives x = -0.5, y = 0.866, so 120
    // degrees, and blue gives -120; a grey has atan2(0, 0) = 0.
    return std::atan2(0.8660254 * (c[1] - c[2]), c[0] - 0.5 * (c[1] + c[2])) * 180.0 / std::numbers::pi;
}
template <class C> double colourfulness(const C& c) {
    // The same opponent vector's length divided by luma, so a grey scores 0 and the measure does
    // not change when a colour is only scaled; a zero-luma colour divides by zero.
    return std::hypot(0.8660254 * (c[1] - c[2]), c[0] - 0.5 * (c[1] + c[2])) / luma(c);
}
double angleDifference(double a, double b) {
    // Wraps a - b into [-180, 180): with a = 170 and b = -170, 340 + 540 = 880, fmod 360 gives
    // 160, minus 180 gives -20; the +540 keeps fmod's argument positive for angles in that range.
    double d = std::fmod(a - b + 540.0, 360.0) - 180.0;
    return d;
}

VOScopedDevelopFilterInputs freshScopes() {
    VOScopedDevelopFilterInputs scopes;
    // Puts one scopedInput() under each key from scopeKeys(), so every scope the filter knows
    // starts at its neutral settings.
    for (const QString& key : VOScopedDevelopFilterInput::scopeKeys())
        scopes.insert(key, VOScopedDevelopFilterInput::scopedInput());
    return scopes;
}

// A develop filter on a row of merge patches, with luminance, chroma and base layer made as the
// renderer makes them (the base layer being the luminance itself unless given).
class DevelopRig {
public:
    // Only the merge patches are given; luminance, chroma and base are derived from them here, and
    // the pixel count taken from merge is what develop() renders.
    explicit DevelopRig(std::vector<RGB> merge, std::vector<float> base = {}) : m_count(int(merge.size())) {
        const CIImage image = patchImage(merge);
        // Saturation 0 turns each patch into a grey of its luminance, used as the lum image and,
        // by default, as the base.
        lum = image.imageByApplyingFilter(QStringLiteral("CIColorControls"),
                                          {{QStringLiteral("inputSaturation"), 0.0}});
        const auto chromaKernel = JXKernelLoader::kernel(Bundle::mainBundle(), QStringLiteral("VOChroma"));
        // If the chroma kernel cannot be loaded, chroma stays null and ready() reports false, so
        // the test skips instead of rendering.
        if (chromaKernel)
            chroma = chromaKernel->applyWithExtent(image.extent(), {QVariant::fromValue(CISampler(image))});
        if (base.empty()) {
            filter.setBaseImage(lum);
        } else {
            // Each base value becomes a grey patch, so base must have as many entries as merge or
            // the base row is shorter than the rendered one.
            std::vector<RGB> greys;
            for (float b : base)
                greys.push_back(grey(b));
            filter.setBaseImage(patchImage(greys));
        }
        filter.setLumImage(lum);
        filter.setChromaImage(chroma);
        // scope() edits the input objects stored in scopes after this call, and the tests rely on
        // those edits reaching the filter without setting the inputs again.
        filter.setScopedFilterInputs(scopes);
        filter.setShadowsGain(0.5f); // the renderer's default
    }
    // All three are needed to render: a context, the develop kernel and a chroma image.
    bool ready() const { return developContext() && filter.kernel() && !chroma.isNull(); }
    std::vector<RGBA> develop() { return renderRow(filter.outputImage(), m_count); }
    // The key must be one of scopeKeys(), since freshScopes filled only those; value() on any
    // other key yields an empty pointer that is then dereferenced.
    VOScopedDevelopFilterInput& scope(const char* key) { return *scopes.value(QString::fromLatin1(key)); }

    // Declared before filter and given its value before the constructor body runs, so
    // setScopedFilterInputs already sees a full set of scopes.
    VOScopedDevelopFilterInputs scopes = freshScopes();
    VODevelopFilter filter;
    CIImage lum, chroma;

private:
    int m_count;
};

// GTEST_SKIP returns from the test function, so used inside a loop (as in the monotone test) it
// ends the whole test, not just that iteration.
#define REQUIRE_DEVELOP_RIG(rig)                                                                             \
    if (!(rig).ready()) GTEST_SKIP() << "no engine context or develop kernels"

// ---- Arguments and failures ------------------------------------------------------------------------

QString raisedReason(const std::function<void()>& f) {
    // Only Exception is caught, and its name must be InvalidArgumentException; any other exception
    // type passes through to the test, and no exception at all returns a fixed text.
    try {
        f();
    } catch (const Exception& e) {
        EXPECT_EQ(e.name(), InvalidArgumentException);
        return e.reason();
    }
    return QStringLiteral("(nothing raised)");
}

TEST(DevelopFilter, MissingInputsRaiseInTheirOrder) {
    VODevelopFilter filter;
    // Without "overall" the scope is reported first, even though every image is missing too.
    EXPECT_EQ(raisedReason([&] { filter.outputImage(); }), "overall == nil");
    VOScopedDevelopFilterInputs scopes;
    scopes.insert("overall", VOScopedDevelopFilterInput::scopedInput());
    filter.setScopedFilterInputs(scopes);
    // Each missing input is reported only once the ones before it are set: the overall scope, then
    // lumImage, chromaImage and baseImage.
    EXPECT_EQ(raisedReason([&] { filter.outputImage(); }), "lumImage == nil");
    const CIImage image = patchImage({grey(0.5f)});
    filter.setLumImage(image);
    EXPECT_EQ(raisedReason([&] { filter.outputImage(); }), "chromaImage == nil");
    filter.setChromaImage(image);
    EXPECT_EQ(raisedReason([&] { filter.outputImage(); }), "baseImage == nil");
    filter.setBaseImage(image);
    // With every input set, building the argument list raises nothing.
    EXPECT_EQ(raisedReason([&] { filter.kernelArguments(); }), "(nothing raised)");
}

TEST(DevelopFilter, ArgumentsAreScaledAndGroupedByScope) {
    VODevelopFilter filter;
    // A new filter starts with both gains at 0, which is why DevelopRig sets shadows gain 0.5.
    EXPECT_FLOAT_EQ(filter.shadowsGain(), 0.0f);
    EXPECT_FLOAT_EQ(filter.highlightsGain(), 0.0f);
    const CIImage image = patchImage({grey(0.5f), grey(0.25f)});
    filter.setLumImage(image);
    filter.setChromaImage(image);
    filter.setBaseImage(image);
    filter.setExposure(1.5f);
    filter.setShadowsGain(0.25f);
    filter.setHighlightsGain(0.75f);
    VOScopedDevelopFilterInputs scopes = freshScopes();
    scopes["overall"]->setDetails(1.0f);
    scopes["overall"]->setHue(180.0f);
    scopes["probe1"]->setBrightness(0.3f);
    scopes["green"]->setSaturation(1.7f);
    scopes["bright"]->setColor(Color::rgb(0.25, 0.5, 0.75));
    scopes.remove("dark"); // missing scopes pass neutral settings
    scopes.remove("probe2");
    scopes.insert("probe3", VOScopedDevelopFilterInput::scopedInput()); // not a scope: ignored
    filter.setScopedFilterInputs(scopes);

    const QVariantList args = filter.kernelArguments();
    // 31 arguments: four samplers (0 to 3, the weight image last), exposure, shadows gain and
    // highlights gain (4 to 6), then 24 vectors for 8 settings of 3 vectors each; the last index
    // is 7 + 3 * 7 + 2 = 30.
    ASSERT_EQ(args.size(), 31);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(args[i].canConvert<CISampler>()) << i;
    // All three images here are the same, so this only shows that a sampler wraps the image that
    // was set.
    EXPECT_EQ(args[0].value<CISampler>().image(), image);
    // Without a weight image the probes read opaque black.
    const CIImage weights = args[3].value<CISampler>().image();
    // With no weight image set, the fourth sampler reads an infinite opaque-black image, so every
    // probe weight is 0 and no probe scope acts.
    EXPECT_TRUE(weights.extent().isInfinite());
    if (developContext()) {
        RGBA px{};
        ASSERT_TRUE(developContext()->render(weights, px.data(), 16, Rect(0, 0, 1, 1), kCIFormatRGBAf,
                                             ColorSpace::genericLinearRGB()));
        EXPECT_EQ(px, (RGBA{0, 0, 0, 1}));
    }
    EXPECT_DOUBLE_EQ(args[4].toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(args[5].toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(args[6].toDouble(), 0.75);

    // Group is the setting (0 details, 1 saturation, 2 brightness, 3 contrast, 4 hue, 5 to 7 the
    // colour's red, green and blue); vector and component pick the scope in scopeKeys order,
    // vector 0 holding overall, dark and bright as x, y, z, vector 1 red, green, blue, and vector
    // 2 the three probes; vec(2, 2) is args[15].
    auto vec = [&](int group, int vector) { return args[7 + 3 * group + vector].value<CIVector>(); };
    // Details are scaled by 0.99 on the way to the kernel, so the neutral 0.5 arrives as 0.495.
    const double n = 0.5 * 0.99;
    EXPECT_NEAR(vec(0, 0).x(), 0.99, 1e-6);             // details 1.0 reaches the kernel as 0.99
    EXPECT_NEAR(vec(0, 0).y(), n, 1e-6);                // dark missing: neutral details
    EXPECT_NEAR(vec(1, 1).y(), 1.7, 1e-6);              // green saturation
    EXPECT_NEAR(vec(1, 0).y(), 1.0, 1e-6);              // dark missing: saturation 1
    EXPECT_NEAR(vec(2, 2).y(), 0.3, 1e-6);              // probe1 brightness: group 3, vector 3, y
    EXPECT_NEAR(vec(3, 2).z(), 0.5, 1e-6);              // probe2 missing: contrast 0.5
    // Hue is passed in radians: 180 degrees becomes pi.
    EXPECT_NEAR(vec(4, 0).x(), std::numbers::pi, 1e-6); // hue 180 degrees
    EXPECT_NEAR(vec(5, 0).z(), 0.25, 1e-6);             // bright colour's red
    EXPECT_NEAR(vec(6, 0).z(), 0.5, 1e-6);              // ... green
    EXPECT_NEAR(vec(7, 0).z(), 0.75, 1e-6);             // ... blue
    EXPECT_NEAR(vec(7, 0).y(), 1.0, 1e-6);              // dark missing: white
    // probe2 was removed, so its colour falls back to white and its red component is 1.
    EXPECT_NEAR(vec(5, 2).z(), 1.0, 1e-6);

    // The developed image keeps the extent of its input images.
    EXPECT_EQ(filter.outputImage().extent(), image.extent());
}

TEST(DevelopFilter, SettingInputsByKey) {
    VODevelopFilter filter;
    const CIImage image = patchImage({grey(0.5f)});
    // setValue reports whether the key exists and the value has that key's kind: an image for
    // lumImage, a number for exposure; a string for a number, a number for an image, or an unknown
    // key are all refused.
    EXPECT_TRUE(filter.setValue(QVariant::fromValue(image), "lumImage"));
    EXPECT_EQ(filter.lumImage(), image);
    EXPECT_TRUE(filter.setValue(2.0, "exposure"));
    EXPECT_FLOAT_EQ(filter.exposure(), 2.0f);
    EXPECT_FALSE(filter.setValue(QStringLiteral("2"), "exposure"));
    EXPECT_FALSE(filter.setValue(2.0, "baseImage"));
    EXPECT_FALSE(filter.setValue(2.0, "inputEV"));
    EXPECT_DOUBLE_EQ(filter.valueForKey("exposure").toDouble(), 2.0);
}

// ---- The developed picture -------------------------------------------------------------------------

TEST(DevelopFilter, GreyStaysGreyWhateverTheControls) {
    std::vector<RGB> patches;
    // Ten greys, 2^-14 to 2^4 in steps of two exposure values, reaching well past 1 at the top.
    for (int i = -14; i <= 4; i += 2)
        patches.push_back(grey(std::ldexp(1.0f, i)));
    DevelopRig rig(patches);
    REQUIRE_DEVELOP_RIG(rig);
    rig.scope("overall").setHue(75.0f);
    rig.scope("overall").setSaturation(1.8f);
    rig.scope("overall").setContrast(0.8f);
    rig.scope("red").setHue(-40.0f);
    rig.scope("bright").setSaturation(0.2f);
    rig.scope("dark").setBrightness(0.5f);
    for (const RGBA& out : rig.develop()) {
        // The tolerance is 1e-5 absolute plus 1e-4 relative, so the darkest patches are checked in
        // absolute terms and the brightest in proportion.
        EXPECT_NEAR(out[0], out[1], 1e-5 + 1e-4 * out[1]);
        EXPECT_NEAR(out[2], out[1], 1e-5 + 1e-4 * out[1]);
        EXPECT_FLOAT_EQ(out[3], 1.0f);
    }
}

// With only the rig's defaults, hue must stay within half a degree and colourfulness within 1 %
// plus 1e-3; the last, nearly neutral patch has a small colourfulness, so mostly the absolute term
// bounds it.
TEST(DevelopFilter, DefaultsKeepEveryHue) {
    // Colours of moderate luminance all round the hue circle.
    std::vector<RGB> patches = {{0.20f, 0.05f, 0.05f}, {0.15f, 0.12f, 0.02f}, {0.04f, 0.14f, 0.03f},
                                {0.02f, 0.10f, 0.12f}, {0.03f, 0.04f, 0.25f}, {0.12f, 0.03f, 0.15f},
                                {0.06f, 0.05f, 0.045f}};
    DevelopRig rig(patches);
    REQUIRE_DEVELOP_RIG(rig);
    const auto out = rig.develop();
    for (size_t i = 0; i < patches.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(angleDifference(hueAngle(out[i]), hueAngle(patches[i])), 0.0, 0.5);
        EXPECT_NEAR(colourfulness(out[i]), colourfulness(patches[i]),
                    0.01 * colourfulness(patches[i]) + 1e-3);
    }
}

TEST(DevelopFilter, OutputIsMonotoneInInputLuminance) {
    std::vector<RGB> patches;
    // Seventy-three greys in quarter-EV steps: i = 0 is 2^-16 and i = 72 is 2^(-16 + 18) = 4.
    for (int i = 0; i <= 72; ++i)
        patches.push_back(grey(std::exp2(-16.0f + 0.25f * float(i)))); // -16 EV .. +2 EV
    struct Setting {
        const char* name;
        std::function<void(DevelopRig&)> apply;
    };
    const Setting settings[] = {
        {"defaults", [](DevelopRig&) {}},
        {"strong tone",
         [](DevelopRig& r) {
             r.filter.setShadowsGain(1.0f);
             r.filter.setHighlightsGain(1.0f);
             r.scope("overall").setContrast(0.9f);
             r.scope("overall").setBrightness(0.6f);
         }},
        {"flat",
         [](DevelopRig& r) {
             r.filter.setShadowsGain(-0.5f);
             r.scope("overall").setContrast(0.1f);
             r.scope("overall").setBrightness(-0.6f);
             r.filter.setExposure(2.0f);
         }},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        DevelopRig rig(patches);
        REQUIRE_DEVELOP_RIG(rig);
        s.apply(rig);
        const auto out = rig.develop();
        for (size_t i = 1; i < out.size(); ++i)
            ASSERT_GE(luma(out[i]), luma(out[i - 1])) << "at " << i;
        // Besides not falling, the 18 EV input range must still spread to more than a factor of
        // ten in the output.
        EXPECT_GT(luma(out.back()), 10 * luma(out.front()));
    }
}

// Each control moves the property it names in its direction. Patches: 0 deep shadow, 1 mid grey,
// 2 highlight, 3 a textured pixel above its base, 4 the same texture below it, 5 a colour.
TEST(DevelopFilter, EachControlMovesItsProperty) {
    const std::vector<RGB> patches = {grey(0.002f), grey(0.15f), grey(0.8f),
                                      grey(0.2f),   grey(0.1f),  {0.20f, 0.06f, 0.03f}};
    // Patches 3 and 4 sit 0.06 and 0.04 away from their shared base 0.14, so the detail measure's
    // ratio 0.2 / 0.1 comes only from texture; the colour's base is its own luminance, so it
    // carries no texture.
    const std::vector<float> base = {0.002f, 0.15f, 0.8f,
                                     0.14f,  0.14f, float(luma(RGB{0.20f, 0.06f, 0.03f}))};
    using Measure = std::function<double(const std::vector<RGBA>&)>;
    const Measure shadow = [](const auto& o) { return luma(o[0]); };
    const Measure mid = [](const auto& o) { return luma(o[1]); };
    const Measure highlight = [](const auto& o) { return luma(o[2]); };
    const Measure spread = [](const auto& o) { return luma(o[2]) / luma(o[0]); };
    const Measure detail = [](const auto& o) { return luma(o[3]) / luma(o[4]); };
    const Measure colourful = [](const auto& o) { return colourfulness(o[5]); };
    const Measure redness = [](const auto& o) { return o[5][0] / o[5][1]; };
    struct Case {
        const char* control;
        std::function<void(DevelopRig&)> apply;
        Measure measure;
        int direction;
    };
    const Case cases[] = {
        {"exposure", [](DevelopRig& r) { r.filter.setExposure(1.0f); }, mid, +1},
        {"shadows", [](DevelopRig& r) { r.filter.setShadowsGain(1.0f); }, shadow, +1},
        {"highlights", [](DevelopRig& r) { r.filter.setHighlightsGain(1.0f); }, highlight, -1},
        {"brightness up", [](DevelopRig& r) { r.scope("overall").setBrightness(0.5f); }, mid, +1},
        {"brightness down", [](DevelopRig& r) { r.scope("overall").setBrightness(-0.5f); }, mid, -1},
        {"contrast up", [](DevelopRig& r) { r.scope("overall").setContrast(0.8f); }, spread, +1},
        {"contrast down", [](DevelopRig& r) { r.scope("overall").setContrast(0.2f); }, spread, -1},
        {"details up", [](DevelopRig& r) { r.scope("overall").setDetails(0.9f); }, detail, +1},
        {"details down", [](DevelopRig& r) { r.scope("overall").setDetails(0.2f); }, detail, -1},
        {"saturation up", [](DevelopRig& r) { r.scope("overall").setSaturation(1.5f); }, colourful, +1},
        {"saturation down", [](DevelopRig& r) { r.scope("overall").setSaturation(0.5f); }, colourful, -1},
        {"red tint", [](DevelopRig& r) { r.scope("overall").setColor(Color::rgb(1.0, 0.8, 0.8)); }, redness,
         +1},
    };
    // One reference rig at defaults gives every case its before value; each case then gets a fresh
    // rig, so only one control differs from the reference.
    DevelopRig reference(patches, base);
    REQUIRE_DEVELOP_RIG(reference);
    const auto before = reference.develop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        DevelopRig rig(patches, base);
        c.apply(rig);
        const double b = c.measure(before);
        const double a = c.measure(rig.develop());
        // A change counts only if it exceeds 2 %: up means after > before * 1.02, down means after
        // < before / 1.02.
        if (c.direction > 0)
            EXPECT_GT(a, b * 1.02);
        else
            EXPECT_LT(a, b / 1.02);
    }
}

TEST(DevelopFilter, DetailsZeroFlattensDetailAndHueRotatesTheHueAngle) {
    const std::vector<RGB> patches = {grey(0.3f), grey(0.05f), {0.20f, 0.06f, 0.03f}, {0.03f, 0.05f, 0.2f}};
    // Both greys share base 0.1 while the colours' bases equal their own luminance, so detail 0
    // should only bring the greys together and hue 40 only turn the colours.
    DevelopRig rig(patches, {0.1f, 0.1f, float(luma(patches[2])), float(luma(patches[3]))});
    REQUIRE_DEVELOP_RIG(rig);
    rig.scope("overall").setDetails(0.0f);
    rig.scope("overall").setHue(40.0f);
    const auto out = rig.develop();
    // Without detail, both texture pixels develop as their common base.
    EXPECT_NEAR(luma(out[0]), luma(out[1]), 1e-4 * luma(out[0]));
    for (size_t i : {size_t(2), size_t(3)}) {
        SCOPED_TRACE(i);
        // The rotation shows up as a 40-degree difference in the opponent-plane hue angle, within
        // half a degree.
        EXPECT_NEAR(angleDifference(hueAngle(out[i]), hueAngle(patches[i])), 40.0, 0.5);
    }
}

// ---- Locality of the scopes ------------------------------------------------------------------------

TEST(DevelopFilter, ColourScopeLeavesOtherHuesAlone) {
    // Pure blue lies far from red in hue, and grey has no hue; both must stay bit-for-bit equal,
    // while the red patch loses at least half its colourfulness.
    const std::vector<RGB> patches = {{0.0f, 0.0f, 0.3f}, {0.3f, 0.02f, 0.02f}, grey(0.1f)};
    DevelopRig reference(patches);
    REQUIRE_DEVELOP_RIG(reference);
    const auto before = reference.develop();
    DevelopRig rig(patches);
    rig.scope("red").setSaturation(0.0f);
    rig.scope("red").setBrightness(0.8f);
    rig.scope("red").setHue(90.0f);
    const auto after = rig.develop();
    EXPECT_EQ(after[0], before[0]); // pure blue: untouched
    EXPECT_EQ(after[2], before[2]); // grey: untouched
    EXPECT_LT(colourfulness(after[1]), 0.5 * colourfulness(before[1]));
}

TEST(DevelopFilter, DarkScopeLeavesHighlightsAlone) {
    const std::vector<RGB> patches = {
        grey(0.001f), {0.002f, 0.001f, 0.0005f}, grey(0.6f), {0.9f, 0.5f, 0.3f}};
    DevelopRig reference(patches);
    REQUIRE_DEVELOP_RIG(reference);
    const auto before = reference.develop();
    DevelopRig rig(patches);
    rig.scope("dark").setBrightness(0.7f);
    rig.scope("dark").setSaturation(0.0f);
    rig.scope("dark").setColor(Color::rgb(0.5, 0.5, 1.0));
    const auto after = rig.develop();
    // The highlight patches must stay bit-for-bit equal; only the two dark ones may change.
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[3], before[3]);
    EXPECT_GT(luma(after[0]), 1.1 * luma(before[0]));
    // Its colour loses its own saturation and takes the scope's blue tint.
    EXPECT_GT(after[1][2] / after[1][0], 2.0 * before[1][2] / before[1][0]);
}

TEST(DevelopFilter, ProbeChannelGatesItsProbeScope) {
    // Four grey patches; the weight image selects patch k + 1 for probe k, patch 0 for none.
    const std::vector<RGB> patches(4, grey(0.1f));
    // Red, green and blue in the weight image weight probes 0, 1 and 2, so patch k + 1 lies under
    // probe k only and patch 0 under none.
    const CIImage weights = patchImage({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    DevelopRig reference(patches);
    REQUIRE_DEVELOP_RIG(reference);
    reference.filter.setProbesWeightImage(weights);
    const auto before = reference.develop();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        DevelopRig rig(patches);
        rig.filter.setProbesWeightImage(weights);
        // Each pass brightens only probe k; the patch under it must gain more than 10 % and every
        // other patch must stay bit-for-bit equal to the reference.
        rig.scope(k == 0 ? "probe0" : k == 1 ? "probe1" : "probe2").setBrightness(0.8f);
        const auto after = rig.develop();
        for (int i = 0; i < 4; ++i) {
            if (i == k + 1)
                EXPECT_GT(luma(after[size_t(i)]), 1.1 * luma(before[size_t(i)])) << i;
            else
                EXPECT_EQ(after[size_t(i)], before[size_t(i)]) << i;
        }
    }
}

} // namespace
