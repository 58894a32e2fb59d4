// Writes the seed files of the fuzz harnesses into tests/fuzz/corpus/<harness>/: small images of
// every format and flavour the decoders tell apart, property lists, strings files, keyed archives
// of the renderer and the matcher, kernel texts, channel archives and document package members. The files are kept in the repository; this
// program only says how they were made.
// Usage: fuzz_seed_maker <corpus folder> <source folder> <a .quorkernel resource of the build>
//
// Pictures are smooth gradients with a little texture, so that they compress to a few kilobytes
// and still hold real entropy-coded data.

#include "JXAlgebricChannel.h"
#include "JXChannelArray.h"
#include "JXConstantChannel.h"
#include "JXKeyFramedChannel.h"
#include "VODocument.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "FuzzSupport.h"

#include "platform/core/Bundle.h"
#include "platform/core/FileWrapper.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/PropertyList.h"
#include "platform/core/SequentialArchiver.h"
#include "platform/imageio/ExrCodec.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/JpegCodec.h"
#include "platform/imageio/MetadataWriter.h"
#include "platform/imageio/PngCodec.h"
#include "platform/imageio/RadianceCodec.h"
#include "platform/imageio/TiffCodec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPainterPath>
#include <QStringConverter>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

using namespace vorla::imageio;

namespace {

// Each seed lands under this folder, one subfolder per harness. `main` assigns it from the first
// argument before anything calls `save`; a default-constructed QDir would resolve against the
// current directory instead.
QDir root;

// Creates the harness subfolder on demand (mkpath also succeeds when it exists) and writes the
// bytes whole. On any failure it ends the program with status 1, so one broken encoder stops the
// run rather than leaving a bad seed among good ones. On success it prints the seed's relative
// path and size.
void save(const QString& harness, const QString& name, const QByteArray& bytes) {
    root.mkpath(harness);
    QFile f(root.filePath(harness + QLatin1Char('/') + name));
    // The emptiness check runs first, so an encoder that returned nothing is reported before the
    // file is opened, and an existing seed of that name is not truncated. A short write counts as
    // a failure, the same as a failed open.
    if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::cerr << "cannot write " << f.fileName().toStdString() << "\n";
        std::exit(1);
    }
    std::cout << harness.toStdString() << "/" << name.toStdString() << ": " << bytes.size() << " bytes\n";
}

// Reads a whole file into memory and ends the program with status 1 if it cannot be opened. Used
// for the translation table, the kernel sources, the build's resource and the DNG that libtiff
// wrote to disk.
QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        std::cerr << "cannot read " << path.toStdString() << "\n";
        std::exit(1);
    }
    return f.readAll();
}

// Sample c (0..1) of pixel (x, y): a gradient with a faint ripple.
double sample(int x, int y, int c, int w, int h) {
    // g climbs from 0 at the top-left to just under 1 at the bottom-right; for w = 64, h = 48,
    // pixel (32, 24) gives g = 0.5.
    const double g = (double(x) / w + double(y) / h) * 0.5;
    // The gradient term is scaled by 1 − 0.2c, so later channels are darker: at g = 0.5, channel 0
    // gives 0.5 and channel 2 gives 0.36, before the ripple. For channels 0 to 3 the unclamped
    // value stays within about 0.12 to 0.88, so the integer encodings below do not reach 0 or full
    // scale.
    return std::clamp(0.15 + 0.7 * g * (1.0 - 0.2 * c) + 0.03 * std::sin(x * 0.7 + c) * std::cos(y * 0.5), 0.0,
                      1.0);
}

