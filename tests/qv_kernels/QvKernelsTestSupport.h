#pragma once
// Helpers of the vision-kernel tests: the engine fixture (a clean skip when no EGL display
// opens), one-pixel-row images and their renders, log capture, and a private copy of the library's
// resource bundle for first-load tests.

#include "../jxbase_gpu/GpuTestSupport.h"
#include "../platform_image/EngineTestSupport.h"

#include "QVKernelResources.h"
#include "platform/core/Bundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qvk_test {

using vorla::test::FloatImage;
using vorla::test::RGBA;

// A one-row image of the given pixels (premultiplied), at the origin.
inline FloatImage row(const std::vector<RGBA>& pixels) {
    return vorla::test::makeFloatImage(int(pixels.size()), 1, [&](int x, int) { return pixels[size_t(x)]; });
}

// The engine fixture: skips cleanly without a display, and renders a filter output as floats.
class KernelTest : public vorla::test::EngineTest {
protected:
    FloatImage render(const vorla::CIImage& image, const vorla::Rect& r) {
        return vorla::test::renderFloat(*ctx, image, r);
    }
};

// Makes the resource kernels come from another bundle while it lives.
class BundleOverride {
public:
    explicit BundleOverride(std::shared_ptr<vorla::Bundle> bundle) {
        QVKernelResources::setBundleForTesting(std::move(bundle));
    }
    ~BundleOverride() { QVKernelResources::setBundleForTesting(nullptr); }
    BundleOverride(const BundleOverride&) = delete;
    BundleOverride& operator=(const BundleOverride&) = delete;
};

// A bundle in a temporary folder whose Resources hold the given files (name -> contents).
class TemporaryBundle {
public:
    explicit TemporaryBundle(const std::vector<std::pair<QString, QByteArray>>& files) {
        QDir().mkpath(m_dir.filePath(QStringLiteral("Resources")));
        for (const auto& [name, contents] : files) {
            QFile f(m_dir.filePath(QStringLiteral("Resources/") + name));
            if (f.open(QIODevice::WriteOnly)) f.write(contents);
        }
        bundle = vorla::Bundle::bundleWithPath(m_dir.path());
    }
    std::shared_ptr<vorla::Bundle> bundle;

private:
    QTemporaryDir m_dir;
};

// The bytes of the library's enciphered resource "<name>.quorkernel" in the build tree; empty
// when the bundle or the resource is missing.
inline QByteArray libraryResource(const QString& name) {
    const auto bundle = QVKernelResources::bundle();
    if (!bundle) return {};
    QFile f(bundle->pathForResource(name, QStringLiteral("quorkernel")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace qvk_test
