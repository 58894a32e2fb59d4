// URL extensions: free names, private temporary files, trailing slashes, resource values,
// enumeration, attributes and atomic writes.

#include "NSURL+QuorBase.h"
#include "Printers.h"
#include "platform/core/FileUtilities.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test gets a fresh QTemporaryDir, which is removed with its contents when the fixture is
// destroyed; path and url name entries inside it.
class URLTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    // Creates or truncates the file with the given bytes. ASSERT_TRUE only returns from this
    // helper, so a failed open stops touch but not the calling test.
    void touch(const QString& name, const QByteArray& data = "x") {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QTemporaryDir dir;
};

// Returns only the permission bits, and stat follows symlinks. A failing stat is recorded as a
// test failure, and the zeroed struct then gives mode 0.
mode_t modeOf(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 0777;
}

// The number counts up from 2 past names already taken: photo 2.jpg exists, so photo.jpg becomes
// photo 3.jpg. A free name comes back unchanged with added set to false.
TEST_F(URLTest, NonExistingNamesCountUpFromTwo) {
    touch("photo.jpg");
    touch("photo 2.jpg");
    touch(".profile");
    ASSERT_TRUE(QDir(dir.path()).mkdir("Images"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Images.d"));
    // A dangling link occupies its name as much as a file does.
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(path("link.txt")).constData()), 0);

    // Folders take the number after their whole name, so Images.d becomes Images.d 2, not Images
    // 2.d. A leading dot is not an extension either, so .profile becomes .profile 2, while
    // link.txt keeps its extension and becomes link 2.txt.
    const struct {
        QString name;
        bool isDirectory;
        QString expected;
        bool added;
    } cases[] = {
        {"free.jpg", false, "free.jpg", false},  {"photo.jpg", false, "photo 3.jpg", true},
        {"Images", true, "Images 2", true},      {"Images.d", true, "Images.d 2", true},
        {".profile", false, ".profile 2", true}, {"link.txt", false, "link 2.txt", true},
    };
    for (const auto& c : cases) {
        // Setting added to the opposite of the expected value first proves the function writes it
        // in both outcomes.
        bool added = !c.added;
        const QUrl result = jx_nonExistingURLForFileURL(url(c.name), c.isDirectory, &added);
        // cleanPath drops any trailing slash before the comparison, so folder results match too.
        EXPECT_EQ(QDir::cleanPath(result.toLocalFile()), path(c.expected)) << c.name.toStdString();
        EXPECT_EQ(added, c.added) << c.name.toStdString();
    }
    // A folder URL with its trailing slash gives a folder URL next to it, not inside it.
    const QUrl folder = jx_nonExistingURLForFileURL(QUrl::fromLocalFile(path("Images") + "/"), true, nullptr);
    EXPECT_EQ(folder.toLocalFile(), path("Images 2") + "/");
    // A non-file URL comes back unchanged.
    const QUrl web(QStringLiteral("https://example.org/photo.jpg"));
    EXPECT_EQ(jx_nonExistingURLForFileURL(web, false, nullptr), web);
}

// The temporary folder URL ends with a slash and matches privateTemporaryDirectory after
// cleanPath. It is owned by the current user with mode 0700.
TEST_F(URLTest, TemporaryFolderIsPrivateToTheUser) {
    const QUrl folder = jx_temporaryDirectoryURL();
    ASSERT_TRUE(folder.isLocalFile());
    EXPECT_TRUE(folder.toLocalFile().endsWith('/'));
    EXPECT_EQ(QDir::cleanPath(folder.toLocalFile()), vorla::files::privateTemporaryDirectory());
    EXPECT_EQ(modeOf(folder.toLocalFile()), mode_t(0700));
    EXPECT_EQ(QFileInfo(folder.toLocalFile()).ownerId(), ::getuid());
}

