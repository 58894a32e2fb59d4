/*
 * Writes property-dictionary metadata back into an encoded file through exiv2. write opens the
 * bytes, reads the existing metadata and edits it in place: {TIFF} text and orientation, then
 * {Exif}, then {ExifAux}, pixel dimensions, {GPS} and IPTC. It then writes the image and copies
 * the rewritten file out of exiv2's I/O. Each value becomes text (valueText, or the GPS branch)
 * and is parsed by Value::read with the key's default type; a value that does not parse is skipped
 * rather than failing the whole write. {TIFF} and {Exif} keys are erased before they are set,
 * while {ExifAux} only fills keys still absent.
 */
#include "platform/imageio/MetadataWriter.h"

#include "platform/imageio/Exiv2Support.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/MetadataKeyMap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <vector>

namespace vorla::imageio {

namespace {

// A new exiv2 value of the type, owned by a standard pointer whatever pointer the library hands
// it out in (its own alias of a deprecated one in the versions this builds against).
std::unique_ptr<Exiv2::Value> newValue(Exiv2::TypeId type) {
    return std::unique_ptr<Exiv2::Value>(Exiv2::Value::create(type).release());
}

// The best rational n/d with d <= maxDen (continued fractions); exact for values such as 1/30 or 2.7.
std::pair<long long, long long> rational(double x, long long maxDen = 1000000) {
    // NaN and infinities become 0/1.
    if (!std::isfinite(x)) return {0, 1};
    const bool negative = x < 0;
    x = std::fabs(x);
    // Clamped so the numerator stays below 2^31; the loop would otherwise work on huge partial
    // quotients.
    if (x > 2e9) return {negative ? -2000000000LL : 2000000000LL, 1};
    // h and k hold the last two convergents' numerators and denominators, seeded so the first step
    // yields floor(x)/1.
    long long h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double f = x;
    for (int i = 0; i < 64; ++i) {
        const long long a = (long long)std::floor(f);
        const long long h2 = a * h1 + h0, k2 = a * k1 + k0;
        // A convergent whose denominator exceeds maxDen is not taken, so the previous one is kept.
        if (k2 > maxDen) break;
        h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        const double frac = f - double(a);
        // Stops when the remainder vanishes or the convergent matches x within a relative 1e-12.
        // For 0.75 the convergents are 0/1, 1/1 and then 3/4, which matches and ends the loop.
        if (frac < 1e-12 || std::fabs(double(h1) / double(k1) - x) < 1e-12 * std::max(1.0, x)) break;
        f = 1.0 / frac;
    }
    // Guard against a zero denominator if no convergent was accepted.
    if (k1 == 0) return {0, 1};
    return {negative ? -h1 : h1, k1};
}

// Text that exiv2's Value::read understands for one value of the given type.
std::string valueText(const QVariant& v, Exiv2::TypeId type) {
    // An empty result means the value cannot be written, and setExif then refuses the tag.
    switch (type) {
    case Exiv2::unsignedRational:
    case Exiv2::signedRational: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok) return {};
        const auto r = rational(d);
        // A negative number cannot go into an unsigned rational, so the tag is refused.
        if (type == Exiv2::unsignedRational && r.first < 0) return {};
        return std::to_string(r.first) + "/" + std::to_string(r.second);
    }
    case Exiv2::asciiString:
    case Exiv2::string:
    case Exiv2::comment:
        return v.toString().toStdString();
    // Integers pass through; otherwise the value is rounded, so the string "2.6" becomes "3". A
    // non-numeric value gives empty text.
    default: {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (ok) return std::to_string(n);
        const double d = v.toDouble(&ok);
        return ok ? std::to_string((long long)std::llround(d)) : std::string();
    }
    }
}

// Tags whose value count EXIF fixes. Cameras do not always keep to it (a SceneType of four bytes, an
// ImageUniqueID shorter than its 32 characters); readers such as libtiff then trim or drop the tag, so
// the written value is cut or padded to the defined count.
int fixedExifCount(const std::string& keyName) {
    static const std::pair<const char*, int> counts[] = {
        {"Exif.Photo.SceneType", 1},         {"Exif.Photo.FileSource", 1},
        {"Exif.Photo.ImageUniqueID", 33},    {"Exif.Photo.ComponentsConfiguration", 4},
        {"Exif.Photo.SubjectLocation", 2},   {"Exif.Photo.LensSpecification", 4}};
    // Linear scan of the short table; 0 means the tag has no fixed count.
    for (const auto& [name, count] : counts)
        if (keyName == name) return count;
    return 0;
}

