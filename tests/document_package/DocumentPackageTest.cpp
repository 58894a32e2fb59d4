// Document packages: what is written, what comes back, the re-pointing of the photographs, the
// versions read, hostile packages refused without harm, and the safe replacement of an old package.
#include "tests/vo_document_import/ImportFixture.h"

#include "VODocumentBase.h"
#include "VODocumentController.h"

#include "tests/support/LogCapture.h"

#include "platform/core/FileUtilities.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/PropertyList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <map>

#include <unistd.h>

namespace vo_test {
namespace {

using SaveOperation = vorla::Document::SaveOperation;

// A fingerprint of every file under a folder (names and bytes), to show a package left as it was.
QByteArray treeDigest(const QString& root) {
    // Every entry is collected and then sorted, so the digest does not depend on the order the
    // folder is listed in. Hidden entries are included, so a leftover dot file changes the digest.
    QStringList entries;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) entries << it.next();
    entries.sort();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& entry : entries) {
        hash.addData(entry.toUtf8());
        QFile file(entry);
        // Folders add only their path, and files add their path and then their bytes. A file that
        // cannot be opened adds only its path.
        if (QFileInfo(entry).isFile() && file.open(QIODevice::ReadOnly)) hash.addData(file.readAll());
    }
    return hash.result();
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be read gives empty bytes, so it compares equal to an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A fatal assertion in a helper that returns void leaves only the helper. The calling test
    // goes on running.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class PackageTest : public ImportTest {
protected:
    // A headless document holding n imported exposures named IMG_<i>.JPG.
    std::unique_ptr<VODocument> documentWith(int n, const QString& prefix = QStringLiteral("IMG_")) {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            // Each exposure gets different values: for i = 0, 1, 2 they are 40, 80, 120 and 1/250,
            // 2/250, 4/250.
            const QString jpeg = writeJpeg(QStringLiteral("%1%2").arg(prefix).arg(i + 1), 48, 32, 40 + 40 * i,
                                           std::exp2(i) / 250.0);
            const QString upper = dir.filePath(QStringLiteral("%1%2.JPG").arg(prefix).arg(i + 1));
            // The file is renamed to an upper-case .JPG name, since the package members keep the
            // source extension (A.JPG and so on). The result of the rename is not checked.
            QFile::rename(jpeg, upper);
            paths << upper;
        }
        auto document = headlessDocument();
        import(*document, paths);
        // The import must have added every photograph.
        EXPECT_EQ(document->matcher()->imageCount(), n);
        return document;
    }

    QString packagePath(const QString& name) { return dir.filePath(name + QStringLiteral(".vorladoc")); }

    // Opens the package in a fresh headless document; with waitForImages, until the re-load has ended.
    std::unique_ptr<VODocument> open(const QString& path, QString* error = nullptr, bool waitForImages = true) {
        auto document = headlessDocument();
        bool loaded = false;
        // The signal is connected before loading, so a reload that ends during loadFromURL is not
        // missed.
        QObject::connect(document.get(), &VODocument::documentImagesDidLoad, [&loaded] { loaded = true; });
        QString why;
        const bool ok = document->loadFromURL(QUrl::fromLocalFile(path), VODocument::documentTypeName(), &why);
        if (error) *error = why;
        // A refused package returns null; the reason is already in error, if one was asked for.
        if (!ok) return nullptr;
        // Passing false lets a test look at the document while the background reload may still be
        // running.
        if (waitForImages && document->isLoadingDocumentImages()) {
            EXPECT_TRUE(spinUntil([&] { return loaded; }));
        }
        return document;
    }

    // The "data" of a saved package as its root dictionary, for tests that alter it.
    static QVariantMap dataOf(const QString& package) {
        // The archive classes are registered and named as allowed before decoding. The root is
        // read under the key "root".
        VORenderer::registerArchiveClass();
        VOImage::registerArchiveClass();
        vorla::KeyedUnarchiver unarchiver(readAll(package + QStringLiteral("/data")));
        QStringList classes = VORenderer::archiveClassNames();
        classes << VOMatcher::className() << QStringLiteral("VOImage");
        return unarchiver.decodeValue(QStringLiteral("root"), classes).toMap();
    }
    static void setDataOf(const QString& package, const QVariantMap& data) {
        writeAll(package + QStringLiteral("/data"), vorla::KeyedArchiver::archivedData(QVariant(data)));
    }
};

// ---- writing and reading back

