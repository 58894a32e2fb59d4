#pragma once
// What the main display's OpenGL driver can do, as far as the application asks: the set of its
// extension names and whether floating-point textures are available. The source images and the
// launch sequence only log a warning when they are not.
//
// The shared instance is made by the first call that gets an OpenGL context from the image
// engine and is kept for the process; while no context can be made the answer is null and the
// next call tries again. Concurrent first calls make one instance (they are serialised).
//
// The library also answers the video-memory question of JXGestalt from here: the driver's
// memory-info extensions through the engine (installVideoMemoryQuery, done when this file is
// linked in).

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class JXGPUCapabilities {
public:
    // The capabilities of the main display's driver; null when no OpenGL context could be made.
    static std::shared_ptr<JXGPUCapabilities> mainScreenCapabilities();

    // The set of the blank-separated words of the driver's extension text (an empty text gives the
    // set holding the empty name). With verbose logging, logs "extensions: {}" with the set.
    explicit JXGPUCapabilities(const QString& openGLExtensionString);

    QSet<QString> extensionStrings() const;
    void setExtensionStrings(const QSet<QString>& extensionStrings);
    // True when the set holds "GL_ARB_texture_float".
    bool hasFloatTextures() const;

    // Points JXGestalt's video-memory query at the engine's driver information (the dedicated
    // memory a memory-info extension reports; a software renderer says so).
    static void installVideoMemoryQuery();

    // Seams for tests: the extension probe answers the driver's extension names, or nullopt when
    // no context could be made (an empty function restores the engine probe); the reset forgets
    // the shared instance.
    using ExtensionProbe = std::function<std::optional<QStringList>()>;
    static void setExtensionProbeForTesting(ExtensionProbe probe);
    static void resetSharedInstanceForTesting();

private:
    mutable std::mutex m_mutex; // the extension set is an atomic property
    QSet<QString> m_extensionStrings;
};
