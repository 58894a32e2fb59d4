#pragma once
// Documents for the model tests: headless or windowed (with the recording window side), time on a
// fake clock, and brackets of small flat photographs written to a temporary folder.
#include "VODocument.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOTestWindowSide.h"

#include "platform/core/UndoManager.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TestSupport.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vo_test {

class DocumentModelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    std::unique_ptr<VODocument> headlessDocument() { return std::make_unique<VODocument>(true); }

    // A windowed document with its window loaded.
    std::unique_ptr<VODocument> windowedDocument() {
        auto document = std::make_unique<VODocument>(false);
        document->makeWindowControllers();
        return document;
    }

    VOTestDocumentWindow& parts(const VODocument& document) { return side->partsFor(&document); }

    // Flat grey images of these levels (brightest first once in the matcher).
    VOMatcher::ImageList flats(const std::vector<int>& levels, int width = 64, int height = 48) {
        VOMatcher::ImageList images;
        for (int level : levels) {
            QImage pixels(width, height, QImage::Format_RGB888);
            pixels.fill(QColor(level, level, level));
            const QString path = dir.filePath(QStringLiteral("flat_%1_%2.png").arg(level).arg(++m_serial));
            EXPECT_TRUE(pixels.save(path));
            auto image = VOImage::imageWithChannelName(QStringLiteral("temp"), path);
            EXPECT_TRUE(image) << path.toStdString();
            images.push_back(image);
        }
        return images;
    }

    void addFlats(VODocument& document, const std::vector<int>& levels) {
        document.matcher()->addImages(flats(levels));
    }

    // Lets the event loop run what is due now (queued calls, idle notifications).
    static void settle() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    QTemporaryDir dir;
    vorla::test::FakeClock clock;
    VOScopedTestWindowSide side;

private:
    int m_serial = 0;
};

} // namespace vo_test
