/*
 * Reports the free space on the volume that holds the user's documents, and deletes aged files of
 * given types from one folder. The space query climbs from the documents folder to a path that
 * exists and asks statvfs about it. The clean-up lists a folder's direct entries, reads each one's
 * modification date and type identifier through the URL helpers, and deletes the entries that pass
 * both tests.
 */
#include "NSFileManager+QuorBase.h"

#include "JXDebug.h"
#include "NSString+QuorBase.h"
#include "NSURL+QuorBase.h"
#include "platform/core/Exception.h"
#include "platform/core/FileUtilities.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <sys/statvfs.h>
#include <unistd.h>

quint64 jx_availableDiskSpace() {
    QString path = vorla::files::standardFolder(vorla::files::StandardFolder::Documents);
    if (path.isEmpty()) path = QDir::homePath();
    path = QDir::cleanPath(path);
    // Climbs one level per turn, e.g. a missing /a/b/c becomes /a/b, then /a; the root "/" has
    // size 1 and ends the loop even when nothing exists.
    while (!QFileInfo::exists(path) && path.size() > 1)
        path = QFileInfo(path).path();
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0) return 0;
    // Counts of available blocks are in units of the fragment size.
    return quint64(info.f_bavail) * quint64(info.f_frsize);
}

void jx_removeItemsConforingToUTIs(const QStringList& identifiers, const QUrl& directory, double age) {
    VORLA_REQUIRE_ARGUMENT(!identifiers.isEmpty());
    VORLA_REQUIRE_ARGUMENT(!directory.isEmpty());
    // The test is negated so that a NaN age fails it too and is refused.
    if (!(age >= 0)) {
        JXLogWarning("refused to remove items older than {} seconds", age);
        return;
    }
    const QString folder = directory.isLocalFile() ? directory.toLocalFile() : QString();
    if (folder.isEmpty()) return;
    // Capping the age at 1e15 seconds keeps the product at 1e18 milliseconds, below the qint64
    // limit of about 9.2e18.
    const QDateTime limit = QDateTime::currentDateTime().addMSecs(-qint64(std::min(age, 1e15) * 1000.0));
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = QDir(folder).filePath(name);
        const QUrl url = QUrl::fromLocalFile(path);
        const QVariant modified = jx_resourceValue(url, JXURLResourceKey::ContentModificationDate);
        const QString identifier = jx_getUTI(url);
        if (!modified.isValid() || identifier.isEmpty()) continue;
        if (!(modified.toDateTime() < limit) || !jx_conformsToUTIInArray(identifier, identifiers)) continue;
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            ::unlink(QFile::encodeName(path).constData()); // a link itself, never its target
    }
}