// Builds a test picture of any channel count in 8-bit, 16-bit or 32-bit float samples. Channel 3,
// when present, is a horizontal ramp from 1 at the left down towards 0.5. Float samples are
// multiplied by `scale`, so the HDR seeds reach values above 1; with scale 16 the brightest
// samples are about 14.
PixelData picture(int w, int h, int channels, SampleType type, double scale = 1.0) {
    PixelData p = PixelData::allocate(w, h, channels, type);
    for (int y = 0; y < h; ++y) {
        // Each row is fetched through mutableRow rather than by offset from row 0, which leaves
        // the spacing between rows to PixelData.
        uchar* row = p.mutableRow(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const double v = c == 3 ? 1.0 - 0.5 * x / w : sample(x, y, c, w, h);
                // i counts samples, not bytes; the casts below reinterpret the row so that the
                // same i lands on a 16-bit or float element. For x = 2, channels = 3, c = 1, i is
                // 7: byte 7 for UInt8, byte 14 for UInt16, byte 28 for Float32.
                const int i = x * channels + c;
                switch (type) {
                case SampleType::UInt8: row[i] = uchar(std::lround(v * 255)); break;
                case SampleType::UInt16: reinterpret_cast<quint16*>(row)[i] = quint16(std::lround(v * 65535)); break;
                case SampleType::Float32: reinterpret_cast<float*>(row)[i] = float(v * scale); break;
                // Half samples are not produced by this generator; asking for them aborts the
                // program.
                case SampleType::Half: std::abort();
                }
            }
    }
    return p;
}

// The JPEG flavours: size, colour space, progressive scans, arithmetic coding, and restart markers
// every `restartRows` MCU rows (0 for none). `flat` replaces the gradient with one constant value
// per component and turns on fitted Huffman tables. The defaults give a 64×48 baseline RGB
// picture.
struct JpegOptions {
    int width = 64, height = 48;
    J_COLOR_SPACE space = JCS_RGB;
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;
    bool flat = false;
};