TEST_F(PackageTest, RoundTripKeepsTheEditingStateAndRepointsThePhotographsIntoThePackage) {
    auto document = documentWith(3);
    // These settings differ from a fresh renderer's, so the round trip shows they were saved and
    // read back.
    document->renderer()->setUsesGhostZones(true);
    document->renderer()->setGhostMaskSoftness(0.25f);
    document->renderer()->setExposure(0.75);
    // Five snapshot slots, with only the second one holding a preset.
    QVariantList snapshots{QVariant(), QVariantMap{{QStringLiteral("exposure"), 1.5}}, QVariant(), QVariant(),
                           QVariant()};
    document->documentBase()->setSnapshots(snapshots);
    const QStringList channels{document->matcher()->imageAt(0)->channelName(),
                               document->matcher()->imageAt(1)->channelName(),
                               document->matcher()->imageAt(2)->channelName()};

    const QString firstSource = document->matcher()->imageAt(0)->sourcePath();
    const QString package = packagePath(QStringLiteral("Shot"));
    QString error;
    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(package), &error)) << error.toStdString();

    // The members: one copy per photograph named by its letter and source extension, version 3, PkgInfo.
    QStringList members = QDir(package).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Sorted by name: three copies lettered in image order, then Contents, data and version.
    EXPECT_EQ(members, (QStringList{QStringLiteral("A.JPG"), QStringLiteral("B.JPG"), QStringLiteral("C.JPG"),
                                    QStringLiteral("Contents"), QStringLiteral("data"), QStringLiteral("version")}));
    // Checked against exact bytes.
    EXPECT_EQ(readAll(package + QStringLiteral("/Contents/PkgInfo")), QByteArray("vodoVrla"));
    EXPECT_EQ(vorla::plist::read(readAll(package + QStringLiteral("/version"))).toLongLong(), 3);
    // The copy's bytes are identical to the original source.
    EXPECT_EQ(readAll(package + QStringLiteral("/A.JPG")), readAll(firstSource));
    // The images now read their copies in the package.
    for (const auto& image : document->matcher()->images())
        EXPECT_EQ(image->sourcePath(), package + QLatin1Char('/') + VODocument::packageMemberName(*image));
    EXPECT_EQ(document->matcher()->imageAt(0)->sourcePath(), package + QStringLiteral("/A.JPG"));

    // The archive keeps one image object behind "images" and the matcher's image list it re-makes.
    const QVariantMap data = dataOf(package);
    EXPECT_EQ(data.value(QStringLiteral("imagePaths")).toStringList(),
              (QStringList{QStringLiteral("A.JPG"), QStringLiteral("B.JPG"), QStringLiteral("C.JPG")}));

    auto reopened = open(package, &error);
    ASSERT_TRUE(reopened) << error.toStdString();
    // The reopened document matches what was saved, item by item. That includes the renderer's
    // link back to the new matcher and a clean, unedited state.
    EXPECT_TRUE(reopened->loadedFromFile());
    ASSERT_EQ(reopened->matcher()->imageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reopened->matcher()->imageAt(i)->channelName(), channels[i]);
        EXPECT_EQ(reopened->matcher()->imageAt(i)->size().width, 48);
    }
    EXPECT_TRUE(reopened->renderer()->usesGhostZones());
    EXPECT_FLOAT_EQ(reopened->renderer()->ghostMaskSoftness(), 0.25f);
    EXPECT_DOUBLE_EQ(reopened->renderer()->exposure(), 0.75);
    EXPECT_EQ(reopened->renderer()->matcher(), reopened->matcher());
    EXPECT_EQ(reopened->documentBase()->snapshots(), snapshots);
    EXPECT_EQ(reopened->editingMode(), VOEditingModeImage);
    EXPECT_FALSE(reopened->isDocumentEdited());
}

TEST_F(PackageTest, ReadingAnswersBeforeTheBackgroundReloadEnds) {
    auto document = documentWith(2);
    const QString package = packagePath(QStringLiteral("Early"));
    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(package)));
    bool loaded = false;
    auto reopened = headlessDocument();
    QObject::connect(reopened.get(), &VODocument::documentImagesDidLoad, [&loaded] { loaded = true; });
    // Loading returns true before the photographs have finished loading again.
    ASSERT_TRUE(reopened->loadFromURL(QUrl::fromLocalFile(package), VODocument::documentTypeName()));
    // The end of the re-load runs on this thread's event loop, which has not run yet.
    EXPECT_TRUE(reopened->isLoadingDocumentImages());
    EXPECT_FALSE(loaded);
    // The load uses the package itself, so no temporary load location is set.
    EXPECT_TRUE(reopened->temporaryLoadURL().isEmpty());
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    EXPECT_FALSE(reopened->isLoadingDocumentImages());
    EXPECT_EQ(reopened->matcher()->imageCount(), 2);
}

