#include "platform/image/ShaderBuilder.h"

#include <QHash>

#include <cmath>

namespace vorla::engine {

namespace {

using Curve = ColorSpace::Linearization::Curve;

class Writer {
public:
    QByteArray code;
    std::vector<float> values;

    int slot(const std::array<float, 4>& v) {
        const int index = int(values.size() / 4);
        values.insert(values.end(), v.begin(), v.end());
        return index;
    }
    static QByteArray u(int s) { return "vorla_u[" + QByteArray::number(s) + "]"; }
};

QByteArray matrixRows(Writer& w, const std::array<float, 9>& m, const QByteArray& v) {
    const int r0 = w.slot({m[0], m[1], m[2], 0});
    const int r1 = w.slot({m[3], m[4], m[5], 0});
    const int r2 = w.slot({m[6], m[7], m[8], 0});
    return "vec3(dot(" + Writer::u(r0) + ".xyz, " + v + "), dot(" + Writer::u(r1) + ".xyz, " + v + "), dot(" +
           Writer::u(r2) + ".xyz, " + v + "))";
}

QByteArray lutLookup(int unit, const QByteArray& v) {
    // Rows 0, 1, 2 of the table texture hold the curves of R, G, B.
    const QByteArray tex = "vorla_tex" + QByteArray::number(unit);
    auto one = [&](const char* c, const char* row) {
        return "texture(" + tex + ", vec2(clamp(" + v + "." + c + ", 0.0, 1.0) * vorla_lut_scale(" + tex +
               ") + vorla_lut_offset(" + tex + "), " + row + ")).r";
    };
    return "vec3(" + one("r", "0.16666667") + ", " + one("g", "0.5") + ", " + one("b", "0.83333333") + ")";
}

// A float as a GLSL literal that reads back as the same float (9 significant digits); empty for
// values a literal cannot hold (infinities, NaN) and for -0, which the compiler may fold to 0.
QByteArray floatLiteral(float v) {
    if (!std::isfinite(v) || (v == 0 && std::signbit(v))) return {};
    QByteArray t = QByteArray::number(double(v), 'g', 9);
    if (!t.contains('.') && !t.contains('e')) t += ".0";
    return t;
}

// The components of a value as a literal of the parameter's type; empty when one cannot be written.
QByteArray valueLiteral(const std::array<float, 4>& v, KernelParameterType type) {
    const int n = type == KernelParameterType::Float  ? 1
                  : type == KernelParameterType::Vec2 ? 2
                  : type == KernelParameterType::Vec3 ? 3
                                                      : 4;
    QByteArray parts;
    for (int i = 0; i < n; ++i) {
        const QByteArray c = floatLiteral(v[size_t(i)]);
        if (c.isEmpty()) return {};
        parts += (i ? ", " : "") + c;
    }
    return n == 1 ? parts : "vec" + QByteArray::number(n) + "(" + parts + ")";
}

enum class ReadPoints { Centres, Between, Any };

// Where a texture binding is read: on texel centres only (read at the computed pixel through a shift
// by whole pixels, any clamp holding points on centres), off them (read at the computed pixel through
// another transform), or either.
ReadPoints readPoints(const Binding& b, bool destCoordOnly) {
    if (!destCoordOnly) return ReadPoints::Any;
    const auto whole = [](double v) { return std::isfinite(v) && v == std::floor(v); };
    const auto centre = [&](float v) { return whole(double(v) - 0.5); };
    const Matrix3& m = b.toBase;
    const bool shift = m.isAffine() && m.m[0] == 1 && m.m[1] == 0 && m.m[3] == 0 && m.m[4] == 1 && whole(m.m[2]) &&
                       whole(m.m[5]);
    const bool clampOnCentres = !b.hasClamp || (centre(b.clamp[0]) && centre(b.clamp[1]) &&
                                                centre(b.clamp[2]) && centre(b.clamp[3]));
    const bool texRectWhole = whole(b.texRect[0]) && whole(b.texRect[1]);
    if (shift && clampOnCentres && texRectWhole) return ReadPoints::Centres;
    return shift ? ReadPoints::Any : ReadPoints::Between;
}

} // namespace

PassShader ShaderBuilder::build(const std::vector<Binding>& bindings, const std::vector<Instance>& instances,
                                const OutputEncoding& output, const std::array<float, 3>& destMap,
                                bool foldValues) {
    Writer w;
    PassShader out;
    w.slot({destMap[0], destMap[1], destMap[2], 0});

    QByteArray helpers;
    // Texture units: one per texture binding, then tables.
    QHash<int, int> bindingUnit, lutUnit;
    for (size_t i = 0; i < bindings.size(); ++i)
        if (bindings[i].kind == Binding::Kind::Texture) {
            bindingUnit.insert(int(i), int(out.units.size()));
            out.units.push_back({bindings[i].texture, bindings[i].nearest
                                                          ? PassShader::Unit::Filter::Nearest
                                                          : PassShader::Unit::Filter::Linear});
        }
    for (size_t i = 0; i < bindings.size(); ++i)
        if (bindings[i].kind == Binding::Kind::Texture && bindings[i].curve == Curve::Table &&
            bindings[i].lut) {
            lutUnit.insert(int(i), int(out.units.size()));
            out.units.push_back({bindings[i].lut, PassShader::Unit::Filter::Lut});
        }
    int outputLutUnit = -1;
    if (output.encode && output.curve == Curve::Table && output.lut) {
        outputLutUnit = int(out.units.size());
        out.units.push_back({output.lut, PassShader::Unit::Filter::Lut});
    }

    // Bindings read only at the pixel being computed (__sample arguments), not at points a kernel
    // chooses.
    std::vector<bool> destCoordOnly(bindings.size(), true);
    for (const Instance& inst : instances) {
        const KernelDeclaration& decl = inst.text->kernels[size_t(inst.kernelIndex)];
        for (size_t a = 0; a < inst.arguments.size(); ++a)
            if (inst.arguments[a].kind == InstanceArgument::Kind::Binding &&
                decl.parameters[a].engineType() == KernelParameterType::Sampler)
                destCoordOnly[size_t(inst.arguments[a].index)] = false;
    }

    // Per-binding sampling functions.
    QByteArray extentCases;
    for (size_t i = 0; i < bindings.size(); ++i) {
        const Binding& b = bindings[i];
        const QByteArray n = QByteArray::number(int(i));
        const Rect e = b.extent;
        const int extentSlot =
            e.isInfinite() || e.isEmpty()
                ? w.slot({-1.0e30f, -1.0e30f, 3.0e30f, 3.0e30f})
                : w.slot({float(e.minX()), float(e.minY()), float(e.width()), float(e.height())});
        extentCases += "    if (s == " + n + ") return " + Writer::u(extentSlot) + ";\n";
        helpers += "vec4 vorla_sample_" + n + "(vec2 p) {\n";
        if (b.kind == Binding::Kind::None || (b.kind == Binding::Kind::Texture && !b.texture)) {
            helpers += "    return vec4(0.0);\n}\n";
            continue;
        }
        const bool needQ = b.kind == Binding::Kind::Texture || b.hasClip;
        if (needQ) {
            const Matrix3& m = b.toBase;
            if (m.isIdentity()) {
                helpers += "    vec2 q = p;\n";
            } else if (m.isAffine()) {
                const int r0 = w.slot({float(m.m[0]), float(m.m[1]), float(m.m[2]), 0});
                const int r1 = w.slot({float(m.m[3]), float(m.m[4]), float(m.m[5]), 0});
                helpers += "    vec3 h = vec3(p, 1.0);\n    vec2 q = vec2(dot(" + Writer::u(r0) +
                           ".xyz, h), dot(" + Writer::u(r1) + ".xyz, h));\n";
            } else {
                const int r0 = w.slot({float(m.m[0]), float(m.m[1]), float(m.m[2]), 0});
                const int r1 = w.slot({float(m.m[3]), float(m.m[4]), float(m.m[5]), 0});
                const int r2 = w.slot({float(m.m[6]), float(m.m[7]), float(m.m[8]), 0});
                helpers += "    vec3 h0 = vec3(p, 1.0);\n    vec3 h = vec3(dot(" + Writer::u(r0) +
                           ".xyz, h0), dot(" + Writer::u(r1) + ".xyz, h0), dot(" + Writer::u(r2) +
                           ".xyz, h0));\n    if (h.z <= 0.0) return vec4(0.0);\n    vec2 q = h.xy / h.z;\n";
            }
        }
        if (b.hasClip) {
            const int c = w.slot(b.clip);
            helpers += "    vec4 c = " + Writer::u(c) +
                       ";\n    if (q.x < c.x || q.y < c.y || q.x >= c.z || q.y >= c.w) return vec4(0.0);\n";
        }
        if (b.kind == Binding::Kind::Constant) {
            const QByteArray literal = foldValues ? valueLiteral(b.color, KernelParameterType::Vec4) : QByteArray();
            helpers += "    return " + (literal.isEmpty() ? Writer::u(w.slot(b.color)) : literal) + ";\n}\n";
            continue;
        }
        if (b.hasClamp) {
            const int c = w.slot(b.clamp);
            helpers += "    q = clamp(q, " + Writer::u(c) + ".xy, " + Writer::u(c) + ".zw);\n";
        }
        // Points on texel centres (every pixel of an unscaled read) are fetched exactly; others are
        // filtered.
        const QByteArray tex = "vorla_tex" + QByteArray::number(bindingUnit.value(int(i)));
        const QByteArray tr = Writer::u(w.slot(b.texRect));
        helpers += "    vec2 s = q - " + tr + ".xy;\n    vec4 t;\n";
        // Points on texel centres (every pixel of an unscaled read) are fetched exactly; others are
        // filtered. A binding read only at the pixel being computed, through a whole-pixel shift,
        // is always on centres; through any other transform, practically never: only the one way
        // is written then. A binding read at points a kernel chooses may be either: it is filtered
        // by hand from the four nearest texels, which gives a centre's texel exactly, in one path
        // (a shader runs both sides of a branch on some drivers, so a branch between an exact
        // fetch and a filtered read would pay for both). Nearest reads fetch the texel holding the
        // point.
        const ReadPoints points = readPoints(b, destCoordOnly[i]);
        const QByteArray flipRow = b.flipRows ? "        k.y = int(" + tr + ".w) - 1 - k.y;\n" : "";
        const QByteArray fetch = flipRow + "        t = (k.x < 0 || k.y < 0 || float(k.x) >= " + tr +
                                 ".z || float(k.y) >= " + tr + ".w) ? vec4(0.0) : texelFetch(" + tex + ", k, 0);\n";
        // The region may sit in the corner of a larger texture: coordinates are scaled by the
        // texture's own size, and reads wholly past the region answer transparent black as the
        // border of an exact texture would (the row and column just past it are kept clear).
        const QByteArray past = "s.x <= -0.5 || s.y <= -0.5 || s.x >= " + tr + ".z + 0.5 || s.y >= " + tr + ".w + 0.5";
        const QByteArray filter =
            "        if (" + past + ") t = vec4(0.0);\n        else " +
            (b.flipRows ? "t = texture(" + tex + ", vec2(s.x, " + tr + ".w - s.y) / vec2(textureSize(" + tex +
                              ", 0)));\n"
                        : "t = texture(" + tex + ", s / vec2(textureSize(" + tex + ", 0)));\n");
        // Texels past the region read as transparent black; a weight of 0 takes its neighbour
        // exactly (an infinite texel beside it does not turn it into NaN).
        const QByteArray byHand =
            "        bool past = " + past + ";\n"
            "        vec2 f = clamp(s, vec2(-0.5), " + tr + ".zw + 0.5) - 0.5;\n"
            "        vec2 f0 = floor(f);\n        vec2 w = f - f0;\n"
            "        ivec2 k0 = ivec2(f0), k1 = k0 + 1, last = ivec2(" + tr + ".zw) - 1;\n"
            "        bvec4 inside = bvec4(k0.x >= 0, k1.x <= last.x, k0.y >= 0, k1.y <= last.y);\n"
            "        ivec2 c0 = clamp(k0, ivec2(0), last), c1 = clamp(k1, ivec2(0), last);\n" +
            (b.flipRows ? QByteArray("        c0.y = last.y - c0.y;\n        c1.y = last.y - c1.y;\n") : QByteArray()) +
            "        vec4 t00 = inside.x && inside.z ? texelFetch(" + tex + ", c0, 0) : vec4(0.0);\n"
            "        vec4 t10 = inside.y && inside.z ? texelFetch(" + tex + ", ivec2(c1.x, c0.y), 0) : vec4(0.0);\n"
            "        vec4 t01 = inside.x && inside.w ? texelFetch(" + tex + ", ivec2(c0.x, c1.y), 0) : vec4(0.0);\n"
            "        vec4 t11 = inside.y && inside.w ? texelFetch(" + tex + ", c1, 0) : vec4(0.0);\n"
            "        vec4 r0 = w.x == 0.0 ? t00 : mix(t00, t10, w.x);\n"
            "        vec4 r1 = w.x == 0.0 ? t01 : mix(t01, t11, w.x);\n"
            "        t = past ? vec4(0.0) : w.y == 0.0 ? r0 : mix(r0, r1, w.y);\n";
        switch (points) {
        case ReadPoints::Centres:
            helpers += "    {\n        ivec2 k = ivec2(floor(s));\n" + fetch + "    }\n";
            break;
        case ReadPoints::Between:
            helpers += "    {\n" + filter + "    }\n";
            break;
        case ReadPoints::Any:
            if (b.nearest)
                helpers += "    {\n        ivec2 k = ivec2(clamp(floor(s), vec2(-1.0), " + tr + ".zw));\n" + fetch +
                           "    }\n";
            else
                helpers += "    {\n" + byHand + "    }\n";
            break;
        }
        const bool nonlinear = b.curve != Curve::Linear;
        if (nonlinear && b.sourcePremultiplied) helpers += "    t.rgb = t.a > 0.0 ? t.rgb / t.a : t.rgb;\n";
        switch (b.curve) {
        case Curve::Linear:
            break;
        case Curve::SRGB:
            helpers += "    t.rgb = vorla_srgb_to_linear(t.rgb);\n";
            break;
        case Curve::Gamma:
            helpers += "    t.rgb = sign(t.rgb) * pow(abs(t.rgb), vec3(" +
                       Writer::u(w.slot({b.gamma, 0, 0, 0})) + ".x));\n";
            break;
        case Curve::Table:
            if (lutUnit.contains(int(i)))
                helpers += "    t.rgb = " + lutLookup(lutUnit.value(int(i)), "t.rgb") + ";\n";
            break;
        }
        if (b.hasMatrix) helpers += "    t.rgb = " + matrixRows(w, b.matrix, "t.rgb") + ";\n";
        if (nonlinear || !b.sourcePremultiplied) helpers += "    t.rgb *= t.a;\n";
        helpers += "    return t;\n}\n";
    }

    QByteArray src;
    src += "#version 330 core\n";
    // The uniform block is sized after the values are known; a placeholder is replaced below.
    src += "layout(std140) uniform VorlaPass { vec4 vorla_u[@SLOTS@]; };\n";
    for (size_t unit = 0; unit < out.units.size(); ++unit)
        src += "uniform sampler2D vorla_tex" + QByteArray::number(int(unit)) + ";\n";
    src += "out vec4 vorla_out;\n";
    src += "vec2 destCoord() { return vec2(gl_FragCoord.x + vorla_u[0].x, vorla_u[0].y + vorla_u[0].z * "
           "gl_FragCoord.y); }\n";
    src += "float vorla_lut_scale(sampler2D t) { float n = float(textureSize(t, 0).x); return (n - 1.0) / n; "
           "}\n";
    src += "float vorla_lut_offset(sampler2D t) { return 0.5 / float(textureSize(t, 0).x); }\n";
    src += KernelTranslator::prelude();
    src += helpers;
    src += "vec4 vorla_sample(int s, vec2 p) {\n";
    for (size_t i = 0; i < bindings.size(); ++i)
        src += "    if (s == " + QByteArray::number(int(i)) + ") return vorla_sample_" +
               QByteArray::number(int(i)) + "(p);\n";
    src += "    return vec4(0.0);\n}\n";
    src += "vec2 samplerCoord(int s) { return destCoord(); }\n";
    src += "vec2 samplerTransform(int s, vec2 p) { return p; }\n";
    src += "vec4 samplerExtent(int s) {\n" + extentCases + "    return vec4(0.0);\n}\n";
    src += "vec2 samplerOrigin(int s) { return samplerExtent(s).xy; }\n";
    src += "vec2 samplerSize(int s) { return samplerExtent(s).zw; }\n";

    // Each distinct text once, with its own prefix.
    QHash<const KernelTranslator::Text*, QByteArray> prefixes;
    int textNumber = 0;
    for (const Instance& inst : instances) {
        if (prefixes.contains(inst.text)) continue;
        const QByteArray prefix = "t" + QByteArray::number(textNumber) + "_";
        prefixes.insert(inst.text, prefix);
        ++textNumber;
        src += "#line 1 " + QByteArray::number(textNumber) + "\n";
        src += inst.text->render(prefix);
    }

    // main: instances are evaluated children first (higher indices are children of lower ones).
    QByteArray body;
    for (int k = int(instances.size()) - 1; k >= 0; --k) {
        const Instance& inst = instances[size_t(k)];
        const KernelDeclaration& decl = inst.text->kernels[size_t(inst.kernelIndex)];
        QByteArray call = prefixes.value(inst.text) + decl.name.toUtf8() + "(";
        for (size_t a = 0; a < inst.arguments.size(); ++a) {
            const InstanceArgument& arg = inst.arguments[a];
            const KernelParameterType type = decl.parameters[a].engineType();
            if (a) call += ", ";
            switch (arg.kind) {
            case InstanceArgument::Kind::Binding:
                if (type == KernelParameterType::Sampler)
                    call += QByteArray::number(arg.index);
                else
                    call += "vorla_sample_" + QByteArray::number(arg.index) + "(destCoord())";
                break;
            case InstanceArgument::Kind::Instance:
                call += "r" + QByteArray::number(arg.index);
                break;
            case InstanceArgument::Kind::Value: {
                if (foldValues && type != KernelParameterType::Sampler) {
                    const QByteArray literal = valueLiteral(arg.value, type);
                    if (!literal.isEmpty()) {
                        call += literal;
                        break;
                    }
                }
                const QByteArray u = Writer::u(w.slot(arg.value));
                switch (type) {
                case KernelParameterType::Float:
                    call += u + ".x";
                    break;
                case KernelParameterType::Vec2:
                    call += u + ".xy";
                    break;
                case KernelParameterType::Vec3:
                    call += u + ".xyz";
                    break;
                case KernelParameterType::Sampler:
                    call += "-1";
                    break;
                default:
                    call += u;
                    break;
                }
                break;
            }
            }
        }
        call += ")";
        // Guards of instances used by this one are applied where the instance's value is made.
        bool guarded = false;
        Rect guardRect;
        for (const Instance& parent : instances)
            for (const InstanceArgument& arg : parent.arguments)
                if (arg.kind == InstanceArgument::Kind::Instance && arg.index == k && arg.guard) {
                    guarded = true;
                    guardRect = arg.guardRect;
                }
        const QByteArray r = "r" + QByteArray::number(k);
        if (guarded) {
            const int g = w.slot({float(guardRect.minX()), float(guardRect.minY()), float(guardRect.maxX()),
                                  float(guardRect.maxY())});
            body += "    vec4 " + r +
                    " = vec4(0.0);\n    {\n        vec2 d = destCoord();\n        vec4 g = " + Writer::u(g) +
                    ";\n        if (d.x >= g.x && d.y >= g.y && d.x < g.z && d.y < g.w) " + r + " = " + call +
                    ";\n    }\n";
        } else {
            body += "    vec4 " + r + " = " + call + ";\n";
        }
    }
    src += "#line 1 0\n";
    src += "void main() {\n" + body;
    src += "    vec4 c = r0;\n";
    if (output.encode) {
        src += "    vec3 rgb = c.a > 0.0 ? c.rgb / c.a : c.rgb;\n";
        if (output.hasMatrix) src += "    rgb = " + matrixRows(w, output.matrix, "rgb") + ";\n";
        if (output.layout == OutputEncoding::Layout::Luminance)
            src += "    rgb = vec3(dot(rgb, vec3(0.2126, 0.7152, 0.0722)));\n";
        switch (output.curve) {
        case Curve::Linear:
            break;
        case Curve::SRGB:
            src += "    rgb = vorla_linear_to_srgb(rgb);\n";
            break;
        case Curve::Gamma:
            src += "    rgb = sign(rgb) * pow(abs(rgb), vec3(" +
                   Writer::u(w.slot({1.0f / output.gamma, 0, 0, 0})) + ".x));\n";
            break;
        case Curve::Table:
            if (outputLutUnit >= 0) src += "    rgb = " + lutLookup(outputLutUnit, "rgb") + ";\n";
            break;
        }
        src += "    c = vec4(rgb * c.a, c.a);\n";
    }
    switch (output.layout) {
    case OutputEncoding::Layout::RGBA:
        break;
    case OutputEncoding::Layout::ARGB:
        src += "    c = c.argb;\n";
        break;
    case OutputEncoding::Layout::BGRA:
        src += "    c = c.bgra;\n";
        break;
    case OutputEncoding::Layout::Luminance:
        src += "    c = vec4(c.r, c.r, c.r, c.a);\n";
        break;
    case OutputEncoding::Layout::Alpha:
        src += "    c = vec4(c.a);\n";
        break;
    }
    src += "    vorla_out = c;\n}\n";

    const int slotCount = int(w.values.size() / 4);
    src.replace("@SLOTS@", QByteArray::number(std::max(slotCount, 1)));
    out.glsl = std::move(src);
    out.uniforms = std::move(w.values);
    return out;
}

} // namespace vorla::engine
