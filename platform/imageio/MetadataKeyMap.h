#pragma once
// The correspondence between exiv2's metadata keys and the key names of the property dictionaries
// ("{Exif}", "{TIFF}", "{ExifAux}", "{IPTC}", "{GPS}"), shared by the metadata reader and writer.

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace vorla::imageio {

class MetadataKeyMap {
public:
    struct Entry {
        std::string exiv2Key; // "Exif.Photo.FNumber", "Iptc.Application2.Keywords"
        QString dictionary;   // "{Exif}" ...
        QString name;         // "FNumber" ...
        bool list = false;    // always presented as a list
    };
    // The entry for an exiv2 key; nullptr when the key is not presented.
    static const Entry* forExiv2Key(const std::string& key);
    // The entry that writes a dictionary key; nullptr when it is not written.
    static const Entry* forProperty(const QString& dictionary, const QString& name);
    // Every entry of a dictionary, in table order.
    static std::vector<const Entry*> entriesOf(const QString& dictionary);
    // {Exif} names whose exiv2 key is Exif.Photo.<name> apart from the renamed ones: the table lists only
    // the renamed keys and those in other groups; the rest of Exif.Photo maps one to one.
    static QString exifNameForPhotoTag(const std::string& tagName);
    static std::string photoTagForExifName(const QString& name);
    // Exif.Photo tags never presented nor written (binary blobs, pointers, maker notes).
    static bool isExcludedPhotoTag(const std::string& tagName);
};

} // namespace vorla::imageio
