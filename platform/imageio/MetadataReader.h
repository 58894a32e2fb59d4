#pragma once
// Reads a file's metadata with exiv2 into the property-dictionary shape: "{Exif}", "{TIFF}",
// "{ExifAux}", "{IPTC}" and "{GPS}" sub-dictionaries with the platform's key names. Rationals become
// doubles (numerator / denominator, exactly as the division gives), integers qint64, text QString,
// multi-valued entries lists ("ISOSpeedRatings" always a list), version tags lists of digits ([2, 2, 1]).
// Files exiv2 does not know, or whose metadata is damaged, give an empty map (never an exception).

#include <QByteArray>
#include <QVariantMap>

namespace vorla::imageio {

class MetadataReader {
public:
    // The sub-dictionaries found (absent ones are left out).
    // With adobeRGB, also answers whether the metadata says the pixels are Adobe RGB (EXIF ColorSpace
    // 0xFFFF, uncalibrated, with the interoperability index "R03").
    static QVariantMap read(const QByteArray& fileData, bool* adobeRGB = nullptr);
    // EXIF orientation 1..8 of a read dictionary's {TIFF} entry; 0 when absent or out of range.
    static int orientation(const QVariantMap& metadata);
};

} // namespace vorla::imageio
