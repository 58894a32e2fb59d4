// The saved version of a document that autosaves in place: kept aside before the first autosave
// overwrites the file the user saved (hard links to its members), found again by the file's path,
// put back by revertToSaved(), deleted by an explicit save; when it cannot be kept, the autosave
// goes into a copy and the file stays as the user saved it.

#include "NoteDocument.h"

#include "platform/core/Document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

using namespace vorla;
using namespace vorla::test;
using namespace std::chrono_literals;

namespace {

ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class SavedVersion : public DocumentFixture {
protected:
    // A note package as the user saved it, with a photograph beside the note.
    QString savedPackage(const QString& name) {
        const QString path = scratch(name);
        writeNotePackage(path, "saved");
        QFile photo(path + QStringLiteral("/photo.jpg"));
        EXPECT_TRUE(photo.open(QIODevice::WriteOnly));
        photo.write("PHOTO BYTES");
        return path;
    }

    std::unique_ptr<NoteDocument> openInPlace(const QString& path) {
        auto doc = std::make_unique<NoteDocument>();
        doc->inPlace = true;
        doc->setAutosavingDelay(Document::DefaultAutosavingDelay);
        EXPECT_TRUE(doc->loadFromURL(QUrl::fromLocalFile(path), Document::DefaultType));
        return doc;
    }

    void editAndAutosave(NoteDocument& doc, const QString& text) {
        doc.text = text;
        doc.updateChangeCount(Document::ChangeKind::Done);
        clock.advance(30s);
    }

    QStringList keptVersions() const {
        return QDir(Document::savedVersionDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST_F(SavedVersion, AnAutosaveInPlaceKeepsTheSavedFileAsideAndRevertPutsItBack) {
    const QString path = savedPackage(QStringLiteral("Garden.vorladoc"));
    const ino_t photo = inodeOf(path + QStringLiteral("/photo.jpg"));
    auto doc = openInPlace(path);
    QSignalSpy kept(doc.get(), &Document::savedVersionChanged);
    EXPECT_FALSE(doc->hasSavedVersion());
    EXPECT_FALSE(doc->differsFromSavedVersion());

    editAndAutosave(*doc, QStringLiteral("first autosave"));
    EXPECT_EQ(readNotePackage(path), "first autosave");
    EXPECT_FALSE(doc->isDocumentEdited());
    ASSERT_TRUE(doc->hasSavedVersion());
    EXPECT_TRUE(doc->differsFromSavedVersion());
    EXPECT_EQ(kept.count(), 1);
    const QString copy = doc->savedVersionPath();
    EXPECT_EQ(copy, Document::savedVersionPathForFile(path));
    EXPECT_EQ(QFileInfo(copy).absolutePath(), Document::savedVersionDirectory());
    EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("Garden-")));
    EXPECT_EQ(readNotePackage(copy), "saved");
    // The photograph is kept by a link to its bytes, not a copy of them.
    EXPECT_EQ(inodeOf(copy + QStringLiteral("/photo.jpg")), photo);
    EXPECT_FALSE(QFileInfo(Document::savedVersionDirectory()).permissions().testFlag(QFile::ReadOther));
    EXPECT_TRUE(Document::isAutosavedCopyHeld(copy));
    EXPECT_TRUE(autosavedCopies().isEmpty());

    // Later autosaves leave the saved version as it is.
    editAndAutosave(*doc, QStringLiteral("second autosave"));
    EXPECT_EQ(readNotePackage(path), "second autosave");
    EXPECT_EQ(readNotePackage(copy), "saved");
    EXPECT_EQ(kept.count(), 1);

    doc->text = QStringLiteral("unsaved");
    doc->updateChangeCount(Document::ChangeKind::Done);
    ASSERT_TRUE(doc->revertToSaved());
    EXPECT_EQ(doc->text, "saved");
    EXPECT_EQ(readNotePackage(path), "saved");
    EXPECT_EQ(contentsOf(path + QStringLiteral("/photo.jpg")), "PHOTO BYTES");
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_FALSE(doc->hasSavedVersion());
    EXPECT_EQ(kept.count(), 2);
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_FALSE(QFileInfo::exists(Document::autosaveLockPath(copy)));
    EXPECT_TRUE(keptVersions().isEmpty());
    // Nothing is kept for a revert that has nothing to give back: the file is read again.
    doc->text = QStringLiteral("again");
    ASSERT_TRUE(doc->revertToSaved());
    EXPECT_EQ(doc->text, "saved");
}

TEST_F(SavedVersion, TheSavedVersionIsFoundByTheFilesPathAndGoesWithAnExplicitSave) {
    const QString path = savedPackage(QStringLiteral("Garden.vorladoc"));
    auto first = openInPlace(path);
    editAndAutosave(*first, QStringLiteral("autosaved"));
    ASSERT_TRUE(first->hasSavedVersion());
    const QString copy = first->savedVersionPath();
    first->close();
    EXPECT_FALSE(first->hasSavedVersion());
    EXPECT_TRUE(QFileInfo::exists(copy)) << "closing keeps it for the next opening";
    EXPECT_FALSE(Document::isAutosavedCopyHeld(copy));

    auto reopened = openInPlace(path);
    EXPECT_EQ(reopened->text, "autosaved");
    ASSERT_TRUE(reopened->hasSavedVersion());
    EXPECT_EQ(reopened->savedVersionPath(), copy);
    EXPECT_TRUE(reopened->differsFromSavedVersion());
    // A second document of the same file (as another instance would have) leaves it alone.
    auto other = openInPlace(path);
    EXPECT_FALSE(other->hasSavedVersion());
    editAndAutosave(*other, QStringLiteral("other"));
    EXPECT_EQ(readNotePackage(copy), "saved");
    other->close();

    // Another file of the same name elsewhere has a saved version of its own.
    QDir().mkpath(scratch(QStringLiteral("elsewhere")));
    EXPECT_NE(Document::savedVersionPathForFile(scratch(QStringLiteral("elsewhere/Garden.vorladoc"))), copy);

    reopened->text = QStringLiteral("saved again");
    reopened->updateChangeCount(Document::ChangeKind::Done);
    ASSERT_TRUE(reopened->save());
    EXPECT_FALSE(reopened->hasSavedVersion());
    EXPECT_FALSE(reopened->differsFromSavedVersion());
    EXPECT_TRUE(keptVersions().isEmpty());
    EXPECT_EQ(readNotePackage(path), "saved again");
}

TEST_F(SavedVersion, WithoutASavedVersionTheAutosaveGoesIntoACopyAndTheFileStays) {
    const QString path = savedPackage(QStringLiteral("Garden.vorladoc"));
    // A file where the folder of saved versions should be: nothing can be kept there.
    const QString folder = Document::savedVersionDirectory();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    auto doc = openInPlace(path);
    editAndAutosave(*doc, QStringLiteral("edited"));
    EXPECT_EQ(readNotePackage(path), "saved");
    EXPECT_FALSE(doc->hasSavedVersion());
    EXPECT_TRUE(doc->isDocumentEdited());
    ASSERT_FALSE(doc->autosavedContentsURL().isEmpty());
    EXPECT_EQ(readNotePackage(doc->autosavedContentsURL().toLocalFile()), "edited");
    doc->close();
    EXPECT_TRUE(autosavedCopies().isEmpty());
}

TEST_F(SavedVersion, AFailedAutosaveInPlaceKeepsNothingAside) {
    const QString path = savedPackage(QStringLiteral("Garden.vorladoc"));
    auto doc = openInPlace(path);
    doc->fault = NoteDocument::WriteFault::NoContents;
    QSignalSpy failed(doc.get(), &Document::autosaveFailed);
    editAndAutosave(*doc, QStringLiteral("edited"));
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(readNotePackage(path), "saved");
    EXPECT_TRUE(doc->isDocumentEdited());
    EXPECT_FALSE(doc->hasSavedVersion()) << "the file still is the saved version";
    EXPECT_TRUE(keptVersions().isEmpty());
}
