/*
 * Describes a camera's optics from image metadata or from a saved property list, and condenses
 * them into a signature and an identifier. Image properties go through
 * opticsDescriptorWithImageProperties. It fills defaults, reads the text and focal entries, and
 * derives the identifier from the body serial number or, failing that, from a cached six-byte
 * machine identifier. The property-list form is read and written through one table of key and
 * accessor pairs, so both directions cover the same texts. signature, isEqual and hash all depend
 * on valid(), so a descriptor without a body model matches nothing.
 */
#include "JXOpticsDescriptor.h"

#include "JXCGImage.h"
#include "JXDebug.h"
#include "NSData+QuorBase.h"
#include "platform/core/VariantUtilities.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/ImageSource.h"

#include <QFile>
#include <QHash>

#include <mutex>

namespace {

namespace keys = vorla::imageio::keys;

const QString kLensIdKey = QStringLiteral("lensId");
const QString kLensModelKey = QStringLiteral("lensModel");
const QString kBodyModelKey = QStringLiteral("bodyModel");
const QString kMakerKey = QStringLiteral("maker");
const QString kIdentifierKey = QStringLiteral("identifier");
const QString kFocalKey = QStringLiteral("focal");

// The text entries of the property-list form, with the accessors of the values they hold.
struct TextEntry {
    // key points at one of the constants above; get and set are member-function pointers, called
    // as (this->*get)() and ((*d).*set)(value).
    const QString* key;
    QString (JXOpticsDescriptor::*get)() const;
    void (JXOpticsDescriptor::*set)(const QString&);
};
// This order is the order in which texts are read and written; focal is handled separately because
// it is a number.
const TextEntry kTextEntries[] = {
    {&kLensIdKey, &JXOpticsDescriptor::lensId, &JXOpticsDescriptor::setLensId},
    {&kLensModelKey, &JXOpticsDescriptor::lensModel, &JXOpticsDescriptor::setLensModel},
    {&kBodyModelKey, &JXOpticsDescriptor::bodyModel, &JXOpticsDescriptor::setBodyModel},
    {&kMakerKey, &JXOpticsDescriptor::maker, &JXOpticsDescriptor::setMaker},
    {&kIdentifierKey, &JXOpticsDescriptor::identifier, &JXOpticsDescriptor::setIdentifier}};

// Only a real QString counts; a number or byte array that could convert to text is rejected.
bool isText(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}

// A text as "%@" writes it: "(null)" for a null one.
QString objectText(const QString& s) {
    // Keeps null and empty apart: a null text gives "(null)" while an empty one stays empty, so
    // the two produce different signatures.
    return s.isNull() ? QStringLiteral("(null)") : s;
}

// The identifier source of a serial-number value: a text unchanged, a number as its decimal text,
// anything else as the best text Qt gives for it.
QString serialText(const QVariant& v) {
    if (isText(v)) return v.toString();
    if (vorla::isNumericVariant(v)) {
        // Floating values keep Qt's own text. Unsigned integer types go through toULongLong so
        // large values never print negative, and others go through toLongLong, so the int 12345
        // gives "12345".
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return v.toString();
        return v.typeId() == QMetaType::ULongLong || v.typeId() == QMetaType::ULong ||
                       v.typeId() == QMetaType::UInt
                   ? QString::number(v.toULongLong())
                   : QString::number(v.toLongLong());
    }
    if (v.canConvert<QString>()) return v.toString();
    // Without any conversion the type's name is used, so all values of such a type produce the
    // same text.
    return QString::fromLatin1(v.typeName() ? v.typeName() : "(null)");
}

QByteArray readMachineId() {
    // The paths are tried in order, and an unopenable or blank file moves on to the next. At most
    // 256 bytes are read, with surrounding whitespace trimmed.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray id = file.read(256).trimmed();
        if (!id.isEmpty()) return id;
    }
    return QByteArray();
}

} // namespace