// libjpeg directly, for the flavours the codec's own writer does not make.
QByteArray jpeg(const JpegOptions& o) {
    // libjpeg's standard error manager ends the process on a fatal error, so a failed compression
    // never returns here with partial output.
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates the output buffer itself and sets `buffer` and `size` once
    // compression finishes; both are read only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    // Grey has 1 component, CMYK 4, and every other colour space 3.
    const int components = o.space == JCS_GRAYSCALE ? 1 : o.space == JCS_CMYK ? 4 : 3;
    cinfo.image_width = JDIMENSION(o.width);
    cinfo.image_height = JDIMENSION(o.height);
    cinfo.input_components = components;
    cinfo.in_color_space = o.space;
    // jpeg_set_defaults picks its tables and component setup from in_color_space, so it must come
    // after the colour space is set and before the options below, which would otherwise be
    // overwritten.
    jpeg_set_defaults(&cinfo);
    // The TRUE keeps the quantisation values within the baseline range.
    jpeg_set_quality(&cinfo, 80, TRUE);
    // Replaces the default single-scan script with libjpeg's standard progressive sequence.
    if (o.progressive) jpeg_simple_progression(&cinfo);
    cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
    cinfo.restart_in_rows = o.restartRows;
    // Flat pictures with tables fitted to them: about two bits a block.
    cinfo.optimize_coding = o.flat ? TRUE : FALSE;
    // TRUE writes every table into the stream, so each seed stands alone.
    jpeg_start_compress(&cinfo, TRUE);
    // One scanline buffer, refilled for every row, since rows are handed to libjpeg one at a time.
    std::vector<JSAMPLE> row(size_t(o.width) * components);
    // next_scanline advances by one with each jpeg_write_scanlines call, so the loop ends after
    // image_height rows.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < o.width; ++x)
            for (int c = 0; c < components; ++c)
                row[size_t(x * components + c)] =
                    JSAMPLE(o.flat ? 96 + 40 * c : std::lround(sample(x, y, c, o.width, o.height) * 255));
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied out before the libjpeg buffer, allocated with malloc, is released with
    // std::free.
    QByteArray out(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// Camera facts as a bracket carries them.
QVariantMap cameraProperties() {
    QVariantMap exif{{keys::ExifExposureTime, 1.0 / 125},
                     {keys::ExifFNumber, 5.6},
                     {keys::ExifISOSpeedRatings, QVariantList{200}},
                     {keys::ExifDateTimeOriginal, QStringLiteral("2026:05:01 10:11:12")}};
    QVariantMap tiff{{keys::TIFFMake, QStringLiteral("Vorla")}, {QStringLiteral("Model"), QStringLiteral("Seed")}};
    return {{keys::ExifDictionary, exif}, {keys::TIFFDictionary, tiff}};
}

// Takes the encoded file by value and lets MetadataWriter rewrite this copy, adding the camera
// properties with the given pixel size and orientation. It ends the program if the writer refuses
// the file.
QByteArray withMetadata(QByteArray file, int w, int h, int orientation) {
    MetadataWriter::Context context;
    context.pixelSize = QSize(w, h);
    context.orientation = orientation;
    if (!MetadataWriter::write(file, cameraProperties(), context)) std::exit(1);
    return file;
}

// A minimal DNG: one directory holding a 16-bit RGGB mosaic and the tags a raw decoder needs.
QByteArray dng() {
    // libtiff writes to a path, so the DNG is built in a temporary folder. The folder and file are
    // removed when `dir` goes out of scope, which is after readFile has returned the bytes.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seed.dng"));
    TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
    if (!tif) std::exit(1);
    const int w = 64, h = 48;
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803); // colour filter array
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip holds all 48 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(tif, TIFFTAG_MAKE, "Vorla");
    TIFFSetField(tif, TIFFTAG_MODEL, "Seed");
    // The 2×2 pattern repeats over the whole mosaic. Its four entries run in the same row-major
    // order as c in the loop below, with 0, 1 and 2 for red, green and blue.
    const uint16_t repeat[] = {2, 2};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    const uint8_t pattern[] = {0, 1, 1, 2};
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    const uint8_t version[] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Vorla Seed");
    const float matrix[] = {0.9f, -0.3f, -0.1f, -0.4f, 1.2f, 0.2f, -0.1f, 0.2f, 0.6f};
    // Variable-length tags such as this one take a count before the array. The fixed-size ones
    // above (pattern dimensions, DNG version) take the array alone.
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    const float neutral[] = {0.5f, 1.0f, 0.7f};
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    // Samples are scaled by 4000 below, so even the brightest (about 0.88 × 4000 ≈ 3520) stays
    // under this white level.
    const uint32_t white = 4095;
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<uint16_t> row(w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Even rows give c = 0 or 1 and odd rows 2 or 3. The next line maps c = 3 to blue, c =
            // 0 to red, and both 1 and 2 to green.
            const int c = (y % 2) * 2 + (x % 2); // R G / G B
            row[size_t(x)] = uint16_t(std::lround(sample(x, y, c == 3 ? 2 : c == 0 ? 0 : 1, w, h) * 4000));
        }
        // The last argument selects a plane only when planes are stored separately; with
        // contiguous samples it is 0.
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    // Closing writes out the directory. Reading the file before this would give an incomplete
    // TIFF.
    TIFFClose(tif);
    return readFile(path);
}

// Writes the full image seed set into one harness folder. Only `main`'s call for "pixels" passes
// `large`, so the 2048-pixel JPEGs go to the pixel harness alone and the metadata harness gets the
// small files.
void images(const QString& harness, bool large) {
    JpegOptions plain;
    // The only JPEG that gets camera metadata. It is added after libjpeg has written the file,
    // with orientation 6.
    save(harness, QStringLiteral("plain.jpg"), withMetadata(jpeg(plain), plain.width, plain.height, 6));
    JpegOptions progressive;
    progressive.progressive = true;
    save(harness, QStringLiteral("progressive.jpg"), jpeg(progressive));
    JpegOptions cmyk;
    cmyk.space = JCS_CMYK;
    // The CMYK and arithmetic seeds are kept smaller than the 64×48 default to keep them to a few
    // kilobytes.
    cmyk.width = cmyk.height = 32;
    save(harness, QStringLiteral("cmyk.jpg"), jpeg(cmyk));
    JpegOptions grey;
    grey.space = JCS_GRAYSCALE;
    grey.restartRows = 1;
    save(harness, QStringLiteral("grey-restart.jpg"), jpeg(grey));
    JpegOptions arithmetic;
    arithmetic.arithmetic = true;
    arithmetic.width = arithmetic.height = 24;
    save(harness, QStringLiteral("arithmetic.jpg"), jpeg(arithmetic));
    if (large) {
        // Above the size from which the decoder works in bands on several threads.
        JpegOptions flat;
        flat.width = flat.height = 2048;
        flat.flat = true;
        save(harness, QStringLiteral("large-flat.jpg"), jpeg(flat));
        // The same options are reused, so the second large seed is still 2048 square and flat, now
        // greyscale with a restart marker every 16 MCU rows.
        flat.restartRows = 16;
        flat.space = JCS_GRAYSCALE;
        save(harness, QStringLiteral("large-flat-grey-restart.jpg"), jpeg(flat));
    }

    // One options object serves all four TIFF seeds. Each save changes only the compression value,
    // and the rest of the write options keep their defaults.
    TiffCodec::WriteOptions tiff;
    tiff.compression = 1;
    save(harness, QStringLiteral("rgb16.tif"),
         withMetadata(TiffCodec::encode(picture(24, 16, 3, SampleType::UInt16), tiff), 24, 16, 1));
    tiff.compression = 5;
    save(harness, QStringLiteral("lzw.tif"), TiffCodec::encode(picture(64, 48, 3, SampleType::UInt8), tiff));
    tiff.compression = 8;
    save(harness, QStringLiteral("float-grey-deflate.tif"),
         TiffCodec::encode(picture(16, 16, 1, SampleType::Float32), tiff));
    tiff.compression = 4;
    save(harness, QStringLiteral("g4.tif"), TiffCodec::encode(picture(64, 48, 1, SampleType::UInt8), tiff));

    // The scales 4 and 8 carry the colour samples above 1 (up to about 3.5 and 7), which 8-bit and
    // 16-bit formats could not hold.
    save(harness, QStringLiteral("half.exr"),
         ExrCodec::encode(picture(32, 24, 3, SampleType::Float32, 4.0), false));
    save(harness, QStringLiteral("float-rgba.exr"),
         ExrCodec::encode(picture(16, 12, 4, SampleType::Float32, 8.0), true));
    // The Radiance format allows run-length scanlines only for widths from 8 to 32767; the 48-wide
    // picture is inside that range and the 4-wide one below it.
    save(harness, QStringLiteral("rle.hdr"), RadianceCodec::encode(picture(48, 8, 3, SampleType::Float32, 16.0)));
    save(harness, QStringLiteral("flat.hdr"), RadianceCodec::encode(picture(4, 4, 3, SampleType::Float32)));
    save(harness, QStringLiteral("rgba.png"), PngCodec::encode(picture(32, 24, 4, SampleType::UInt8), {}, 72, 72));
    save(harness, QStringLiteral("grey16.png"), PngCodec::encode(picture(16, 16, 1, SampleType::UInt16), {}, 0, 0));
    save(harness, QStringLiteral("mosaic.dng"), dng());
}

// One dictionary holds every value kind a property list carries: text with XML markup characters
// and a non-ASCII letter, an integer beyond 32 bits, a real, both booleans, data with a zero byte
// and 0xff, a UTC date, nested arrays and an empty nested dictionary. It is written once with
// write's default format and once as binary.
void propertyLists() {
    const QVariantMap every{
        {QStringLiteral("string"), QStringLiteral("text with <markup> & \u00e9")},
        {QStringLiteral("integer"), qint64(-1234567890123)},
        {QStringLiteral("real"), 0.125},
        {QStringLiteral("true"), true},
        {QStringLiteral("false"), false},
        {QStringLiteral("data"), QByteArray("\x00\x01\x02\xff", 4)},
        {QStringLiteral("date"), QDateTime(QDate(2026, 5, 1), QTime(10, 11, 12), QTimeZone::utc())},
        {QStringLiteral("array"), QVariantList{1, QStringLiteral("two"), QVariantList{3.5}}},
        {QStringLiteral("dict"), QVariantMap{{QStringLiteral("nested"), QVariantMap{}}}},
    };
    save(QStringLiteral("plist"), QStringLiteral("every.xml.plist"), vorla::plist::write(every));
    save(QStringLiteral("plist"), QStringLiteral("every.binary.plist"),
         vorla::plist::write(every, vorla::plist::Format::Binary));
}

// Three strings files: the real translation table copied from the source tree, a handwritten one
// with block and line comments, escaped quotes, \t, \n, \U escapes and an unquoted key, and the
// same handwritten text re-encoded as UTF-16.
void stringsFiles(const QString& source) {
    save(QStringLiteral("strings"), QStringLiteral("translate.strings"), readFile(source));
    const QByteArray text = "/* comment */\n\"quote \\\"d\\\"\" = \"tab\\tnew\\nline \\U00e9\";\n"
                            "// line comment\n\"plain\" = \"value\";\nunquoted = \"x\";\n";
    save(QStringLiteral("strings"), QStringLiteral("escapes.strings"), text);
    // WriteBom makes the output start with a little-endian byte-order mark before the UTF-16 text.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray wide = utf16(QString::fromUtf8(text));
    save(QStringLiteral("strings"), QStringLiteral("utf16.strings"), wide);
}

// A matcher of two small photographs (written into `dir`) with two reference points.
std::shared_ptr<VOMatcher> twoImageMatcher(const QTemporaryDir& dir, const QStringList& names) {
    // Each name becomes a 16×12 PNG in the caller's temporary folder and an image whose channel
    // name is that name. The caller keeps that folder alive until the matcher has been archived or
    // written into a package.
    auto matcher = std::make_shared<VOMatcher>();
    for (const QString& name : names) {
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) std::exit(1);
        f.write(PngCodec::encode(picture(16, 12, 3, SampleType::UInt8), {}, 0, 0));
        f.close();
        matcher->addImage(VOImage::imageWithChannelName(name, path));
    }
    matcher->addReferencePoint(0.25, 0.5);
    matcher->addReferencePoint(0.75, 0.4);
    return matcher;
}

