/*
 * Maps type identifiers to file extensions and MIME types, and answers conformance questions over
 * a small static table. Each entry stores its direct parents and its extensions (preferred first)
 * as space-separated Latin-1 strings. Hash indexes built on first use look entries up by
 * lower-cased identifier or by extension. Lookups that find no entry return an empty string or
 * list rather than failing. conformsTo walks parent links breadth-first, and
 * identifiersConformingTo applies it to every entry in table order.
 */
#include "platform/core/TypeIdentifiers.h"

#include <QFileInfo>
#include <QHash>

namespace vorla::uti {

namespace {

// All fields point to string literals; an empty string means the entry has no parents, no
// extensions or no MIME type.
struct TypeEntry {
    const char* identifier;
    const char* parents;    // space-separated direct parents
    const char* extensions; // space-separated, preferred first
    const char* mimeType;
};

// The formats the application meets, and the abstract types above them.
constexpr TypeEntry typeTable[] = {
    {"public.item", "", "", ""},
    {"public.content", "", "", ""},
    {"public.data", "public.item", "", "application/octet-stream"},
    {"public.directory", "public.item", "", ""},
    {"public.folder", "public.directory", "", ""},
    {"com.apple.package", "public.directory", "", ""},
    {"public.image", "public.data public.content", "", ""},
    {"public.camera-raw-image", "public.image", "", ""},
    {"public.text", "public.data public.content", "", "text/plain"},
    {"public.plain-text", "public.text", "txt text", "text/plain"},
    {"public.utf8-plain-text", "public.plain-text", "", "text/plain"},
    {"public.xml", "public.text", "xml", "application/xml"},
    {"com.apple.property-list", "public.data", "plist", "application/x-plist"},
    {"com.apple.xml-property-list", "public.xml com.apple.property-list", "", "application/x-plist"},
    {"com.apple.binary-property-list", "com.apple.property-list", "", "application/x-bplist"},
    {"public.jpeg", "public.image", "jpg jpeg jpe", "image/jpeg"},
    {"public.tiff", "public.image", "tiff tif", "image/tiff"},
    {"public.png", "public.image", "png", "image/png"},
    {"com.compuserve.gif", "public.image", "gif", "image/gif"},
    {"com.microsoft.bmp", "public.image", "bmp", "image/bmp"},
    {"public.heic", "public.heif-standard", "heic", "image/heic"},
    {"public.heif-standard", "public.image", "heif", "image/heif"},
    {"com.ilm.openexr-image", "public.image", "exr", "image/x-exr"},
    {"public.radiance", "public.image", "hdr pic rgbe", "image/vnd.radiance"},
    {"com.adobe.raw-image", "public.camera-raw-image", "dng", "image/x-adobe-dng"},
    {"com.canon.cr2-raw-image", "public.camera-raw-image", "cr2", "image/x-canon-cr2"},
    {"com.canon.cr3-raw-image", "public.camera-raw-image", "cr3", "image/x-canon-cr3"},
    {"com.canon.crw-raw-image", "public.camera-raw-image", "crw", "image/x-canon-crw"},
    {"com.nikon.raw-image", "public.camera-raw-image", "nef", "image/x-nikon-nef"},
    {"com.nikon.nrw-raw-image", "public.camera-raw-image", "nrw", "image/x-nikon-nrw"},
    {"com.sony.arw-raw-image", "public.camera-raw-image", "arw", "image/x-sony-arw"},
    {"com.sony.sr2-raw-image", "public.camera-raw-image", "sr2", "image/x-sony-sr2"},
    {"com.olympus.raw-image", "public.camera-raw-image", "orf", "image/x-olympus-orf"},
    {"com.panasonic.rw2-raw-image", "public.camera-raw-image", "rw2", "image/x-panasonic-rw2"},
    {"com.panasonic.raw-image", "public.camera-raw-image", "raw", "image/x-panasonic-raw"},
    {"com.fuji.raw-image", "public.camera-raw-image", "raf", "image/x-fuji-raf"},
    {"com.pentax.raw-image", "public.camera-raw-image", "pef", "image/x-pentax-pef"},
    {"com.samsung.raw-image", "public.camera-raw-image", "srw", "image/x-samsung-srw"},
    {"com.kodak.raw-image", "public.camera-raw-image", "kdc dcr", "image/x-kodak-kdc"},
    {"com.leafamerica.raw-image", "public.camera-raw-image", "mos", "image/x-leaf-mos"},
    {"com.hasselblad.3fr-raw-image", "public.camera-raw-image", "3fr", "image/x-hasselblad-3fr"},
    {"com.phaseone.raw-image", "public.camera-raw-image", "iiq", "image/x-phaseone-iiq"},
    {"com.minolta.raw-image", "public.camera-raw-image", "mrw", "image/x-minolta-mrw"},
    {"com.fenwarde.vorla.document", "com.apple.package public.content", "vorladoc",
     "application/x-vorla-document"},
};

// Both indexes point into typeTable, which has static storage, so the pointers stay valid for the
// life of the program.
struct Tables {
    QHash<QString, const TypeEntry*> byIdentifier;
    QHash<QString, const TypeEntry*> byExtension;

