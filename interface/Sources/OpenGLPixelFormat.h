#pragma once
// An OpenGL pixel format: an attribute list (attribute names, some followed by a value, ended by 0)
// matched to an EGL configuration of the image engine's display.
//
// How the attributes map to EGL:
//  - ColorSize: the colour buffer's bits; 24 or less is three components, 32 and more (with
//    ColorFloat, or a multiple of four) four components (64 = 16 bits each, 128 = 32 bits each).
//    AlphaSize, DepthSize and StencilSize map to the EGL sizes. On the desktop system the formats
//    were designed for, sizes are best matches; EGL treats them as minimums, so a configuration
//    that meets every size is taken first and otherwise the closest one (meetsAllSizes() tells).
//  - ColorFloat: float colour components where the display has float configurations
//    (EGL_EXT_pixel_format_float); otherwise the engine renders float colour into float textures
//    of its own framebuffers, which every OpenGL 3 driver supports, and the configuration is a
//    fixed-point one (hasFloatConfiguration() is false).
//  - OffScreen: the configuration supports pbuffer surfaces (required).
//  - DoubleBuffer, FullScreen, ScreenMask: properties of on-screen windows; the engine has none
//    (it renders off screen and the views paint its images), so they are recorded, never matched.
//  - RendererID: the generic software renderer asks for the CPU device; the engine's display is
//    the one it has, and isSoftwareRenderer() says honestly which kind it is.
//  - Accelerated and NoRecovery: a hardware renderer without software fall-back. Where the only
//    renderer is a CPU rasteriser the format is still made (every document needs one), the
//    mismatch is logged once and isAccelerated() answers false.
//  - ClosestPolicy: recorded (the chooser always falls back to the closest configuration).
// An attribute list that is malformed (a value missing, an unknown attribute, no ending 0, a
// negative size) makes no format.

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace vorla {

class OpenGLPixelFormat {
public:
    // Attribute names (our own numbering; 0 ends a list).
    enum Attribute : int {
        DoubleBuffer = 1,
        ColorSize = 2,   // value: bits
        AlphaSize = 3,   // value: bits
        DepthSize = 4,   // value: bits
        StencilSize = 5, // value: bits
        ColorFloat = 6,
        OffScreen = 7,
        FullScreen = 8,
        ScreenMask = 9,  // value: display mask
        RendererID = 10, // value: renderer identifier
        Accelerated = 11,
        NoRecovery = 12,
        ClosestPolicy = 13,
    };
    // The renderer identifier of the generic software renderer.
    static constexpr int GenericSoftwareRendererID = 0x00020200;

    // The display mask of the main (and only) display of the engine.
    static int mainDisplayMask() { return 1; }

    // A new format for the attribute list; null when the list is malformed or the engine's display
    // has no configuration that fits (no display, or no configuration with the required surfaces).
    static std::shared_ptr<OpenGLPixelFormat> initWithAttributes(const std::vector<int>& attributes);

    // Whether an attribute takes a value after its name.
    static bool takesValue(int attribute);
    // The list is well formed: known names, values where needed, sizes not negative, ended by 0.
    static bool isWellFormed(const std::vector<int>& attributes);

    // The list as given.
    const std::vector<int>& attributes() const { return m_attributes; }
    bool hasAttribute(int attribute) const;
    // The value after an attribute; nullopt when absent or valueless.
    std::optional<int> attributeValue(int attribute) const;

    // What the configuration chosen for the list offers.
    int configId() const { return m_configId; }
    int colorComponentSize() const { return m_colorComponentSize; } // bits of red (green, blue alike)
    int alphaSize() const { return m_alphaSize; }
    int depthSize() const { return m_depthSize; }
    int stencilSize() const { return m_stencilSize; }
    bool meetsAllSizes() const { return m_meetsAllSizes; }
    bool hasFloatConfiguration() const { return m_floatConfiguration; }
    // Float colour was asked for and is available (configuration or float framebuffers).
    bool hasFloatColor() const { return m_floatColor; }
    bool supportsOffScreen() const { return m_offScreen; }
    bool isDoubleBuffered() const { return false; } // no window surfaces on the engine's display
    bool isSoftwareRenderer() const { return m_software; }
    bool isAccelerated() const { return !m_software; }
    QString rendererName() const { return m_rendererName; }

private:
    OpenGLPixelFormat() = default;

    std::vector<int> m_attributes;
    int m_configId = 0;
    int m_colorComponentSize = 0;
    int m_alphaSize = 0;
    int m_depthSize = 0;
    int m_stencilSize = 0;
    bool m_meetsAllSizes = false;
    bool m_floatConfiguration = false;
    bool m_floatColor = false;
    bool m_offScreen = false;
    bool m_software = false;
    QString m_rendererName;
};

} // namespace vorla
