#pragma once
// Documents importing small photographs the tests write (JPEG with EXIF through the image writer).
#include "tests/vo_document_model/DocumentModelFixture.h"

#include "platform/core/UserDefaults.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PixelData.h"
#include "tests/support/ExposureFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vo_test {

// The model tests' documents (headless and windowed), folder, fake clock and window side.
class ImportTest : public DocumentModelTest {
protected:
    void SetUp() override {
        DocumentModelTest::SetUp();
        vorla::UserDefaults::standard().removeObjectForKey(QStringLiteral("VOAutomaticallyAlignImages"));
    }
    void TearDown() override {
        vorla::UserDefaults::standard().removeObjectForKey(QStringLiteral("VOAutomaticallyAlignImages"));
    }

    static void setAutomaticAlignment(bool on) {
        vorla::UserDefaults::standard().setBool(on, QStringLiteral("VOAutomaticallyAlignImages"));
    }

    // A flat JPEG of one grey level, with an exposure time in its EXIF and the given orientation.
    QString writeJpeg(const QString& name, int width, int height, int level, double exposureTime = 1.0 / 60,
                      int orientation = 1) {
        auto pixels =
            vorla::imageio::PixelData::allocate(width, height, 3, vorla::imageio::SampleType::UInt8);
        for (int row = 0; row < height; ++row)
            std::fill_n(pixels.mutableRow(row), size_t(width) * 3, uchar(level));
        return writePixels(name, pixels, exposureTime, orientation);
    }

    // An 8-bit image as a JPEG, with EXIF unless the exposure time is 0.
    QString writeJpeg(const QString& name, const QImage& image, double exposureTime) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        auto pixels = vorla::imageio::PixelData::allocate(rgb.width(), rgb.height(), 3,
                                                          vorla::imageio::SampleType::UInt8);
        for (int row = 0; row < rgb.height(); ++row)
            std::copy_n(rgb.constScanLine(row), size_t(rgb.width()) * 3, pixels.mutableRow(row));
        return writePixels(name, pixels, exposureTime, 1);
    }

    QString writePixels(const QString& name, const vorla::imageio::PixelData& pixels, double exposureTime,
                        int orientation) {
        const QString path = dir.filePath(name + QStringLiteral(".jpg"));
        QVariantMap properties{{QStringLiteral("Orientation"), orientation}};
        QVariantMap exif;
        if (exposureTime > 0) {
            exif = vorla::test::exposureExif(exposureTime, 8.0, 100);
            properties.insert(QStringLiteral("{TIFF}"),
                              QVariantMap{{QStringLiteral("Model"), QStringLiteral("Test Camera")}});
        }
        EXPECT_TRUE(vorla::test::writeExposureJpeg(path, pixels, exif, properties)) << path.toStdString();
        return path;
    }

    QString writeBytes(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // n flat exposures of one size, one stop apart.
    QStringList bracket(const QString& prefix, int n, int width = 64, int height = 48) {
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << writeJpeg(QStringLiteral("%1%2").arg(prefix).arg(i), width, height, 30 + 25 * i,
                               std::exp2(i) / 250.0);
        return paths;
    }

    // Runs the event loop until the predicate holds (a generous guard against a hang only).
    static bool spinUntil(const std::function<bool()>& done) {
        QElapsedTimer guard;
        guard.start();
        while (!done()) {
            if (guard.elapsed() > 60000) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::yieldCurrentThread();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return true;
    }

    // One import step, started on the main thread; answers when it has ended.
    static void import(VODocument& document, const QStringList& paths) {
        document.addImagesWithPaths(paths);
        ASSERT_TRUE(spinUntil([&] { return !document.isImporting(); }));
    }
};

} // namespace vo_test