// Each name is the prefix, then four upper-case hex digits, then a dot and the extension. With a
// null or empty prefix and extension, only the four digits remain and there is no dot.
TEST_F(URLTest, TemporaryFilesAreCreatedExclusivelyWithFourRandomCharacters) {
    const QString folder = vorla::files::privateTemporaryDirectory();
    const struct {
        QString prefix, extension;
        QString pattern;
    } cases[] = {
        {"tmp", "png", "^tmp[0-9A-F]{4}\\.png$"},
        {QString(), QString(), "^[0-9A-F]{4}$"},
        {"", "", "^[0-9A-F]{4}$"},
    };
    for (const auto& c : cases) {
        const QUrl made = jx_temporaryFileURLWithPrefix(c.prefix, c.extension);
        ASSERT_TRUE(made.isLocalFile());
        const QFileInfo info(made.toLocalFile());
        EXPECT_EQ(info.absolutePath(), folder);
        EXPECT_TRUE(QRegularExpression(c.pattern).match(info.fileName()).hasMatch())
            << info.fileName().toStdString();
        // The file is created at once as a regular, empty file with mode 0600, not just named.
        // Each case removes it afterwards so the shared private folder does not fill up.
        EXPECT_TRUE(info.isFile() && !info.isSymLink());
        EXPECT_EQ(info.size(), 0);
        EXPECT_EQ(modeOf(info.filePath()), mode_t(0600));
        QFile::remove(info.filePath());
    }
    // Two calls never hand out the same file.
    const QUrl a = jx_temporaryFileURLWithPrefix("same", "x"), b = jx_temporaryFileURLWithPrefix("same", "x");
    EXPECT_NE(a, b);
    QFile::remove(a.toLocalFile());
    QFile::remove(b.toLocalFile());
}

TEST_F(URLTest, TemporaryNamesThatWouldLeaveThePrivateFolderAreRefused) {
    // A prefix with a slash, a parent reference or an embedded NUL character gives an empty URL.
    // So does an extension that climbs out of the folder.
    for (const QString& prefix :
         {QStringLiteral("../x"), QStringLiteral("a/b"), QStringLiteral("a") + QChar(0)})
        EXPECT_TRUE(jx_temporaryFileURLWithPrefix(prefix, "txt").isEmpty()) << prefix.toStdString();
    EXPECT_TRUE(jx_temporaryFileURLWithPrefix("ok", "../../etc/x").isEmpty());
    // Names that are empty, that are the dot entries, or that contain a slash are refused the same
    // way.
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."),
                                QStringLiteral("../evil.m"), QStringLiteral("sub/dir.m")})
        EXPECT_TRUE(jx_temporaryFileURLWithName(name).isEmpty()) << name.toStdString();
    // A plain name maps straight into the private folder with no random part added.
    const QUrl named = jx_temporaryFileURLWithName("device_0.m");
    EXPECT_EQ(named.toLocalFile(), vorla::files::privateTemporaryDirectory() + "/device_0.m");
    EXPECT_FALSE(QFileInfo::exists(named.toLocalFile())); // a name only
}

// Every trailing slash is stripped, including doubled ones, but a bare file root keeps exactly one
// slash. An HTTP root loses its slash entirely and leaves only the host.
TEST(URLTrailingSlash, EveryTrailingSlashGoesButRootsStay) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"file:///tmp/a//", "file:///tmp/a"},
        {"file:///tmp/a", "file:///tmp/a"},
        {"http://host/p/", "http://host/p"},
        {"http://host/", "http://host"},
        {"file:///", "file:///"},
        {"file:////", "file:///"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jx_URLByDeletingTrailingSlash(QUrl(c.in)).toString(), QString(c.out)) << c.in;
}

// l.jpg links to a.jpg, so the checks below show that the link itself is described, not its
// target.
TEST_F(URLTest, ResourceValuesDescribeTheItemItself) {
    touch("a.jpg", "12345");
    touch("notes.unknownext");
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(path("a.jpg")).constData(), QFile::encodeName(path("l.jpg")).constData()),
        0);

    EXPECT_EQ(jx_getUTI(url("a.jpg")), QStringLiteral("public.jpeg"));
    EXPECT_EQ(jx_getUTI(url("sub")), QStringLiteral("public.folder"));
    EXPECT_EQ(jx_getUTI(url("l.jpg")), QStringLiteral("public.symlink"));
    // An extension with no known type falls back to the generic data type.
    EXPECT_EQ(jx_getUTI(url("notes.unknownext")), QStringLiteral("public.data"));
    JXFileError error;
    // A missing file gives a null string with a POSIX ENOENT error, and a non-file URL gives
    // FileURLRequiredError; the same error object is reused for both.
    EXPECT_TRUE(jx_getUTI(url("missing.jpg"), &error).isNull());
    EXPECT_EQ(error.domain(), JXFileError::POSIXDomain);
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_TRUE(jx_getUTI(QUrl("https://example.org/a.jpg"), &error).isNull());
    EXPECT_EQ(error.code(), JXFileError::FileURLRequiredError);

    EXPECT_TRUE(jx_isSymlink(url("l.jpg")));
    EXPECT_FALSE(jx_isSymlink(url("a.jpg")));
    // A missing item is reported as not a link, not as an error.
    EXPECT_FALSE(jx_isSymlink(url("missing")));
    // The size comes back as a quint64 variant, here 5 for the five bytes written. A folder has no
    // size and yields an invalid variant, and a trailing slash does not stop the folder's name
    // from being read.
    EXPECT_EQ(jx_resourceValue(url("a.jpg"), JXURLResourceKey::FileSize), QVariant(quint64(5)));
    EXPECT_FALSE(jx_resourceValue(url("sub"), JXURLResourceKey::FileSize).isValid());
    EXPECT_EQ(jx_resourceValue(url("sub/"), JXURLResourceKey::Name), QVariant(QStringLiteral("sub")));
}

