#pragma once
// A renderer wired to a test document and its matcher, with small flat source images written to a
// temporary folder, and helpers to read and clear the renderer's dirty flags.
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"
#include "VOTestDocument.h"

#include "tests/support/TestSupport.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace renderer_test {

struct Flags {
    bool output = false;
    bool hiresOutput = false;
    bool merged = false;
    bool base = false;
    bool ghostMasks = false;
    bool ldrHistogram = false;
    friend bool operator==(const Flags&, const Flags&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Flags& f) {
    return os << "{output " << f.output << ", hires " << f.hiresOutput << ", merged " << f.merged << ", base "
              << f.base << ", ghostMasks " << f.ghostMasks << ", ldrHistogram " << f.ldrHistogram << "}";
}

inline Flags flagsOf(const VORenderer& r) {
    return {r.outputNeedsUpdate(),    r.hiresOutputNeedsUpdate(), r.mergedImageNeedsUpdate(),
            r.baseImageNeedsUpdate(), r.ghostMasksNeedUpdate(),   r.ldrHistogramNeedsUpdate()};
}

inline void clearFlags(VORenderer& r) {
    r.clearOutputNeedsUpdate();
    r.setHiresOutputNeedsUpdate(false);
    r.setMergedImageNeedsUpdate(false);
    r.setBaseImageNeedsUpdate(false);
    r.setGhostMasksNeedUpdate(false);
    r.setLdrHistogramNeedsUpdate(false);
}

class RendererFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        document.setMatcher(matcher);
        matcher->setDocument(&document);
        renderer->setMatcher(matcher);
        renderer->setDocument(&document);
    }

    void TearDown() override {
        renderer->prepareForDeallocation();
        matcher->setDocument(nullptr);
    }

    // A flat grey image of the given size, read back from a PNG file named after `name`.
    std::shared_ptr<VOImage> flatImage(const QString& name, int width, int height, int level = 128) {
        QImage pixels(width, height, QImage::Format_RGB888);
        pixels.fill(QColor(level, level, level));
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(pixels.save(path));
        auto image = VOImage::imageWithChannelName(name, path);
        EXPECT_TRUE(image) << path.toStdString();
        return image;
    }

    // `count` images of one size, brightest first.
    void addImages(int count, int width = 64, int height = 48) {
        VOMatcher::ImageList images;
        for (int i = 0; i < count; ++i)
            images.push_back(flatImage(QStringLiteral("img%1").arg(i), width, height, 230 - 25 * i));
        matcher->addImages(images);
        ASSERT_EQ(matcher->imageCount(), count);
    }

    // Lets the coalesced undo recordings of the document post.
    void flushUndoRecordings() {
        ASSERT_TRUE(vorla::test::spinUntil([&] { return document.pendingUndoRecordings() == 0; }));
    }

    QTemporaryDir dir;
    VOTestDocument document;
    std::shared_ptr<VOMatcher> matcher = std::make_shared<VOMatcher>();
    std::shared_ptr<VORenderer> renderer = std::make_shared<VORenderer>();
};

} // namespace renderer_test