// A renderer over the matcher, cropped, with a ghost zone and a probe.
std::shared_ptr<VORenderer> fullRenderer(const std::shared_ptr<VOMatcher>& matcher) {
    // Builds a renderer that shares the matcher, is cropped and uses ghost zones. addRect(2, 3, 5,
    // 4) makes the zone the rectangle from (2, 3) to (7, 7).
    auto full = std::make_shared<VORenderer>();
    full->setMatcher(matcher);
    full->setCropped(true);
    full->setUsesGhostZones(true);
    QPainterPath square;
    square.addRect(2, 3, 5, 4);
    full->addGhostZoneWithBezierPath(square);
    full->addProbe();
    return full;
}

void archives() {
    // Registered before archiving, as the unarchiver harness also does in its initializer. Three
    // seeds follow: a default renderer, a renderer with its matcher, zone and probe, and that same
    // matcher archived on its own.
    VORenderer::registerArchiveClass();
    save(QStringLiteral("unarchiver"), QStringLiteral("renderer-default.archive"),
         vorla::KeyedArchiver::archivedData(vorla::ArchivablePtr(std::make_shared<VORenderer>())));

    QTemporaryDir dir;
    auto matcher = twoImageMatcher(dir, {QStringLiteral("200"), QStringLiteral("120")});
    save(QStringLiteral("unarchiver"), QStringLiteral("renderer-matcher-zone-probe.archive"),
         vorla::KeyedArchiver::archivedData(vorla::ArchivablePtr(fullRenderer(matcher))));
    save(QStringLiteral("unarchiver"), QStringLiteral("matcher-points.archive"),
         vorla::KeyedArchiver::archivedData(vorla::ArchivablePtr(matcher)));
}

