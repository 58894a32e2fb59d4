#pragma once
// A reference to a file that follows the file when it is renamed or moved within its folder.
//
// An alias records the file's absolute path, optionally its path relative to a base folder (the
// document package it was made for), and the file's identity: the device and inode numbers. It
// finds the file again, in this order:
//  1. the recorded path, then the relative path joined to the base folder given when resolving,
//     when the file there has the recorded identity;
//  2. an entry with the recorded identity in the folder of the recorded path, the folder of the
//     relative path, or the base folder (one level each, at most maximumEntriesSearched entries
//     per folder), so a renamed or moved file is found even when another file now sits at its
//     old path;
//  3. the recorded path, then the relative one, when a file exists there (the file was replaced
//     in place, as editors do when they save).
// It answers the empty text when none of these names a file.
//
// Archived under the class name "JXFileAlias" with the keys "JXFileAlias_path" (absolute path),
// "JXFileAlias_relativePath" (present when recorded), "JXFileAlias_device" and
// "JXFileAlias_inode" (64-bit integers). Reading refuses a path that is not absolute, a relative
// path that is absolute, and values of the wrong type (the unarchiver's exception).

#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class JXFileAlias : public vorla::Archivable {
public:
    JXFileAlias() = default;

    // An alias of the file at path (absolute, or made absolute from the working folder), with its
    // path relative to baseFolder when one is given. nullptr when the path is empty or names
    // nothing.
    static std::shared_ptr<JXFileAlias> aliasWithPath(const QString& path,
                                                      const QString& baseFolder = QString());

    QString path() const { return m_path; }
    QString relativePath() const { return m_relativePath; }
    quint64 device() const { return m_device; }
    quint64 inode() const { return m_inode; }

    // The file's current path (see above); the empty text when it cannot be found.
    QString resolvedPath(const QString& baseFolder = QString()) const;

    static constexpr int maximumEntriesSearched = 10000;

    QString archiveClassName() const override;
    int archiveClassVersion() const override { return 1; }
    void encode(vorla::KeyedArchiver& archiver) const override;
    void decode(vorla::KeyedUnarchiver& unarchiver) override;
    // Makes the class known to KeyedUnarchiver (done when the library loads; may be repeated).
    static void registerArchiveClass();

private:
    bool hasIdentity() const { return m_inode != 0; }
    bool hasIdentityOf(const QString& path) const;

    QString m_path;
    QString m_relativePath;
    quint64 m_device = 0;
    quint64 m_inode = 0;
};
