#pragma once
// A matcher attached to a test document, with images written as PNG files to a temporary folder.
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOTestDocument.h"

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vo_test {

class MatcherFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        document.setMatcher(matcher);
        matcher->setDocument(&document);
    }
    void TearDown() override { matcher->setDocument(nullptr); }

    // Saves the pixels as <name>.png in the temporary folder and loads them as an image of that channel name.
    std::shared_ptr<VOImage> imageFromQImage(const QImage& pixels, const QString& name) {
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(pixels.save(path));
        auto image = VOImage::imageWithChannelName(name, path);
        EXPECT_TRUE(image) << path.toStdString();
        return image;
    }

    QTemporaryDir dir;
    VOTestDocument document;
    std::shared_ptr<VOMatcher> matcher = std::make_shared<VOMatcher>();
};

} // namespace vo_test
