/*
 * Builds the fixed attribute lists of six OpenGL pixel formats. Each list becomes a format through
 * OpenGLPixelFormat::initWithAttributes, which validates it and asks the engine for a matching
 * configuration. In each list, plain flags alternate with size attributes that are followed by
 * their value. Each list ends in the 0 that isWellFormed requires as its last element.
 */
#include "NSOpenGLPixelFormat+JXBaseAdditions.h"

using vorla::OpenGLPixelFormat;

std::vector<int> jx_acceleratedPixelFormatAttributes() {
    // ColorSize 24 is below 32, so initWithAttributes splits it into three 8-bit components; alpha
    // comes from AlphaSize 8.
    return {OpenGLPixelFormat::NoRecovery,
            OpenGLPixelFormat::ColorSize,
            24,
            OpenGLPixelFormat::AlphaSize,
            8,
            OpenGLPixelFormat::DepthSize,
            32,
            0};
}

std::vector<int> jx_acceleratedDoublePixelFormatAttributes() {
    return {OpenGLPixelFormat::NoRecovery,
            OpenGLPixelFormat::ColorSize,
            24,
            OpenGLPixelFormat::AlphaSize,
            8,
            OpenGLPixelFormat::DepthSize,
            32,
            OpenGLPixelFormat::DoubleBuffer,
            0};
}

std::vector<int> jx_acceleratedFloat32PixelFormatAttributes() {
    // With ColorFloat the colour size always splits into four components, so 64 gives 16 bits
    // each.
    return {OpenGLPixelFormat::NoRecovery,
            OpenGLPixelFormat::ColorFloat,
            OpenGLPixelFormat::ColorSize,
            64,
            OpenGLPixelFormat::Accelerated,
            OpenGLPixelFormat::ClosestPolicy,
            0};
}

std::vector<int> jx_softwarePixelFormatAttributes() {
    // Without NoRecovery or Accelerated, no warning is logged when only the software renderer
    // exists; OffScreen makes initWithAttributes ask for a pbuffer configuration.
    return {OpenGLPixelFormat::ColorSize,
            24,
            OpenGLPixelFormat::AlphaSize,
            8,
            OpenGLPixelFormat::DepthSize,
            32,
            OpenGLPixelFormat::ClosestPolicy,
            OpenGLPixelFormat::RendererID,
            OpenGLPixelFormat::GenericSoftwareRendererID,
            OpenGLPixelFormat::OffScreen,
            0};
}

std::vector<int> jx_softwareFloatPixelFormatAttributes() {
    // 128 with ColorFloat gives four 32-bit components; when no float configuration matches,
    // initWithAttributes retries without float components.
    return {OpenGLPixelFormat::NoRecovery,
            OpenGLPixelFormat::ColorFloat,
            OpenGLPixelFormat::ColorSize,
            128,
            OpenGLPixelFormat::ClosestPolicy,
            OpenGLPixelFormat::RendererID,
            OpenGLPixelFormat::GenericSoftwareRendererID,
            OpenGLPixelFormat::OffScreen,
            0};
}

std::vector<int> jx_fullscreenPixelFormatAttributes() {
    // The screen mask is read from the main display each time the list is built; unlike the sizes,
    // its value is not range-checked.
    return {OpenGLPixelFormat::FullScreen,
            OpenGLPixelFormat::ScreenMask,
            OpenGLPixelFormat::mainDisplayMask(),
            OpenGLPixelFormat::ColorSize,
            24,
            OpenGLPixelFormat::AlphaSize,
            8,
            OpenGLPixelFormat::DepthSize,
            32,
            OpenGLPixelFormat::DoubleBuffer,
            0};
}

// Null when the list is rejected or no configuration or GPU information is available.
std::shared_ptr<OpenGLPixelFormat> jx_acceleratedPixelFormat() {
    return OpenGLPixelFormat::initWithAttributes(jx_acceleratedPixelFormatAttributes());
}

std::shared_ptr<OpenGLPixelFormat> jx_acceleratedDoublePixelFormat() {
    return OpenGLPixelFormat::initWithAttributes(jx_acceleratedDoublePixelFormatAttributes());
}

std::shared_ptr<OpenGLPixelFormat> jx_acceleratedFloat32PixelFormat() {
    return OpenGLPixelFormat::initWithAttributes(jx_acceleratedFloat32PixelFormatAttributes());
}

std::shared_ptr<OpenGLPixelFormat> jx_softwarePixelFormat() {
    return OpenGLPixelFormat::initWithAttributes(jx_softwarePixelFormatAttributes());
}

std::shared_ptr<OpenGLPixelFormat> jx_softwareFloatPixelFormat() {
    return OpenGLPixelFormat::initWithAttributes(jx_softwareFloatPixelFormatAttributes());
}

std::shared_ptr<OpenGLPixelFormat> jx_fullscreenPixelFormat() {
    return OpenGLPixelFormat::initWithAttributes(jx_fullscreenPixelFormatAttributes());
}
