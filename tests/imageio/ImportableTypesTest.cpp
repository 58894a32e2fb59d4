/*
 * Tests the list of readable image extensions and the helpers built on it. A path is matched by
 * its last suffix without regard to case, optionally widened by extra extensions. A folder's image
 * files are listed in natural order.
 */
#include "platform/imageio/ImportableTypes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vorla::imageio;

TEST(ImportableTypes, EveryReadFormatWithoutRegardToCase) {
    const QStringList extensions = readableExtensions();
    for (const char* e : {"jpg", "jpeg", "tif", "tiff", "png", "exr", "hdr", "dng", "cr2", "cr3", "nef", "arw",
                          "raf", "orf", "rw2", "pef", "srw"})
        EXPECT_TRUE(extensions.contains(QString::fromLatin1(e))) << e;
    for (const QString& e : extensions)
        EXPECT_EQ(e, e.toLower());
    // A duplicate extension would make the set smaller than the list.
    EXPECT_EQ(extensions.size(), QSet<QString>(extensions.begin(), extensions.end()).size());

    struct Case {
        const char* path;
        bool readable;
    };
    // Only the last suffix counts, so "x.tar.tiff" matches and "x.jpg.bak" does not. A bare "jpg"
    // has no suffix, and in "/a.jpg/x" the suffix belongs to a folder.
    const Case cases[] = {{"/a/b/IMG_1.JPG", true}, {"x.Exr", true}, {"x.HDR", true}, {"x.tar.tiff", true},
                          {"x.txt", false},         {"x", false},    {"jpg", false},   {"/a.jpg/x", false},
                          {"x.jpg.bak", false}};
    for (const Case& c : cases)
        EXPECT_EQ(isReadableImagePath(QString::fromLatin1(c.path)), c.readable) << c.path;
    // Extra extensions match regardless of case on either side.
    EXPECT_TRUE(isReadableImagePath(QStringLiteral("scan.BMP"), {QStringLiteral("bmp")}));
    EXPECT_TRUE(isReadableImagePath(QStringLiteral("scan.bmp"), {QStringLiteral("BMP")}));
}

TEST(ImportableTypes, FolderListsImagesInNaturalOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"IMG_10.jpg", "img_11.JPG", "IMG_9.jpg", "b.exr", "a.hdr", "notes.txt", ".hidden.jpg",
                             "x.bmp"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg"))); // a folder is no image
    QStringList expected;
    // Digit runs compare as numbers, so IMG_9 comes before IMG_10, and case is ignored, so img_11
    // follows. The hidden file, notes.txt and x.bmp are left out.
    for (const char* name : {"a.hdr", "b.exr", "IMG_9.jpg", "IMG_10.jpg", "img_11.JPG"})
        expected << QDir(dir.path()).absoluteFilePath(QString::fromLatin1(name));
    EXPECT_EQ(imageFilesInFolder(dir.path()), expected);
    expected.append(QDir(dir.path()).absoluteFilePath(QStringLiteral("x.bmp")));
    EXPECT_EQ(imageFilesInFolder(dir.path(), {QStringLiteral("bmp")}), expected);
    // A folder that does not exist gives an empty list.
    EXPECT_TRUE(imageFilesInFolder(dir.filePath(QStringLiteral("missing"))).isEmpty());
}
