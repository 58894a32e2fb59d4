#include "JXGPUCapabilities.h"

#include "JXDebug.h"
#include "JXGestalt.h"
#include "platform/image/GPUInfo.h"

#include <algorithm>

namespace {

struct Shared {
    std::mutex mutex;
    std::shared_ptr<JXGPUCapabilities> instance;
    JXGPUCapabilities::ExtensionProbe probe;
};

Shared& shared() {
    static Shared s;
    return s;
}

std::optional<QStringList> engineExtensions() {
    // A fresh query: the engine makes a context of its own for it and restores the caller's.
    const std::optional<vorla::GPUInfo> info = vorla::GPUInfo::query();
    if (!info) return std::nullopt;
    return info->extensions;
}

QString describeSet(const QSet<QString>& set) {
    QStringList names(set.begin(), set.end());
    std::sort(names.begin(), names.end());
    return QStringLiteral("{(") + names.join(QStringLiteral(", ")) + QStringLiteral(")}");
}

// Installs the video-memory query whenever the probe is part of the program.
const bool videoMemoryQueryInstalled = [] {
    JXGPUCapabilities::installVideoMemoryQuery();
    return true;
}();

} // namespace

JXGPUCapabilities::JXGPUCapabilities(const QString& openGLExtensionString) {
    const QStringList words = openGLExtensionString.split(QLatin1Char(' '));
    m_extensionStrings = QSet<QString>(words.begin(), words.end());
    JXLogVerbose("extensions: {}", describeSet(m_extensionStrings));
}

QSet<QString> JXGPUCapabilities::extensionStrings() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_extensionStrings;
}

void JXGPUCapabilities::setExtensionStrings(const QSet<QString>& extensionStrings) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_extensionStrings = extensionStrings;
}

bool JXGPUCapabilities::hasFloatTextures() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_extensionStrings.contains(QStringLiteral("GL_ARB_texture_float"));
}

std::shared_ptr<JXGPUCapabilities> JXGPUCapabilities::mainScreenCapabilities() {
    Shared& s = shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.instance) return s.instance;
    const std::optional<QStringList> names = s.probe ? s.probe() : engineExtensions();
    if (!names) return nullptr; // no context: the next call tries again
    // The names come one by one from the driver; the instance is built from their text.
    s.instance = std::make_shared<JXGPUCapabilities>(names->join(QLatin1Char(' ')));
    return s.instance;
}

void JXGPUCapabilities::installVideoMemoryQuery() {
    JXGestalt::setVideoMemoryQuery([]() -> std::optional<JXGestalt::VideoMemoryInfo> {
        const std::optional<vorla::GPUInfo> info = vorla::GPUInfo::current();
        if (!info) return std::nullopt;
        JXGestalt::VideoMemoryInfo answer;
        answer.softwareRenderer = info->isSoftware;
        answer.bytes = info->isSoftware ? 0 : info->videoMemoryBytes;
        if (!answer.softwareRenderer && answer.bytes <= 0) return std::nullopt; // the driver does not tell
        return answer;
    });
}

void JXGPUCapabilities::setExtensionProbeForTesting(ExtensionProbe probe) {
    std::lock_guard<std::mutex> lock(shared().mutex);
    shared().probe = std::move(probe);
}

void JXGPUCapabilities::resetSharedInstanceForTesting() {
    std::lock_guard<std::mutex> lock(shared().mutex);
    shared().instance.reset();
}
