#pragma once
// Translation of kernel-language text into GLSL 3.30 pieces.
//
// The language is GLSL with kernel functions `kernel vec4 name(params) { ... }` (several per text,
// with helper functions and constants around them). Parameters are `sampler`, `__sample`,
// `__color`, `float`, `vec2`, `vec3` or `vec4`. Inside the text, `sample(s, p)`, `samplerCoord(s)`,
// `samplerTransform(s, p)`, `samplerExtent(s)`, `samplerOrigin(s)`, `samplerSize(s)`, `destCoord()`,
// `premultiply`, `unpremultiply`, `compare`, `sin_`, `cos_`, `tan_`, `sincos`, `cossin` are available.
//
// The translation keeps the text's line structure (so compiler messages point at the kernel's own
// lines) and rewrites tokens only: `kernel` is dropped, `sampler` becomes an int (the index of the
// sampler in the shader, which the generated `sample` dispatches on), `__sample` and `__color`
// become vec4, `sample` becomes the engine's sampling function. A sampler read only at the pixel
// being computed becomes a vec4 and its reads that value (see KernelParameter::pointwise). Top-level names
// (functions, constants) are kept apart so that one shader can hold several texts under different prefixes.

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace vorla {

enum class KernelParameterType { Sampler, Sample, Color, Float, Vec2, Vec3, Vec4 };

struct KernelParameter {
    KernelParameterType type = KernelParameterType::Float;
    QString name;
    // A `sampler` the kernel reads only as `sample(s, samplerCoord(s))`, at the pixel it computes:
    // the translation hands it over as a `__sample` value instead, so the engine may evaluate its
    // image inside the same shader (type stays Sampler: it is what the kernel declares).
    bool pointwise = false;
    // The type the engine passes the argument as.
    KernelParameterType engineType() const { return pointwise ? KernelParameterType::Sample : type; }
};

struct KernelDeclaration {
    QString name;
    std::vector<KernelParameter> parameters;
    int line = 0;
    // True when the kernel reads every image only at the pixel it computes (no `sampler`, or only
    // point-wise ones), so the engine may evaluate it inside the shader of its consumer.
    bool isPerPixel = true;
};

class KernelTranslator {
public:
    struct Text {
        quint64 id = 0; // unique per translated text
        std::vector<KernelDeclaration> kernels;
        // The rewritten text: literal chunks and top-level names (which take the shader's prefix).
        struct Piece {
            QByteArray text;
            bool isTopLevelName = false;
        };
        std::vector<Piece> pieces;

        // The GLSL of the text with every top-level name prefixed.
        QByteArray render(const QByteArray& prefix) const;
    };

    // Null and *error set ("line N: message") when the text is not a kernel text.
    static std::shared_ptr<const Text> translate(const QString& source, QString* error);

    // GLSL type name of a parameter as it appears in the translated function.
    static const char* glslType(KernelParameterType type);
    static QString typeName(KernelParameterType type);

    // The language's built-ins that do not depend on the pass (placed before the texts).
    static const QByteArray& prelude();
};

} // namespace vorla