QByteArray JXOpticsDescriptor::md5(const QByteArray& data) {
    return jx_MD5(data);
}

QByteArray JXOpticsDescriptor::machineIdentifier() {
    static std::once_flag once;
    static QByteArray identifier;
    // call_once limits the read, the hashing and any warning to one run per process; later calls
    // return the cached bytes.
    std::call_once(once, [] {
        const QByteArray id = readMachineId();
        const QByteArray digest = id.isEmpty() ? QByteArray() : md5(id);
        // The 16-byte digest is cut to its first six bytes. An empty id skips hashing and falls
        // into the warning branch.
        if (digest.size() >= 6) {
            identifier = digest.left(6);
        } else {
            JXLogWarning("JXOpticsDescriptor: no machine identifier could be read; using zeros");
            identifier = QByteArray(6, '\0');
        }
    });
    return identifier;
}

std::shared_ptr<JXOpticsDescriptor>
JXOpticsDescriptor::opticsDescriptorWithImageProperties(const QVariantMap& properties) {
    auto d = std::make_shared<JXOpticsDescriptor>();
    // Reading starts from defaults: empty rather than null texts, and focal 18.0. Any entry that
    // is missing or of the wrong type leaves these in place.
    d->m_lensId = d->m_lensModel = d->m_bodyModel = d->m_maker = QStringLiteral("");
    d->m_focal = 18.0;
    // A missing sub-dictionary converts to an empty map, so its values read as invalid and fail
    // the checks below.
    const QVariantMap aux = properties.value(keys::ExifAuxDictionary).toMap();
    const QVariantMap tiff = properties.value(keys::TIFFDictionary).toMap();
    const QVariantMap exif = properties.value(keys::ExifDictionary).toMap();
    const QVariant lensId = aux.value(QStringLiteral("LensID"));
    if (isText(lensId)) d->m_lensId = lensId.toString();
    const QVariant lensModel = aux.value(keys::ExifAuxLensModel);
    if (isText(lensModel)) d->m_lensModel = lensModel.toString();
    const QVariant model = tiff.value(keys::TIFFModel);
    if (isText(model)) d->m_bodyModel = model.toString();
    const QVariant make = tiff.value(keys::TIFFMake);
    if (isText(make)) d->m_maker = make.toString();
    const QVariant focal = exif.value(keys::ExifFocalLength);
    if (vorla::isNumericVariant(focal)) d->m_focal = focal.toDouble();

    QString source;
    const QVariant serial = aux.value(QStringLiteral("SerialNumber"));
    // A serial of any type wins over the machine identifier.
    if (serial.isValid()) {
        source = serialText(serial);
    } else {
        const QByteArray m = machineIdentifier();
        // Each byte goes through quint8 so it prints as 0..255 and never negative: the byte 0xC8
        // gives 200.
        source =
            QString::asprintf("%d %d %d %d %d %d", int(quint8(m[0])), int(quint8(m[1])), int(quint8(m[2])),
                              int(quint8(m[3])), int(quint8(m[4])), int(quint8(m[5])));
    }
    d->updateIdentifier(source);
    // description() computes the signature as well, and that logs its own verbose line.
    JXLogVerbose("JXOpticsDescriptor: {}", d->description());
    return d;
}

std::optional<QVariantMap> JXOpticsDescriptor::propertiesOfImageFileAtPath(const QString& path) {
    return JXCGImageCopyPropertiesFromURL(path);
}

std::optional<QVariantMap> JXOpticsDescriptor::propertiesOfImageData(const QByteArray& data,
                                                                     const QString& typeIdentifier) {
    const auto source = vorla::imageio::ImageSource::createWithData(data, typeIdentifier);
    const size_t count = source ? source->count() : 0;
    JXLogVerbose("image count in data: {}", count);
    // A source that could not be created counts as holding zero images.
    if (count < 1) return std::nullopt;
    return source->properties(0);
}

