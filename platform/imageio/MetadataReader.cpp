/*
 * Turns exiv2's EXIF, XMP and IPTC records of an encoded file into the nested QVariantMap the
 * header describes. read sets up exiv2 once and opens the bytes in memory. It walks the EXIF
 * records first: Photo-group records go straight into {Exif}, and every record is also routed
 * through MetadataKeyMap. XMP then fills only {ExifAux} names that are still missing, and IPTC
 * comes last. convert and its helpers choose the QVariant shape of each value. Any exception from
 * exiv2 discards everything read so far and yields an empty map; orientation reads one value back
 * from such a map.
 */
#include "platform/imageio/MetadataReader.h"

#include "platform/imageio/Exiv2Support.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/MetadataKeyMap.h"

#include <QLoggingCategory>

#include <cmath>
#include <mutex>

Q_LOGGING_CATEGORY(lcExiv2, "vorla.imageio.exiv2", QtWarningMsg)

namespace vorla::imageio {

namespace {

// Receives exiv2's own log messages (warn and above, as set in ensureExiv2Initialized) and routes
// them to debug level, so the category's default of QtWarningMsg hides them.
void exiv2LogHandler(int level, const char* message) {
    qCDebug(lcExiv2) << level << message;
}

// Decodes exiv2 text as UTF-8 and strips surrounding whitespace, so "  Canon  " gives "Canon";
// callers treat an empty result as absent.
QString trimmedText(const std::string& s) {
    QString text = QString::fromUtf8(s.c_str()); // stops at the first NUL
    return text.trimmed();
}

// Component i of a rational as a double, e.g. 1/250 gives 0.004; a zero denominator gives an
// invalid QVariant instead of inf or NaN, and callers drop invalid values.
QVariant rationalValue(const Exiv2::Value& v, long i) {
    const Exiv2::Rational r = v.toRational(i);
    if (r.second == 0) return QVariant();
    return double(r.first) / double(r.second);
}

// Component i in the type read presents: rationals as double (or invalid), float types as double,
// and every other type (bytes, shorts, longs) as qint64.
QVariant scalarValue(const Exiv2::Value& v, long i) {
    switch (v.typeId()) {
    case Exiv2::unsignedRational:
    case Exiv2::signedRational:
        return rationalValue(v, i);
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
        return double(v.toFloat(i));
    default:
        return qint64(v.toLong(i));
    }
}

// The QVariant of one metadata value; invalid when it should not be presented.
QVariant convert(const Exiv2::Value& v, const std::string& tagName, bool asList) {
    const long count = v.count();
    const Exiv2::TypeId type = v.typeId();
    // Version tags are four bytes holding digit character codes, so they are checked by name
    // before the type tests, which would otherwise turn them into a list of byte values.
    if (tagName == "ExifVersion" || tagName == "FlashpixVersion" || tagName == "InteroperabilityVersion") {
        // Four ASCII digits "0221" -> [2, 2, 1]
        std::string digits;
        for (long i = 0; i < count && i < 4; ++i)
            digits += char(v.toLong(i));
        // Fewer than four components cannot form a version and the tag is left out.
        if (digits.size() != 4) return {};
        QVariantList list{QString::fromStdString(digits.substr(0, 2)).toInt(), int(digits[2] - '0'),
                          int(digits[3] - '0')};
        return list;
    }
    // Text types: with asList the trimmed text is wrapped in a one-element list even when empty;
    // otherwise empty text is left out.
    if (type == Exiv2::asciiString || type == Exiv2::string || type == Exiv2::date || type == Exiv2::time ||
        type == Exiv2::xmpText) {
        const QString text = trimmedText(v.toString());
        if (asList) return QVariantList{text};
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    // User comments use CommentValue::comment rather than toString; if the cast fails the text
    // counts as empty and the tag is dropped.
    if (type == Exiv2::comment) {
        const auto* c = dynamic_cast<const Exiv2::CommentValue*>(&v);
        const QString text = c ? trimmedText(c->comment()) : QString();
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    // Byte-like arrays longer than 16 are dropped; shorter ones fall through and become a list of
    // integers, or a single integer when count is 1.
    if (type == Exiv2::undefined || type == Exiv2::unsignedByte || type == Exiv2::signedByte) {
        if (count > 16) return {}; // binary blobs are not presented
    }
    if (count <= 0) return {};
    // A lone value is unwrapped unless a list is asked for, so ISO 400 gives [400] for
    // ISOSpeedRatings but 400 elsewhere.
    if (count == 1 && !asList) return scalarValue(v, 0);
    QVariantList list;
    for (long i = 0; i < count; ++i)
        list.append(scalarValue(v, i));
    return list;
}

// Unsigned decimal degrees from up to three rationals, divided by 1, 60 and 3600: 35/1 30/1 36/1
// gives 35 + 0.5 + 0.01 = 35.51. A zero denominator adds nothing, and no hemisphere sign is
// applied here.
double gpsDegrees(const Exiv2::Value& v) {
    double d = 0, scale = 1;
    for (long i = 0; i < v.count() && i < 3; ++i, scale *= 60) {
        const Exiv2::Rational r = v.toRational(i);
        if (r.second != 0) d += double(r.first) / double(r.second) / scale;
    }
    return d;
}

} // namespace

// call_once runs the setup once per process even under concurrent callers. Both read and
// MetadataWriter::write call this before opening a file.
void ensureExiv2Initialized() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setHandler(exiv2LogHandler);
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::XmpParser::initialize();
        // ISO base media files (CR3, HEIF) are read only when asked for.
        Exiv2::enableBMFF(true);
    });
}

