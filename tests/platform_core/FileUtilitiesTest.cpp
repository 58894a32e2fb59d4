#include "platform/core/FileUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace files = vorla::files;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode;
}

} // namespace

TEST(FileUtilities, PrivateTemporaryFolderIsOwnedAndClosed) {
    const QString folder = files::privateTemporaryDirectory();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_FALSE(folder.endsWith(QLatin1Char('/')));
    EXPECT_EQ(files::privateTemporaryDirectory(), folder); // once per process
    EXPECT_EQ(files::standardFolder(files::StandardFolder::Temporary), folder);
    const mode_t mode = modeOf(folder);
    EXPECT_TRUE(S_ISDIR(mode));
    EXPECT_EQ(mode & 0777, 0700u);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::getuid());
}

// Private folders of earlier runs: only real folders of the program's own name pattern that have
// not changed for the given age go, whole; anything else in the temporary folder stays.
TEST(FileUtilities, StalePrivateFoldersOfEarlierRunsAreRemoved) {
    QTemporaryDir base, elsewhere;
    ASSERT_TRUE(base.isValid() && elsewhere.isValid());
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(base.path()));
    const qint64 day = 24 * 3600;
    const auto age = [](const QString& path, qint64 seconds) {
        const struct timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
            << path.toStdString();
    };
    const QDir dir(base.path());
    for (const char* name : {"vorla-Old3dy", "vorla-Recent", "vorla-toolongname", "other-Old3dy"}) {
        ASSERT_TRUE(dir.mkpath(QString::fromLatin1(name) + QStringLiteral("/export-abcdef")));
        QFile file(dir.filePath(QString::fromLatin1(name) + QStringLiteral("/export-abcdef/picture.jpg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
    }
    QFile plain(dir.filePath(QStringLiteral("vorla-AFile1")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A link of the pattern to a folder elsewhere: neither it nor what it points to is touched.
    QFile kept(QDir(elsewhere.path()).filePath(QStringLiteral("kept.txt")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral("vorla-ALink1"))));
    for (const char* name : {"vorla-Old3dy", "vorla-toolongname", "other-Old3dy", "vorla-AFile1", "vorla-ALink1"})
        age(dir.filePath(QString::fromLatin1(name)), 3 * day);
    age(dir.filePath(QStringLiteral("vorla-Recent")), day);
    age(elsewhere.path(), 3 * day);

    EXPECT_GE(files::removeStalePrivateTemporaryDirectories(2 * day), 1);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (oldRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    QStringList left = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    EXPECT_EQ(left, (QStringList{"other-Old3dy", "vorla-AFile1", "vorla-ALink1", "vorla-Recent",
                                 "vorla-toolongname"}));
    EXPECT_TRUE(QFileInfo::exists(kept.fileName()));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("vorla-Recent/export-abcdef/picture.jpg"))));
}

TEST(FileUtilities, AnEmptyPrivateFolderIsRemovedAndMadeAgainOnDemand) {
    const QString folder = files::privateTemporaryDirectory();
    ASSERT_FALSE(folder.isEmpty());
    // Not while something is inside.
    QFile file(QDir(folder).filePath(QStringLiteral("held")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    files::removePrivateTemporaryDirectoryIfEmpty();
    EXPECT_TRUE(QFileInfo(folder).isDir());
    ASSERT_TRUE(QFile::remove(file.fileName()));
    files::removePrivateTemporaryDirectoryIfEmpty();
    EXPECT_FALSE(QFileInfo::exists(folder));
    const QString again = files::privateTemporaryDirectory();
    EXPECT_TRUE(QFileInfo(again).isDir());
}

TEST(FileUtilities, ExclusiveTemporaryFilesAreNewAndConfined) {
    std::set<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString path =
            files::createExclusiveTemporaryFile(QStringLiteral("tmp"), QStringLiteral(".png"));
        ASSERT_FALSE(path.isEmpty());
        EXPECT_TRUE(seen.insert(path).second) << "name reused: " << path.toStdString();
        const QFileInfo info(path);
        EXPECT_EQ(info.absolutePath(), files::privateTemporaryDirectory());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral("tmp")));
        EXPECT_TRUE(info.fileName().endsWith(QStringLiteral(".png")));
        EXPECT_EQ(info.size(), 0);
        EXPECT_EQ(modeOf(path) & 0077, 0u); // not readable by others
        QFile::remove(path);
    }
    QTemporaryDir dir;
    const QString inDir = files::createExclusiveTemporaryFile(QString(), QString(), dir.path());
    EXPECT_EQ(QFileInfo(inDir).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());

    // Name parts that would move the file elsewhere are refused; so is a missing folder.
    const std::pair<QString, QString> refused[] = {
        {QStringLiteral("../escape"), QString()},
        {QStringLiteral("a/b"), QString()},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("ok"), QStringLiteral("/x")},
    };
    for (const auto& [prefix, suffix] : refused)
        EXPECT_TRUE(files::createExclusiveTemporaryFile(prefix, suffix).isEmpty()) << prefix.toStdString();
    EXPECT_TRUE(files::createExclusiveTemporaryFile(QStringLiteral("x"), QString(),
                                                    dir.filePath(QStringLiteral("no")))
                    .isEmpty());
}

