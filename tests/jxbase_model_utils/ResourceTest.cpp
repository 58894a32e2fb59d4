// Resource references: resolution of internal and external resources, the file alias that
// follows a file by its identity, refusal of names that leave the document package, copying into
// the package, and the keyed archive.

#include "JXFileAlias.h"
#include "JXResource.h"
#include "ModelUtilsSupport.h"

#include "platform/core/Exception.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Each test gets a fresh temporary folder. It holds the package Doc.vorla with an Images folder
// inside, and a sibling folder named outside.
class ResourceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The canonical path leaves no symbolic links in root, so the expected strings can match
        // the paths the resource builds from it.
        root = QFileInfo(m_dir.path()).canonicalFilePath();
        package = root + QStringLiteral("/Doc.vorla");
        ASSERT_TRUE(QDir().mkpath(package + QStringLiteral("/Images")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/outside")));
    }
    // A failed ASSERT here returns only from this helper, not from the calling test. The file is
    // closed when it goes out of scope, so the contents are on disk before the next step.
    void write(const QString& path, const QByteArray& contents) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(contents);
    }
    QByteArray read(const QString& path) {
        QFile file(path);
        // A missing or unreadable file reads as an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Builds an internal resource inside the package. The default null subpath means no subpath.
    std::shared_ptr<JXResource> internal(const QString& name, const QString& subpath = QString()) {
        auto resource = JXResource::resource();
        resource->setStorageType(JXResource::Internal);
        resource->setDocumentPath(package);
        resource->setInternalFilename(name);
        resource->setInternalSubpath(subpath);
        return resource;
    }

    QString root;
    QString package;

private:
    QTemporaryDir m_dir;
};