// The text of a value of `type` cut or padded to `count` values (ASCII: count bytes with the NUL).
std::string fittedToCount(std::string text, Exiv2::TypeId type, int count) {
    // With count 33, "ABC" becomes "ABC" followed by 29 blanks, and exiv2's terminating NUL makes
    // 33 bytes. Text after an embedded NUL is cut off; count must be at least 1.
    if (type == Exiv2::asciiString) {
        // Padded with blanks (a NUL inside the value is refused by readers); the NUL ends it.
        text = text.substr(0, std::min(text.find('\0'), size_t(count - 1)));
        text.resize(size_t(count - 1), ' ');
        return text;
    }
    // Other types are split into space-separated components, empty ones dropped, extras cut off
    // and missing ones filled with zero. SceneType "1 0 0 0" at count 1 gives "1", and
    // LensSpecification "24/1 70/1" at count 4 gives "24/1 70/1 0/1 0/1".
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(' ', start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    parts.resize(size_t(count), type == Exiv2::unsignedRational || type == Exiv2::signedRational ? "0/1" : "0");
    std::string fitted;
    for (const std::string& part : parts)
        fitted += (fitted.empty() ? "" : " ") + part;
    return fitted;
}

// Adds one record for keyName from a QVariant and returns whether it did. It never erases, so
// callers erase an existing key first. An unknown key makes ExifKey throw, which is caught and
// gives false with exif untouched.
bool setExif(Exiv2::ExifData& exif, const std::string& keyName, const QVariant& value,
             const std::string& tagName = {}) {
    try {
        Exiv2::ExifKey key(keyName);
        const Exiv2::TypeId type = key.defaultTypeId();
        std::string text;
        // Reverses the reader's version list: [2, 2, 1] becomes "0221", written as each digit's
        // character code. A two-element list gets a trailing 0, so [2, 3] gives "0230".
        if (tagName == "ExifVersion" || tagName == "FlashpixVersion") {
            const QVariantList parts = value.toList();
            if (parts.size() < 2) return false;
            const QString digits = QStringLiteral("%1%2%3")
                                       .arg(parts[0].toInt(), 2, 10, QLatin1Char('0'))
                                       .arg(parts[1].toInt())
                                       .arg(parts.size() > 2 ? parts[2].toInt() : 0);
            for (QChar c : digits)
                text += std::to_string(int(c.toLatin1())) + " ";
        } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
            // ASCII tags take only the list's first element.
            if (type == Exiv2::asciiString) {
                const QVariantList list = value.toList();
                if (list.isEmpty()) return false;
                text = list.first().toString().toStdString();
            } else {
                // Every element must convert, or the whole tag is refused.
                for (const QVariant& part : value.toList()) {
                    const std::string t = valueText(part, type);
                    if (t.empty()) return false;
                    text += t + " ";
                }
            }
        } else {
            text = valueText(value, type);
        }
        // exiv2's number parser fails on trailing blanks
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        if (text.empty()) return false;
        // Fitted after trimming, so padding blanks added for ASCII values survive.
        if (const int count = fixedExifCount(keyName)) text = fittedToCount(text, type, count);
        const std::unique_ptr<Exiv2::Value> v = newValue(type);
        // A parse failure adds nothing.
        if (v->read(text) != 0) return false;
        exif.add(key, v.get());
        return true;
    } catch (...) {
        return false;
    }
}

// Removes every record with this key, searching again after each erase instead of reusing the
// iterator.
void eraseKey(Exiv2::ExifData& exif, const char* name) {
    auto it = exif.findKey(Exiv2::ExifKey(name));
    while (it != exif.end()) {
        exif.erase(it);
        it = exif.findKey(Exiv2::ExifKey(name));
    }
}

