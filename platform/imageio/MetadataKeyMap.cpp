/*
 * Builds, once, a fixed table that pairs exiv2 metadata keys with a property dictionary and a key
 * name, and answers lookups over it in both directions. table() fills the list on first use, and
 * every lookup scans it in table order. Where several exiv2 keys share one dictionary name, the
 * earliest entry is the one used for writing, while each key still reads into that name.
 * Exif.Photo tags outside the table go through photoRenames(), which maps the few exiv2 names that
 * differ from their {Exif} names and passes the rest through unchanged. isExcludedPhotoTag() holds
 * back the tags left out in both directions.
 */
#include "platform/imageio/MetadataKeyMap.h"

#include "platform/imageio/ImagePropertyKeys.h"

#include <QHash>

namespace vorla::imageio {

namespace {

// The function-local static is built by the lambda on the first call and never changed afterwards,
// so the Entry pointers the lookups hand out stay valid for the rest of the program.
const std::vector<MetadataKeyMap::Entry>& table() {
    static const std::vector<MetadataKeyMap::Entry> entries = [] {
        std::vector<MetadataKeyMap::Entry> t;
        // list defaults to false; only LensSpecification and some of the IPTC rows pass true.
        auto add = [&](const char* key, const QString& dict, const char* name, bool list = false) {
            t.push_back({key, dict, QString::fromLatin1(name), list});
        };
        const QString tiff = keys::TIFFDictionary, aux = keys::ExifAuxDictionary, iptc = keys::IPTCDictionary,
                      gps = keys::GPSDictionary;
        // Each TIFF tag keeps its own name, so "Make" becomes the key Exif.Image.Make, presented
        // in {TIFF} as "Make".
        for (const char* n :
             {"Make", "Model", "Software", "Copyright", "Artist", "DateTime", "ImageDescription",
              "Orientation", "XResolution", "YResolution", "ResolutionUnit", "HostComputer", "DocumentName",
              "WhitePoint", "PrimaryChromaticities"})
            add((std::string("Exif.Image.") + n).c_str(), tiff, n);
        // Auxiliary (lens and body) information: the standard tags first, maker notes as fallbacks.
        add("Exif.Photo.LensModel", aux, "LensModel");
        // This Canon maker-note key shares LensModel with the standard key above. forProperty
        // returns the first match, so writing LensModel targets Exif.Photo.LensModel, while
        // reading either key yields LensModel.
        add("Exif.Canon.LensModel", aux, "LensModel");
        // LensInfo is always presented as a list, even when exiv2 holds a single value.
        add("Exif.Photo.LensSpecification", aux, "LensInfo", true);
        add("Exif.Photo.BodySerialNumber", aux, "SerialNumber");
        // Maker-note fallbacks for SerialNumber follow the standard BodySerialNumber entry, so
        // they are never the entry chosen for writing.
        add("Exif.Canon.SerialNumber", aux, "SerialNumber");
        add("Exif.Nikon3.SerialNumber", aux, "SerialNumber");
        add("Exif.Photo.LensSerialNumber", aux, "LensSerialNumber");
        add("Exif.Photo.CameraOwnerName", aux, "OwnerName");
        add("Exif.Canon.OwnerName", aux, "OwnerName");
        add("Exif.Canon.FirmwareVersion", aux, "Firmware");
        add("Exif.Canon.FileNumber", aux, "ImageNumber");
        // XMP auxiliary tags: read only where no EXIF tag gave the entry (LensID has none), never written.
        add("Xmp.aux.LensID", aux, "LensID");
        add("Xmp.aux.SerialNumber", aux, "SerialNumber");
        // Xmp.aux.Lens also maps to LensModel, but it comes after the EXIF entries, so forProperty
        // never returns it.
        add("Xmp.aux.Lens", aux, "LensModel");
        // IPTC (application record)
        const struct {
            const char* exiv2;
            const char* name;
            bool list;
        } iptcNames[] = {{"ObjectName", "ObjectName", false},
                         {"EditStatus", "EditStatus", false},
                         {"Urgency", "Urgency", false},
                         {"Category", "Category", false},
                         {"SuppCategory", "SupplementalCategory", true},
                         {"Keywords", "Keywords", true},
                         {"SpecialInstructions", "SpecialInstructions", false},
                         {"ReleaseDate", "ReleaseDate", false},
                         {"ReleaseTime", "ReleaseTime", false},
                         {"ExpirationDate", "ExpirationDate", false},
                         {"ExpirationTime", "ExpirationTime", false},
                         {"DateCreated", "DateCreated", false},
                         {"TimeCreated", "TimeCreated", false},
                         {"DigitizationDate", "DigitalCreationDate", false},
                         {"DigitizationTime", "DigitalCreationTime", false},
                         {"Program", "OriginatingProgram", false},
                         {"ProgramVersion", "ProgramVersion", false},
                         {"ObjectCycle", "ObjectCycle", false},
                         {"Byline", "Byline", true},
                         {"BylineTitle", "BylineTitle", true},
                         {"City", "City", false},
                         {"SubLocation", "SubLocation", false},
                         {"ProvinceState", "Province/State", false},
                         {"CountryCode", "Country/PrimaryLocationCode", false},
                         {"CountryName", "Country/PrimaryLocationName", false},
                         {"TransmissionReference", "OriginalTransmissionReference", false},
                         {"Headline", "Headline", false},
                         {"Credit", "Credit", false},
                         {"Source", "Source", false},
                         {"Copyright", "CopyrightNotice", false},
                         {"Contact", "Contact", true},
                         {"Caption", "Caption/Abstract", false},
                         {"Writer", "Writer/Editor", false},
                         {"ImageType", "ImageType", false},
                         {"ImageOrientation", "ImageOrientation", false},
                         {"Language", "LanguageIdentifier", false},
                         {"ObjectType", "ObjectTypeReference", false}};
        // Each row becomes Iptc.Application2.<suffix> in {IPTC}; for example,
        // Iptc.Application2.Caption is presented as "Caption/Abstract".
        for (const auto& e : iptcNames)
            add((std::string("Iptc.Application2.") + e.exiv2).c_str(), iptc, e.name, e.list);
        // GPS
        const struct {
            const char* exiv2;
            const char* name;
        } gpsNames[] = {{"GPSVersionID", "GPSVersion"},
                        {"GPSLatitudeRef", "LatitudeRef"},
                        {"GPSLatitude", "Latitude"},
                        {"GPSLongitudeRef", "LongitudeRef"},
                        {"GPSLongitude", "Longitude"},
                        {"GPSAltitudeRef", "AltitudeRef"},
                        {"GPSAltitude", "Altitude"},
                        {"GPSTimeStamp", "TimeStamp"},
                        {"GPSSatellites", "Satellites"},
                        {"GPSStatus", "Status"},
                        {"GPSMeasureMode", "MeasureMode"},
                        {"GPSDOP", "DOP"},
                        {"GPSSpeedRef", "SpeedRef"},
                        {"GPSSpeed", "Speed"},
                        {"GPSTrackRef", "TrackRef"},
                        {"GPSTrack", "Track"},
                        {"GPSImgDirectionRef", "ImgDirectionRef"},
                        {"GPSImgDirection", "ImgDirection"},
                        {"GPSMapDatum", "MapDatum"},
                        {"GPSDateStamp", "DateStamp"}};
        // For example, Exif.GPSInfo.GPSLatitude becomes {GPS} "Latitude"; no GPS entry is a list.
        for (const auto& e : gpsNames)
            add((std::string("Exif.GPSInfo.") + e.exiv2).c_str(), gps, e.name);
        return t;
    }();
    return entries;
}

// Keys are exiv2 Exif.Photo tag names and values are {Exif} names. ImageUniqueID maps to itself,
// so it changes nothing in either direction.
const QHash<QString, QString>& photoRenames() {
    static const QHash<QString, QString> renames = {
        {QStringLiteral("FocalLengthIn35mmFilm"), QStringLiteral("FocalLenIn35mmFilm")},
        {QStringLiteral("SubjectDistanceRange"), QStringLiteral("SubjectDistRange")},
        {QStringLiteral("FlashpixVersion"), QStringLiteral("FlashPixVersion")},
        {QStringLiteral("SubSecTime"), QStringLiteral("SubsecTime")},
        {QStringLiteral("SubSecTimeOriginal"), QStringLiteral("SubsecTimeOriginal")},
        {QStringLiteral("SubSecTimeDigitized"), QStringLiteral("SubsecTimeDigitized")},
        {QStringLiteral("ImageUniqueID"), QStringLiteral("ImageUniqueID")},
    };
    return renames;
}

} // namespace

// Linear scan over the table. Each exiv2 key appears once in the table, so the first match is the
// only one.
const MetadataKeyMap::Entry* MetadataKeyMap::forExiv2Key(const std::string& key) {
    for (const Entry& e : table())
        if (e.exiv2Key == key) return &e;
    return nullptr;
}

// Because several entries can share a name, the scan order decides the answer: the standard tag is
// listed before its maker-note and XMP fallbacks.
const MetadataKeyMap::Entry* MetadataKeyMap::forProperty(const QString& dictionary, const QString& name) {
    for (const Entry& e : table()) // the first entry of a name is the standard tag
        if (e.dictionary == dictionary && e.name == name) return &e;
    return nullptr;
}

// The result points into the static table and keeps table order, so for {ExifAux} the standard tag
// of a name comes before its fallbacks.
std::vector<const MetadataKeyMap::Entry*> MetadataKeyMap::entriesOf(const QString& dictionary) {
    std::vector<const Entry*> out;
    for (const Entry& e : table())
        if (e.dictionary == dictionary) out.push_back(&e);
    return out;
}

// Names that are not listed pass through unchanged: "SubSecTime" gives "SubsecTime", and "FNumber"
// stays "FNumber".
QString MetadataKeyMap::exifNameForPhotoTag(const std::string& tagName) {
    const QString name = QString::fromStdString(tagName);
    return photoRenames().value(name, name);
}

// Reverse lookup by scanning the values, since the hash is keyed the other way. "SubsecTime" gives
// "SubSecTime"; any name not among the values comes back as it is.
std::string MetadataKeyMap::photoTagForExifName(const QString& name) {
    for (auto it = photoRenames().begin(); it != photoRenames().end(); ++it)
        if (it.value() == name) return it.key().toStdString();
    return name.toStdString();
}

// rfind at position 0 is a prefix test, so this is true for any name that begins with "0x", and
// also for the named tags listed after it.
bool MetadataKeyMap::isExcludedPhotoTag(const std::string& tagName) {
    return tagName.rfind("0x", 0) == 0 || tagName == "MakerNote" || tagName == "InteroperabilityTag" ||
           tagName == "OECF" || tagName == "SpatialFrequencyResponse" ||
           tagName == "DeviceSettingDescription" || tagName == "CFAPattern" ||
           tagName == "PrintImageMatching";
}

} // namespace vorla::imageio