TEST_F(ResourceFiles, ANewResourceIsExternalWithoutPaths) {
    const auto resource = JXResource::resource();
    EXPECT_EQ(resource->storageType(), JXResource::External);
    EXPECT_TRUE(resource->sourceFilename().isNull());
    EXPECT_TRUE(resource->absoluteInternalFilename().isNull());
    vorla::test::CapturedLog log;
    // The capture is taken only around absoluteFilename, which for a new external resource answers
    // null and logs nothing.
    EXPECT_TRUE(resource->absoluteFilename().isNull());
    EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(ResourceFiles, InternalResourceResolvesInsideThePackageOnlyWhenTheFileExists) {
    const auto resource = internal(QStringLiteral("A.jpg"));
    // With no subpath, the internal path still has a "." segment: the package, "/./", then the
    // name.
    const QString expected = package + QStringLiteral("/./A.jpg");
    EXPECT_EQ(resource->absoluteInternalFilename(), expected);
    EXPECT_FALSE(resource->absoluteInternalFileExists());
    {
        vorla::test::CapturedLog log;
        EXPECT_TRUE(resource->absoluteFilename().isNull());
        // While the file is missing, absoluteFilename answers null and logs the exact path it
        // tried.
        EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Can't find resource at path: ") + expected});
    }

    write(package + QStringLiteral("/A.jpg"), "inside");
    EXPECT_TRUE(resource->absoluteInternalFileExists());
    EXPECT_EQ(resource->absoluteFilename(), expected);

    const auto nested = internal(QStringLiteral("B.jpg"), QStringLiteral("Images"));
    write(package + QStringLiteral("/Images/B.jpg"), "nested");
    // With the subpath Images the path has no "." segment.
    EXPECT_EQ(nested->absoluteFilename(), package + QStringLiteral("/Images/B.jpg"));

    // An external resource has no internal path.
    resource->setStorageType(JXResource::External);
    EXPECT_TRUE(resource->absoluteInternalFilename().isNull());
}

TEST_F(ResourceFiles, SourceFileIsTheLastResort) {
    const QString source = root + QStringLiteral("/outside/source.jpg");
    const auto resource = internal(QStringLiteral("A.jpg"));
    resource->setSourceFilename(source);
    {
        vorla::test::CapturedLog log;
        EXPECT_TRUE(resource->absoluteFilename().isNull());
        // Two lookups fail: first the internal file, then the source, whose message is marked
        // "(2)".
        EXPECT_EQ(log.messages(),
                  (QStringList{QStringLiteral("Can't find resource at path: ") + package +
                                   QStringLiteral("/./A.jpg"),
                               QStringLiteral("Can't find resource at path (2): ") + source}));
        // reanchorSource answers false because no path resolves.
        EXPECT_FALSE(resource->reanchorSource());
    }
    write(source, "source");
    // Once the source exists it is the answer, although the internal file is still missing.
    EXPECT_EQ(resource->absoluteFilename(), source);

    // Without a document path the internal path is null, and said so.
    resource->setDocumentPath(QString());
    vorla::test::CapturedLog log;
    EXPECT_EQ(resource->absoluteFilename(), source);
    // The null internal path is printed as "(null)".
    EXPECT_EQ(log.messages(), QStringList{QStringLiteral("Can't find resource at path: (null)")});
}

TEST_F(ResourceFiles, ReanchorTakesTheResolvedPath) {
    write(package + QStringLiteral("/A.jpg"), "inside");
    const auto resource = internal(QStringLiteral("A.jpg"));
    resource->setSourceFilename(root + QStringLiteral("/gone.jpg"));
    // The source no longer exists, so reanchorSource replaces it with the path absoluteFilename
    // resolves, the internal file, and answers true.
    EXPECT_TRUE(resource->reanchorSource());
    EXPECT_EQ(resource->sourceFilename(), package + QStringLiteral("/./A.jpg"));
}

TEST_F(ResourceFiles, NamesThatLeaveThePackageAreRefused) {
    write(root + QStringLiteral("/secret.txt"), "secret");
    write(root + QStringLiteral("/outside/B.jpg"), "outside");
    // Names that contain ".." only inside a longer segment stay in the package and must be
    // allowed.
    write(package + QStringLiteral("/..hidden"), "fine");
    write(package + QStringLiteral("/Images/a..b"), "fine");
    // These links sit inside the package but point outside it. A check on the path's text alone
    // would accept them, and the cases expect them to be refused.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/outside"), package + QStringLiteral("/Linked")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/secret.txt"), package + QStringLiteral("/Secret.jpg")));
    // The bytes are kept in a named array so that the constData pointer in the table stays valid.
    const QByteArray absoluteRoot = root.toUtf8();
    const struct {
        const char* name;
        const char* subpath; // nullptr: none
        bool allowed;
    } cases[] = {
        {"..", nullptr, false},
        {".", nullptr, false},
        {"../secret.txt", nullptr, false},
        {"Images/a..b", nullptr, false},
        {"secret.txt", "..", false},
        {"B.jpg", "../outside", false},
        {"secret.txt", "Images/../..", false},
        {"secret.txt", absoluteRoot.constData(), false},
        {"secret.txt", "", false},
        {"B.jpg", "Linked", false},     // a link inside the package to a folder outside it
        {"Secret.jpg", nullptr, false}, // a link to a file outside it
        {"..hidden", nullptr, true},
        {"a..b", "Images", true},
        {"a..b", "./Images/.", true},
    };
    // Refused cases include a name containing a slash ("Images/a..b"), "." and "..", and an empty
    // subpath, while a null subpath means none. "./Images/." is allowed because it stays in the
    // package.
    for (const auto& c : cases) {
        const auto resource =
            internal(QString::fromUtf8(c.name), c.subpath ? QString::fromUtf8(c.subpath) : QString());
        vorla::test::CapturedLog log;
        const QString resolved = resource->absoluteFilename();
        EXPECT_EQ(!resolved.isNull(), c.allowed) << c.name << " in " << (c.subpath ? c.subpath : "(none)");
        if (!c.allowed) {
            // Every refused case must also give a null internal path and log at least one message.
            EXPECT_TRUE(resource->absoluteInternalFilename().isNull()) << c.name;
            EXPECT_FALSE(log.messages().isEmpty()) << c.name;
        }
    }
    EXPECT_FALSE(JXResource::isValidInternalFilename(QStringLiteral("a/b")));
    EXPECT_FALSE(JXResource::isValidInternalSubpath(QStringLiteral("a/../b")));
    // A null subpath counts as valid, matching the cases above that have no subpath.
    EXPECT_TRUE(JXResource::isValidInternalSubpath(QString()));
}

TEST_F(ResourceFiles, CopyingIntoThePackage) {
    const QString source = root + QStringLiteral("/outside/photo.jpg");
    write(source, "photo");

    const auto resource = internal(QStringLiteral("C.jpg"), QStringLiteral("Images"));
    resource->setSourceFilename(source);
    // The copy goes to package/Images/C.jpg, and the call answers true.
    EXPECT_TRUE(resource->writeInternalResourceFileToDocument());
    EXPECT_EQ(read(package + QStringLiteral("/Images/C.jpg")), QByteArray("photo"));
    // An existing copy is not replaced.
    write(source, "changed");
    // A copy already exists, so a second call with a changed source answers false and keeps the
    // first contents.
    EXPECT_FALSE(resource->writeInternalResourceFileToDocument());
    EXPECT_EQ(read(package + QStringLiteral("/Images/C.jpg")), QByteArray("photo"));

    // The same file, a missing source, and a name that would leave the package.
    const auto same = internal(QStringLiteral("C.jpg"), QStringLiteral("Images"));
    same->setSourceFilename(package + QStringLiteral("/Images/C.jpg"));
    // Source and destination are the same file, so the call answers false.
    EXPECT_FALSE(same->writeInternalResourceFileToDocument());
    const auto missing = internal(QStringLiteral("D.jpg"));
    missing->setSourceFilename(root + QStringLiteral("/nothing.jpg"));
    // A missing source answers false instead of raising.
    EXPECT_FALSE(missing->writeInternalResourceFileToDocument());
    const auto escaping = internal(QStringLiteral("escaped.jpg"), QStringLiteral("../outside"));
    escaping->setSourceFilename(source);
    {
        vorla::test::CapturedLog log;
        // The subpath leaves the package, so the call answers false, and no file appears outside
        // the package.
        EXPECT_FALSE(escaping->writeInternalResourceFileToDocument());
    }
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/outside/escaped.jpg")));
}

TEST_F(ResourceFiles, CopyingRefusesMisuseWithNamedExceptions) {
    // f must raise vorla::Exception with exactly this name and an empty reason. ADD_FAILURE
    // records a missing throw without ending the test.
    const auto expectThrowNamed = [](const std::function<void()>& f, const QString& name) {
        try {
            f();
            ADD_FAILURE() << "no exception for " << name.toStdString();
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), name);
            EXPECT_TRUE(e.reason().isEmpty());
        }
    };
    // resource() starts as External, and copying an external resource raises.
    const auto external = JXResource::resource();
    external->setDocumentPath(package);
    external->setInternalFilename(QStringLiteral("A.jpg"));
    expectThrowNamed([&] { external->writeInternalResourceFileToDocument(); },
                     QStringLiteral("External resource cannot be copied into doc wrapper"));
    const auto noDocument = internal(QStringLiteral("A.jpg"));
    noDocument->setDocumentPath(QString());
    expectThrowNamed([&] { noDocument->writeInternalResourceFileToDocument(); },
                     QStringLiteral("Unknown document path"));
    // A null internal name raises the same name as a missing document path.
    const auto noName = internal(QString());
    expectThrowNamed([&] { noName->writeInternalResourceFileToDocument(); },
                     QStringLiteral("Unknown document path"));
}

