#pragma once
// Type identifiers name file formats ("public.jpeg", "public.tiff", "public.png",
// "com.ilm.openexr-image", "public.radiance", "public.camera-raw-image", "public.image",
// "public.data", "com.adobe.raw-image" ...) and form a conformance hierarchy.
// A fixed table of the formats the application meets.

#include <QString>
#include <QStringList>

namespace vorla::uti {

QString identifierForExtension(
    const QString& extension); // case-insensitive ("JPG" -> "public.jpeg"); empty when unknown
QString preferredExtension(const QString& identifier); // "public.jpeg" -> "jpg"; empty when unknown
QStringList extensions(const QString& identifier);
QString mimeType(const QString& identifier); // empty when unknown
// "public.jpeg" conforms to "public.image" and "public.data"; every identifier conforms to itself.
bool conformsTo(const QString& identifier, const QString& parent);
// The identifier of a file by its extension; empty when unknown.
QString identifierForFile(const QString& path);
// Every known identifier conforming to parent (parent itself included when known).
QStringList identifiersConformingTo(const QString& parent);
// The direct parents of an identifier.
QStringList parentIdentifiers(const QString& identifier);

} // namespace vorla::uti