TEST_F(PackageTest, DevelopModeComesBackAndOtherModesEndTheProgressDisplay) {
    auto document = documentWith(2);
    const QString developed = packagePath(QStringLiteral("Developed"));
    document->setEditingMode(VOEditingModeDevelop);
    // saveTo writes a copy while the mode changes between the two saves. One package keeps develop
    // mode and the other keeps alignment mode.
    ASSERT_TRUE(document->saveTo(QUrl::fromLocalFile(developed)));
    const QString aligned = packagePath(QStringLiteral("Aligned"));
    document->setEditingMode(VOEditingModeAlignment);
    ASSERT_TRUE(document->saveTo(QUrl::fromLocalFile(aligned)));

    auto reopened = open(developed);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->editingMode(), VOEditingModeDevelop);

    // A windowed document shows the load progress while the photographs load, then ends it.
    auto windowed = std::make_unique<VODocument>(false);
    bool loaded = false;
    QObject::connect(windowed.get(), &VODocument::documentImagesDidLoad, [&loaded] { loaded = true; });
    ASSERT_TRUE(windowed->loadFromURL(QUrl::fromLocalFile(aligned), VODocument::documentTypeName()));
    windowed->makeWindowControllers();
    // The test clock is advanced by zero, so anything due now runs before processing is checked.
    clock.advance(std::chrono::milliseconds(0));
    EXPECT_TRUE(windowed->processing());
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    // Alignment mode is not restored: the document comes back in image mode, and the progress
    // display is hidden once the load ends.
    EXPECT_EQ(windowed->editingMode(), VOEditingModeImage);
    EXPECT_FALSE(windowed->processing());
    EXPECT_FALSE(parts(*windowed).progressHUD->visible);
}

TEST_F(PackageTest, SaveAsCopiesAndRepointsWhileSaveToLeavesTheSourcesAlone) {
    auto document = documentWith(2);
    const QString first = packagePath(QStringLiteral("First"));
    const QString second = packagePath(QStringLiteral("Second"));
    const QString copy = packagePath(QStringLiteral("Copy"));
    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(first)));
    // saveTo leaves the document pointing at the first package. Both its sources and its file URL
    // are unchanged.
    ASSERT_TRUE(document->saveTo(QUrl::fromLocalFile(copy)));
    EXPECT_EQ(document->matcher()->imageAt(0)->sourcePath(), first + QStringLiteral("/A.JPG"));
    EXPECT_EQ(document->fileURL(), QUrl::fromLocalFile(first));

    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(second)));
    EXPECT_EQ(document->matcher()->imageAt(1)->sourcePath(), second + QStringLiteral("/B.JPG"));
    // The second saveAs copies from the first package's copies, byte for byte.
    EXPECT_EQ(readAll(second + QStringLiteral("/B.JPG")), readAll(first + QStringLiteral("/B.JPG")));
    // Deleting the first package and the copy orphans nothing: the document reads from the second.
    vorla::files::removeTree(first);
    vorla::files::removeTree(copy);
    ASSERT_TRUE(document->save());
    EXPECT_TRUE(open(second));
}

TEST_F(PackageTest, SavingRefusesWhatCouldNotBeReopened) {
    // Collects log output while the refused saves run.
    vorla::test::LogCapture log;
    const QString package = packagePath(QStringLiteral("Refused"));
    QString error;
    {   // An image without a source file.
        auto document = documentWith(2);
        // An empty source path must refuse the save.
        document->matcher()->imageAt(1)->setSourcePath(QString());
        EXPECT_FALSE(document->saveAs(QUrl::fromLocalFile(package), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("Missing source image"))) << error.toStdString();
        // A failed saveAs does not adopt the target as the document's file.
        EXPECT_TRUE(document->fileURL().isEmpty());
    }
    {   // Two images that would be one member.
        auto document = documentWith(2, QStringLiteral("twin"));
        // Giving both images the same channel name makes them compete for one member name.
        document->matcher()->imageAt(1)->setChannelName(document->matcher()->imageAt(0)->channelName());
        EXPECT_FALSE(document->saveAs(QUrl::fromLocalFile(package), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("already taken"))) << error.toStdString();
    }
    {   // A source that has gone.
        auto document = documentWith(2, QStringLiteral("gone"));
        QFile::remove(document->matcher()->imageAt(0)->sourcePath());
        EXPECT_FALSE(document->saveAs(QUrl::fromLocalFile(package), &error));
        EXPECT_TRUE(error.contains(QStringLiteral("cannot be read"))) << error.toStdString();
    }
    // No refused save leaves a package behind.
    EXPECT_FALSE(QFileInfo::exists(package));
    // Nothing is left beside the target.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".Refused*")}, QDir::Hidden | QDir::AllEntries).isEmpty());
}

// ---- versions