QVariantMap MetadataReader::read(const QByteArray& fileData, bool* adobeRGB) {
    // Cleared first, so an unsupported file or a failure before the colour-space check leaves it
    // false.
    if (adobeRGB) *adobeRGB = false;
    ensureExiv2Initialized();
    QVariantMap exif, tiff, aux, iptc, gps;
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(fileData.constData()),
                                               long(fileData.size()));
        // A null image from the factory means no metadata, not an error.
        if (!image.get()) return {};
        image->readMetadata();
        for (const Exiv2::Exifdatum& d : image->exifData()) {
            const std::string group = d.groupName();
            const std::string tag = d.tagName();
            const Exiv2::Value& value = d.value();
            // Photo records land in {Exif} under the name exifNameForPhotoTag gives; the same
            // record may also be placed again below through the key map.
            if (group == "Photo" && !MetadataKeyMap::isExcludedPhotoTag(tag)) {
                const QString name = MetadataKeyMap::exifNameForPhotoTag(tag);
                const QVariant v = convert(value, tag, name == keys::ExifISOSpeedRatings);
                if (v.isValid()) exif.insert(name, v);
            }
            // Every record, Photo or not, is also looked up in the key map, and records it doesn't
            // know stop here.
            const MetadataKeyMap::Entry* entry = MetadataKeyMap::forExiv2Key(d.key());
            if (!entry) continue;
            QVariant v;
            if (entry->dictionary == keys::GPSDictionary && (tag == "GPSLatitude" || tag == "GPSLongitude"))
                v = gpsDegrees(value);
            else if (entry->dictionary == keys::GPSDictionary && tag == "GPSTimeStamp" &&
                     value.count() == 3) {
                const double h = rationalValue(value, 0).toDouble(), m = rationalValue(value, 1).toDouble(),
                             s = rationalValue(value, 2).toDouble();
                v = QString::asprintf("%02d:%02d:%05.2f", int(h), int(m), s);
            } else
                v = convert(value, tag, entry->list);
            if (!v.isValid()) continue;
            // Entries whose dictionary is none of these three land in {Exif}. A record from a
            // group other than Photo or Image only fills a name that is still empty, so among
            // those groups the first record wins.
            QVariantMap& target = entry->dictionary == keys::TIFFDictionary      ? tiff
                                  : entry->dictionary == keys::ExifAuxDictionary ? aux
                                  : entry->dictionary == keys::GPSDictionary     ? gps
                                                                                 : exif;
            // The standard tags win over maker-note fallbacks.
            if (!target.contains(entry->name) || group == "Photo" || group == "Image")
                target.insert(entry->name, v);
        }
        // XMP auxiliary tags fill what the EXIF tags left out; their names are recorded so that the
        // writer never turns them into EXIF tags.
        QStringList fromXmp;
        for (const Exiv2::Xmpdatum& d : image->xmpData()) {
            const MetadataKeyMap::Entry* entry = MetadataKeyMap::forExiv2Key(d.key());
            if (!entry || entry->dictionary != keys::ExifAuxDictionary || aux.contains(entry->name)) continue;
            const QVariant v = convert(d.value(), d.tagName(), entry->list);
            if (!v.isValid()) continue;
            aux.insert(entry->name, v);
            fromXmp.append(entry->name);
        }
        // The list is stored inside {ExifAux} itself, so MetadataWriter can skip those names.
        if (!fromXmp.isEmpty()) aux.insert(keys::ExifAuxFromXMP, fromXmp);
        // Worked only when asked for, and both tags must be present: ColorSpace 0xFFFF with index
        // "R03" gives true, and ColorSpace 1 gives false.
        if (adobeRGB) {
            const Exiv2::ExifData& data = image->exifData();
            const auto space = data.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace"));
            const auto index = data.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex"));
            *adobeRGB = space != data.end() && index != data.end() && space->toLong() == 0xFFFF &&
                        trimmedText(index->toString()) == QLatin1String("R03");
        }
        // Repeatable datasets (entry->list) are appended in file order, even when empty. For a
        // single dataset, each later non-empty text replaces the earlier one, so the last wins.
        for (const Exiv2::Iptcdatum& d : image->iptcData()) {
            const MetadataKeyMap::Entry* entry = MetadataKeyMap::forExiv2Key(d.key());
            if (!entry) continue;
            const QString text = trimmedText(d.value().toString());
            if (entry->list) {
                QVariantList list = iptc.value(entry->name).toList();
                list.append(text);
                iptc.insert(entry->name, list);
            } else if (!text.isEmpty()) {
                iptc.insert(entry->name, text);
            }
        }
    } catch (const std::exception& e) {
        // Damaged or unsupported data throws inside exiv2; partial dictionaries are discarded
        // rather than returned.
        qCDebug(lcExiv2) << "metadata not read:" << e.what();
        return {};
    } catch (...) {
        return {};
    }
    // Only non-empty sub-dictionaries are added, so a file without metadata gives an empty map.
    QVariantMap out;
    if (!exif.isEmpty()) out.insert(keys::ExifDictionary, exif);
    if (!tiff.isEmpty()) out.insert(keys::TIFFDictionary, tiff);
    if (!aux.isEmpty()) out.insert(keys::ExifAuxDictionary, aux);
    if (!iptc.isEmpty()) out.insert(keys::IPTCDictionary, iptc);
    if (!gps.isEmpty()) out.insert(keys::GPSDictionary, gps);
    return out;
}

// A missing dictionary, a non-numeric value or a number outside 1..8 gives 0: stored 6 gives 6,
// and 9 gives 0.
int MetadataReader::orientation(const QVariantMap& metadata) {
    const QVariant v = metadata.value(keys::TIFFDictionary).toMap().value(keys::TIFFOrientation);
    bool ok = false;
    const int o = v.toInt(&ok);
    return ok && o >= 1 && o <= 8 ? o : 0;
}

} // namespace vorla::imageio
