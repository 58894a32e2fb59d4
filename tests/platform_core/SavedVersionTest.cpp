// The saved version of a document that autosaves in place: kept aside before the first autosave
// overwrites the file the user saved (hard links to its members), found again by the file's path,
// put back by revertToSaved() and by "Don't Save" at closing, deleted by an explicit save, given
// back to the file left by Save As, and swept at start when its file is gone or was written since;
// when it cannot be kept, the autosave goes into a copy and the file stays as the user saved it.

#include "NoteDocument.h"

#include "platform/core/Document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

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

// ---- Closing, Save As and the start-up sweep ----------------------------------------------------

TEST_F(SavedVersion, AnAutosavedDocumentAsksBeforeClosingAndDontSavePutsTheSavedFileBack) {
    using A = Document::CloseAnswer;
    struct Row {
        const char* name;
        A answer;
        bool stopPutBack; // the put-back write stops, as a full disk would make it fail
        bool closes;
        const char* fileAfter;
        bool keptAfter;
    };
    const Row rows[] = {
        {"don't save", A::DontSave, false, true, "saved", false},
        {"cancel", A::Cancel, false, false, "autosaved", true},
        {"save", A::Save, false, true, "autosaved", false},
        {"don't save, put-back fails", A::DontSave, true, false, "autosaved", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = savedPackage(QStringLiteral("%1.vorladoc").arg(QString::fromLatin1(row.name)));
        auto doc = openInPlace(path);
        editAndAutosave(*doc, QStringLiteral("autosaved"));
        ASSERT_TRUE(doc->hasSavedVersion());
        ASSERT_FALSE(doc->isDocumentEdited());
        if (row.stopPutBack) {
            files::PackageWriteOptions options;
            options.stepHook = [](files::PackageWriteStep step) { return step != files::PackageWriteStep::Staged; };
            doc->setPackageWriteOptions(options);
        }
        QSignalSpy failed(doc.get(), &Document::discardingChangesFailed);
        int asked = 0;
        Document::setCloseQuestion([&](Document&, Document::CloseReply reply) {
            ++asked;
            reply(row.answer, {});
        });
        std::optional<bool> result;
        doc->canClose([&](bool shouldClose) { result = shouldClose; });
        Document::setCloseQuestion({});
        EXPECT_EQ(asked, 1) << "the file differs from what the user saved";
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, row.closes);
        EXPECT_EQ(readNotePackage(path), QString::fromLatin1(row.fileAfter));
        // The saved package whole (the note's autosaves write no photograph).
        EXPECT_EQ(QFileInfo::exists(path + QStringLiteral("/photo.jpg")), row.fileAfter == std::string("saved"));
        EXPECT_EQ(keptVersions().size(), row.keptAfter ? 1 : 0);
        EXPECT_EQ(doc->hasSavedVersion(), row.keptAfter);
        EXPECT_EQ(failed.count(), row.stopPutBack ? 1 : 0);
        doc->setPackageWriteOptions({});
        // The next row starts from an empty folder.
        if (row.keptAfter) {
            ASSERT_TRUE(doc->revertToSaved());
        }
        doc->close();
    }
    EXPECT_TRUE(keptVersions().isEmpty());
}

TEST_F(SavedVersion, SaveAsGivesTheFileLeftBehindItsSavedVersionBack) {
    for (const bool leftGone : {false, true}) {
        SCOPED_TRACE(leftGone ? "the file left is gone" : "the file left is there");
        const QString left = savedPackage(leftGone ? QStringLiteral("Gone.vorladoc") : QStringLiteral("Left.vorladoc"));
        auto doc = openInPlace(left);
        editAndAutosave(*doc, QStringLiteral("autosaved"));
        ASSERT_EQ(keptVersions().size(), 1);
        if (leftGone) files::removeTree(left);
        doc->text = QStringLiteral("newest");
        doc->updateChangeCount(Document::ChangeKind::Done);
        const QString target = scratch(leftGone ? QStringLiteral("Gone copy.vorladoc") : QStringLiteral("New.vorladoc"));
        ASSERT_TRUE(doc->saveAs(QUrl::fromLocalFile(target)));
        EXPECT_EQ(readNotePackage(target), "newest");
        EXPECT_FALSE(doc->differsFromSavedVersion());
        EXPECT_TRUE(keptVersions().isEmpty()) << keptVersions().join(QLatin1Char(' ')).toStdString();
        if (leftGone) {
            EXPECT_FALSE(QFileInfo::exists(left)) << "nothing is made where the file was";
        } else {
            EXPECT_EQ(readNotePackage(left), "saved") << "the file left is what the user saved";
            EXPECT_EQ(contentsOf(left + QStringLiteral("/photo.jpg")), "PHOTO BYTES");
        }
        doc->close();
    }
}