// The channel harness reads its first byte as the form: even a keyed archive of the rest, odd a
// sequential one whose header the harness supplies.
void channelArchives() {
    // Registration comes before the channels are built, archived and read back below.
    JXChannelArray::registerArchiveClasses();
    auto keyed = std::make_shared<JXKeyFramedChannel>();
    // Three keyframes at times 0, 0.5 and 1.25. The Hermite tension, continuity and bias set a few
    // lines down are applied at 0.5, the time of the middle keyframe.
    for (const auto& [time, value] : {std::pair{0.0f, 1.0f}, {0.5f, -2.0f}, {1.25f, 3.0f}})
        keyed->setValueForKeyframe(value, JXTime(time));
    keyed->setKeyFrameChannelMode(JXKeyFrameChannelModeHermite);
    keyed->setRepeatMode(JXRepeatModePingPong);
    keyed->modifyHermiteValue(jx_hermiteDataWithTCB(0.25f, -0.5f, 0.75f), JXTime(0.5f));
    keyed->setName("keyed");
    auto constant = JXChannel::channelWithName<JXConstantChannel>("constant", 2.75f, 4);
    auto algebric = std::make_shared<JXAlgebricChannel>("algebric");
    algebric->setExpression("2*sin(t)+abs(t-1)");
    // The array holds one named group and three channels: "loose" is added without a second
    // argument, the keyed and algebraic channels with 0.
    auto array = std::make_shared<JXChannelArray>();
    array->addGroupWithName("group");
    array->addChannel(JXChannel::channelWithName<JXConstantChannel>("loose", 1, 0));
    array->addChannel(keyed, 0);
    array->addChannel(algebric, 0);

    // The sequential seeds are stored without this header, since the harness supplies it. The
    // check below makes sure each archive really starts with it, so that cutting it off leaves
    // exactly the part after it.
    const QByteArray sequentialHeader = vorla::fuzz::sequentialArchiveHeader();
    const QStringList classes = vorla::fuzz::channelArchiveClasses();
    const std::pair<const char*, vorla::ArchivablePtr> objects[] = {
        {"keyframed", keyed}, {"constant", constant}, {"algebric", algebric}, {"array", array}};
    for (const auto& [name, object] : objects) {
        const QByteArray keyedBytes = vorla::KeyedArchiver::archivedData(object);
        const QByteArray sequential = vorla::SequentialArchiver::archivedData(object);
        // Each seed reads back as the harness reads it: a seed that is refused starts nowhere.
        if (!sequential.startsWith(sequentialHeader) ||
            !vorla::KeyedUnarchiver::unarchivedObject(keyedBytes, classes) ||
            !vorla::SequentialUnarchiver::unarchivedObject(sequential, classes)) {
            std::cerr << "the " << name << " channel does not read back\n";
            std::exit(1);
        }
        // QByteArray(1, '\0') builds the single zero byte that marks a keyed seed; a "\0" literal
        // would read as an empty C string and add nothing.
        save(QStringLiteral("channelarchive"), QString::fromLatin1(name) + QStringLiteral(".keyed"),
             QByteArray(1, '\0') + keyedBytes);
        save(QStringLiteral("channelarchive"), QString::fromLatin1(name) + QStringLiteral(".sequential"),
             QByteArray(1, '\1') + sequential.mid(sequentialHeader.size()));
    }
}

