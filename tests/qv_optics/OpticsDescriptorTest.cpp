// Optics descriptors from real photographs (JPEG brackets and a camera RAW read through the metadata
// reader), from XMP auxiliary tags, from made-up properties and property lists; the signature's
// known answer; and the files and data that hold no image.

#include "JXOpticsDescriptor.h"

#include "NSData+QuorBase.h"
#include "NSString+QuorBase.h"

#include "../support/LogCapture.h"
#include "../support/TestSupport.h"

#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/JpegCodec.h"
#include "platform/imageio/MetadataReader.h"
#include "platform/imageio/MetadataWriter.h"
#include "platform/imageio/PixelData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <random>

namespace keys = vorla::imageio::keys;

namespace {

// This is the shared test-data folder given at build time. Tests that use it skip when their
// sample is absent.
const QString kShared = QStringLiteral(VORLA_SHARED_TESTDATA_DIR);

// An unreadable or missing file gives an empty array, which callers check with isEmpty.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// RFC 4648 base 32 without padding, written here independently of the library.
QString base32(const QByteArray& data) {
    // Bits collect in value; each input byte adds 8, and 5-bit groups are taken from the top. For
    // the single byte 0xFF: 31 gives '7', three bits remain, and the tail (0xFF << 2) & 31 = 28
    // gives '4', so "74". A 16-byte MD5 digest gives 25 full groups plus a 3-bit tail, 26
    // characters in all.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    QString out;
    int bits = 0, value = 0;
    for (const char c : data) {
        value = (value << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            out += QLatin1Char(alphabet[(value >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    // The leftover bits are padded with zeros on the right, and no '=' padding follows.
    if (bits > 0) out += QLatin1Char(alphabet[(value << (5 - bits)) & 31]);
    return out;
}

QString opensslMd5Base32(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The digest is MD5 through OpenSSL, so the expected strings are computed independently of the
    // descriptor's own hashing.
    EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_md5(), nullptr);
    return base32(QByteArray(reinterpret_cast<const char*>(digest), int(length)));
}

// Renders the first six bytes of the machine identifier as unsigned decimals separated by single
// spaces. Descriptors without a usable serial number are expected to carry the base-32 MD5 of this
// text as their identifier.
QString machineSource() {
    const QByteArray m = JXOpticsDescriptor::machineIdentifier();
    return QString::asprintf("%d %d %d %d %d %d", quint8(m[0]), quint8(m[1]), quint8(m[2]), quint8(m[3]),
                             quint8(m[4]), quint8(m[5]));
}

// Empty sub-dictionaries are left out, so a case can supply only TIFF, EXIF or auxiliary tags.
QVariantMap properties(const QVariantMap& tiff, const QVariantMap& exif, const QVariantMap& aux) {
    QVariantMap p;
    if (!tiff.isEmpty()) p.insert(keys::TIFFDictionary, tiff);
    if (!exif.isEmpty()) p.insert(keys::ExifDictionary, exif);
    if (!aux.isEmpty()) p.insert(keys::ExifAuxDictionary, aux);
    return p;
}

// Make, body model and lens model are fixed, so descriptors built here differ only in focal length
// and serial. The serial tag is added only when one is given.
QVariantMap body(double focal, const QVariant& serial = {}) {
    QVariantMap aux{{QStringLiteral("LensModel"), QStringLiteral("EF 50mm f/1.8")}};
    if (serial.isValid()) aux.insert(QStringLiteral("SerialNumber"), serial);
    return properties({{QStringLiteral("Make"), QStringLiteral("Canon")},
                       {QStringLiteral("Model"), QStringLiteral("Canon EOS 5D")}},
                      {{QStringLiteral("FocalLength"), focal}}, aux);
}

// A 16 x 16 grey JPEG whose only metadata is an XMP packet of auxiliary tags.
QByteArray jpegWithXmpAux() {
    // Encodes a blank single-channel 16 x 16 image, then adds an APP1 segment holding only the XMP
    // packet.
    auto pixels = vorla::imageio::PixelData::allocate(16, 16, 1, vorla::imageio::SampleType::UInt8);
    const QByteArray jpeg = vorla::imageio::JpegCodec::encode(pixels, 90, QByteArray(), 0, 0);
    const QByteArray xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" aux:LensID=\"61\" "
        "aux:SerialNumber=\"XMP-4711\" aux:Lens=\"XF35mmF1.4 R\"/></rdf:RDF></x:xmpmeta><?xpacket "
        "end=\"w\"?>";
    // The XMP APP1 payload is the namespace identifier, a NUL byte, and then the packet.
    QByteArray segment = QByteArray("http://ns.adobe.com/xap/1.0/") + '\0' + xmp;
    // The JPEG length field counts the payload plus its own two bytes, but not the marker.
    const int length = int(segment.size()) + 2;
    // Prepending in this order leaves the segment starting FF E1, then the high and the low length
    // byte.
    segment.prepend(char(length & 0xFF)).prepend(char(length >> 8)).prepend('\xE1').prepend('\xFF');
    // The first two bytes are the start-of-image marker, so the new segment sits directly after
    // it.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

} // namespace

namespace {

// The signature shared by the descriptors of every photograph of a bracket (read from the file for
// one, from its bytes for the others), each valid and with the machine's identifier; empty on failure.
QString bracketSignature(const QString& folder, const QString& pattern, int count) {
    // Names are sorted, so the first photograph is always the same one. That one is read through
    // the file path and the rest through their bytes, which checks that both entry points agree.
    const QStringList names = QDir(folder).entryList({pattern}, QDir::Files, QDir::Name);
    EXPECT_EQ(names.size(), count) << folder.toStdString();
    // This is the identifier every descriptor in a bracket is expected to carry.
    const QString machine = jx_base32MD5(machineSource());
    QString signature;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString path = QDir(folder).filePath(name);
        const auto d = name == names.first() ? JXOpticsDescriptor::opticsDescriptorWithImageFile(path)
                                             : JXOpticsDescriptor::opticsDescriptorWithImageData(readFile(path));
        if (!d) {
            ADD_FAILURE() << "no descriptor";
            // Returning an empty string makes the caller's length and inequality checks fail as
            // well.
            return {};
        }
        EXPECT_TRUE(d->valid());
        // The first descriptor sets the signature, and every later photograph must match it.
        if (signature.isNull()) signature = d->signature();
        EXPECT_EQ(d->signature(), signature);
        EXPECT_EQ(d->identifier(), machine);
    }
    return signature;
}

} // namespace

TEST(OpticsDescriptor, ABracketSharesOneSignatureAndTheMachineIdentifier) {
    const QString samsung = bracketSignature(vorla::test::samplePath(QStringLiteral("kebun_samsung_note9")),
                                             QStringLiteral("*.jpg"), 3);
    // The 26 characters match a 16-byte MD5 in unpadded base 32.
    EXPECT_EQ(samsung.size(), 26);
    EXPECT_EQ(JXOpticsDescriptor::machineIdentifier().size(), 6);
    // The machine identifier has six bytes and is the same on every call.
    EXPECT_EQ(JXOpticsDescriptor::machineIdentifier(), JXOpticsDescriptor::machineIdentifier());
}

TEST(OpticsDescriptor, AnotherCameraHasItsOwnSignature) {
    VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("stlouis_canon_s3is"));
    const QString folder = kShared + QStringLiteral("/stlouis_canon_s3is");
    const QStringList stlouis = QDir(folder).entryList({QStringLiteral("*.jpeg")}, QDir::Files, QDir::Name);
    ASSERT_EQ(stlouis.size(), 4);
    for (const QString& name : stlouis) {
        SCOPED_TRACE(name.toStdString());
        const auto d = JXOpticsDescriptor::opticsDescriptorWithImageFile(QDir(folder).filePath(name));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->maker(), QStringLiteral("Canon"));
        EXPECT_EQ(d->bodyModel(), QStringLiteral("Canon PowerShot S3 IS"));
        // Focal lengths are compared after three-decimal formatting, so 6.9 must appear as
        // "6.900".
        EXPECT_EQ(QString::asprintf("%3.3f", d->focal()), QStringLiteral("6.900"));
    }
    const QString canon = bracketSignature(folder, QStringLiteral("*.jpeg"), 4);
    const QString samsung = bracketSignature(vorla::test::samplePath(QStringLiteral("kebun_samsung_note9")),
                                             QStringLiteral("*.jpg"), 3);
    EXPECT_EQ(canon.size(), 26);
    // A different body and lens must not share the signature of the first bracket.
    EXPECT_NE(canon, samsung);
}

TEST(OpticsDescriptor, CameraRawReadThroughTheMetadataReader) {
    VORLA_SKIP_WITHOUT_SHARED_DATA(QStringLiteral("raw/Canon-R6-pruned.CR3"));
    const QByteArray data = readFile(kShared + QStringLiteral("/raw/Canon-R6-pruned.CR3"));
    ASSERT_FALSE(data.isEmpty());
    const QVariantMap metadata = vorla::imageio::MetadataReader::read(data);
    // The descriptor is built from the reader's output, so the test first checks that the reader
    // found EXIF in the raw file's boxes.
    ASSERT_TRUE(metadata.contains(keys::ExifDictionary)) << "ISO base media metadata not read";
    const auto d = JXOpticsDescriptor::opticsDescriptorWithImageProperties(metadata);
    EXPECT_EQ(d->maker(), QStringLiteral("Canon"));
    EXPECT_EQ(d->bodyModel(), QStringLiteral("Canon EOS R6"));
    EXPECT_EQ(d->lensModel(), QStringLiteral("RF70-200mm F2.8 L IS USM"));
    EXPECT_EQ(QString::asprintf("%3.3f", d->focal()), QStringLiteral("200.000"));
    // The identifier is the base-32 MD5 of the body's serial number, checked both through the
    // library helper and against a fixed known answer.
    EXPECT_EQ(d->identifier(), jx_base32MD5(QStringLiteral("093022004357")));
    EXPECT_EQ(d->identifier(), QStringLiteral("4WLMUBUR5W4XVSFLJF4DMG65X4"));
}

TEST(OpticsDescriptor, MadeUpCanonRawHeaderOfTheFuzzCorpus) {
    // The metadata fuzzer's seed: a Canon raw header with no pixels, whose boxes hold the tags.
    const QByteArray data =
        readFile(QStringLiteral(VORLA_TEST_DATA_DIR "/../fuzz/corpus/metadata/cr3-header.bin"));
    ASSERT_FALSE(data.isEmpty());
    const auto d =
        JXOpticsDescriptor::opticsDescriptorWithImageProperties(vorla::imageio::MetadataReader::read(data));
    EXPECT_EQ(d->maker(), QStringLiteral("Canon"));
    EXPECT_EQ(d->bodyModel(), QStringLiteral("Canon EOS Seed"));
    EXPECT_EQ(d->lensModel(), QStringLiteral("RF50mm F1.8 STM"));
    EXPECT_EQ(d->focal(), 50.0);
    // The seed's serial number becomes its identifier in the same way.
    EXPECT_EQ(d->identifier(), jx_base32MD5(QStringLiteral("0123456789")));
}

TEST(OpticsDescriptor, XmpAuxiliaryTagsFillWhatExifLacksAndAreNeverExported) {
    const QByteArray jpeg = jpegWithXmpAux();
    const auto props = JXOpticsDescriptor::propertiesOfImageData(jpeg);
    ASSERT_TRUE(props.has_value());
    // The XMP tags appear in the auxiliary dictionary. aux:Lens is read under the key LensModel.
    const QVariantMap aux = props->value(keys::ExifAuxDictionary).toMap();
    EXPECT_EQ(aux.value(QStringLiteral("LensID")), QVariant(QStringLiteral("61")));
    EXPECT_EQ(aux.value(QStringLiteral("SerialNumber")), QVariant(QStringLiteral("XMP-4711")));
    EXPECT_EQ(aux.value(QStringLiteral("LensModel")), QVariant(QStringLiteral("XF35mmF1.4 R")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("xmp.jpg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(jpeg);
    f.close();
    const auto d = JXOpticsDescriptor::opticsDescriptorWithImageFile(path);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->lensId(), QStringLiteral("61"));
    EXPECT_EQ(d->lensModel(), QStringLiteral("XF35mmF1.4 R"));
    // The XMP serial number replaces the machine fallback for the identifier.
    EXPECT_EQ(d->identifier(), jx_base32MD5(QStringLiteral("XMP-4711")));
    EXPECT_FALSE(d->valid()); // no body model

    // Written back through the metadata writer, the file gains no EXIF copy of the XMP values.
    QByteArray exported = jpeg;
    vorla::imageio::MetadataWriter::Context context;
    // The writer's context is given the encoded size of 16 x 16.
    context.pixelSize = QSize(16, 16);
    QString error;
    ASSERT_TRUE(vorla::imageio::MetadataWriter::write(exported, *props, context, &error))
        << error.toStdString();
    const QVariantMap after = vorla::imageio::MetadataReader::read(exported);
    // After writing, the auxiliary values read back unchanged and no EXIF dictionary appears. The
    // XMP-only values stay XMP-only.
    EXPECT_EQ(after.value(keys::ExifAuxDictionary).toMap(), aux);
    EXPECT_FALSE(after.contains(keys::ExifDictionary));
}

TEST(OpticsDescriptor, SignatureKnownAnswer) {
    auto d = JXOpticsDescriptor::opticsDescriptorWithImageProperties(
        properties({{QStringLiteral("Make"), QStringLiteral("Canon")},
                    {QStringLiteral("Model"), QStringLiteral("Canon EOS R6")}},
                   {{QStringLiteral("FocalLength"), 200.0}},
                   {{QStringLiteral("LensID"), QStringLiteral("61")},
                    {QStringLiteral("LensModel"), QStringLiteral("RF70-200mm F2.8 L IS USM")},
                    {QStringLiteral("SerialNumber"), QStringLiteral("093022004357")}}));
    // The signature source is a prefix, then maker, body model, lens ID, lens model and focal
    // length ("%.3f"), joined by spaces. The serial number plays no part in it.
    const QByteArray source = "optics signature: Canon Canon EOS R6 61 RF70-200mm F2.8 L IS USM 200.000";
    EXPECT_EQ(d->signature(), opensslMd5Base32(source));
    EXPECT_EQ(d->signature(), QStringLiteral("NWHDQZEYFJLVUJWKO7OIZCOBRY"));
    EXPECT_EQ(d->identifier(), opensslMd5Base32("093022004357"));
    EXPECT_EQ(d->description(),
              QStringLiteral(
                  "maker: Canon bodyModel: Canon EOS R6, lensId: 61, lensModel: RF70-200mm F2.8 L IS USM, "
                  "focal: 200.000, signature: NWHDQZEYFJLVUJWKO7OIZCOBRY"));
    EXPECT_TRUE(d->isEqual(d.get()));
    // A valid descriptor equals itself and never equals a null pointer.
    EXPECT_FALSE(d->isEqual(nullptr));
}

TEST(OpticsDescriptor, MissingAndMistypedMetadataKeepTheDefaults) {
    // The three cases are no metadata, every tag of the wrong type, and a TIFF entry that is not a
    // dictionary. All must leave the defaults in place.
    const QVariantMap cases[] = {
        {},
        properties({{QStringLiteral("Model"), 42}, {QStringLiteral("Make"), QVariantList{}}},
                   {{QStringLiteral("FocalLength"), QStringLiteral("50mm")}},
                   {{QStringLiteral("LensModel"), 3.5}, {QStringLiteral("LensID"), QVariantMap{}}}),
        {{keys::TIFFDictionary, QStringLiteral("not a dictionary")}},
    };
    for (const QVariantMap& p : cases) {
        const auto d = JXOpticsDescriptor::opticsDescriptorWithImageProperties(p);
        EXPECT_EQ(d->lensId(), QStringLiteral(""));
        // Missing texts default to an empty, non-null string here, unlike the property-list path.
        EXPECT_FALSE(d->lensId().isNull());
        EXPECT_EQ(d->lensModel(), QStringLiteral(""));
        EXPECT_EQ(d->bodyModel(), QStringLiteral(""));
        EXPECT_EQ(d->maker(), QStringLiteral(""));
        // The default focal length when none is read is 18.
        EXPECT_EQ(d->focal(), 18.0);
        EXPECT_FALSE(d->valid());
        EXPECT_TRUE(d->signature().isNull());
        EXPECT_FALSE(d->isEqual(d.get())); // an invalid descriptor equals nothing, itself included
        // An invalid descriptor has a null signature and a hash of zero.
        EXPECT_EQ(d->hash(), 0u);
        EXPECT_EQ(d->identifier(), jx_base32MD5(machineSource()));
    }
}

TEST(OpticsDescriptor, FocalFormattingAndSerialNumbers) {
    // At three decimals 50.0004 formats as "50.000", like 50.0. The signature, equality and hash
    // therefore match while the differing serials keep the identifiers apart. 50.001 formats as
    // "50.001" and differs.
    const auto a = JXOpticsDescriptor::opticsDescriptorWithImageProperties(body(50.0, QStringLiteral("A1")));
    const auto b =
        JXOpticsDescriptor::opticsDescriptorWithImageProperties(body(50.0004, QStringLiteral("B2")));
    const auto c = JXOpticsDescriptor::opticsDescriptorWithImageProperties(body(50.001));
    EXPECT_EQ(a->signature(), b->signature());
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_NE(a->identifier(), b->identifier());
    EXPECT_NE(a->signature(), c->signature());
    EXPECT_FALSE(a->isEqual(c.get()));

    // A numeric serial is turned into the same text as its string form before hashing.
    const auto number = JXOpticsDescriptor::opticsDescriptorWithImageProperties(body(50, qint64(12345)));
    const auto text =
        JXOpticsDescriptor::opticsDescriptorWithImageProperties(body(50, QStringLiteral("12345")));
    EXPECT_EQ(number->identifier(), text->identifier());
    EXPECT_EQ(number->identifier(), jx_base32MD5(QStringLiteral("12345")));
}

TEST(OpticsDescriptor, PropertyListForm) {
    const auto d = JXOpticsDescriptor::opticsDescriptorWithImageProperties(body(35.0, QStringLiteral("S")));
    const QVariantMap plist = d->propertyList();
    // A descriptor with every field set writes six entries, and reading them back gives an equal
    // descriptor.
    EXPECT_EQ(plist.size(), 6);
    const auto back = JXOpticsDescriptor::opticsDescriptorWithPropertyList(plist);
    EXPECT_EQ(back->propertyList(), plist);
    EXPECT_TRUE(back->isEqual(d.get()));

    // No defaults apply: missing texts stay null (and are not written), a missing focal reads 0.
    vorla::test::LogCapture log;
    const auto sparse = JXOpticsDescriptor::opticsDescriptorWithPropertyList(
        {{QStringLiteral("bodyModel"), QStringLiteral("X")}, {QStringLiteral("maker"), 7}});
    EXPECT_EQ(sparse->focal(), 0.0);
    EXPECT_TRUE(sparse->lensId().isNull());
    EXPECT_TRUE(sparse->maker().isNull()); // mistyped: read as missing
    EXPECT_EQ(sparse->propertyList(), (QVariantMap{{QStringLiteral("bodyModel"), QStringLiteral("X")},
                                                   {QStringLiteral("focal"), 0.0}}));
    // Null texts print as "(null)", and the signature is still computed over that text.
    EXPECT_TRUE(sparse->description().startsWith(QStringLiteral(
        "maker: (null) bodyModel: X, lensId: (null), lensModel: (null), focal: 0.000, signature: ")));
    EXPECT_EQ(sparse->signature(), opensslMd5Base32("optics signature: (null) X (null) (null) 0.000"));

    JXOpticsDescriptor plain;
    // updateIdentifier hashes the given text the same way the image paths hash a serial number.
    plain.updateIdentifier(QStringLiteral("12345"));
    EXPECT_EQ(plain.identifier(), jx_base32MD5(QStringLiteral("12345")));
}

TEST(OpticsDescriptor, FilesAndDataWithoutImagesGiveNull) {
    QTemporaryDir dir;
    const QString textPath = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(textPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an image\n");
    f.close();
    // A file that exists but holds no image and a path that does not exist both give null.
    EXPECT_EQ(JXOpticsDescriptor::opticsDescriptorWithImageFile(textPath), nullptr);
    EXPECT_EQ(JXOpticsDescriptor::opticsDescriptorWithImageFile(dir.filePath(QStringLiteral("missing.jpg"))),
              nullptr);

    // The fixed seed makes the random bytes the same on every run. Their rejection is logged as
    // zero images in the data.
    std::mt19937 rng(9);
    QByteArray random(4096, '\0');
    for (char& c : random)
        c = char(rng());
    vorla::test::LogCapture log(true);
    EXPECT_EQ(JXOpticsDescriptor::opticsDescriptorWithImageData(random), nullptr);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("image count in data: 0")));
    EXPECT_EQ(JXOpticsDescriptor::opticsDescriptorWithImageData(QByteArray()), nullptr);
    const QByteArray photo = readFile(vorla::test::samplePath(QStringLiteral("kebun_samsung_note9/9.jpg")));
    ASSERT_GT(photo.size(), 100);
    // The first 100 bytes of a real JPEG are not enough for a descriptor.
    EXPECT_EQ(JXOpticsDescriptor::opticsDescriptorWithImageData(photo.left(100)), nullptr);
}