TEST_F(SavedVersion, AtStartTheCopiesOfFilesGoneOrWrittenSinceGo) {
    enum class Then { Untouched, Gone, FolderGone, WrittenSince, StillOpen };
    struct Row {
        const char* name;
        Then then;
        bool removed;
    };
    const Row rows[] = {
        {"untouched", Then::Untouched, false},
        {"gone", Then::Gone, true},
        {"folder gone", Then::FolderGone, true},
        {"written since", Then::WrittenSince, true},
        {"still open", Then::StillOpen, false},
    };
    std::vector<std::unique_ptr<NoteDocument>> open;
    std::map<std::string, QString> copies;
    for (const Row& row : rows) {
        const QString folder = scratch(QString::fromLatin1(row.name));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/Shot.vorladoc");
        writeNotePackage(path, "saved");
        auto doc = openInPlace(path);
        editAndAutosave(*doc, QStringLiteral("autosaved"));
        ASSERT_TRUE(doc->hasSavedVersion()) << row.name;
        copies[row.name] = doc->savedVersionPath();
        if (row.then == Then::StillOpen) {
            open.push_back(std::move(doc));
            continue;
        }
        doc->close(); // as the program's end closes it: the copy stays
        switch (row.then) {
        case Then::Gone: files::removeTree(path); break;
        case Then::FolderGone: files::removeTree(folder); break;
        case Then::WrittenSince: {
            // Another instance's save: a new package written whole in its place.
            NoteDocument other;
            other.text = QStringLiteral("saved elsewhere");
            ASSERT_TRUE(other.saveTo(QUrl::fromLocalFile(path)));
            break;
        }
        default: break;
        }
    }
    // A copy kept before records were written, of a file that is gone: its file is not known.
    const QString unknown = Document::savedVersionPathForFile(scratch(QStringLiteral("Unknown.vorladoc")));
    writeNotePackage(unknown, "saved");
    ASSERT_EQ(keptVersions().size(), std::size(rows) + 1);

    EXPECT_EQ(Document::removeUnneededSavedVersions(), 3);
    for (const Row& row : rows) {
        EXPECT_EQ(QFileInfo::exists(copies[row.name]), !row.removed) << row.name;
        // Nothing of a removed copy is left beside it.
        EXPECT_EQ(QFileInfo::exists(Document::autosaveLockPath(copies[row.name])), !row.removed) << row.name;
    }
    EXPECT_TRUE(QFileInfo::exists(unknown));
    // The untouched one is still its file's saved version.
    auto reopened = openInPlace(scratch(QStringLiteral("untouched/Shot.vorladoc")));
    EXPECT_TRUE(reopened->hasSavedVersion());
    ASSERT_TRUE(reopened->revertToSaved());
    EXPECT_EQ(reopened->text, "saved");
    // A file written since while this instance was running: opening it removes its copy.
    auto stillOpen = std::move(open.front());
    const QString stillOpenPath = stillOpen->fileURL().toLocalFile();
    stillOpen->close();
    NoteDocument other;
    other.text = QStringLiteral("saved elsewhere");
    ASSERT_TRUE(other.saveTo(QUrl::fromLocalFile(stillOpenPath)));
    auto opened = openInPlace(stillOpenPath);
    EXPECT_FALSE(opened->hasSavedVersion());
    EXPECT_FALSE(QFileInfo::exists(copies["still open"]));
    EXPECT_EQ(opened->text, "saved elsewhere");
}