TEST_F(PackageTest, VersionsOneToThreeAreReadAndOthersRefused) {
    auto document = documentWith(2);
    const QString package = packagePath(QStringLiteral("Versions"));
    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(package)));
    const QString version = package + QStringLiteral("/version");

    // No "version": version 1, the photographs added by name from inside the package at once.
    QFile::remove(version);
    auto v1 = open(package, nullptr, false);
    ASSERT_TRUE(v1);
    EXPECT_FALSE(v1->isLoadingDocumentImages());
    ASSERT_EQ(v1->matcher()->imageCount(), 2);
    EXPECT_TRUE(v1->matcher()->imageAt(0)->sourcePath().startsWith(package + QLatin1Char('/')));

    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Each entry is refused: version numbers outside 1 to 3, the right number stored as text or as
    // a real, bytes that are not a property list, and an empty file.
    const std::vector<Case> refused{
        {"4", vorla::plist::write(qint64(4), vorla::plist::Format::Binary)},
        {"0", vorla::plist::write(qint64(0), vorla::plist::Format::Binary)},
        {"a text", vorla::plist::write(QStringLiteral("3"), vorla::plist::Format::Binary)},
        {"a real", vorla::plist::write(3.0, vorla::plist::Format::Binary)},
        {"garbage", QByteArray("\x01\x02garbage", 9)},
        {"empty", QByteArray()},
    };
    for (const Case& c : refused) {
        // Only the version file is rewritten for each case; the rest of the package stays as
        // saved.
        writeAll(version, c.bytes);
        QString error;
        EXPECT_FALSE(open(package, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

TEST_F(PackageTest, AMissingPhotographCopyIsReported) {
    auto document = documentWith(3);
    const QString package = packagePath(QStringLiteral("Missing"));
    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(package)));
    // Removing one copy makes the open fail with this exact message.
    QFile::remove(package + QStringLiteral("/C.JPG"));
    QString error;
    EXPECT_FALSE(open(package, &error));
    EXPECT_EQ(error, QStringLiteral("Can't find document image"));
}

// ---- hostile packages

TEST_F(PackageTest, HostilePackagesAreRefusedAndTheDocumentKeepsItsState) {
    auto document = documentWith(2);
    const QString package = packagePath(QStringLiteral("Hostile"));
    // saveTo keeps the document's own sources where they are, so each case can write a fresh
    // package from them.
    ASSERT_TRUE(document->saveTo(QUrl::fromLocalFile(package)));
    const QByteArray goodData = readAll(package + QStringLiteral("/data"));
    const QVariantMap good = dataOf(package);
    // A photograph outside the package, used as the target of a symbolic link.
    const QString outside = writeJpeg(QStringLiteral("outside"), 48, 32, 90);

    // Returns a copy of the good root with one key replaced. The other keys stay valid, so each
    // case damages exactly one thing.
    auto with = [&](const QString& key, const QVariant& value) {
        QVariantMap data = good;
        data.insert(key, value);
        return data;
    };
    const QVariant images = good.value(QStringLiteral("images"));
    // One image object against two names, so the counts differ.
    const QVariantList oneImage{images.toList().first()};
    // The saved snapshot list cut down to its first four entries.
    QVariantList fourSnapshots = good.value(QStringLiteral("snapshots")).toList().mid(0, 4);

    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"parent name", [&] { setDataOf(package, with(QStringLiteral("imagePaths"), QStringList{"../x", "B.JPG"})); }},
        {"absolute name",
         [&] { setDataOf(package, with(QStringLiteral("imagePaths"), QStringList{"/etc/passwd", "B.JPG"})); }},
        {"nested name", [&] { setDataOf(package, with(QStringLiteral("imagePaths"), QStringList{"a/b", "B.JPG"})); }},
        {"dot", [&] { setDataOf(package, with(QStringLiteral("imagePaths"), QStringList{".", "B.JPG"})); }},
        {"name not text", [&] { setDataOf(package, with(QStringLiteral("imagePaths"), QVariantList{1, 2})); }},
        {"link leading out",
         [&] {
             QFile::remove(package + QStringLiteral("/A.JPG"));
             // The member is replaced by a link whose target lies outside the package.
             ASSERT_TRUE(QFile::link(outside, package + QStringLiteral("/A.JPG")));
         }},
        {"truncated data", [&] { writeAll(package + QStringLiteral("/data"), goodData.left(goodData.size() / 2)); }},
        {"random data",
         [&] {
             QByteArray noise(4096, '\0');
             // A fixed, repeatable byte pattern that is not an archive.
             for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) & 0xff);
             writeAll(package + QStringLiteral("/data"), noise);
         }},
        {"renderer of another class",
         [&] { setDataOf(package, with(QStringLiteral("renderer"), good.value(QStringLiteral("matcher")))); }},
        {"matcher missing", [&] { setDataOf(package, with(QStringLiteral("matcher"), QVariant())); }},
        {"images not images", [&] { setDataOf(package, with(QStringLiteral("images"), QVariantList{1, 2})); }},
        {"unequal counts", [&] { setDataOf(package, with(QStringLiteral("images"), oneImage)); }},
        {"four snapshots", [&] { setDataOf(package, with(QStringLiteral("snapshots"), fourSnapshots)); }},
        {"snapshots not an array", [&] { setDataOf(package, with(QStringLiteral("snapshots"), 5)); }},
        {"develop flag a text", [&] { setDataOf(package, with(QStringLiteral("inDevelopMode"), QStringLiteral("yes"))); }},
        {"data a folder",
         [&] {
             QFile::remove(package + QStringLiteral("/data"));
             QDir().mkdir(package + QStringLiteral("/data"));
         }},
    };
    for (const Case& c : cases) {
        // Each case damages the package, so it is rebuilt from scratch before the next case.
        vorla::files::removeTree(package);
        ASSERT_TRUE(document->saveTo(QUrl::fromLocalFile(package)));
        c.arrange();
        // A document with a state of its own keeps it when the package is refused.
        auto target = documentWith(1, QStringLiteral("keep") + QString::fromUtf8(c.what).left(4).remove(' '));
        const auto renderer = target->renderer();
        QString error;
        // A revert from a refused package must fail with a reason and leave the document as it
        // was. That means one image, the very same renderer object and no reload under way.
        EXPECT_FALSE(target->revertToContentsOfURL(QUrl::fromLocalFile(package), VODocument::documentTypeName(), &error))
            << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
        EXPECT_EQ(target->matcher()->imageCount(), 1) << c.what;
        EXPECT_EQ(target->renderer(), renderer) << c.what;
        EXPECT_FALSE(target->isLoadingDocumentImages()) << c.what;
    }
}

