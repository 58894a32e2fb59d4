/*
 * Tests files::OutputFileSet and files::canCreateFilesIn inside throwaway folders made by
 * QTemporaryDir. Each OutputFileSet test asks the set for one temporary path per final target and
 * writes those paths itself. It then either commits the set or lets it go out of scope, and the
 * folder listing afterwards shows which files exist. The local helpers read, write and list files
 * with QFile and QDir, so results are compared as raw bytes and sorted names without going through
 * the code under test.
 */
#include "platform/core/OutputFileSet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace files = vorla::files;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file differs from any nonempty
// expected content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate makes a rewrite of an existing file hold only the new bytes, and a short write counts
// as a failure.
bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Hidden is included so dot-named temporary files such as ".vorla-…" still appear, and sorting by
// name lets the result be compared with a literal list.
QStringList everything(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(OutputFileSet, FilesAppearTogetherOnCommitAndNotAtAllOtherwise) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString jpg = dir.filePath(QStringLiteral("pair.jpg"));
    const QString exr = dir.filePath(QStringLiteral("pair.exr"));
    ASSERT_TRUE(writeAll(jpg, "old jpeg"));
    // Gives the existing target the unusual mode 0640, so the check after the commit can tell
    // whether the replaced file kept its permissions.
    ASSERT_EQ(::chmod(QFile::encodeName(jpg).constData(), 0640), 0);
    {
        // Not committed: the old file stays, the temporary files go.
        files::OutputFileSet set;
        const QString a = set.temporaryPathFor(jpg);
        const QString b = set.temporaryPathFor(exr);
        ASSERT_FALSE(a.isEmpty());
        ASSERT_FALSE(b.isEmpty());
        // The temporary file's name starts with a dot, which hides it, ends in ".tmp" and sits in
        // the same folder as its target.
        EXPECT_TRUE(QFileInfo(a).fileName().startsWith(QStringLiteral(".vorla-")));
        EXPECT_TRUE(a.endsWith(QStringLiteral(".tmp")));
        EXPECT_EQ(QFileInfo(a).absolutePath(), QFileInfo(jpg).absolutePath());
        ASSERT_TRUE(writeAll(a, "new jpeg"));
        ASSERT_TRUE(writeAll(b, "new exr"));
        // targets() reports the final paths in the order they were requested, not the temporary
        // paths.
        EXPECT_EQ(set.targets(), (QStringList{jpg, exr}));
    }
    // Once the uncommitted set is destroyed, only the original file remains: neither temporary
    // file exists, and no pair.exr was created.
    EXPECT_EQ(everything(dir.path()), QStringList{QStringLiteral("pair.jpg")});
    EXPECT_EQ(readAll(jpg), "old jpeg");

    files::OutputFileSet set;
    ASSERT_TRUE(writeAll(set.temporaryPathFor(jpg), "new jpeg"));
    ASSERT_TRUE(writeAll(set.temporaryPathFor(exr), "new exr"));
    EXPECT_EQ(readAll(jpg), "old jpeg"); // nothing replaced before the commit
    QString error;
    ASSERT_TRUE(set.commit(&error)) << error.toStdString();
    EXPECT_EQ(everything(dir.path()), (QStringList{QStringLiteral("pair.exr"), QStringLiteral("pair.jpg")}));
    EXPECT_EQ(readAll(jpg), "new jpeg");
    EXPECT_EQ(readAll(exr), "new exr");
    // The replaced file keeps its permissions; the new one gets the usual ones.
    struct stat st {};
    ::stat(QFile::encodeName(jpg).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ::stat(QFile::encodeName(exr).constData(), &st);
    // A newly created file gets 0666 without the bits of the process's file-creation mask; with a
    // mask of 022 that is 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~files::fileCreationMask());
}

TEST(OutputFileSet, AFailedRenameFailsTheCommitAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    // A directory standing at the target path makes replacing pair.jpg fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("pair.jpg"))); // a folder where the file should go
    files::OutputFileSet set;
    ASSERT_TRUE(writeAll(set.temporaryPathFor(dir.filePath(QStringLiteral("pair.jpg"))), "new jpeg"));
    ASSERT_TRUE(writeAll(set.temporaryPathFor(dir.filePath(QStringLiteral("pair.exr"))), "new exr"));
    QString error;
    EXPECT_FALSE(set.commit(&error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot replace ") + dir.filePath(QStringLiteral("pair.jpg"))))
        << error.toStdString();
    // The listing holds regular files only, so an empty list means both temporary files are gone
    // and pair.exr was not put in place.
    EXPECT_EQ(everything(dir.path()), QStringList());
    // The directory in the way is left untouched by the failed commit.
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("pair.jpg"))).isDir());
}

TEST(OutputFileSet, FoldersAreProbedForNewFiles) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(writeAll(file, "x"));
    struct Case {
        QString folder;
        bool usable;
        const char* says;
    };
    // Each case gives a folder, whether new files can be made there, and the text that must follow
    // "folder: " in the error; an empty text checks only that prefix.
    const Case cases[] = {
        {dir.path(), true, ""},
        {dir.filePath(QStringLiteral("missing")), false, "no such folder"},
        {file, false, "not a folder"},
        {QStringLiteral("/proc/self"), false, ""}, // no new files there, not even for the super-user
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_EQ(files::canCreateFilesIn(c.folder, &error), c.usable) << c.folder.toStdString();
        if (!c.usable) {
            EXPECT_TRUE(error.startsWith(c.folder + QStringLiteral(": ") + QLatin1String(c.says)))
                << error.toStdString();
        }
    }
    // The probe that canCreateFilesIn makes in the usable folder leaves no file behind.
    EXPECT_EQ(everything(dir.path()), QStringList{QStringLiteral("file")}); // the probe is gone
}

} // namespace
