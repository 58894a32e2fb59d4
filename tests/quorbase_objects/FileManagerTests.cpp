// Disk space and the clean-up of old files by type.

#include "NSFileManager+QuorBase.h"
#include "Printers.h"
#include "platform/core/Exception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace {

// Each test gets a fresh temporary folder, removed with the fixture.
class RemoveOldItemsTest : public ::testing::Test {
protected:
    // Creates a one-byte file whose modification time is `daysAgo` days before now.
    void make(const QString& name, int daysAgo) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write("x");
        ASSERT_TRUE(f.flush()); // a later flush would set the time again
        ASSERT_TRUE(
            f.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo), QFileDevice::FileModificationTime));
    }
    // Lists every entry, hidden ones included, without "." and "..". The checks below compare
    // ordered lists, relying on `entryList`'s name sort.
    QStringList remaining() const {
        QStringList names;
        QDir root(dir.path());
        for (const QString& n :
             root.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            names << n;
        return names;
    }
    QUrl folder() const { return QUrl::fromLocalFile(dir.path()); }
    QTemporaryDir dir;
    // One week in seconds: 7 × 24 × 3600 = 604800.
    static constexpr double kWeek = 7 * 24 * 3600.0;
};

TEST_F(RemoveOldItemsTest, RemovesOnlyOldConformingItemsAtTheTopLevel) {
    make("old.jpg", 30);
    make("fresh.jpg", 1);
    make("old.png", 30);
    make("old.txt", 30);
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    make("sub/old.jpg", 30);
    QTemporaryDir outside;
    const QString target = outside.filePath("target.jpg");
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(dir.filePath("link.jpg")).constData()),
              0);

    jx_removeItemsConforingToUTIs({"public.jpeg"}, folder(), kWeek);
    EXPECT_EQ(remaining(), (QStringList{"fresh.jpg", "link.jpg", "old.png", "old.txt", "sub"}));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("sub/old.jpg")));
    EXPECT_TRUE(QFileInfo::exists(target));

    jx_removeItemsConforingToUTIs({"public.image"}, folder(), kWeek);
    EXPECT_EQ(remaining(), (QStringList{"fresh.jpg", "link.jpg", "old.txt", "sub"}));
}

TEST_F(RemoveOldItemsTest, ZeroAgeRemovesEveryConformingItemAndNegativeAgeRemovesNothing) {
    make("a.jpg", 1);
    make("b.jpg", 2);
    // A negative age and NaN both remove nothing.
    jx_removeItemsConforingToUTIs({"public.jpeg"}, folder(), -1);
    jx_removeItemsConforingToUTIs({"public.jpeg"}, folder(), std::nan(""));
    EXPECT_EQ(remaining().size(), 2);
    // Zero age removes every conforming file, however recent.
    jx_removeItemsConforingToUTIs({"public.jpeg"}, folder(), 0);
    EXPECT_TRUE(remaining().isEmpty());
}

TEST_F(RemoveOldItemsTest, EmptyTypeListOrFolderRaises) {
    const struct {
        QStringList identifiers;
        QUrl folder;
        const char* reason;
    } cases[] = {
        {{}, QUrl::fromLocalFile("/tmp"), "!identifiers.isEmpty()"},
        {{"public.jpeg"}, QUrl(), "!directory.isEmpty()"},
    };
    for (const auto& c : cases) {
        try {
            jx_removeItemsConforingToUTIs(c.identifiers, c.folder, 0);
            FAIL() << "no exception";
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), vorla::InvalidArgumentException);
            // The reason is the text of the failed precondition.
            EXPECT_EQ(e.reason(), QString(c.reason));
        }
    }
}

TEST(AvailableDiskSpace, IsTheSpaceOfAnExistingVolume) {
    EXPECT_GT(jx_availableDiskSpace(), 0u);
}

} // namespace