// Adds GPS records without erasing existing ones, and skips names the key map doesn't know. Each
// conversion or parse failure skips only that entry.
void writeGps(Exiv2::ExifData& exif, const QVariantMap& gps) {
    for (auto it = gps.begin(); it != gps.end(); ++it) {
        const MetadataKeyMap::Entry* entry = MetadataKeyMap::forProperty(keys::GPSDictionary, it.key());
        if (!entry) continue;
        const QString name = it.key();
        if (name == QLatin1String("Latitude") || name == QLatin1String("Longitude")) {
            // The sign is dropped; degrees and minutes are whole rationals and seconds are limited
            // to denominators up to 10000. 35.51 gives about 35/1 30/1 36/1.
            double deg = std::fabs(it.value().toDouble());
            const int d = int(deg);
            const double minutes = (deg - d) * 60.0;
            const int m = int(minutes);
            const double seconds = (minutes - m) * 60.0;
            const auto s = rational(seconds, 10000);
            const std::string text = std::to_string(d) + "/1 " + std::to_string(m) + "/1 " +
                                     std::to_string(s.first) + "/" + std::to_string(s.second);
            try {
                const std::unique_ptr<Exiv2::Value> v = newValue(Exiv2::unsignedRational);
                if (v->read(text) == 0) exif.add(Exiv2::ExifKey(entry->exiv2Key), v.get());
            } catch (...) {
            }
        } else if (name == QLatin1String("TimeStamp")) {
            // Expects "H:M:S", as the reader produces; "14:05:30.75" gives 14/1 5/1 123/4, with
            // the seconds' denominator limited to 100.
            const QStringList parts = it.value().toString().split(QLatin1Char(':'));
            if (parts.size() != 3) continue;
            const auto s = rational(parts[2].toDouble(), 100);
            const std::string text = std::to_string(parts[0].toInt()) + "/1 " +
                                     std::to_string(parts[1].toInt()) + "/1 " + std::to_string(s.first) +
                                     "/" + std::to_string(s.second);
            try {
                const std::unique_ptr<Exiv2::Value> v = newValue(Exiv2::unsignedRational);
                if (v->read(text) == 0) exif.add(Exiv2::ExifKey(entry->exiv2Key), v.get());
            } catch (...) {
            }
        } else {
            // Other GPS entries are passed without a tag name, so no version-tag handling applies.
            setExif(exif, entry->exiv2Key, it.value());
        }
    }
}

} // namespace

// Judges only whether a sub-dictionary is non-empty, not whether any of its entries would actually
// be written.
bool MetadataWriter::hasMetadata(const QVariantMap& properties) {
    for (const QString& key : {keys::ExifDictionary, keys::ExifAuxDictionary, keys::IPTCDictionary,
                               keys::GPSDictionary, keys::TIFFDictionary})
        if (!properties.value(key).toMap().isEmpty()) return true;
    return false;
}