// The package harness reads its first byte as the member: odd "version", even "data" (beside a
// current version). The members come from the document's own package writer.
void packages() {
    // Asks the document for its whole package in the document type, then takes one named member's
    // contents. If the package or that member is missing, it prints the error text and ends the
    // program.
    const auto member = [](VODocument& document, const char* name) {
        QString error;
        const auto package = document.fileWrapperOfType(VODocument::documentTypeName(), &error);
        const auto file = package ? package->fileWrapper(QString::fromLatin1(name)) : nullptr;
        if (!file) {
            std::cerr << "cannot write a package: " << error.toStdString() << "\n";
            std::exit(1);
        }
        return file->regularFileContents();
    };
    VODocument empty(true);
    const QByteArray version = member(empty, "version");
    const QByteArray data = member(empty, "data");
    // The empty document's members read back as the harness reads them.
    auto package = vorla::FileWrapper::directory();
    package->addRegularFile(QStringLiteral("version"), version);
    package->addRegularFile(QStringLiteral("data"), data);
    // The two members are put into a fresh directory wrapper and read by a new document, so seeds
    // that the package reader would refuse are caught here, before they are saved.
    QString error;
    VODocument reader(true);
    if (!reader.readFromFileWrapper(*package, VODocument::documentTypeName(), &error)) {
        std::cerr << "the empty package does not read back: " << error.toStdString() << "\n";
        std::exit(1);
    }
    // A leading byte of 1 selects the version member. The literal "\x01" holds a non-zero byte, so
    // adding it to a QByteArray prepends that byte.
    save(QStringLiteral("package"), QStringLiteral("version-3"), "\x01" + version);
    // A second version seed: a property list holding only the integer 1, in write's default
    // format.
    save(QStringLiteral("package"), QStringLiteral("version-1.xml"), "\x01" + vorla::plist::write(qint64(1)));
    save(QStringLiteral("package"), QStringLiteral("data-empty"), QByteArray(1, '\0') + data);

    // Two photographs, points, a zone and a probe: the members they name are not in the harness's
    // package, so this reads as far as the names.
    QTemporaryDir dir;
    // The same image, matcher and renderer setup as the archive seeds, written through the
    // document's own package writer. Its photographs live in `dir`, which outlives the write.
    VODocument full(true);
    auto matcher = twoImageMatcher(dir, {QStringLiteral("A"), QStringLiteral("B")});
    full.setMatcher(matcher);
    full.setRenderer(fullRenderer(matcher));
    save(QStringLiteral("package"), QStringLiteral("data-two-images"), QByteArray(1, '\0') + member(full, "data"));
}