TEST_F(ResourceFiles, ExternalResourceIsFoundThroughItsAliasFirst) {
    const QString original = root + QStringLiteral("/outside/photo.jpg");
    write(original, "the photo");
    const auto resource = JXResource::resource();
    resource->setDocumentPath(package);
    resource->setSourceFilename(original);
    // updateExternalReferences records the source's absolute path, its path relative to the
    // package and an alias.
    resource->updateExternalReferences();
    EXPECT_EQ(resource->externalAbsoluteFilename(), original);
    // The relative path is taken from Doc.vorla, so one ".." reaches root.
    EXPECT_EQ(resource->externalRelativeFilename(), QStringLiteral("../outside/photo.jpg"));
    ASSERT_TRUE(resource->externalAlias());
    EXPECT_EQ(resource->absoluteFilename(), original);

    // The file is renamed and another file takes its old name: the alias follows the file.
    const QString moved = root + QStringLiteral("/outside/renamed.jpg");
    ASSERT_TRUE(QFile::rename(original, moved));
    write(original, "another file");
    // The alias finds the renamed file by its identity, even though a new file now sits at the old
    // path.
    EXPECT_EQ(resource->absoluteExternalFilename(), moved);
    EXPECT_EQ(resource->absoluteFilename(), moved);
    EXPECT_TRUE(resource->reanchorSource());
    // reanchorSource takes the path the alias resolved.
    EXPECT_EQ(resource->sourceFilename(), moved);
}