std::shared_ptr<JXOpticsDescriptor> JXOpticsDescriptor::opticsDescriptorWithImageFile(const QString& path) {
    const auto properties = propertiesOfImageFileAtPath(path);
    return properties ? opticsDescriptorWithImageProperties(*properties) : nullptr;
}

std::shared_ptr<JXOpticsDescriptor>
JXOpticsDescriptor::opticsDescriptorWithImageData(const QByteArray& data) {
    const auto properties = propertiesOfImageData(data);
    return properties ? opticsDescriptorWithImageProperties(*properties) : nullptr;
}

std::shared_ptr<JXOpticsDescriptor>
JXOpticsDescriptor::opticsDescriptorWithPropertyList(const QVariantMap& plist) {
    auto d = std::make_shared<JXOpticsDescriptor>();
    // A missing key reads as a null text, and a key holding anything but a QString reads as null
    // with a warning. None of the image-property defaults apply here.
    const auto text = [&](const QString& key) {
        const auto it = plist.constFind(key);
        if (it == plist.constEnd()) return QString();
        if (!isText(*it)) {
            JXLogWarning("JXOpticsDescriptor: \"{}\" is not a text; read as missing", key);
            return QString();
        }
        return it->toString();
    };
    // The identifier is taken as stored and is not recomputed from any serial.
    for (const TextEntry& entry : kTextEntries)
        ((*d).*entry.set)(text(*entry.key));
    const auto focal = plist.constFind(kFocalKey);
    // A non-numeric focal leaves the constructor's 0.
    if (focal != plist.constEnd()) {
        if (vorla::isNumericVariant(*focal))
            d->m_focal = focal->toDouble();
        else
            JXLogWarning("JXOpticsDescriptor: \"focal\" is not a number; read as 0");
    }
    return d;
}

QVariantMap JXOpticsDescriptor::propertyList() const {
    QVariantMap plist;
    for (const TextEntry& entry : kTextEntries) {
        const QString value = (this->*entry.get)();
        // Null texts are left out so they read back as null, while empty texts are written, so a
        // round trip keeps the two apart.
        if (!value.isNull()) plist.insert(*entry.key, value);
    }
    plist.insert(kFocalKey, m_focal);
    return plist;
}

void JXOpticsDescriptor::updateIdentifier(const QString& source) {
    m_identifier = jx_base32MD5(source.toUtf8());
}

QString JXOpticsDescriptor::signature() const {
    if (!valid()) return QString();
    // The identifier is not part of the source, so two bodies of one model with the same lens and
    // focal share a signature. %3.3f writes a focal of 18 as "18.000".
    const QString source = QStringLiteral("optics signature: %1 %2 %3 %4 %5")
                               .arg(objectText(m_maker), objectText(m_bodyModel), objectText(m_lensId),
                                    objectText(m_lensModel), QString::asprintf("%3.3f", m_focal));
    const QString result = jx_base32MD5(source.toUtf8());
    JXLogVerbose("JXOpticsDescriptor signature of \"{}\": {}", source, result);
    return result;
}

QString JXOpticsDescriptor::description() const {
    return QStringLiteral("maker: %1 bodyModel: %2, lensId: %3, lensModel: %4, focal: %5, signature: %6")
        .arg(objectText(m_maker), objectText(m_bodyModel), objectText(m_lensId), objectText(m_lensModel),
             QString::asprintf("%3.3f", m_focal), objectText(signature()));
}

bool JXOpticsDescriptor::isEqual(const JXOpticsDescriptor* other) const {
    // An invalid descriptor returns false at once. An invalid other has a null signature, which
    // never equals the non-null one here.
    if (!valid() || other == nullptr) return false;
    return signature() == other->signature();
}

size_t JXOpticsDescriptor::hash() const {
    // Every invalid descriptor hashes to 0, in line with isEqual rejecting them.
    return valid() ? size_t(qHash(signature())) : 0;
}
