#pragma once
// A tree of files in memory, as documents hand it over for saving and receive it when read.
//
// A FileWrapper is a regular file or a directory. A regular file holds its contents in memory,
// or names a source file whose bytes are read only when they are asked for or written (so a
// package of large photographs is neither read whole on open nor held in memory on save). A
// directory holds named children. Wrappers are shared through std::shared_ptr; a child may sit
// in one directory only by name, but the same wrapper object may be added to several.
//
// Names of children are single plain names: not empty, no "/", not "." or "..", no NUL. Reading
// a folder from disk keeps regular files and folders only: symbolic links and special files are
// left out (a package from elsewhere cannot make the reader follow a link out of it).
//
// writeToPath writes the whole tree at a path that must not exist yet; every file is flushed to
// disk before it answers. Safe replacement of an existing document is the document's business
// (Document::writeSafelyToURL), which writes the tree next to the old one and swaps.
//
// Threads: a wrapper is not locked; build, read and write it on one thread at a time.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace vorla {

class FileWrapper {
public:
    enum class Kind { RegularFile, Directory };
    using Children = std::map<QString, std::shared_ptr<FileWrapper>>;

    // A regular file with these contents.
    static std::shared_ptr<FileWrapper> regularFile(QByteArray contents, const QString& preferredFilename = {});
    // A regular file whose contents are the bytes of sourcePath at the time they are read or
    // written. The preferred file name defaults to the source's file name.
    static std::shared_ptr<FileWrapper> regularFileWithContentsOfPath(const QString& sourcePath,
                                                                      const QString& preferredFilename = {});
    // A directory with these children (children with invalid names are refused: nullptr).
    static std::shared_ptr<FileWrapper> directory(Children children = {}, const QString& preferredFilename = {});
    // The file or folder tree at path (contents of regular files read lazily). nullptr and *error
    // when path does not exist, is neither a regular file nor a folder, or a folder cannot be
    // listed.
    static std::shared_ptr<FileWrapper> readFromPath(const QString& path, QString* error = nullptr);

    // Whether name may name a child (see above).
    static bool isValidChildName(const QString& name);

    Kind kind() const { return m_kind; }
    bool isRegularFile() const { return m_kind == Kind::RegularFile; }
    bool isDirectory() const { return m_kind == Kind::Directory; }

    QString preferredFilename() const { return m_preferredFilename; }
    void setPreferredFilename(const QString& name) { m_preferredFilename = name; }
    // The file the contents are read from (a lazily read file, or a wrapper read from disk);
    // empty for contents in memory.
    QString sourcePath() const { return m_sourcePath; }

    // Regular files: the contents (read from the source file when there is one). Empty, with
    // *error set, when the source cannot be read or this is a directory.
    QByteArray regularFileContents(QString* error = nullptr) const;
    // Regular files: the size in bytes (of the source file when there is one); -1 when unknown.
    qint64 regularFileSize() const;

    // Directories: the children by name (empty for a regular file).
    const Children& fileWrappers() const { return m_children; }
    std::shared_ptr<FileWrapper> fileWrapper(const QString& name) const;
    QStringList childNames() const;
    // Adds a child under name. False (nothing changed) for an invalid or taken name, a null
    // child, or when this is not a directory.
    bool addFileWrapper(const QString& name, std::shared_ptr<FileWrapper> child);
    // Adds or replaces; false for an invalid name, a null child or a regular file.
    bool setFileWrapper(const QString& name, std::shared_ptr<FileWrapper> child);
    bool addRegularFile(const QString& name, const QByteArray& contents);
    void removeFileWrapper(const QString& name);

    // Writes the tree at path, which must not exist (its parent must). Regular files get mode
    // 0666 and folders 0777, less the umask. On failure whatever was created is removed and
    // *error names the file that failed.
    bool writeToPath(const QString& path, QString* error = nullptr) const;

    FileWrapper(const FileWrapper&) = delete;
    FileWrapper& operator=(const FileWrapper&) = delete;

private:
    explicit FileWrapper(Kind kind) : m_kind(kind) {}
    bool writeNode(const QString& path, QString* error) const;

    Kind m_kind;
    QString m_preferredFilename;
    QString m_sourcePath;
    QByteArray m_contents;
    bool m_contentsInMemory = false;
    Children m_children;
};

} // namespace vorla
