/*
 * Turns kernel text into CIKernel objects and applies a kernel to arguments to make a kernel node.
 * compile translates the text, then test-compiles each declared kernel through a shader built with
 * placeholder texture bindings. It answers either every kernel in the text or none.
 * applyWithExtent checks each argument against its declared parameter type and converts it to the
 * engine's argument form. It then records the kernel, the arguments, the region callback and the
 * user info in a new KernelNode, which is evaluated only when a context renders the image.
 */
#include "platform/image/CIKernel.h"

#include "platform/core/SystemLog.h"
#include "platform/image/CIColor.h"
#include "platform/image/CIColorKernel.h"
#include "platform/image/CISampler.h"
#include "platform/image/CIVector.h"
#include "platform/image/ImageNode.h"
#include "platform/image/ProgramCache.h"
#include "platform/image/ShaderBuilder.h"

#include <QRegularExpression>

#include <cmath>

namespace vorla {

using namespace engine;

namespace {

// "1:3(12): error: ..." -> "line 3: error: ..." (source 1 is the kernel's text).
QString kernelMessage(const QString& log) {
    // Captures the line number after the "1:" source prefix; the column in parentheses is dropped.
    static const QRegularExpression re(QStringLiteral("^\\s*1:(\\d+)\\((\\d+)\\):\\s*"));
    QStringList lines;
    for (const QString& raw : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const auto m = re.match(raw);
        if (m.hasMatch())
            lines << QStringLiteral("line %1: %2").arg(m.captured(1), raw.mid(m.capturedEnd()));
        else
            lines << raw.trimmed();
    }
    return lines.join(QStringLiteral("; "));
}

// Compiles the kernel as the engine runs it most often (texture inputs, working-space output), so
// that errors surface at creation and the common program is ready.
bool compileCheck(const std::shared_ptr<const KernelTranslator::Text>& text, int index, QString* log) {
    // Each sampler or sample parameter is bound to texture 1 with a one-pixel extent; other
    // parameters keep default-constructed arguments. The values only need to let the program
    // build.
    const KernelDeclaration& decl = text->kernels[size_t(index)];
    std::vector<Binding> bindings;
    Instance inst;
    inst.text = text.get();
    inst.kernelIndex = index;
    for (const KernelParameter& p : decl.parameters) {
        InstanceArgument a;
        if (p.type == KernelParameterType::Sampler || p.type == KernelParameterType::Sample) {
            Binding b;
            b.kind = Binding::Kind::Texture;
            b.texture = 1;
            b.extent = Rect(0, 0, 1, 1);
            a.kind = InstanceArgument::Kind::Binding;
            a.index = int(bindings.size());
            bindings.push_back(b);
        }
        inst.arguments.push_back(a);
    }
    const PassShader shader = ShaderBuilder::build(bindings, {inst}, {}, {0, 0, 1});
    // A nonzero program id means the program compiled; it then stays in the shared cache for later
    // renders.
    return ProgramCache::shared().programWithAnyContext(shader.glsl, log) != 0;
}

} // namespace

std::vector<std::shared_ptr<CIKernel>> CIKernel::compile(const QString& source, bool colorKernels) {
    QString error;
    auto text = KernelTranslator::translate(source, &error);
    if (!text) {
        systemLog(QStringLiteral("CIKernel: kernel text refused: %1").arg(error));
        return {};
    }
    std::vector<std::shared_ptr<CIKernel>> out;
    for (size_t i = 0; i < text->kernels.size(); ++i) {
        QString log;
        // One kernel that fails to compile discards the whole text, so callers never receive only
        // part of it.
        if (!compileCheck(text, int(i), &log)) {
            systemLog(QStringLiteral("CIKernel: kernel '%1' does not compile: %2")
                          .arg(text->kernels[i].name, kernelMessage(log)));
            return {};
        }
        // Every kernel from one text shares the same translated text and differs only by its
        // index.
        if (colorKernels)
            out.push_back(std::shared_ptr<CIKernel>(new CIColorKernel(text, int(i))));
        else
            out.push_back(std::shared_ptr<CIKernel>(new CIKernel(text, int(i))));
    }
    return out;
}

std::vector<std::shared_ptr<CIKernel>> CIKernel::kernelsWithString(const QString& text) {
    return compile(text, false);
}

std::shared_ptr<CIKernel> CIKernel::kernelWithString(const QString& text) {
    auto all = kernelsWithString(text);
    // Only the first kernel of the text is answered; any others are dropped.
    return all.empty() ? nullptr : all.front();
}

QString CIKernel::name() const {
    return m_text->kernels[size_t(m_index)].name;
}

const std::vector<KernelParameter>& CIKernel::parameters() const {
    return m_text->kernels[size_t(m_index)].parameters;
}

bool CIKernel::isPerPixel() const {
    return m_text->kernels[size_t(m_index)].isPerPixel;
}

CIImage CIKernel::applyWithExtent(const Rect& extent, const ROICallback& roi, const QVariantList& arguments,
                                  const QVariant& userInfo) const {
    const auto& params = parameters();
    auto refuse = [&](const QString& why) {
        systemLog(QStringLiteral("CIKernel: kernel '%1' not applied: %2").arg(name(), why));
        return CIImage();
    };
    // The argument count must match the parameter count exactly, in declaration order.
    if (arguments.size() != qsizetype(params.size()))
        return refuse(
            QStringLiteral("%1 arguments given, %2 expected").arg(arguments.size()).arg(params.size()));
    if (std::isnan(extent.origin.x) || std::isnan(extent.origin.y) || std::isnan(extent.size.width) ||
        std::isnan(extent.size.height))
        return refuse(QStringLiteral("the extent is not a number"));
    std::vector<KernelArgument> args;
    args.reserve(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        const KernelParameter& p = params[i];
        const QVariant& v = arguments[qsizetype(i)];
        KernelArgument a;
        // A point-wise sampler is handed over as a value, unless a region-of-interest callback says
        // which part of its image to prepare (the kernel still reads only the pixel it computes).
        a.type = roi || m_roi ? p.type : p.engineType();
        const QString where =
            QStringLiteral("argument %1 ('%2', %3)").arg(i).arg(p.name, KernelTranslator::typeName(p.type));
        switch (p.type) {
        case KernelParameterType::Sampler:
        case KernelParameterType::Sample:
            if (v.userType() == qMetaTypeId<CISampler>()) {
                const CISampler s = v.value<CISampler>();
                if (s.isNull()) return refuse(where + QStringLiteral(": a sampler without an image"));
                a.image = s.image().node();
                a.nearest = s.filterMode() == CISampler::FilterMode::Nearest;
            } else if (v.userType() == qMetaTypeId<CIImage>()) {
                const CIImage img = v.value<CIImage>();
                if (img.isNull()) return refuse(where + QStringLiteral(": a null image"));
                a.image = img.node();
            } else {
                return refuse(where + QStringLiteral(": needs a CISampler or CIImage"));
            }
            break;
        case KernelParameterType::Color:
            if (v.userType() == qMetaTypeId<CIColor>()) {
                a.value = v.value<CIColor>().premultipliedWorkingComponents();
            } else {
                return refuse(where + QStringLiteral(": needs a CIColor"));
            }
            break;
        case KernelParameterType::Float:
            // A float accepts a one-value CIVector or a plain number, bool included (true becomes
            // 1.0).
            if (v.userType() == qMetaTypeId<CIVector>() && v.value<CIVector>().count() == 1) {
                a.value[0] = float(v.value<CIVector>().x());
            } else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float ||
                       v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
                       v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::ULongLong ||
                       v.typeId() == QMetaType::Bool) {
                a.value[0] = float(v.toDouble());
            } else {
                return refuse(where + QStringLiteral(": needs a number"));
            }
            break;
        case KernelParameterType::Vec2:
        case KernelParameterType::Vec3:
        case KernelParameterType::Vec4: {
            const int n = p.type == KernelParameterType::Vec2   ? 2
                          : p.type == KernelParameterType::Vec3 ? 3
                                                                : 4;
            // The vector length must match exactly: a CIVector of 3 values is refused for a vec4.
            if (v.userType() != qMetaTypeId<CIVector>() || v.value<CIVector>().count() != n)
                return refuse(where + QStringLiteral(": needs a CIVector of %1 values").arg(n));
            const CIVector vec = v.value<CIVector>();
            for (int k = 0; k < n; ++k)
                a.value[size_t(k)] = float(vec.valueAtIndex(k));
            break;
        }
        }
        // Finiteness is checked after conversion to float, so a double of 1e39 becomes infinite
        // and is refused.
        if (p.type != KernelParameterType::Sampler && p.type != KernelParameterType::Sample)
            for (float f : a.value)
                if (!std::isfinite(f)) return refuse(where + QStringLiteral(": not a finite value"));
        args.push_back(std::move(a));
    }
    // An extent without area becomes the empty rectangle.
    auto node = std::make_shared<KernelNode>(rectHasArea(extent) ? extent : Rect());
    // shared_from_this needs the kernel to be owned by a shared_ptr, which compile always
    // arranges.
    node->kernel = shared_from_this();
    node->arguments = std::move(args);
    // A callback given to this call replaces the kernel's own callback.
    node->roi = roi ? roi : m_roi;
    node->userInfo = userInfo;
    // Hard-edged pixels stay hard-edged: a kernel that reads all its images with nearest filtering,
    // or a per-pixel kernel over such images, makes an image that transforms read with nearest
    // filtering too.
    bool anyImage = false, allNearest = true;
    for (const KernelArgument& a : node->arguments) {
        if (!a.image) continue;
        anyImage = true;
        if (!a.nearest && !(isPerPixel() && producesNearestPixels(a.image))) allNearest = false;
    }
    // A kernel with no image arguments never marks its output as nearest.
    node->nearestOutput = anyImage && allNearest;
    return CIImage(node);
}

} // namespace vorla
