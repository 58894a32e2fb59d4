/*
 * Reads and writes Radiance RGBE pictures with no outside library. parseHeader finds the "#?"
 * program line, reads variables up to the blank line and parses the size line into a Header
 * telling how scanlines map to rows or columns; readInfo stops there. decode then checks the data
 * length, allocates the float buffer, and turns each scanline, run-length or flat, into RGBE bytes
 * that store() places at their upright position. encode converts to float and writes each row
 * through encodeScanline, which splits pixels into four byte planes for encodeRunLengthPlane;
 * toRGBE and fromRGBE convert single colours.
 */
#include "platform/imageio/RadianceCodec.h"

#include "platform/imageio/ColorProfiles.h"
#include "platform/imageio/PixelTransform.h"

#include <QRegularExpression>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace vorla::imageio {

namespace {

// Header bounds: the longest accepted line and the furthest offset at which the header may still
// be running.
constexpr qsizetype kMaxLine = 4096;
constexpr qsizetype kMaxHeader = 64 * 1024;

// scanlines and scanlineLength are the size line's two numbers in file order; width() and height()
// swap them back when scanlines run along columns. Example: "-Y 480 +X 640" is 480 rows of 640
// pixels, width 640 and height 480.
struct Header {
    int scanlines = 0; // count of scanlines in the file
    int scanlineLength = 0;
    bool yMajor = true;      // scanlines are rows
    bool firstDown = true;   // -Y (rows) / +X (columns): the first scanline is the top / left one
    bool secondRight = true; // +X (rows) / -Y (columns): along a scanline x grows / y grows downwards
    qsizetype dataOffset = 0;
    int width() const { return yMajor ? scanlineLength : scanlines; }
    int height() const { return yMajor ? scanlines : scanlineLength; }
};

void setRadianceError(QString* error, const QString& text) {
    if (error) *error = QStringLiteral("Radiance: ") + text;
}

// Reads one line (without its newline) starting at pos; false at end of data or when too long.
bool readLine(const QByteArray& data, qsizetype& pos, QByteArray& line) {
    const qsizetype end = data.indexOf('\n', pos);
    // A last line with no newline after it counts as end of data.
    if (end < 0 || end - pos > kMaxLine) return false;
    line = data.mid(pos, end - pos);
    pos = end + 1;
    return true;
}

// Where the "#?" program line starts: at the beginning, or (as some tools write) after a few lines of
// their own within the first 4 KiB; -1 when there is none.
qsizetype programLine(const QByteArray& data) {
    // The foreign-lines case needs both a program line after a newline and the standard FORMAT
    // value within the first 4096 bytes; at + 1 is the offset of the '#'.
    if (data.startsWith("#?")) return 0;
    const QByteArray head = data.left(4096);
    for (const char* marker : {"\n#?RADIANCE", "\n#?RGBE"}) {
        const qsizetype at = head.indexOf(marker);
        if (at >= 0 && head.contains("FORMAT=32-bit_rle_rgbe")) return at + 1;
    }
    return -1;
}

bool parseHeader(const QByteArray& data, Header& h, QString* error) {
    qsizetype pos = programLine(data);
    QByteArray line;
    if (pos < 0) {
        setRadianceError(error, QStringLiteral("not a Radiance file"));
        return false;
    }
    bool formatOk = true;
    while (true) {
        // pos is an absolute offset, so lines skipped before the program line count toward the 64
        // KiB as well. The program line itself is the first line read here and, being non-empty,
        // just passes.
        if (pos > kMaxHeader || !readLine(data, pos, line)) {
            setRadianceError(error, QStringLiteral("unterminated header"));
            return false;
        }
        // A lone CR is the blank line of a file with CR LF endings.
        if (line.isEmpty() || line == "\r") break;
        // Only a FORMAT line can refuse the file: a header without one is accepted, and of several
        // FORMAT lines the last one decides.
        if (line.startsWith("FORMAT=")) formatOk = line.trimmed() == "FORMAT=32-bit_rle_rgbe";
    }
    if (!formatOk) {
        setRadianceError(error, QStringLiteral("unsupported FORMAT"));
        return false;
    }
    if (!readLine(data, pos, line)) {
        setRadianceError(error, QStringLiteral("missing image size specifier"));
        return false;
    }
    // At most nine digits per number, so toInt cannot overflow; both axes must differ, so "-Y 10
    // +Y 20" is refused.
    static const QRegularExpression sizeLine(
        QStringLiteral("^([-+])([XY]) +(\\d{1,9}) +([-+])([XY]) +(\\d{1,9})\\s*$"));
    const auto m = sizeLine.match(QString::fromLatin1(line));
    if (!m.hasMatch() || m.captured(2) == m.captured(5)) {
        setRadianceError(error, QStringLiteral("missing image size specifier"));
        return false;
    }
    h.yMajor = m.captured(2) == QLatin1String("Y");
    h.scanlines = m.captured(3).toInt();
    h.scanlineLength = m.captured(6).toInt();
    if (h.yMajor) {
        h.firstDown = m.captured(1) == QLatin1String("-");
        h.secondRight = m.captured(4) == QLatin1String("+");
    } else {
        h.firstDown = m.captured(1) == QLatin1String("+");   // first column is the left one
        h.secondRight = m.captured(4) == QLatin1String("-"); // y grows downwards along the scanline
    }
    // Checked before any pixel data is looked at, so readInfo refuses the same sizes decode does.
    if (!PixelData::sizeIsAcceptable(h.width(), h.height(), 3, SampleType::Float32)) {
        setRadianceError(error, QStringLiteral("image size out of bounds"));
        return false;
    }
    h.dataOffset = pos;
    return true;
}

// The fewest bytes a scanline of that length can take in the file.
qint64 minimumScanlineBytes(int length) {
    if (length < 8 || length > 0x7fff) return qint64(length) * 4;
    // Run-length widths need the 4-byte marker plus, in each of four planes, at least one 2-byte
    // run per 127 pixels, the longest run the format allows. Example: 640 pixels give 4 + 8 * 6 =
    // 52 bytes.
    return 4 + 4 * 2 * ((qint64(length) + 126) / 127);
}

} // namespace