TEST_F(ResourceFiles, ExternalResourceFallsBackToItsRelativePath) {
    // Anchored while the source did not exist yet: no alias, only the two paths.
    const auto resource = JXResource::resource();
    resource->setDocumentPath(package);
    resource->setSourceFilename(root + QStringLiteral("/outside/later.jpg"));
    resource->updateExternalReferences();
    EXPECT_FALSE(resource->externalAlias());
    // With no alias and nothing at the absolute path, the absolute external lookup answers null.
    EXPECT_TRUE(resource->absoluteExternalFilename().isNull());

    // The document and its neighbour moved together: the relative path still finds the file.
    const QString elsewhere = root + QStringLiteral("/moved");
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/Doc.vorla")));
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/outside")));
    write(elsewhere + QStringLiteral("/outside/later.jpg"), "moved along");
    resource->setDocumentPath(elsewhere + QStringLiteral("/Doc.vorla"));
    // The relative path is resolved against the new package path. Only the canonical form is
    // compared, because the answer may keep the ".." segment.
    const QString found = resource->absoluteExternalFilename();
    EXPECT_EQ(QFileInfo(found).canonicalFilePath(), elsewhere + QStringLiteral("/outside/later.jpg"));
}

TEST_F(ResourceFiles, AliasFollowsIdentityThenPlace) {
    // No alias is made for a missing file or a null path.
    EXPECT_FALSE(JXFileAlias::aliasWithPath(root + QStringLiteral("/none.jpg")));
    EXPECT_FALSE(JXFileAlias::aliasWithPath(QString()));

    const QString path = root + QStringLiteral("/outside/a.jpg");
    write(path, "a");
    // The alias records the absolute path, the path relative to the given base folder, and the
    // file's inode.
    const auto alias = JXFileAlias::aliasWithPath(path, package);
    ASSERT_TRUE(alias);
    EXPECT_EQ(alias->path(), path);
    EXPECT_EQ(alias->relativePath(), QStringLiteral("../outside/a.jpg"));
    EXPECT_NE(alias->inode(), 0u);
    EXPECT_EQ(alias->resolvedPath(), path);

    // Moved into the document package: found there by identity through the base folder.
    const QString inPackage = package + QStringLiteral("/a-copy.jpg");
    ASSERT_TRUE(QFile::rename(path, inPackage));
    // The file is found by identity inside the base folder, under its new name.
    EXPECT_EQ(alias->resolvedPath(package), inPackage);
    EXPECT_EQ(alias->resolvedPath(), QString()); // without the base folder it is out of reach

    // Replaced in place (a new file under the old name) while the old one is gone: the place wins.
    ASSERT_TRUE(QFile::remove(inPackage));
    write(path, "replacement");
    EXPECT_EQ(alias->resolvedPath(package), path);
}