bool MetadataWriter::write(QByteArray& fileData, const QVariantMap& properties, const Context& context,
                           QString* error) {
    ensureExiv2Initialized();
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(fileData.constData()),
                                               long(fileData.size()));
        if (!image.get()) {
            if (error) *error = QStringLiteral("metadata: unsupported file");
            return false;
        }
        // Existing metadata is loaded so entries the properties don't mention stay in the file.
        image->readMetadata();
        Exiv2::ExifData& exif = image->exifData();

        // {TIFF}: text entries of the main image directory.
        const QVariantMap tiff = properties.value(keys::TIFFDictionary).toMap();
        // Only these eight names are written; a missing or empty value leaves the file's existing
        // entry as it is.
        for (const char* name : {"Make", "Model", "Software", "Copyright", "Artist", "DateTime",
                                 "ImageDescription", "HostComputer"}) {
            const QVariant v = tiff.value(QString::fromLatin1(name));
            if (!v.isValid() || v.toString().isEmpty()) continue;
            const std::string key = std::string("Exif.Image.") + name;
            eraseKey(exif, key.c_str());
            setExif(exif, key, v);
        }
        // Orientation always comes from the context, never from {TIFF}.
        eraseKey(exif, "Exif.Image.Orientation");
        setExif(exif, "Exif.Image.Orientation", context.orientation);

        // {Exif}: everything the EXIF sub-directory can hold, pixel sizes corrected.
        const QVariantMap exifProps = properties.value(keys::ExifDictionary).toMap();
        bool wroteExif = false;
        for (auto it = exifProps.begin(); it != exifProps.end(); ++it) {
            const std::string tag = MetadataKeyMap::photoTagForExifName(it.key());
            // Excluded tags and the pixel sizes are skipped; the pixel sizes are rewritten below
            // from the context.
            if (MetadataKeyMap::isExcludedPhotoTag(tag) || it.key() == keys::ExifPixelXDimension ||
                it.key() == keys::ExifPixelYDimension)
                continue;
            const std::string key = "Exif.Photo." + tag;
            try {
                Exiv2::ExifKey probe(key); // unknown names throw
                // Names exiv2 only knows as hex numbers are unknown tags and are not written.
                if (probe.tagName().rfind("0x", 0) == 0) continue;
            } catch (...) {
                continue;
            }
            eraseKey(exif, key.c_str());
            // wroteExif turns true only when at least one tag was actually added.
            wroteExif |= setExif(exif, key, it.value(), tag);
        }
        // {ExifAux}: lens and body entries that have standard EXIF tags, unless {Exif} gave them.
        const QVariantMap aux = properties.value(keys::ExifAuxDictionary).toMap();
        const QStringList fromXmp = aux.value(keys::ExifAuxFromXMP).toStringList();
        for (auto it = aux.begin(); it != aux.end(); ++it) {
            // Names the reader took from XMP (ExifAuxFromXMP) are never turned into EXIF tags.
            if (fromXmp.contains(it.key())) continue; // read from XMP, not from the camera's EXIF
            const MetadataKeyMap::Entry* entry =
                MetadataKeyMap::forProperty(keys::ExifAuxDictionary, it.key());
            // Only entries that map into the Photo directory are written.
            if (!entry || entry->exiv2Key.rfind("Exif.Photo.", 0) != 0) continue;
            // Skipped when {Exif} or the original file already holds the key.
            if (exif.findKey(Exiv2::ExifKey(entry->exiv2Key)) != exif.end()) continue;
            wroteExif |= setExif(exif, entry->exiv2Key, it.value());
        }
        // Pixel dimensions are written only when new Photo tags went in or the file already had
        // them, so a file that gets only {TIFF} text gains none.
        if (wroteExif || exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end()) {
            eraseKey(exif, "Exif.Photo.PixelXDimension");
            eraseKey(exif, "Exif.Photo.PixelYDimension");
            setExif(exif, "Exif.Photo.PixelXDimension", context.pixelSize.width());
            setExif(exif, "Exif.Photo.PixelYDimension", context.pixelSize.height());
        }
        writeGps(exif, properties.value(keys::GPSDictionary).toMap());
        // An old thumbnail never travels with the metadata.
        Exiv2::ExifThumb(exif).erase();

        // {IPTC}
        const QVariantMap iptcProps = properties.value(keys::IPTCDictionary).toMap();
        Exiv2::IptcData& iptc = image->iptcData();
        for (auto it = iptcProps.begin(); it != iptcProps.end(); ++it) {
            const MetadataKeyMap::Entry* entry = MetadataKeyMap::forProperty(keys::IPTCDictionary, it.key());
            if (!entry) continue;
            // A list becomes one dataset per element; a single value becomes a one-element list.
            const QVariantList values = it.value().typeId() == QMetaType::QVariantList ||
                                                it.value().typeId() == QMetaType::QStringList
                                            ? it.value().toList()
                                            : QVariantList{it.value()};
            for (const QVariant& value : values) {
                const std::string text = value.toString().toStdString();
                // Empty strings and datasets whose value fails to parse or whose key throws are
                // skipped one by one.
                if (text.empty()) continue;
                try {
                    Exiv2::IptcKey key(entry->exiv2Key);
                    const std::unique_ptr<Exiv2::Value> v =
                        newValue(Exiv2::IptcDataSets::dataSetType(key.tag(), key.record()));
                    if (v->read(text) != 0) continue;
                    iptc.add(key, v.get());
                } catch (...) {
                }
            }
        }
        // Writes into exiv2's in-memory I/O; the rewritten file is then read back in full.
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.open();
        const long size = long(io.size());
        QByteArray result(qsizetype(size), Qt::Uninitialized);
        io.seek(0, Exiv2::BasicIo::beg);
        const long got = io.read(reinterpret_cast<Exiv2::byte*>(result.data()), size);
        io.close();
        // A short read or an empty file keeps fileData unchanged and reports failure.
        if (got != size || size <= 0) {
            if (error) *error = QStringLiteral("metadata: cannot read back the file");
            return false;
        }
        // fileData is replaced only here, so any exception above leaves the caller's bytes as they
        // were.
        fileData = result;
        return true;
    } catch (const std::exception& e) {
        if (error) *error = QStringLiteral("metadata: ") + QString::fromLocal8Bit(e.what());
        return false;
    } catch (...) {
        if (error) *error = QStringLiteral("metadata: cannot write");
        return false;
    }
}

} // namespace vorla::imageio