TEST_F(PackageTest, ASnapshotThatIsNoPresetBecomesAnEmptySlot) {
    auto document = documentWith(1);
    const QString package = packagePath(QStringLiteral("Slots"));
    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(package)));
    QVariantMap data = dataOf(package);
    QVariantList entries = data.value(QStringLiteral("snapshots")).toList();
    // The third slot holds text instead of a preset. The reopen succeeds, and that slot reads back
    // as an empty, invalid value.
    entries[2] = QStringLiteral("not a preset");
    data.insert(QStringLiteral("snapshots"), entries);
    setDataOf(package, data);
    // Collects log output while the odd slot is read.
    vorla::test::LogCapture log;
    auto reopened = open(package);
    ASSERT_TRUE(reopened);
    EXPECT_FALSE(reopened->documentBase()->snapshots().at(2).isValid());
}

// ---- revert and autosave

TEST_F(PackageTest, RevertRereadsThePackageAndStopsTheReplacedRenderer) {
    auto document = documentWith(2);
    const QString package = packagePath(QStringLiteral("Revert"));
    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(package)));
    document->renderer()->setExposure(1.25);
    // The change to exposure is marked, so there is an edit for the revert to discard.
    document->markAsChanged();
    // A weak pointer does not keep the old renderer alive, so the test cannot hold on to the
    // object it checks.
    const std::weak_ptr<VORenderer> replaced = document->renderer();
    bool loaded = false;
    QObject::connect(document.get(), &VODocument::documentImagesDidLoad, [&loaded] { loaded = true; });
    ASSERT_TRUE(document->revertToSaved());
    ASSERT_TRUE(spinUntil([&] { return loaded; }));
    // Revert installs a new renderer whose exposure is the saved 0.0, not the unsaved 1.25.
    EXPECT_NE(document->renderer(), replaced.lock());
    EXPECT_DOUBLE_EQ(document->renderer()->exposure(), 0.0);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->matcher()->imageCount(), 2);
}