std::array<uint8_t, 4> RadianceCodec::toRGBE(float r, float g, float b) {
    // Negative and NaN components become 0 and infinity the largest finite float, so frexp always
    // gets a finite value.
    auto clean = [](float v) {
        if (std::isnan(v) || v < 0.0f) return 0.0f;
        if (std::isinf(v)) return std::numeric_limits<float>::max();
        return v;
    };
    r = clean(r), g = clean(g), b = clean(b);
    float v = std::max(r, std::max(g, b));
    // Below this floor the colour is written as black; above it frexp's exponent is at least -106,
    // so e + 128 never reaches 0, the code fromRGBE reads as black.
    if (v < 1e-32f) return {0, 0, 0, 0};
    int e = 0;
    const float m = std::frexp(v, &e);
    if (e > 127) return {255, 255, 255, 255}; // beyond what RGBE can hold: the largest value
    // frexp gives v = m * 2^e with m in [0.5, 1), so f = 256 / 2^e and the largest component maps
    // to 128..255. Example: (1, 0.5, 0.25) gives m = 0.5, e = 1, f = 128 and bytes 128, 64, 32,
    // 129.
    const float f = m * 256.0f / v;
    // Truncated toward zero, and any product is capped at 255.
    auto byte = [&](float c) { return uint8_t(std::min(255.0f, c * f)); };
    return {byte(r), byte(g), byte(b), uint8_t(e + 128)};
}

std::array<float, 3> RadianceCodec::fromRGBE(const uint8_t rgbe[4]) {
    if (rgbe[3] == 0) return {0.0f, 0.0f, 0.0f};
    // 136 is the exponent bias 128 plus 8 for the mantissa's 256 scale: bytes 128, 64, 32, 129
    // give f = 2^-7 and the colour (1, 0.5, 0.25).
    const float f = std::ldexp(1.0f, int(rgbe[3]) - 136);
    return {rgbe[0] * f, rgbe[1] * f, rgbe[2] * f};
}

bool RadianceCodec::matches(const QByteArray& data) {
    return programLine(data) >= 0;
}

