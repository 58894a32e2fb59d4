#pragma once
// The optics that took a photograph: camera maker and body model, lens identifier and model, focal
// length, read from the image's metadata, condensed into a signature that is equal for photographs
// of the same body, lens and focal length, with an identifier of the individual camera body. Meant
// as the key under which lens data (a JXCameraDistortion) is stored and found again.
//
// From image properties (the property dictionaries of vorla::imageio::ImageSource): "{ExifAux}"
// "LensID" and "LensModel", "{TIFF}" "Model" and "Make" (texts), "{Exif}" "FocalLength" (a number);
// missing or mistyped entries keep the defaults "" and 18.0. The identifier is the base-32 MD5 of the
// body serial number ("{ExifAux}" "SerialNumber": a text as it is, a number as its decimal text), or
// without one of this computer's machine identifier: six bytes written "%d %d %d %d %d %d".
//
// The machine identifier is the first six bytes of the MD5 of the system's machine-id (systemd's
// /etc/machine-id, else D-Bus's /var/lib/dbus/machine-id), stable per computer; where neither can be
// read it is six zero bytes, with a warning. No network address is read.
//
// Text fields may be null (a property list without them); a null field is written "(null)" in the
// signature and description texts.
//
// Equality is deliberately not reflexive: an invalid descriptor (empty body model) equals nothing,
// itself included, so descriptors are not fit as hash keys. A plain value object; no synchronisation.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class JXOpticsDescriptor {
public:
    // Null texts, focal 0, no identifier.
    JXOpticsDescriptor() = default;

    static std::shared_ptr<JXOpticsDescriptor>
    opticsDescriptorWithImageProperties(const QVariantMap& properties);
    // The properties of the file's (or data's) first image read by the image I/O layer, then as
    // above; null when the file or data holds no readable image.
    static std::shared_ptr<JXOpticsDescriptor> opticsDescriptorWithImageFile(const QString& path);
    static std::shared_ptr<JXOpticsDescriptor> opticsDescriptorWithImageData(const QByteArray& data);

    // The properties of image 0, or nothing when the file or data holds no image.
    static std::optional<QVariantMap> propertiesOfImageFileAtPath(const QString& path);
    static std::optional<QVariantMap> propertiesOfImageData(const QByteArray& data,
                                                            const QString& typeIdentifier = QString());

    // The property-list form: "lensId", "lensModel", "bodyModel", "maker", "identifier" (texts, written
    // when not null; a missing key reads null) and "focal" (a number, always written; missing reads
    // 0.0). No defaults apply on reading. A value of another type than the key's reads as missing,
    // with a warning.
    static std::shared_ptr<JXOpticsDescriptor> opticsDescriptorWithPropertyList(const QVariantMap& plist);
    QVariantMap propertyList() const;

    // identifier = the base-32 MD5 of the text's UTF-8 bytes.
    void updateIdentifier(const QString& source);

    // True when the body model is not empty.
    bool valid() const { return m_bodyModel.size() > 0; }
    // Null unless valid; else the base-32 MD5 (26 characters) of
    // "optics signature: <maker> <bodyModel> <lensId> <lensModel> <focal as %3.3f>".
    QString signature() const;
    // "maker: .. bodyModel: .., lensId: .., lensModel: .., focal: %3.3f, signature: .."
    QString description() const;
    // True only when this descriptor is valid, the other is a descriptor, and the signatures agree.
    bool isEqual(const JXOpticsDescriptor* other) const;
    // Agrees with isEqual: the signature's hash, 0 when invalid.
    size_t hash() const;

    QString lensId() const { return m_lensId; }
    void setLensId(const QString& v) { m_lensId = v; }
    QString lensModel() const { return m_lensModel; }
    void setLensModel(const QString& v) { m_lensModel = v; }
    QString bodyModel() const { return m_bodyModel; }
    void setBodyModel(const QString& v) { m_bodyModel = v; }
    QString maker() const { return m_maker; }
    void setMaker(const QString& v) { m_maker = v; }
    double focal() const { return m_focal; }
    void setFocal(double v) { m_focal = v; }
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }

    // The six bytes that stand for this computer.
    static QByteArray machineIdentifier();
    // The 16-byte MD5 digest of the data.
    static QByteArray md5(const QByteArray& data);

private:
    QString m_lensId, m_lensModel, m_bodyModel, m_maker, m_identifier;
    double m_focal = 0.0;
};