TEST_F(PackageTest, AutosaveUpdatesTheDocumentsPackageOrWritesAnUntitledCopy) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // Untitled autosave copies are written under XDG_DATA_HOME, so it is pointed at a temporary
    // folder. The old value, or its absence, is restored at the end.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());

    auto titled = documentWith(2);
    const QString package = packagePath(QStringLiteral("Auto"));
    ASSERT_TRUE(titled->saveAs(QUrl::fromLocalFile(package)));
    titled->setAutosavingDelay(std::chrono::seconds(30));
    titled->renderer()->setExposure(0.5);
    titled->markAsChanged();
    // Advancing 31 seconds passes the 30-second delay, so the autosave runs.
    clock.advanceSeconds(31);
    // A titled document autosaves into its own package: the edit is cleared, and a reopen sees
    // exposure 0.5.
    EXPECT_FALSE(titled->isDocumentEdited());
    auto reread = open(package);
    ASSERT_TRUE(reread);
    EXPECT_DOUBLE_EQ(reread->renderer()->exposure(), 0.5);

    auto untitled = documentWith(2, QStringLiteral("untitled"));
    const QString source = untitled->matcher()->imageAt(0)->sourcePath();
    untitled->setAutosavingDelay(std::chrono::seconds(30));
    untitled->markAsChanged();
    clock.advanceSeconds(31);
    const QString copy = untitled->autosavedContentsURL().toLocalFile();
    // An untitled document's autosaved copy lies under the temporary data folder and holds the
    // photograph copies.
    EXPECT_TRUE(copy.startsWith(data.path())) << copy.toStdString();
    EXPECT_TRUE(QFileInfo::exists(copy + QStringLiteral("/A.JPG")));
    // The copy does not take over the photographs.
    EXPECT_EQ(untitled->matcher()->imageAt(0)->sourcePath(), source);
    untitled->close();
    // Closing the document removes its autosaved copy.
    EXPECT_FALSE(QFileInfo::exists(copy));

    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
}

// ---- safe replacement