// Sorting is ascending, oldest first. An item whose date cannot be read is ranked at the current
// time, so missing lands after new, which is dated one day ago.
TEST_F(URLTest, SortingByModificationDatePutsUnreadableValuesAtNow) {
    const QDateTime now = QDateTime::currentDateTime();
    const struct {
        const char* name;
        int daysAgo;
    } files[] = {{"new", 1}, {"old", 30}, {"mid", 10}};
    for (const auto& f : files) {
        touch(f.name);
        QFile file(path(f.name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The time is set after touch has written the file, because the write itself stamps the
        // current time.
        ASSERT_TRUE(file.setFileTime(now.addDays(-f.daysAgo), QFileDevice::FileModificationTime));
    }
    const QList<QUrl> sorted = jx_sortedURLsFromURLs({url("missing"), url("new"), url("old"), url("mid")},
                                                     JXURLResourceKey::ContentModificationDate);
    EXPECT_EQ(sorted, (QList<QUrl>{url("old"), url("mid"), url("new"), url("missing")}));

    // Sizes mixed with unreadable values (a folder has no size) still sort into a defined order.
    touch("s3", "abc");
    touch("s1", "a");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const QList<QUrl> bySize =
        jx_sortedURLsFromURLs({url("s3"), url("folder"), url("s1")}, JXURLResourceKey::FileSize);
    ASSERT_EQ(bySize.size(), 3);
    EXPECT_LT(bySize.indexOf(url("s1")), bySize.indexOf(url("s3")));
}

TEST_F(URLTest, RecursiveEnumerationVisitsTheSubtreeWithoutFollowingLinksAndStops) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("a/b"));
    touch("a/b/deep.txt");
    touch(".hidden");
    QTemporaryDir outside;
    // The link points at a folder outside the tree, so following it would add outside.txt to the
    // list.
    QFile(outside.filePath("outside.txt")).open(QIODevice::WriteOnly);
    ASSERT_EQ(::symlink(QFile::encodeName(outside.path()).constData(),
                        QFile::encodeName(path("a/link")).constData()),
              0);

    QStringList seen;
    // Hidden entries are included and folders are reported as well as files. The link is listed
    // but not entered.
    jx_enumerateDirectoryContentsRecursively(QUrl::fromLocalFile(dir.path()), [&](const QUrl& item, bool*) {
        seen << QDir(dir.path()).relativeFilePath(item.toLocalFile());
    });
    seen.sort();
    EXPECT_EQ(seen, (QStringList{".hidden", "a", "a/b", "a/b/deep.txt", "a/link"}));

    int calls = 0;
    // Setting stop on the first item ends the walk at once, so the callback runs exactly once.
    jx_enumerateDirectoryContentsRecursively(QUrl::fromLocalFile(dir.path()), [&](const QUrl&, bool* stop) {
        ++calls;
        *stop = true;
    });
    EXPECT_EQ(calls, 1);
}

TEST_F(URLTest, AttributesReportExistenceAndSizeAndLeaveCloudValuesAlone) {
    touch("f.bin", "123456");
    // The cloud flags start true and must stay true, so for a local file only existence and size
    // are written.
    bool ubiquitous = true, exists = false, downloaded = true, uploaded = true, conflict = true;
    quint64 size = 0;
    jx_getAttributesIsUbiquitous(url("f.bin"), &ubiquitous, &exists, &downloaded, &uploaded, &conflict,
                                 &size);
    EXPECT_TRUE(exists);
    EXPECT_EQ(size, 6u);
    EXPECT_TRUE(ubiquitous && downloaded && uploaded && conflict); // untouched

    // For a missing file, exists becomes false and size keeps its sentinel 99. Null pointers are
    // allowed for unwanted outputs.
    size = 99;
    jx_getAttributesIsUbiquitous(url("gone"), nullptr, &exists, nullptr, nullptr, nullptr, &size);
    EXPECT_FALSE(exists);
    EXPECT_EQ(size, 99u);
    // A non-file URL reports that it does not exist.
    jx_getAttributesIsUbiquitous(QUrl("https://example.org/f.bin"), nullptr, &exists, nullptr, nullptr,
                                 nullptr, nullptr);
    EXPECT_FALSE(exists);
    quint64 onlySize = 0; // the size is reported without asking for existence
    jx_getAttributesIsUbiquitous(url("f.bin"), nullptr, nullptr, nullptr, nullptr, nullptr, &onlySize);
    EXPECT_EQ(onlySize, 6u);
}