TEST(FileUtilities, AtomicWriteReplacesWholeFilesAndKeepsTheOldOneOnFailure) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("doc.txt"));
    QString error;
    ASSERT_TRUE(files::writeFileAtomically(path, "first", &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), QByteArray("first"));
    ::chmod(QFile::encodeName(path).constData(), 0640);
    ASSERT_TRUE(files::writeFileAtomically(path, "second version", &error));
    EXPECT_EQ(readAll(path), QByteArray("second version"));
    EXPECT_EQ(modeOf(path) & 0777, 0640u); // permissions of the replaced file kept
    // New files get 0666 less the process's file-creation mask, whatever it is.
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(077)}) {
        const mode_t old = ::umask(mask);
        const QString fresh = dir.filePath(QStringLiteral("fresh-%1").arg(mask, 0, 8));
        EXPECT_TRUE(files::writeFileAtomically(fresh, "new", &error));
        ::umask(old);
        EXPECT_EQ(modeOf(fresh) & 0777, 0666u & ~mask) << std::oct << mask;
        QFile::remove(fresh);
    }
    EXPECT_TRUE(files::writeFileAtomically(path, QByteArray(), &error));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    ASSERT_TRUE(files::writeFileAtomically(path, "kept", &error));

    // No temporary files are left beside the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("doc.txt")});

    // Failures: a folder where the file should be, a missing folder, a read-only folder.
    const QString sub = dir.filePath(QStringLiteral("sub"));
    QDir().mkpath(sub);
    EXPECT_FALSE(files::writeFileAtomically(sub, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(files::writeFileAtomically(dir.filePath(QStringLiteral("missing/doc.txt")), "x", &error));
    EXPECT_FALSE(files::writeFileAtomically(QString(), "x", &error));
    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0500);
        error.clear();
        EXPECT_FALSE(files::writeFileAtomically(path, "lost", &error));
        EXPECT_FALSE(error.isEmpty());
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    }
    EXPECT_EQ(readAll(path), QByteArray("kept"));
}

// The streaming form: the writer fills the temporary file through its descriptor; the target appears
// only once the writer succeeded, and a writer failing or throwing leaves the old file and no
// temporary file.
TEST(FileUtilities, AtomicWriteThroughDescriptor) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("doc.bin"));
    const QStringList onlyTarget{QStringLiteral("doc.bin")};
    QString error;

    // Success: several writes and a seek back, as an encoder filling in a table at the end does.
    bool sawEmptyFile = false;
    ASSERT_TRUE(files::writeFileAtomically(
        path,
        [&](int fd, QString*) {
            sawEmptyFile = ::lseek(fd, 0, SEEK_END) == 0;
            return ::write(fd, "head....", 8) == 8 && ::write(fd, "tail", 4) == 4 &&
                   ::lseek(fd, 4, SEEK_SET) == 4 && ::write(fd, "TBL!", 4) == 4;
        },
        &error))
        << error.toStdString();
    EXPECT_TRUE(sawEmptyFile);
    EXPECT_EQ(readAll(path), QByteArray("headTBL!tail"));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(path) & 0777, 0666u & ~mask);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), onlyTarget);

    struct Failure {
        const char* name;
        files::DescriptorWriter writer;
        QString expectedError; // empty: any text naming the file
    };
    const Failure failures[] = {
        {"writer's own message",
         [](int fd, QString* why) {
             (void)!::write(fd, "partial", 7);
             *why = QStringLiteral("encoder gave up");
             return false;
         },
         QStringLiteral("encoder gave up")},
        {"no message", [](int fd, QString*) { return ::write(fd, "partial", 7) < 0; }, QString()},
        {"no writer", files::DescriptorWriter(), QString()},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        error.clear();
        EXPECT_FALSE(files::writeFileAtomically(path, f.writer, &error));
        if (f.expectedError.isEmpty())
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
        else
            EXPECT_EQ(error, f.expectedError);
        EXPECT_EQ(readAll(path), QByteArray("headTBL!tail"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), onlyTarget);
    }

    // An exception from the writer reaches the caller after the same clean-up.
    EXPECT_THROW(files::writeFileAtomically(
                     path,
                     [](int fd, QString*) -> bool {
                         (void)!::write(fd, "partial", 7);
                         throw std::runtime_error("out of memory");
                     },
                     &error),
                 std::runtime_error);
    EXPECT_EQ(readAll(path), QByteArray("headTBL!tail"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), onlyTarget);

    // The writer is never called when there is nowhere to write.
    bool called = false;
    const auto spy = [&](int, QString*) { return called = true; };
    EXPECT_FALSE(files::writeFileAtomically(dir.filePath(QStringLiteral("missing/doc.bin")), spy, &error));
    EXPECT_FALSE(files::writeFileAtomically(dir.path(), spy, &error));
    EXPECT_FALSE(called);
}

