/*
 * Validates OpenGL pixel format attribute lists and turns them into a configuration request for
 * GPUInfo. A list is a 0-terminated run of attribute names, six of which carry a following value.
 * initWithAttributes checks that shape once, so hasAttribute and attributeValue can walk the
 * stored list by the same stride without checking value bounds. The new format stores the chosen
 * configuration's actual sizes and the renderer's details.
 */
#include "OpenGLPixelFormat.h"

#include "JXDebug.h"
#include "platform/image/GPUInfo.h"

#include <atomic>

namespace vorla {

bool OpenGLPixelFormat::takesValue(int attribute) {
    switch (attribute) {
    case ColorSize:
    case AlphaSize:
    case DepthSize:
    case StencilSize:
    case ScreenMask:
    case RendererID:
        return true;
    default:
        return false;
    }
}

bool OpenGLPixelFormat::isWellFormed(const std::vector<int>& attributes) {
    size_t i = 0;
    while (i < attributes.size()) {
        const int name = attributes[i];
        // A 0 ends the list only where a name is expected; a 0 value after ColorSize is skipped by
        // the stride. Example: {ColorSize, 24, 0} passes, while {0, 5} and {ColorSize} fail.
        if (name == 0) return i + 1 == attributes.size(); // nothing may follow the end
        if (name < DoubleBuffer || name > ClosestPolicy) return false;
        if (takesValue(name)) {
            if (i + 1 >= attributes.size()) return false;
            const int value = attributes[i + 1];
            const bool isSize =
                name == ColorSize || name == AlphaSize || name == DepthSize || name == StencilSize;
            // Only the four sizes are range-checked; ScreenMask and RendererID values pass
            // unchecked.
            if (isSize && (value < 0 || value > 256)) return false;
            i += 2;
        } else {
            ++i;
        }
    }
    return false; // no ending 0
}

bool OpenGLPixelFormat::hasAttribute(int attribute) const {
    for (size_t i = 0; i < m_attributes.size() && m_attributes[i] != 0;
         i += takesValue(m_attributes[i]) ? 2 : 1)
        if (m_attributes[i] == attribute) return true;
    return false;
}

std::optional<int> OpenGLPixelFormat::attributeValue(int attribute) const {
    // Flag attributes never carry a value, so asking for one answers nullopt without searching.
    if (!takesValue(attribute)) return std::nullopt;
    for (size_t i = 0; i < m_attributes.size() && m_attributes[i] != 0;
         i += takesValue(m_attributes[i]) ? 2 : 1)
        if (m_attributes[i] == attribute) return m_attributes[i + 1];
    return std::nullopt;
}

std::shared_ptr<OpenGLPixelFormat> OpenGLPixelFormat::initWithAttributes(const std::vector<int>& attributes) {
    if (!isWellFormed(attributes)) {
        JXLogError("malformed OpenGL pixel format attribute list ({} values)", qsizetype(attributes.size()));
        return nullptr;
    }
    std::shared_ptr<OpenGLPixelFormat> format(new OpenGLPixelFormat);
    format->m_attributes = attributes;

    GPUInfo::ConfigRequest request;
    const bool floatColor = format->hasAttribute(ColorFloat);
    if (const std::optional<int> color = format->attributeValue(ColorSize); color && *color > 0) {
        // Float colour, or a multiple of 4 from 32 up, means red, green, blue and alpha; otherwise
        // three components. Examples: 24 gives 8 each, 32 gives 8 plus alpha 8, 30 gives 10, and
        // float 64 gives 16.
        const bool fourComponents = floatColor || (*color >= 32 && *color % 4 == 0);
        const int component = *color / (fourComponents ? 4 : 3);
        request.redSize = request.greenSize = request.blueSize = component;
        if (fourComponents) request.alphaSize = component;
    }
    // An explicit AlphaSize overrides the alpha share taken from ColorSize.
    if (const std::optional<int> alpha = format->attributeValue(AlphaSize)) request.alphaSize = *alpha;
    if (const std::optional<int> depth = format->attributeValue(DepthSize)) request.depthSize = *depth;
    if (const std::optional<int> stencil = format->attributeValue(StencilSize))
        request.stencilSize = *stencil;
    request.floatComponents = floatColor;
    request.pbuffer = format->hasAttribute(OffScreen);

    std::optional<GPUInfo::ConfigMatch> match = GPUInfo::chooseConfig(request);
    if (!match && request.floatComponents) {
        request.floatComponents = false; // float colour through the engine's framebuffers
        match = GPUInfo::chooseConfig(request);
    }
    if (!match) {
        JXLogVerbose("no OpenGL configuration for the pixel format");
        return nullptr;
    }
    const std::optional<GPUInfo> info = GPUInfo::current();
    if (!info) return nullptr;

    format->m_configId = match->configId;
    format->m_colorComponentSize = match->redSize;
    format->m_alphaSize = match->alphaSize;
    format->m_depthSize = match->depthSize;
    format->m_stencilSize = match->stencilSize;
    format->m_meetsAllSizes = match->meetsAllSizes;
    format->m_floatConfiguration = match->floatComponents;
    // Float colour survives a non-float configuration when the GPU has float textures.
    format->m_floatColor = floatColor && (match->floatComponents || info->hasFloatTextures);
    format->m_offScreen = match->pbuffer;
    format->m_software = info->isSoftware;
    format->m_rendererName = info->renderer;

    const bool wantsHardware = format->hasAttribute(Accelerated) || format->hasAttribute(NoRecovery);
    if (wantsHardware && info->isSoftware) {
        // The atomic exchange lets exactly one call per process log the warning, even across
        // threads; the format is still returned.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            JXLogWarning("an accelerated OpenGL pixel format was asked for, but the only renderer is the "
                         "software renderer {}",
                         info->renderer);
    }
    return format;
}

} // namespace vorla