TEST_F(PackageTest, ASaveThatFailsLeavesTheOldPackageByteForByte) {
    auto document = documentWith(2);
    QDir().mkdir(dir.filePath(QStringLiteral("ro")));
    // The package lives in its own folder, so the folder's permissions can be changed later
    // without touching dir.
    const QString package = dir.filePath(QStringLiteral("ro/Kept.vorladoc"));
    ASSERT_TRUE(document->saveTo(QUrl::fromLocalFile(package)));
    const QByteArray before = treeDigest(package);
    // After this change to exposure, any save that got through would change data and so the
    // digest.
    document->renderer()->setExposure(2.0);
    QString error;

    // A photograph that can no longer be read refuses the save.
    const QString source = document->matcher()->imageAt(1)->sourcePath();
    const QByteArray sourceBytes = readAll(source);
    // The source is removed and then written back after the check, so the later cases start with a
    // readable source.
    QFile::remove(source);
    EXPECT_FALSE(document->saveTo(QUrl::fromLocalFile(package), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cannot be read"))) << error.toStdString();
    EXPECT_EQ(treeDigest(package), before);
    writeAll(source, sourceBytes);

    // The superuser is not stopped by permissions, so the cases below could not fail a save.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
    // With no permissions the source cannot be read, and the save must fail without touching the
    // package.
    QFile::setPermissions(source, QFileDevice::Permissions());
    EXPECT_FALSE(document->saveTo(QUrl::fromLocalFile(package), &error));
    QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(treeDigest(package), before);

    // With read and search but no write, nothing can be created or renamed inside the folder.
    QFile::setPermissions(dir.filePath(QStringLiteral("ro")), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(document->saveTo(QUrl::fromLocalFile(package), &error));
    EXPECT_FALSE(error.isEmpty());
    // Write permission is given back so the temporary folder can be removed.
    QFile::setPermissions(dir.filePath(QStringLiteral("ro")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(treeDigest(package), before);
}

TEST_F(PackageTest, AWriteStoppedAfterAnyStepLeavesAWholePackageThatTheNextOpenFinds) {
    using Step = vorla::files::PackageWriteStep;
    struct Case {
        bool fallback;
        Step stop;
        // The staged write either keeps the whole old package or installs the whole new one, never
        // a mixture.
        int expectedImages; // 2: the old package, 3: the new one
    };
    // Without fallback: stopping at Staged keeps the old package, and stopping at Exchanged gives
    // the new one. With fallback: Staged and MovedAside keep the old, while MovedIn and Finished
    // give the new.
    const std::vector<Case> cases{
        {false, Step::Staged, 2}, {false, Step::Exchanged, 3}, {true, Step::Staged, 2},
        {true, Step::MovedAside, 2}, {true, Step::MovedIn, 3}, {true, Step::Finished, 3},
    };
    auto older = documentWith(2, QStringLiteral("old"));
    auto newer = documentWith(3, QStringLiteral("new"));
    const QString package = packagePath(QStringLiteral("Stopped"));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fallback " << c.fallback << " step " << int(c.stop));
        vorla::files::removeTree(package);
        ASSERT_TRUE(older->saveTo(QUrl::fromLocalFile(package)));
        vorla::files::PackageWriteOptions options;
        options.forceFallback = c.fallback;
        // The hook answers false at the chosen step, which stops the write there.
        options.stepHook = [&](Step step) { return step != c.stop; };
        newer->setPackageWriteOptions(options);
        // Its result is not checked, since a stopped write may report failure.
        newer->saveTo(QUrl::fromLocalFile(package));
        // The options are cleared, so the next save runs without stopping.
        newer->setPackageWriteOptions({});

        QString error;
        auto reopened = open(package, &error);
        ASSERT_TRUE(reopened) << error.toStdString();
        EXPECT_EQ(reopened->matcher()->imageCount(), c.expectedImages);
        // The next save finds its way and leaves nothing beside the package.
        ASSERT_TRUE(newer->saveTo(QUrl::fromLocalFile(package)));
        EXPECT_TRUE(
            QDir(dir.path()).entryList({QStringLiteral(".Stopped*")}, QDir::Hidden | QDir::AllEntries).isEmpty());
    }
}

TEST_F(PackageTest, TheFallbackReplacesThePackageWhole) {
    auto older = documentWith(2, QStringLiteral("old"));
    auto newer = documentWith(3, QStringLiteral("new"));
    const QString package = packagePath(QStringLiteral("Fallback"));
    ASSERT_TRUE(older->saveTo(QUrl::fromLocalFile(package)));
    vorla::files::PackageWriteOptions options;
    // The fallback path is forced even where a direct exchange is possible.
    options.forceFallback = true;
    newer->setPackageWriteOptions(options);
    ASSERT_TRUE(newer->saveTo(QUrl::fromLocalFile(package)));
    // The new document's third copy is present, so the old package's contents were replaced.
    EXPECT_TRUE(QFileInfo::exists(package + QStringLiteral("/C.JPG")));
    auto reopened = open(package);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->matcher()->imageCount(), 3);
}

// ---- damaged packages reported, and photographs that cannot be read

// Every road that opens a file goes through the document controller: a package it cannot open is
// named to the user with the reason, and nothing is opened, noted or changed.
TEST_F(PackageTest, ADamagedPackageIsReportedWithItsNameAndTheReason) {
    auto document = documentWith(2);
    const QString good = packagePath(QStringLiteral("Good"));
    ASSERT_TRUE(document->saveTo(QUrl::fromLocalFile(good)));
    const QByteArray goodData = readAll(good + QStringLiteral("/data"));
    struct Case {
        const char* name;
        std::function<QString()> make; // answers the path to open
        QString reason;                // a part of the alert's text
    };
    // Only the files of the good package are copied, and Contents is made as an empty folder. Each
    // case then damages its own copy.
    auto copyOfGood = [&](const QString& name) {
        const QString path = packagePath(name);
        vorla::files::removeTree(path);
        EXPECT_TRUE(QDir().mkpath(path));
        for (const QString& entry : QDir(good).entryList(QDir::Files))
            EXPECT_TRUE(QFile::copy(good + QLatin1Char('/') + entry, path + QLatin1Char('/') + entry));
        EXPECT_TRUE(QDir().mkpath(path + QStringLiteral("/Contents")));
        return path;
    };
    const std::vector<Case> cases{
        {"truncated data",
         [&] {
             const QString path = copyOfGood(QStringLiteral("Truncated"));
             writeAll(path + QStringLiteral("/data"), goodData.left(goodData.size() / 2));
             return path;
         },
         QStringLiteral("damaged")},
        {"random data",
         [&] {
             const QString path = copyOfGood(QStringLiteral("Random"));
             QByteArray noise(4096, '\0');
             for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) & 0xff);
             writeAll(path + QStringLiteral("/data"), noise);
             return path;
         },
         QStringLiteral("damaged")},
        {"no data",
         [&] {
             const QString path = copyOfGood(QStringLiteral("NoData"));
             QFile::remove(path + QStringLiteral("/data"));
             return path;
         },
         QStringLiteral("\"data\" is missing")},
        {"a photograph copy missing",
         [&] {
             const QString path = copyOfGood(QStringLiteral("NoPhoto"));
             QFile::remove(path + QStringLiteral("/B.JPG"));
             return path;
         },
         QStringLiteral("Can't find document image")},
        {"no photograph that opens",
         [&] {
             const QString path = copyOfGood(QStringLiteral("NoneOpens"));
             // One copy is text and the other is empty, so neither opens. The expected text lists
             // A with its reason but leaves B's reason open.
             writeAll(path + QStringLiteral("/A.JPG"), "not a picture");
             writeAll(path + QStringLiteral("/B.JPG"), QByteArray());
             return path;
         },
         // Each named with its reason.
         QStringLiteral("None of the document's photographs can be read:\nA.JPG: unknown image format\nB.JPG: ")},
        {"a plain file",
         [&] {
             // A plain file given a package's name.
             const QString path = dir.filePath(QStringLiteral("x.vorladoc"));
             writeAll(path, "not a package");
             return path;
         },
         QStringLiteral("not a folder")},
    };
    VODocumentController controller;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        // Folders are compared by their tree digest and plain files by their bytes, to show
        // nothing was changed.
        const QByteArray before = QFileInfo(path).isDir() ? treeDigest(path) : readAll(path);
        // The recent list is recorded before each open, so it can be checked that the failure adds
        // nothing.
        const QList<QUrl> recent = controller.recentDocumentURLs();
        side->testAlerts().shown.clear();
        bool answered = false;
        controller.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), false,
                                                 [&](vorla::Document* opened, bool, const QString& error) {
                                                     answered = true;
                                                     EXPECT_EQ(opened, nullptr);
                                                     EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
                                                 });
        // The completion has already been called when openDocumentWithContentsOfURL returns.
        EXPECT_TRUE(answered);
        ASSERT_EQ(side->testAlerts().shown.size(), 1u);
        const VOAlert& alert = side->testAlerts().shown[0];
        // The alert's title names the file by its name and not its full path; the reason is in the
        // informative text.
        EXPECT_TRUE(alert.messageText.contains(QFileInfo(path).fileName())) << alert.messageText.toStdString();
        EXPECT_TRUE(alert.informativeText.contains(c.reason)) << alert.informativeText.toStdString();
        EXPECT_TRUE(controller.documents().isEmpty());
        EXPECT_EQ(controller.recentDocumentURLs(), recent);
        EXPECT_EQ(QFileInfo(path).isDir() ? treeDigest(path) : readAll(path), before);
    }
}