// The plain texts (enciphered by the harness) and one resource as the build enciphers it.
void kernels(const QString& source, const QString& resource) {
    // The paths are relative to the source folder with ".kernel" appended. baseName keeps the file
    // name up to its first dot, so "VOToneMap.kernel" gives the seed "VOToneMap.plain".
    for (const char* name : {"interface/Resources/JXTestKernel", "application/Resources/VOToneMap",
                             "vision/Resources/JXHomography", "application/Resources/VOPerceptive"}) {
        const QString path = source + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".kernel");
        save(QStringLiteral("kernel"), QFileInfo(path).baseName() + QStringLiteral(".plain"),
             "P" + readFile(path));
    }
    // The first byte, P or C, is what separates the two kinds of kernel seed.
    save(QStringLiteral("kernel"), QFileInfo(resource).baseName() + QStringLiteral(".cipher"),
         "C" + readFile(resource));
}

} // namespace

int main(int argc, char** argv) {
    // The application object is created before any Qt work below.
    QCoreApplication app(argc, argv);
    // A wrong argument count ends with status 2 before anything is written.
    if (argc != 4) {
        std::cerr << "usage: fuzz_seed_maker <corpus folder> <source folder> <a .quorkernel resource>\n";
        return 2;
    }
    // Must be set before the first save, since every seed path is resolved against it.
    root = QDir(QString::fromLocal8Bit(argv[1]));
    const QString source = QString::fromLocal8Bit(argv[2]);
    images(QStringLiteral("pixels"), true);
    images(QStringLiteral("metadata"), false);
    // The Radiance harness gets the same two pictures that images() writes for the pixel and
    // metadata harnesses, rebuilt here with the same sizes and scales.
    save(QStringLiteral("radiance"), QStringLiteral("rle.hdr"),
         RadianceCodec::encode(picture(48, 8, 3, SampleType::Float32, 16.0)));
    save(QStringLiteral("radiance"), QStringLiteral("flat.hdr"),
         RadianceCodec::encode(picture(4, 4, 3, SampleType::Float32)));
    propertyLists();
    stringsFiles(source + QStringLiteral("/interface/Resources/en.lproj/translate.strings"));
    archives();
    channelArchives();
    packages();
    kernels(source, QString::fromLocal8Bit(argv[3]));
    return 0;
}
