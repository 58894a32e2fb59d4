#pragma once
// A small document for the document-layer suites: one line of text kept in "note.txt" inside a
// package folder. Its edits register undo steps; its writes can be made to fail.

#include "platform/core/Document.h"
#include "platform/core/FileWrapper.h"
#include "platform/core/UndoManager.h"

#include "tests/support/FakeClock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorla::test {

class NoteDocument : public Document {
public:
    enum class WriteFault { None, NoContents, MissingSource };

    QString text;
    bool inPlace = false;
    WriteFault fault = WriteFault::None;

    // An edit the undo manager can take back (counted by the document through its steps).
    void edit(const QString& newText) {
        const QString old = text;
        text = newText;
        undoManager()->registerUndo([this, old](UndoManager&) { edit(old); });
    }

    bool readFromFileWrapper(const FileWrapper& wrapper, const QString&, QString* error) override {
        const auto note = wrapper.isDirectory() ? wrapper.fileWrapper(QStringLiteral("note.txt")) : nullptr;
        if (!note) {
            if (error) *error = QStringLiteral("not a note package");
            return false;
        }
        QString readError;
        const QByteArray bytes = note->regularFileContents(&readError);
        if (!readError.isEmpty()) {
            if (error) *error = readError;
            return false;
        }
        text = QString::fromUtf8(bytes);
        return true;
    }

    std::shared_ptr<FileWrapper> fileWrapperOfType(const QString&, QString* error) override {
        if (fault == WriteFault::NoContents) {
            if (error) *error = QStringLiteral("nothing to write");
            return nullptr;
        }
        auto package = FileWrapper::directory();
        package->addRegularFile(QStringLiteral("note.txt"), text.toUtf8());
        if (fault == WriteFault::MissingSource)
            package->addFileWrapper(QStringLiteral("photo.jpg"),
                                    FileWrapper::regularFileWithContentsOfPath(QStringLiteral("/nonexistent/photo.jpg")));
        return package;
    }

    bool autosavesInPlace() const override { return inPlace; }
};

// Writes a note package at path (a folder holding note.txt).
inline void writeNotePackage(const QString& path, const QByteArray& text) {
    ASSERT_TRUE(QDir().mkpath(path));
    QFile file(path + QStringLiteral("/note.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

inline QString readNotePackage(const QString& path) {
    QFile file(path + QStringLiteral("/note.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// A private data home (the autosave folder lives under it), a scratch folder and a fake clock
// for each test.
class DocumentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid() && m_scratch.isValid());
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
    }
    void TearDown() override {
        // Documents closed during the test are deleted later: let them go (and give back their
        // untitled numbers) before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_oldDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_oldDataHome);
    }
    QString scratch(const QString& name) const { return m_scratch.filePath(name); }
    QUrl scratchURL(const QString& name) const { return QUrl::fromLocalFile(scratch(name)); }
    QString dataHome() const { return m_home.path(); }
    // The autosaved copies in the autosave folder.
    // Everything in the autosave folder (hidden entries too) but the lock files of held copies.
    QStringList autosavedCopies() const {
        QStringList entries =
            QDir(Document::autosaveDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        entries.removeIf([](const QString& name) {
            return name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".lock"));
        });
        return entries;
    }

    FakeClock clock;

private:
    QTemporaryDir m_home;
    QTemporaryDir m_scratch;
    QByteArray m_oldDataHome;
};

} // namespace vorla::test