// Writes the keys it is given under the class name "JXResource", to make malformed archives.
class RawResource : public vorla::Archivable {
public:
    // The default class name makes the unarchiver build a JXResource from whatever keys the
    // encoder writes. Passing "JXFileAlias" makes a stand-alone alias object instead.
    explicit RawResource(std::function<void(vorla::KeyedArchiver&)> encoder,
                         QString className = QStringLiteral("JXResource"))
        : m_encoder(std::move(encoder)), m_className(std::move(className)) {}
    QString archiveClassName() const override { return m_className; }
    void encode(vorla::KeyedArchiver& archiver) const override { m_encoder(archiver); }
    // decode does nothing; these objects are only written to build archives.
    void decode(vorla::KeyedUnarchiver&) override {}

private:
    std::function<void(vorla::KeyedArchiver&)> m_encoder;
    QString m_className;
};

// dynamic_pointer_cast gives null when the decoded object is not a JXResource.
std::shared_ptr<JXResource> roundTrip(const vorla::ArchivablePtr& object) {
    const QByteArray data = vorla::KeyedArchiver::archivedData(object);
    return std::dynamic_pointer_cast<JXResource>(
        vorla::KeyedUnarchiver::unarchivedObject(data, {QStringLiteral("JXResource")}));
}

TEST_F(ResourceFiles, ArchiveRoundTrip) {
    const QString source = root + QStringLiteral("/outside/photo.jpg");
    write(source, "photo");
    const auto resource = JXResource::resource();
    resource->setDocumentPath(package);
    resource->setSourceFilename(source);
    resource->setInternalFilename(QStringLiteral("C.jpg"));
    resource->setInternalSubpath(QStringLiteral("Images"));
    resource->updateExternalReferences();

    const auto back = roundTrip(resource);
    ASSERT_TRUE(back);
    // updateExternalReferences leaves the storage type alone, so the resource stays External.
    EXPECT_EQ(back->storageType(), JXResource::External);
    EXPECT_EQ(back->sourceFilename(), source);
    EXPECT_EQ(back->internalFilename(), QStringLiteral("C.jpg"));
    EXPECT_EQ(back->internalSubpath(), QStringLiteral("Images"));
    EXPECT_EQ(back->externalAbsoluteFilename(), source);
    EXPECT_EQ(back->externalRelativeFilename(), QStringLiteral("../outside/photo.jpg"));
    EXPECT_TRUE(back->documentPath().isNull()); // not archived
    ASSERT_TRUE(back->externalAlias());
    // The decoded alias keeps the inode and device, so it still points at the same file.
    EXPECT_EQ(back->externalAlias()->inode(), resource->externalAlias()->inode());
    EXPECT_EQ(back->externalAlias()->device(), resource->externalAlias()->device());
    // The decoded resource has no document path, yet it still resolves the source.
    EXPECT_EQ(back->absoluteFilename(), source);

    // Null texts stay null; an internal resource without paths.
    const auto bare = internal(QStringLiteral("A.jpg"));
    // Clearing the name leaves an internal resource whose name and subpath are both null.
    bare->setInternalFilename(QString());
    const auto bareBack = roundTrip(bare);
    ASSERT_TRUE(bareBack);
    EXPECT_EQ(bareBack->storageType(), JXResource::Internal);
    EXPECT_TRUE(bareBack->internalFilename().isNull());
    EXPECT_TRUE(bareBack->internalSubpath().isNull());
    EXPECT_FALSE(bareBack->externalAlias());

    // An archive with none of the keys: an internal resource without paths.
    const auto empty = roundTrip(std::make_shared<RawResource>([](vorla::KeyedArchiver&) {}));
    ASSERT_TRUE(empty);
    // Without JX_storageType the decoded resource is Internal, unlike the External default of
    // resource().
    EXPECT_EQ(empty->storageType(), JXResource::Internal);
    EXPECT_TRUE(empty->sourceFilename().isNull());
}

