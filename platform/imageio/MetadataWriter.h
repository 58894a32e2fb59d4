#pragma once
// Writes property-dictionary metadata into an encoded file (JPEG, TIFF, PNG) with exiv2.
//
// "{Exif}", "{ExifAux}", "{IPTC}" and "{GPS}" entries are passed through; "{TIFF}" text entries (Make, Model,
// Software, Copyright, Artist, DateTime, ImageDescription, HostComputer) are written to the main image
// directory. What describes the old file is corrected or left out: the EXIF pixel dimensions become the
// new image's, the orientation and resolution are the new file's, and no thumbnail, maker note or
// unknown binary entry is carried over.

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QVariantMap>

namespace vorla::imageio {

class MetadataWriter {
public:
    struct Context {
        QSize pixelSize;     // of the written image
        int orientation = 1; // written to IFD0
        double dpiX = 0.0, dpiY = 0.0;
    };
    // Rewrites fileData in place; false (file left as it was) when exiv2 cannot write it.
    static bool write(QByteArray& fileData, const QVariantMap& properties, const Context& context,
                      QString* error = nullptr);
    // Whether the properties hold any metadata this writer would add.
    static bool hasMetadata(const QVariantMap& properties);
};

} // namespace vorla::imageio
