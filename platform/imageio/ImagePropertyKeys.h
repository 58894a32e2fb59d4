#pragma once
// The key names of the image property dictionaries, as the platform's image I/O layer spells them.
// Top-level keys describe the image; the braced keys hold sub-dictionaries of metadata.

#include <QString>

namespace vorla::imageio::keys {

// Top level
inline const QString Orientation = QStringLiteral("Orientation"); // 1..8, EXIF meaning
inline const QString Depth = QStringLiteral("Depth");             // bits per sample (16 for camera RAW)
inline const QString PixelWidth = QStringLiteral("PixelWidth");
inline const QString PixelHeight = QStringLiteral("PixelHeight");
inline const QString DPIWidth = QStringLiteral("DPIWidth");
inline const QString DPIHeight = QStringLiteral("DPIHeight");
inline const QString ColorModel = QStringLiteral("ColorModel"); // "RGB" or "Gray"
inline const QString ProfileName = QStringLiteral("ProfileName");
inline const QString HasAlpha = QStringLiteral("HasAlpha");
inline const QString IsFloat = QStringLiteral("IsFloat");
inline const QString IsIndexed = QStringLiteral("IsIndexed");
inline const QString FileSize = QStringLiteral("FileSize");

inline const QString ColorModelRGB = QStringLiteral("RGB");
inline const QString ColorModelGray = QStringLiteral("Gray");

// Sub-dictionaries
inline const QString ExifDictionary = QStringLiteral("{Exif}");
inline const QString ExifAuxDictionary = QStringLiteral("{ExifAux}");
inline const QString TIFFDictionary = QStringLiteral("{TIFF}");
inline const QString IPTCDictionary = QStringLiteral("{IPTC}");
inline const QString GPSDictionary = QStringLiteral("{GPS}");

// A few keys of the sub-dictionaries that the layer itself reads or writes
inline const QString TIFFOrientation = QStringLiteral("Orientation");
inline const QString TIFFSoftware = QStringLiteral("Software");
inline const QString TIFFCopyright = QStringLiteral("Copyright");
inline const QString TIFFCompression = QStringLiteral("Compression"); // 4: CCITT Group 4
inline const QString TIFFMake = QStringLiteral("Make");
inline const QString TIFFModel = QStringLiteral("Model");
inline const QString TIFFXResolution = QStringLiteral("XResolution");
inline const QString TIFFYResolution = QStringLiteral("YResolution");
inline const QString ExifPixelXDimension = QStringLiteral("PixelXDimension");
inline const QString ExifPixelYDimension = QStringLiteral("PixelYDimension");
inline const QString ExifExposureTime = QStringLiteral("ExposureTime");
inline const QString ExifFNumber = QStringLiteral("FNumber");
inline const QString ExifApertureValue = QStringLiteral("ApertureValue");
inline const QString ExifISOSpeedRatings = QStringLiteral("ISOSpeedRatings");
inline const QString ExifFocalLength = QStringLiteral("FocalLength");
inline const QString ExifDateTimeOriginal = QStringLiteral("DateTimeOriginal");
inline const QString ExifColorSpace = QStringLiteral("ColorSpace");
inline const QString ExifAuxLensModel = QStringLiteral("LensModel");
// In {ExifAux}: the names of the entries read from XMP (a list), which the writer leaves out.
inline const QString ExifAuxFromXMP = QStringLiteral("_FromXMP");

// Destination options
inline const QString LossyCompressionQuality = QStringLiteral("kCGImageDestinationLossyCompressionQuality");

} // namespace vorla::imageio::keys
