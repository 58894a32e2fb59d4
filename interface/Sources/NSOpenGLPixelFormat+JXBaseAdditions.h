#pragma once
// The pixel formats of the library's OpenGL contexts, each a new format from a fixed attribute
// list (see OpenGLPixelFormat.h for how the attributes map to the engine's EGL configurations),
// or null when the engine's display has none that fits. The document keeps the accelerated one;
// the other five are there for callers that want them.

#include "OpenGLPixelFormat.h"

#include <memory>
#include <vector>

// NoRecovery; ColorSize 24; AlphaSize 8; DepthSize 32.
std::shared_ptr<vorla::OpenGLPixelFormat> jx_acceleratedPixelFormat();
// The accelerated format, double buffered.
std::shared_ptr<vorla::OpenGLPixelFormat> jx_acceleratedDoublePixelFormat();
// NoRecovery; ColorFloat; ColorSize 64; Accelerated; ClosestPolicy.
std::shared_ptr<vorla::OpenGLPixelFormat> jx_acceleratedFloat32PixelFormat();
// ColorSize 24; AlphaSize 8; DepthSize 32; ClosestPolicy; the generic software renderer; OffScreen.
std::shared_ptr<vorla::OpenGLPixelFormat> jx_softwarePixelFormat();
// NoRecovery; ColorFloat; ColorSize 128; ClosestPolicy; the generic software renderer; OffScreen.
std::shared_ptr<vorla::OpenGLPixelFormat> jx_softwareFloatPixelFormat();
// FullScreen; ScreenMask of the main display; ColorSize 24; AlphaSize 8; DepthSize 32; DoubleBuffer.
std::shared_ptr<vorla::OpenGLPixelFormat> jx_fullscreenPixelFormat();

// The attribute lists of the six formats, ended by 0 (what the functions above pass on).
std::vector<int> jx_acceleratedPixelFormatAttributes();
std::vector<int> jx_acceleratedDoublePixelFormatAttributes();
std::vector<int> jx_acceleratedFloat32PixelFormatAttributes();
std::vector<int> jx_softwarePixelFormatAttributes();
std::vector<int> jx_softwareFloatPixelFormatAttributes();
std::vector<int> jx_fullscreenPixelFormatAttributes();
