/*
 * Checks the uti lookups that turn file extensions into type identifiers and back, the conformance
 * hierarchy between identifiers, and the listing of identifiers that conform to a parent. An empty
 * string stands for "unknown" throughout: unknown or empty extensions, unknown identifiers and
 * files with no suffix all yield it rather than an error. Lookup tolerates case and a leading dot.
 * The reverse direction always returns one lowercase preferred extension.
 */
#include "platform/core/TypeIdentifiers.h"

#include <gtest/gtest.h>

namespace uti = vorla::uti;

// Each row is a round trip. For example, "JPEG" maps to public.jpeg, and public.jpeg maps back to
// the preferred "jpg". So alternate spellings and case differences collapse to one canonical
// extension.
TEST(TypeIdentifiers, ExtensionsMapToIdentifiersAndBack) {
    struct Case {
        const char* extension;
        const char* identifier;
        const char* preferred;
        const char* mime;
    };
    // The ".tif" row shows that a leading dot is accepted and that the preferred form of that type
    // is "tiff". The "jpe" row shows a third spelling of the same type.
    const Case cases[] = {
        {"jpg", "public.jpeg", "jpg", "image/jpeg"},
        {"JPEG", "public.jpeg", "jpg", "image/jpeg"},
        {"jpe", "public.jpeg", "jpg", "image/jpeg"},
        {".tif", "public.tiff", "tiff", "image/tiff"},
        {"png", "public.png", "png", "image/png"},
        {"exr", "com.ilm.openexr-image", "exr", "image/x-exr"},
        {"hdr", "public.radiance", "hdr", "image/vnd.radiance"},
        {"dng", "com.adobe.raw-image", "dng", "image/x-adobe-dng"},
        {"CR2", "com.canon.cr2-raw-image", "cr2", "image/x-canon-cr2"},
        {"nef", "com.nikon.raw-image", "nef", "image/x-nikon-nef"},
        {"heic", "public.heic", "heic", "image/heic"},
        {"plist", "com.apple.property-list", "plist", "application/x-plist"},
        {"txt", "public.plain-text", "txt", "text/plain"},
        {"vorladoc", "com.fenwarde.vorla.document", "vorladoc", "application/x-vorla-document"},
    };
    for (const Case& c : cases) {
        const QString id = uti::identifierForExtension(QString::fromLatin1(c.extension));
        EXPECT_EQ(id, QString::fromLatin1(c.identifier)) << c.extension;
        EXPECT_EQ(uti::preferredExtension(id), QString::fromLatin1(c.preferred)) << c.extension;
        EXPECT_EQ(uti::mimeType(id), QString::fromLatin1(c.mime)) << c.extension;
        // The preferred extension must also appear in the identifier's full extension list, so the
        // two queries stay consistent.
        EXPECT_TRUE(uti::extensions(id).contains(QString::fromLatin1(c.preferred))) << c.extension;
    }
    EXPECT_TRUE(uti::identifierForExtension(QStringLiteral("xyz")).isEmpty());
    EXPECT_TRUE(uti::identifierForExtension(QString()).isEmpty());
    EXPECT_TRUE(uti::preferredExtension(QStringLiteral("public.unknown")).isEmpty());
    EXPECT_TRUE(uti::mimeType(QStringLiteral("public.unknown")).isEmpty());
    // identifierForFile goes by the path's suffix, here in uppercase. A name with no suffix yields
    // an empty identifier.
    EXPECT_EQ(uti::identifierForFile(QStringLiteral("/photos/IMG_0001.ARW")),
              QStringLiteral("com.sony.arw-raw-image"));
    EXPECT_TRUE(uti::identifierForFile(QStringLiteral("/photos/README")).isEmpty());
}

// Conformance runs up the hierarchy, for example jpeg to image to data to item. It never runs
// downward. Every identifier conforms to itself, even one the table does not know. Only the empty
// string conforms to nothing.
TEST(TypeIdentifiers, Conformance) {
    struct Case {
        const char* identifier;
        const char* parent;
        bool conforms;
    };
    // The document type conforms to com.apple.package but not to public.data, so a package is not
    // treated as plain data here.
    const Case cases[] = {
        {"public.jpeg", "public.image", true},
        {"public.jpeg", "public.data", true},
        {"public.jpeg", "public.item", true},
        {"public.jpeg", "public.jpeg", true},
        {"public.jpeg", "public.camera-raw-image", false},
        {"com.canon.cr3-raw-image", "public.camera-raw-image", true},
        {"com.adobe.raw-image", "public.image", true},
        {"com.ilm.openexr-image", "public.image", true},
        {"public.image", "public.jpeg", false},
        {"com.apple.xml-property-list", "public.xml", true},
        {"com.apple.xml-property-list", "com.apple.property-list", true},
        {"public.plain-text", "public.image", false},
        {"com.fenwarde.vorla.document", "com.apple.package", true},
        {"com.fenwarde.vorla.document", "public.data", false},
        {"com.example.unknown", "com.example.unknown", true}, // every identifier conforms to itself
        {"com.example.unknown", "public.data", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(uti::conformsTo(QString::fromLatin1(c.identifier), QString::fromLatin1(c.parent)),
                  c.conforms)
            << c.identifier << " -> " << c.parent;

    // Every raw-image extension in the list must resolve to an identifier found in the conforming
    // set. A plain image type must not be in that set.
    const QStringList raws = uti::identifiersConformingTo(QStringLiteral("public.camera-raw-image"));
    for (const char* ext :
         {"dng", "cr2", "cr3", "nef", "arw", "orf", "rw2", "raf", "pef", "srw", "kdc", "mos"})
        EXPECT_TRUE(raws.contains(uti::identifierForExtension(QString::fromLatin1(ext)))) << ext;
    EXPECT_FALSE(raws.contains(QStringLiteral("public.jpeg")));
}