bool RadianceCodec::readInfo(const QByteArray& data, ImageInfo& info, QString* error) {
    Header h;
    if (!parseHeader(data, h, error)) return false;
    info.typeIdentifier = QStringLiteral("public.radiance");
    info.width = h.width();
    info.height = h.height();
    info.channels = 3;
    info.bitsPerSample = 32;
    info.isFloat = true;
    return true;
}

PixelData RadianceCodec::decode(const QByteArray& data, QString* error) {
    Header h;
    if (!parseHeader(data, h, error)) return {};
    const qint64 available = data.size() - h.dataOffset;
    // Compared with the smallest size the claimed scanlines could take before allocating, so a
    // tiny file with a huge size line fails without a large allocation.
    if (available < qint64(h.scanlines) * minimumScanlineBytes(h.scanlineLength)) {
        setRadianceError(error, QStringLiteral("file too short for its size line"));
        return {};
    }
    PixelData out = PixelData::allocate(h.width(), h.height(), 3, SampleType::Float32);
    if (out.isNull()) {
        setRadianceError(error, QStringLiteral("out of memory"));
        return {};
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    const qsizetype size = data.size();
    qsizetype pos = h.dataOffset;
    const int n = h.scanlines, len = h.scanlineLength;
    // Holds one scanline as R, G, B, E per pixel whichever way it was stored; plane receives one
    // decoded component at a time.
    std::vector<uint8_t> line(size_t(len) * 4); // RGBE of one scanline, pixel-interleaved
    std::vector<uint8_t> plane(static_cast<size_t>(len));
    bool flatFromHere = !usesRunLength(len);

    // Places scanline s, pixel i at its upright position as three floats (12 bytes). With "+Y n +X
    // len" the first scanline is the bottom row, so y = n - 1 - s.
    auto store = [&](int s) {
        for (int i = 0; i < len; ++i) {
            int x, y;
            if (h.yMajor) {
                y = h.firstDown ? s : n - 1 - s;
                x = h.secondRight ? i : len - 1 - i;
            } else {
                x = h.firstDown ? s : n - 1 - s;
                y = h.secondRight ? i : len - 1 - i;
            }
            const auto c = fromRGBE(&line[size_t(i) * 4]);
            std::memcpy(out.mutableRow(y) + qsizetype(x) * 12, c.data(), 12);
        }
    };

    for (int s = 0; s < n; ++s) {
        // New-style scanlines begin 2, 2 and a width high byte below 128; the pos + 4 test keeps
        // these four reads inside the data.
        const bool rle = !flatFromHere && pos + 4 <= size && bytes[pos] == 2 && bytes[pos + 1] == 2 &&
                         bytes[pos + 2] < 128;
        if (!rle) {
            // Flat pixels from here to the end of the picture, as the format prescribes.
            flatFromHere = true;
            if (size - pos < qsizetype(len) * 4) {
                setRadianceError(error, QStringLiteral("unexpected end of data"));
                return {};
            }
            std::memcpy(line.data(), bytes + pos, size_t(len) * 4);
            pos += qsizetype(len) * 4;
            store(s);
            continue;
        }
        // The width in the marker is big-endian and must equal the size line's scanline length.
        if (((int(bytes[pos + 2]) << 8) | bytes[pos + 3]) != len) {
            setRadianceError(error, QStringLiteral("wrong scanline width"));
            return {};
        }
        pos += 4;
        // Bounded reader for decodeRunLengthPlane: it refuses a count larger than what remains, so
        // no copy passes the end of data.
        auto read = [&](uint8_t* dst, int count) {
            if (count > size - pos) return false;
            std::memcpy(dst, bytes + pos, size_t(count));
            pos += count;
            return true;
        };
        for (int p = 0; p < 4; ++p) {
            switch (decodeRunLengthPlane(read, plane.data(), len)) {
            case PlaneStatus::Ok:
                break;
            case PlaneStatus::EndOfData:
                setRadianceError(error, QStringLiteral("unexpected end of data"));
                return {};
            case PlaneStatus::BadData:
                setRadianceError(error, QStringLiteral("bad scanline data"));
                return {};
            }
            // Plane p is byte p of each pixel: red, green, blue, then the shared exponent.
            for (int i = 0; i < len; ++i)
                line[size_t(i) * 4 + size_t(p)] = plane[size_t(i)];
        }
        store(s);
    }
    out.colorSpace = ColorProfiles::linearColorSpace(3);
    return out;
}

void RadianceCodec::encodeRunLengthPlane(QByteArray& out, const uint8_t* data, int w) {
    int cur = 0;
    while (cur < w) {
        // Searches for the next run of at least 4 equal bytes from beg; old keeps the length of
        // the short run stepped over just before it.
        int beg = cur, count = 0, old = 0;
        while (count < 4 && beg < w) {
            beg += count;
            old = count;
            count = 0;
            if (beg >= w) break;
            while (beg + count < w && count < 127 && data[beg + count] == data[beg])
                ++count;
        }
        if (beg >= w) count = 0;
        // A 2- or 3-byte run starting exactly at cur is still written as a run. Example: A A A B B
        // B B B ends the search with old = 3, beg = 3, count = 5, so 131 A is written, no
        // literals, then 133 B.
        if (old > 1 && old == beg - cur) {
            out.append(char(128 + old));
            out.append(char(data[cur]));
            cur = beg;
        }
        // Bytes between cur and the long run go out as literal blocks of at most 128, the largest
        // count below the run flag.
        while (cur < beg) {
            const int k = std::min(beg - cur, 128);
            out.append(char(k));
            out.append(reinterpret_cast<const char*>(data + cur), k);
            cur += k;
        }
        // Runs are at most 127 long by the inner loop's limit, so 128 + count fits in a byte and
        // the decoder accepts it.
        if (count >= 4) {
            out.append(char(128 + count));
            out.append(char(data[beg]));
            cur += count;
        }
    }
}

void RadianceCodec::encodeScanline(QByteArray& out, const float* pixels, int floatsPerPixel, int w,
                                   std::vector<uint8_t>& planes) {
    if (w <= 0) return;
    if (!usesRunLength(w)) {
        for (int x = 0; x < w; ++x) {
            const float* px = pixels + qsizetype(x) * floatsPerPixel;
            const auto e = toRGBE(px[0], px[1], px[2]);
            out.append(reinterpret_cast<const char*>(e.data()), 4);
        }
        return;
    }
    // Plane-major scratch: plane p holds byte p of every pixel at p * w + x.
    if (planes.size() < size_t(w) * 4) planes.resize(size_t(w) * 4);
    out.append(char(2)).append(char(2)).append(char(w >> 8)).append(char(w & 255));
    for (int x = 0; x < w; ++x) {
        const float* px = pixels + qsizetype(x) * floatsPerPixel;
        const auto e = toRGBE(px[0], px[1], px[2]);
        for (int p = 0; p < 4; ++p)
            planes[size_t(p) * w + size_t(x)] = e[size_t(p)];
    }
    for (int p = 0; p < 4; ++p)
        encodeRunLengthPlane(out, &planes[size_t(p) * w], w);
}

QByteArray RadianceCodec::encode(const PixelData& source, QString* error) {
    if (source.isNull()) {
        setRadianceError(error, QStringLiteral("no pixels"));
        return {};
    }
    // Alpha is kept only as part of each pixel's stride; encodeScanline reads the first three
    // floats. Values are written as they are, since convert leaves the colour encoding unchanged.
    const PixelData pixels = PixelTransform::convert(source, SampleType::Float32, source.hasAlpha() ? 4 : 3);
    if (pixels.isNull()) {
        setRadianceError(error, QStringLiteral("out of memory"));
        return {};
    }
    const int w = pixels.width, h = pixels.height, c = pixels.channels;
    QByteArray out;
    // A rough guess of half the flat RGBE size plus header room; the QByteArray still grows as
    // needed.
    out.reserve(qsizetype(w) * h * 4 / 2 + 128);
    out.append("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n");
    // The standard orientation, first scanline the top row and pixels left to right, matching the
    // walk over pixels.row(y) below.
    out.append(QStringLiteral("-Y %1 +X %2\n").arg(h).arg(w).toLatin1());
    std::vector<uint8_t> planes;
    for (int y = 0; y < h; ++y)
        encodeScanline(out, reinterpret_cast<const float*>(pixels.row(y)), c, w, planes);
    return out;
}

} // namespace vorla::imageio