TEST_F(ResourceFiles, MalformedArchivesAreRefused) {
    using Encoder = std::function<void(vorla::KeyedArchiver&)>;
    // Wraps an alias encoder in a resource encoder. It writes a storage type and stores a
    // RawResource of class JXFileAlias, whose keys come from aliasEncoder, under JX_externalAlias.
    const auto alias = [](Encoder aliasEncoder) {
        return [aliasEncoder](vorla::KeyedArchiver& a) {
            a.encodeInt32(1, QStringLiteral("JX_storageType"));
            a.encodeObject(std::make_shared<RawResource>(aliasEncoder, QStringLiteral("JXFileAlias")),
                           QStringLiteral("JX_externalAlias"));
        };
    };
    const struct {
        const char* what;
        Encoder encoder;
    } cases[] = {
        {"storage type out of range",
         [](vorla::KeyedArchiver& a) { a.encodeInt32(5, QStringLiteral("JX_storageType")); }},
        {"storage type as text",
         [](vorla::KeyedArchiver& a) {
             a.encodeString(QStringLiteral("1"), QStringLiteral("JX_storageType"));
         }},
        {"file name as a number",
         [](vorla::KeyedArchiver& a) { a.encodeInt32(3, QStringLiteral("JX_internalFilename")); }},
        {"alias of another class",
         [](vorla::KeyedArchiver& a) {
             a.encodeObject(std::make_shared<RawResource>([](vorla::KeyedArchiver&) {}),
                            QStringLiteral("JX_externalAlias"));
         }},
        {"alias without a path", alias([](vorla::KeyedArchiver&) {})},
        {"alias with a relative path", alias([](vorla::KeyedArchiver& a) {
             a.encodeString(QStringLiteral("a/b.jpg"), QStringLiteral("JXFileAlias_path"));
         })},
        {"alias with an absolute relative path", alias([](vorla::KeyedArchiver& a) {
             a.encodeString(QStringLiteral("/a/b.jpg"), QStringLiteral("JXFileAlias_path"));
             a.encodeString(QStringLiteral("/etc/passwd"), QStringLiteral("JXFileAlias_relativePath"));
         })},
        {"alias inode as text", alias([](vorla::KeyedArchiver& a) {
             a.encodeString(QStringLiteral("/a/b.jpg"), QStringLiteral("JXFileAlias_path"));
             a.encodeString(QStringLiteral("12"), QStringLiteral("JXFileAlias_inode"));
         })},
    };
    // Each case must raise InvalidUnarchiveOperationException. If an archive is accepted, the
    // failure is recorded and the loop goes on.
    for (const auto& c : cases) {
        try {
            roundTrip(std::make_shared<RawResource>(c.encoder));
            ADD_FAILURE() << "accepted: " << c.what;
        } catch (const vorla::Exception& e) {
            EXPECT_EQ(e.name(), vorla::InvalidUnarchiveOperationException) << c.what;
        }
    }

    // Names that leave the package are read, but never resolve.
    const auto escaping = roundTrip(std::make_shared<RawResource>([](vorla::KeyedArchiver& a) {
        a.encodeInt32(0, QStringLiteral("JX_storageType"));
        a.encodeString(QStringLiteral("passwd"), QStringLiteral("JX_internalFilename"));
        a.encodeString(QStringLiteral("../../../../../../etc"), QStringLiteral("JX_internalSubpath"));
    }));
    ASSERT_TRUE(escaping);
    // Once given a document path, the resource must neither resolve nor copy, because its subpath
    // leaves the package.
    escaping->setDocumentPath(package);
    vorla::test::CapturedLog log;
    EXPECT_TRUE(escaping->absoluteFilename().isNull());
    EXPECT_FALSE(escaping->writeInternalResourceFileToDocument());
}

} // namespace
