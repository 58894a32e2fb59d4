#pragma once
// What a decoder learns from a file's header without decoding its pixels.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace vorla::imageio {

struct ImageInfo {
    QString typeIdentifier; // "public.jpeg", ...
    int width = 0;          // as stored, before orientation
    int height = 0;
    int channels = 0;      // 1..4 as decoded (grey, grey+alpha, RGB, RGBA)
    int bitsPerSample = 0; // as stored (1 for bilevel)
    bool isFloat = false;
    bool hasAlpha = false;
    bool isIndexed = false;
    bool isRaw = false;  // decoded by the camera RAW decoder
    int orientation = 1; // from the container itself (TIFF tag, RAW header); EXIF may override
    double dpiX = 0.0;   // 0 when the file states none
    double dpiY = 0.0;
    QByteArray iccProfile;
    QVariantMap tiff; // container-level {TIFF} entries (TIFF files: compression, photometric ...)
};

// The reason a decode gives for a file whose header reads but whose picture does not (its picture
// data missing, cut off or zeroed), in words a photographer reads. What the library said about it
// (a strip's scanline and byte counts, LibRaw's error) goes to the log where the decoder met it.
inline QString noReadablePictureReason() {
    return QStringLiteral("the file holds no readable picture");
}

} // namespace vorla::imageio
