#pragma once
// Builds the fragment shader and uniform values of one render pass (engine-internal).
//
// A pass evaluates a tree of kernel instances: the root kernel, whose image arguments are either
// bindings (a texture of a region of an input, a constant colour, or nothing) or, for __sample
// arguments fed by per-pixel kernels, further instances evaluated in the same shader. The shader
// text depends only on the structure (which kinds of bindings, which kernels, which decoding and
// output encoding); every number goes into the uniform block, so passes of one structure share
// one program.

#include "platform/graphics/ColorSpace.h"
#include "platform/image/GLFunctions.h"
#include "platform/image/ImageGeometry.h"
#include "platform/image/KernelTranslator.h"
#include "platform/image/Matrix3.h"

#include <QByteArray>

#include <array>
#include <memory>
#include <vector>

namespace vorla::engine {

struct Binding {
    enum class Kind { None, Constant, Texture };
    Kind kind = Kind::None;
    Matrix3 toBase; // sampler space -> the texture's image space
    bool hasClip = false;
    std::array<float, 4> clip{}; // x0, y0, x1, y1 in base space: outside reads 0
    bool hasClamp = false;
    std::array<float, 4> clamp{};             // min x, y and max x, y of the clamped coordinate
    std::array<float, 4> texRect{0, 0, 1, 1}; // the texture's rectangle in base space (x, y, w, h)
    bool flipRows = false;                    // texture row 0 is the top of texRect (bitmap sources)
    std::array<float, 4> color{};             // Constant
    Rect extent;                              // the sampler's extent (sampler space)
    bool nearest = false;
    GLuint texture = 0;
    // Decoding of source textures into premultiplied working-space values.
    ColorSpace::Linearization::Curve curve = ColorSpace::Linearization::Curve::Linear;
    float gamma = 1;
    bool sourcePremultiplied = true; // false: colour not multiplied by alpha in memory
    bool hasMatrix = false;
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    GLuint lut = 0; // Curve::Table: n x 3 R32F texture of the curve per component
};

struct InstanceArgument {
    enum class Kind { Binding, Instance, Value };
    Kind kind = Kind::Value;
    int index = -1; // binding or instance index
    std::array<float, 4> value{};
    bool guard = false; // an instance evaluated only inside guardRect (0 outside)
    Rect guardRect;
};

struct Instance {
    const KernelTranslator::Text* text = nullptr;
    int kernelIndex = 0;
    std::vector<InstanceArgument> arguments; // one per kernel parameter
};

// The output curve of one colour space over every half-float value, per component: the encoded
// value as a float (curve extended to negative values by symmetry; NaN: 0) and, for opaque pixels,
// already rounded to 8 bits.
struct EncodeTable {
    std::array<std::vector<float>, 3> encoded;
    std::array<std::vector<quint8>, 3> opaque8;
};

struct OutputEncoding {
    bool encode = false; // false: premultiplied working-space values as they are
    ColorSpace::Linearization::Curve curve = ColorSpace::Linearization::Curve::Linear;
    float gamma = 1;
    bool hasMatrix = false;
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}; // working space -> target primaries
    GLuint lut = 0;                                         // Curve::Table: the inverse curve, n x 3
    enum class Layout { RGBA, ARGB, BGRA, Luminance, Alpha };
    Layout layout = Layout::RGBA;
    // 8-bit colour formats under a curve: the last pass writes linear half floats (the matrix and
    // the luminance applied) and the curve is applied on the CPU as the pixels are copied out, by
    // this table (see Renderer::renderToMemory); null: everything in the shader.
    std::shared_ptr<const EncodeTable> cpuEncoding;
};


struct PassShader {
    QByteArray glsl;
    std::vector<float> uniforms; // vec4 slots
    struct Unit {
        GLuint texture = 0;
        enum class Filter { Linear, Nearest, Lut } filter = Filter::Linear;
    };
    std::vector<Unit> units;
};

class ShaderBuilder {
public:
    // instances[0] is the root. foldValues: the instances' argument values and the constant
    // colours are written into the text (a program for these values only) rather than the uniforms.
    // destMap: destCoord() = (fragX + destMap[0], destMap[1] + destMap[2] * fragY).
    static PassShader build(const std::vector<Binding>& bindings, const std::vector<Instance>& instances,
                            const OutputEncoding& output, const std::array<float, 3>& destMap,
                            bool foldValues = false);
};

} // namespace vorla::engine
