// A failed write reports failure and leaves the old file as it was, with no temporary file behind.

#include "ImageIOTestSupport.h"

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace vorla::imageio;
using namespace vorla::imageio::test;

namespace {

TEST(AtomicWrite, ReadOnlyFolderReportsFailureAndKeepsOldFile) {
    // The super-user can create files in a folder without write permission, so the failure this
    // test expects would not happen and the test is skipped.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    // Files encoded in memory, and OpenEXR files streamed to the temporary file.
    const struct {
        const char* name;
        const char* type;
        int channels;
        SampleType sampleType;
    } cases[] = {{"out.tif", "public.tiff", 3, SampleType::UInt8},
                 {"out.exr", "com.ilm.openexr-image", 4, SampleType::Float32}};
    // Each case gets its own temporary folder, so a file left behind by one case cannot affect the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeAll(path, kOldContent));
        // Removing write permission on the folder stops any new file from being created beside the
        // target. Read and execute stay so the old file can still be opened.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        auto destination = ImageDestination::createWithPath(path, QString::fromLatin1(c.type));
        destination->addImage(makePicture(16, 16, c.channels, c.sampleType));
        // finalize must return false and give a non-empty error text rather than fail silently.
        EXPECT_FALSE(destination->finalize());
        EXPECT_FALSE(destination->errorString().isEmpty());
        // Write permission is restored before checking and before QTemporaryDir's destructor,
        // which could not remove the folder's contents otherwise.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        expectOnlyOldFile(dir, path);
    }
}

TEST(AtomicWrite, FullDeviceReportsFailureAndKeepsOldFile) {
    // A file-size limit makes every write past it fail with EFBIG, as a full device would (for any user).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.tif"));
    ASSERT_TRUE(writeAll(path, kOldContent));
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over RLIMIT_FSIZE normally sends SIGXFSZ, which ends the process. Ignoring it makes
    // the write fail with EFBIG instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // The old file is written before the limit is set. The new image is 200 × 200 × 3 × 2 bytes =
    // 240000 bytes of samples, far past 4096.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto destination = ImageDestination::createWithPath(path, QStringLiteral("public.tiff"));
    destination->addImage(makePicture(200, 200, 3, SampleType::UInt16),
                          {{keys::TIFFDictionary, QVariantMap{{keys::TIFFCompression, 1}}}});
    const bool written = destination->finalize();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    expectOnlyOldFile(dir, path);
}

TEST(AtomicWrite, NothingToWriteKeepsOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.tif"));
    ASSERT_TRUE(writeAll(path, kOldContent));
    auto destination = ImageDestination::createWithPath(path, QStringLiteral("public.tiff"));
    // A null PixelData gives finalize nothing to encode, and the target must stay untouched.
    destination->addImage(PixelData());
    EXPECT_FALSE(destination->finalize());
    expectOnlyOldFile(dir, path);
}

TEST(AtomicWrite, SuccessReplacesOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.tif"));
    ASSERT_TRUE(writeAll(path, kOldContent));
    auto destination = ImageDestination::createWithPath(path, QStringLiteral("public.tiff"));
    destination->addImage(makePicture(16, 16, 3, SampleType::UInt8));
    EXPECT_TRUE(destination->finalize());
    // A TIFF starts with "II*" (little-endian) or "MM" (big-endian), so this shows the new
    // encoding replaced kOldContent.
    EXPECT_TRUE(readAll(path).startsWith("II*") || readAll(path).startsWith("MM"));
    // Hidden files are listed too, so a dot-named temporary file left behind would make the list
    // differ.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.tif")});
}

} // namespace