    Tables() {
        for (const TypeEntry& entry : typeTable) {
            const QString id = QString::fromLatin1(entry.identifier);
            // Identifiers are keyed in lower case so lookups ignore case. Extensions are keyed as
            // written; every extension in the table is lower case, and identifierForExtension
            // lowers the query to match.
            byIdentifier.insert(id.toLower(), &entry);
            for (const QString& ext :
                 QString::fromLatin1(entry.extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (!byExtension.contains(ext)) byExtension.insert(ext, &entry);
        }
    }
};

const Tables& tables() {
    // Built once, on the first call; the language makes concurrent first calls wait for that
    // construction.
    static const Tables t;
    return t;
}

const TypeEntry* entryFor(const QString& identifier) {
    // Answers nullptr for an unknown identifier, which every caller turns into an empty result.
    return tables().byIdentifier.value(identifier.toLower(), nullptr);
}

QStringList split(const char* text) {
    // SkipEmptyParts makes an empty field give an empty list rather than a list holding one empty
    // string.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

QString identifierForExtension(const QString& extension) {
    // The query is lowered and at most one leading dot is removed, so ".JPG" becomes "jpg" and
    // maps to public.jpeg, while "..jpg" keeps one dot and finds nothing.
    QString ext = extension.toLower();
    if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    const TypeEntry* entry = tables().byExtension.value(ext, nullptr);
    return entry ? QString::fromLatin1(entry->identifier) : QString();
}

QString preferredExtension(const QString& identifier) {
    const QStringList all = extensions(identifier);
    // The first listed extension is the preferred one: "jpg jpeg jpe" gives "jpg". Extensions are
    // not inherited, so public.utf8-plain-text, which lists none, gives an empty string.
    return all.isEmpty() ? QString() : all.first();
}

QStringList extensions(const QString& identifier) {
    const TypeEntry* entry = entryFor(identifier);
    return entry ? split(entry->extensions) : QStringList();
}

QString mimeType(const QString& identifier) {
    const TypeEntry* entry = entryFor(identifier);
    return entry ? QString::fromLatin1(entry->mimeType) : QString();
}

QStringList parentIdentifiers(const QString& identifier) {
    const TypeEntry* entry = entryFor(identifier);
    // Only the direct parents are returned; conformsTo follows them further up.
    return entry ? split(entry->parents) : QStringList();
}

bool conformsTo(const QString& identifier, const QString& parent) {
    // An empty identifier or an empty parent never conforms, even when both are empty.
    if (identifier.isEmpty() || parent.isEmpty()) return false;
    // An identifier that is not in the table still conforms to itself.
    if (identifier.compare(parent, Qt::CaseInsensitive) == 0) return true;
    // Breadth-first over the parents; the table is small and has no cycles, but a visited set keeps it
    // finite.
    QStringList queue = parentIdentifiers(identifier);
    QStringList visited;
    while (!queue.isEmpty()) {
        const QString next = queue.takeFirst();
        // An ancestor that can be reached by two paths is expanded only once. Example: for
        // public.heic against public.image, the queue starts as [public.heif-standard], which does
        // not match and adds public.image, which matches.
        if (visited.contains(next)) continue;
        visited << next;
        if (next.compare(parent, Qt::CaseInsensitive) == 0) return true;
        // parentIdentifiers lowers its argument, so a parent written in any case still finds its
        // entry.
        queue << parentIdentifiers(next);
    }
    return false;
}

QString identifierForFile(const QString& path) {
    // suffix() is the text after the last dot, so "shot.tar.CR2" gives "CR2", which is then looked
    // up as "cr2". A name with no dot gives an empty string.
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QString() : identifierForExtension(suffix);
}

QStringList identifiersConformingTo(const QString& parent) {
    QStringList result;
    // The result includes the parent itself when it is in the table. For example,
    // "public.camera-raw-image" gives that entry followed by every raw-image entry, in table
    // order.
    for (const TypeEntry& entry : typeTable) {
        const QString id = QString::fromLatin1(entry.identifier);
        if (conformsTo(id, parent)) result << id;
    }
    return result;
}

} // namespace vorla::uti
