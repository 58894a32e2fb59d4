/*
 * Decides which files are imported as photographs by their extension: the fixed table is built
 * once into a list, a path's suffix is matched against it and any caller-given extras without
 * regard to case, and a folder's matching files are gathered in natural order.
 */
#include "platform/imageio/ImportableTypes.h"

#include "platform/core/FileUtilities.h"

#include <QDir>
#include <QFileInfo>

namespace vorla::imageio {

namespace {

// Ordinary formats first, then the camera RAW formats LibRaw decodes.
constexpr const char* kExtensions[] = {
    "jpg", "jpeg", "jpe", "tif", "tiff", "png", "exr", "hdr", "pic", "rgbe",
    // camera RAW
    "3fr", "ari", "arw", "bay", "cap", "cr2", "cr3", "crw", "dcr", "dcs", "dng", "drf", "eip", "erf", "fff",
    "iiq", "k25", "kdc", "mdc", "mef", "mos", "mrw", "nef", "nrw", "orf", "pef", "ptx", "pxn", "r3d", "raf",
    "raw", "rw2", "rwl", "rwz", "sr2", "srf", "srw", "x3f"};

bool extensionIn(const QString& extension, const QStringList& list) {
    for (const QString& candidate : list)
        if (candidate.compare(extension, Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace

QStringList readableExtensions() {
    // Built on the first call; every later call returns the same list.
    static const QStringList list = [] {
        QStringList l;
        for (const char* extension : kExtensions)
            l << QString::fromLatin1(extension);
        return l;
    }();
    return list;
}

bool isReadableImagePath(const QString& path, const QStringList& additionalExtensions) {
    // suffix() is the text after the last dot, so "a.tar.CR2" gives "CR2", which matches "cr2"; a
    // name without a dot gives an empty suffix and is refused.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty()) return false;
    return extensionIn(suffix, readableExtensions()) || extensionIn(suffix, additionalExtensions);
}

QStringList imageFilesInFolder(const QString& folder, const QStringList& additionalExtensions) {
    QStringList files;
    // Unsorted listing, because naturallySorted orders the result below.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::NoSort);
    for (const QFileInfo& entry : entries)
        if (isReadableImagePath(entry.fileName(), additionalExtensions)) files << entry.absoluteFilePath();
    return naturallySorted(files);
}

} // namespace vorla::imageio