// Backup exclusion always fails. Reading reports false, and setting either value fails with code
// 3328 in the general domain and a fixed message. excludeFromBackup reports
// FeatureUnsupportedError, and a null error pointer is accepted.
TEST_F(URLTest, BackupExclusionIsReportedAsUnsupported) {
    touch("f");
    EXPECT_FALSE(jx_isExcludedFromBackup(url("f")));
    for (bool flag : {true, false}) {
        JXFileError error;
        EXPECT_FALSE(jx_setExcludedFromBackup(url("f"), flag, &error));
        EXPECT_EQ(error.domain(), JXFileError::GeneralDomain);
        EXPECT_EQ(error.code(), 3328);
        EXPECT_EQ(error.localizedDescription(),
                  QStringLiteral("The API is not supported on this version of OSX."));
    }
    JXFileError error;
    EXPECT_FALSE(jx_excludeFromBackup(url("f"), &error));
    EXPECT_EQ(error.code(), JXFileError::FeatureUnsupportedError);
    EXPECT_FALSE(jx_setExcludedFromBackup(url("f"), true, nullptr));
}

// The write replaces the old three bytes with the new contents.
TEST_F(URLTest, AtomicWritesReplaceWholeOrLeaveTheOldFile) {
    touch("doc.txt", "old");
    EXPECT_TRUE(jx_writeDataAtomically(url("doc.txt"), "new contents"));
    QFile f(path("doc.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new contents"));

    JXFileError error;
    // A non-file URL fails with FileURLRequiredError, and a folder that does not exist fails with
    // a readable message.
    EXPECT_FALSE(jx_writeDataAtomically(QUrl("https://example.org/x"), "x", &error));
    EXPECT_EQ(error.code(), JXFileError::FileURLRequiredError);
    EXPECT_FALSE(jx_writeDataAtomically(url("missing-folder/x.txt"), "x", &error));
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    // Listing hidden entries too would catch a leftover temporary file whose name starts with a
    // dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"doc.txt"}); // no temporary file left behind
}

// Standard folders are local file URLs ending in a slash, and the inbox is the documents folder
// plus Inbox/.
TEST(StandardFolderURLs, FoldersAreDirectoryURLsAndTheInboxIsInsideDocuments) {
    const QUrl documents = jx_documentsDirectoryURL();
    ASSERT_TRUE(documents.isLocalFile());
    EXPECT_TRUE(documents.toLocalFile().endsWith('/'));
    EXPECT_EQ(jx_documentsInboxDirectoryURL().toLocalFile(), documents.toLocalFile() + "Inbox/");
    for (const QUrl& folder : {jx_applicationSupportDirectoryURL(), jx_userApplicationsDirectoryURL()}) {
        EXPECT_TRUE(folder.isLocalFile());
        EXPECT_TRUE(folder.toLocalFile().endsWith('/'));
    }
}

TEST(StandardFolderURLs, CachesFolderHasItsLinksResolvedOnce) {
    // Nothing else in this suite asks for the caches folder, so the first run of this test makes
    // the process compute it; repeated runs (--gtest_repeat) only see the kept value.
    static QUrl kept;
    // XDG_CACHE_HOME will point at a link to real, so a resolved caches folder must show the
    // canonical path of real.
    QTemporaryDir base;
    ASSERT_TRUE(QDir(base.path()).mkdir("real"));
    ASSERT_EQ(::symlink(QFile::encodeName(base.filePath("real")).constData(),
                        QFile::encodeName(base.filePath("linked")).constData()),
              0);
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(base.filePath("linked")));
    const QUrl caches = jx_cachesDirectoryURL();
    // Changing the variable after the first call must not change the answer.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(base.path()));
    EXPECT_EQ(jx_cachesDirectoryURL(), caches); // kept for the life of the process
    // Restores the variable, or unsets it if it was not set before, so other tests see the
    // original environment.
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
    // Only the first run can check the resolved path, because later runs make new temporary
    // folders that differ from the kept one.
    if (kept.isEmpty()) {
        kept = caches;
        EXPECT_EQ(caches.toLocalFile(), QFileInfo(base.filePath("real")).canonicalFilePath() + "/");
    } else {
        EXPECT_EQ(caches, kept);
    }
}

} // namespace
