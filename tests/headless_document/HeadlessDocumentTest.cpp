// The window-less document's import: files are read on several threads at once, yet taken in the
// order given, at most seven, unreadable files and files of another size left out with a message.

#include "HeadlessDocument.h"
#include "VOImage.h"
#include "VOMatcher.h"

#include "platform/graphics/ColorSpace.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PixelData.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// A small 8-bit TIFF of one grey level.
QString writeExposure(const QTemporaryDir& folder, const QString& name, int w, int h, int level) {
    auto pixels = vorla::imageio::PixelData::allocate(w, h, 3, vorla::imageio::SampleType::UInt8);
    for (int row = 0; row < h; ++row)
        std::fill_n(pixels.mutableRow(row), size_t(w) * 3, uchar(level));
    const QString path = folder.filePath(name + QStringLiteral(".tiff"));
    auto destination = vorla::imageio::ImageDestination::createWithPath(path, QStringLiteral("public.tiff"));
    if (!destination) return {};
    destination->addImage(pixels);
    return destination->finalize() ? path : QString();
}

QSet<QString> sourcePaths(const HeadlessDocument& document) {
    QSet<QString> paths;
    for (const auto& image : document.matcher()->images())
        paths.insert(image->sourcePath());
    return paths;
}

TEST(HeadlessDocumentTest, ImportsAtMostSevenReadableFilesInTheOrderGiven) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList paths;
    paths << folder.filePath(QStringLiteral("missing.tiff"));
    QFile junk(folder.filePath(QStringLiteral("junk.tiff")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(300, 'x'));
    junk.close();
    paths << junk.fileName();
    for (int i = 0; i < 4; ++i)
        paths << writeExposure(folder, QStringLiteral("e%1").arg(i), 40, 30, 20 + 30 * i);
    paths << writeExposure(folder, QStringLiteral("other-size"), 30, 40, 100);
    for (int i = 4; i < 9; ++i)
        paths << writeExposure(folder, QStringLiteral("e%1").arg(i), 40, 30, 20 + 25 * i);
    ASSERT_FALSE(paths.contains(QString()));

    HeadlessDocument document;
    QStringList messages;
    EXPECT_EQ(document.importImages(paths, &messages), 7);
    // The unreadable ones and the odd size do not take a place: e0 .. e6 are taken, e7 and e8 not.
    QSet<QString> expected;
    for (int i = 0; i < 7; ++i)
        expected.insert(folder.filePath(QStringLiteral("e%1.tiff").arg(i)));
    EXPECT_EQ(sourcePaths(document), expected);
    // An unreadable file's message says why.
    ASSERT_EQ(messages.size(), 5);
    EXPECT_EQ(messages.takeFirst(), paths[0] + QStringLiteral(": cannot be read (no such file)"));
    const QString junkMessage = messages.takeFirst();
    EXPECT_TRUE(junkMessage.startsWith(paths[1] + QStringLiteral(": cannot be read ("))) << junkMessage.toStdString();
    EXPECT_FALSE(junkMessage.contains(QStringLiteral("unknown reason")));
    const QStringList want = {
        paths[6] + QStringLiteral(": size or orientation differs from the first image"),
        paths[10] + QStringLiteral(": more than seven images, left out"),
        paths[11] + QStringLiteral(": more than seven images, left out"),
    };
    EXPECT_EQ(messages, want);
}

TEST(HeadlessDocumentTest, NothingReadableImportsNothing) {
    QTemporaryDir folder;
    HeadlessDocument document;
    QStringList messages;
    EXPECT_EQ(document.importImages({folder.filePath(QStringLiteral("a.jpg"))}, &messages), 0);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_FALSE(document.hasImages());
}

} // namespace