// A photograph copy whose bytes end early: every photograph keeps its slot, letter and reference
// mark, the user is told which could not be read, and a save leaves every member as it was.
TEST_F(PackageTest, ATruncatedPhotographKeepsItsSlotAndASaveRenamesNothing) {
    auto document = documentWith(3);
    const QString package = packagePath(QStringLiteral("Truncated"));
    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(package)));
    const QStringList members{QStringLiteral("A.JPG"), QStringLiteral("B.JPG"), QStringLiteral("C.JPG")};
    const QByteArray whole = readAll(package + QStringLiteral("/C.JPG"));
    // Its headers whole, its picture data cut short a few bytes in (as an interrupted copy leaves it).
    const qsizetype scan = whole.indexOf(QByteArrayLiteral("\xff\xda"));
    ASSERT_GT(scan, 0);
    writeAll(package + QStringLiteral("/C.JPG"), whole.left(scan + 16));
    std::map<QString, QByteArray> bytes;
    // The bytes are recorded after the cut, so the later save must leave the truncated copy
    // exactly as it is.
    for (const QString& member : members) bytes[member] = readAll(package + QLatin1Char('/') + member);

    // A windowed document, so the alert naming the unreadable copy is shown.
    auto reopened = windowedDocument();
    bool loaded = false;
    QObject::connect(reopened.get(), &VODocument::documentImagesDidLoad, [&loaded] { loaded = true; });
    QString error;
    ASSERT_TRUE(reopened->loadFromURL(QUrl::fromLocalFile(package), VODocument::documentTypeName(), &error))
        << error.toStdString();
    ASSERT_TRUE(spinUntil([&] { return loaded; }));

    const auto images = reopened->matcher()->images();
    ASSERT_EQ(images.size(), 3u);
    // The reference image index reads 1, even though the third photograph cannot be read.
    EXPECT_EQ(reopened->matcher()->referenceImageIndex(), 1);
    for (size_t i = 0; i < images.size(); ++i) {
        EXPECT_EQ(QFileInfo(images[i]->sourcePath()).fileName(), members[int(i)]) << i;
        EXPECT_EQ(VODocument::packageMemberName(*images[i]), members[int(i)]) << i;
    }
    // One entry per unreadable copy, starting with the member name followed by ": ".
    ASSERT_EQ(reopened->unreadableDocumentImages().size(), 1);
    EXPECT_TRUE(reopened->unreadableDocumentImages().first().startsWith(QStringLiteral("C.JPG: ")));
    ASSERT_EQ(side->testAlerts().shown.size(), 1u);
    EXPECT_TRUE(side->testAlerts().shown[0].informativeText.contains(QStringLiteral("C.JPG")));

    // Marks the document as changed, so save has something to write.
    reopened->updateChangeCount(vorla::Document::ChangeKind::Done);
    ASSERT_TRUE(reopened->save(&error)) << error.toStdString();
    // After the save, the member names are unchanged and each member's bytes equal those recorded
    // after the cut.
    EXPECT_EQ(dataOf(package).value(QStringLiteral("imagePaths")).toStringList(), members);
    for (const QString& member : members)
        EXPECT_EQ(readAll(package + QLatin1Char('/') + member), bytes[member]) << member.toStdString();
    reopened->prepareForDeallocation();
}

} // namespace
} // namespace vo_test