TEST(FileUtilities, StandardFolders) {
    EXPECT_EQ(files::standardFolder(files::StandardFolder::Home), QDir::homePath());
    EXPECT_EQ(files::standardFolder(files::StandardFolder::ApplicationSupport),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    for (auto which : {files::StandardFolder::Desktop, files::StandardFolder::Documents,
                       files::StandardFolder::Pictures, files::StandardFolder::Caches})
        EXPECT_TRUE(QDir::isAbsolutePath(files::standardFolder(which)));
}

// A package write clears what writes killed earlier left in its folder, whichever package they were
// writing: a new package never moved in goes, an old one moved aside goes back to its place. What a
// write still running holds (its lock on its staging folder) stays, and so does a staging folder just
// made (empty: its writer takes the lock next).
TEST(FileUtilities, APackageWriteClearsWhatKilledWritesLeftBesideItButNotWhatRunningOnesHold) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto staging = [&](const QString& package, const QString& entry) {
        QByteArray templ = QFile::encodeName(dir.filePath(QLatin1Char('.') + package + QStringLiteral(".saving-XXXXXX")));
        const QString made = QFile::decodeName(::mkdtemp(templ.data()));
        if (!entry.isEmpty()) {
            QDir().mkpath(made + QLatin1Char('/') + entry);
            QFile file(made + QLatin1Char('/') + entry + QStringLiteral("/data"));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(entry.toUtf8());
        }
        return made;
    };
    const QString neverMovedIn = staging(QStringLiteral("A.pkg"), QStringLiteral("new"));
    const QString movedAside = staging(QStringLiteral("B.pkg"), QStringLiteral("old"));
    const QString running = staging(QStringLiteral("C.pkg"), QStringLiteral("new"));
    const QString justMade = staging(QStringLiteral("D.pkg"), QString());
    const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    QString error;
    const QString written = dir.filePath(QStringLiteral("E.pkg"));
    ASSERT_TRUE(files::writePackageSafely(
        written,
        [](const QString& fresh, QString*) {
            if (!QDir().mkpath(fresh)) return false;
            QFile file(fresh + QStringLiteral("/data"));
            return file.open(QIODevice::WriteOnly) && file.write("E") == 1;
        },
        &error))
        << error.toStdString();
    EXPECT_EQ(readAll(written + QStringLiteral("/data")), QByteArray("E"));

    EXPECT_FALSE(QFileInfo::exists(neverMovedIn));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("A.pkg"))));
    EXPECT_FALSE(QFileInfo::exists(movedAside));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("B.pkg/data"))), QByteArray("old"));
    EXPECT_EQ(readAll(running + QStringLiteral("/new/data")), QByteArray("new"));
    EXPECT_TRUE(QFileInfo(justMade).isDir());
    ::close(held);

    // Once its writer has gone, the next write takes it away as well.
    ASSERT_TRUE(files::writePackageSafely(
        written, [](const QString& fresh, QString*) { return QDir().mkpath(fresh); }, &error));
    EXPECT_FALSE(QFileInfo::exists(running));
}

TEST(NaturalOrder, NumbersByValueLettersWithoutCaseExactTextBreaksTies) {
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    const Case cases[] = {
        {"IMG_9.jpg", "IMG_10.jpg", true},
        {"IMG_10.jpg", "img_11.jpg", true},    // case does not decide before the number does
        {"img_11.jpg", "IMG_10.jpg", false},
        {"a2b10", "a2b9", false},              // every run of digits counts
        {"4.tif", "10.tif", true},
        {"007.tif", "7.tif", true},            // same value: the exact text decides, in both directions
        {"7.tif", "007.tif", false},
        {"IMG.jpg", "img.jpg", true},          // same without case: exact text ('I' < 'i')
        {"img.jpg", "IMG.jpg", false},
        {"same", "same", false},
        {"a", "a1", true},                     // a prefix first
        {"99999999999999999999999", "100000000000000000000000", true}, // longer than any integer
        {"Bild_ä2", "Bild_Ä10", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vorla::naturalLess(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.less) << c.a << " < " << c.b;
    }
    const QStringList sorted = vorla::naturallySorted(
        {"img_11.jpg", "IMG_10.jpg", "IMG_9.jpg", "IMG_1.jpg", "img_1.jpg"});
    EXPECT_EQ(sorted, (QStringList{"IMG_1.jpg", "img_1.jpg", "IMG_9.jpg", "IMG_10.jpg", "img_11.jpg"}));
}
