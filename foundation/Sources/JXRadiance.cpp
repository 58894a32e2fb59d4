/*
 * Reads and writes Radiance pictures on stdio streams. Each pixel goes through RadianceCodec: four
 * RGBE bytes on the file side, four floats in memory. Every failure goes through JXRadianceError,
 * which fills the caller's buffer or prints to standard error and returns -1. Callers read or
 * write the header first and the pixels right after it, because the pixel data begins where the
 * size line ends.
 */
#include "JXRadiance.h"

#include "platform/imageio/PixelData.h"
#include "platform/imageio/RadianceCodec.h"

#include <QByteArray>

#include <cctype>
#include <cstring>
#include <new>
#include <vector>

using vorla::imageio::RadianceCodec;

namespace {

// fgets keeps the newline and stops after 127 characters, so a longer line arrives in pieces, and
// each piece is handled as its own line.
constexpr int kLineLength = 128; // header lines are read with at most 127 characters

bool readLine(FILE* fp, char* line) {
    return std::fgets(line, kLineLength, fp) != nullptr;
}

// An empty write counts as success without calling fwrite.
bool writeAll(FILE* fp, const void* bytes, size_t length) {
    return length == 0 || std::fwrite(bytes, 1, length, fp) == length;
}

// Only the first three floats are set; the fourth keeps whatever the caller had there.
void storePixel(float* pixel, const uint8_t rgbe[4]) {
    const auto c = RadianceCodec::fromRGBE(rgbe);
    pixel[0] = c[0];
    pixel[1] = c[1];
    pixel[2] = c[2];
}

} // namespace

// With a buffer, snprintf cuts the message to errbufSize. Without one, read and write errors go
// through perror, which adds the errno description. Kind 3 and any other unknown kind take the
// default "RGBE error" text.
int JXRadianceError(int kind, const char* text, char* errbuf, size_t errbufSize) {
    if (!text) text = "";
    if (errbuf && errbufSize > 0) {
        switch (kind) {
        case JXRadianceReadError:
            std::snprintf(errbuf, errbufSize, "%s", "RGBE read error");
            break;
        case JXRadianceWriteError:
            std::snprintf(errbuf, errbufSize, "%s", "RGBE write error");
            break;
        case JXRadianceFormatError:
            std::snprintf(errbuf, errbufSize, "RGBE bad file format: %s\n", text);
            break;
        default:
            std::snprintf(errbuf, errbufSize, "RGBE error: %s\n", text);
            break;
        }
        return -1;
    }
    switch (kind) {
    case JXRadianceReadError:
        std::perror("RGBE read error");
        break;
    case JXRadianceWriteError:
        std::perror("RGBE write error");
        break;
    case JXRadianceFormatError:
        std::fprintf(stderr, "RGBE bad file format: %s\n", text);
        break;
    default:
        std::fprintf(stderr, "RGBE error: %s\n", text);
        break;
    }
    return -1;
}

int JXRadianceWriteHeader(FILE* fp, int width, int height, const JXRadianceHeaderInfo* info, char* errbuf,
                          size_t errbufSize) {
    const char* programType = "RADIANCE";
    // %.15s prints at most 15 characters, the most programtype can hold.
    if (info && (info->valid & kJXRadianceValidProgramType)) programType = info->programtype;
    if (std::fprintf(fp, "#?%.15s\n", programType) < 0)
        return JXRadianceError(JXRadianceWriteError, nullptr, errbuf, errbufSize);
    // Gamma and exposure lines are written only when their valid bits are set; otherwise the
    // reader's default of 1 applies.
    if (info && (info->valid & kJXRadianceValidGamma) && std::fprintf(fp, "GAMMA=%g\n", info->gamma) < 0)
        return JXRadianceError(JXRadianceWriteError, nullptr, errbuf, errbufSize);
    if (info && (info->valid & kJXRadianceValidExposure) &&
        std::fprintf(fp, "EXPOSURE=%g\n", info->exposure) < 0)
        return JXRadianceError(JXRadianceWriteError, nullptr, errbuf, errbufSize);
    if (std::fprintf(fp, "FORMAT=32-bit_rle_rgbe\n\n") < 0)
        return JXRadianceError(JXRadianceWriteError, nullptr, errbuf, errbufSize);
    // The size line always has the top-first, left-to-right layout; info->orientation is not used
    // when writing.
    if (std::fprintf(fp, "-Y %d +X %d\n", height, width) < 0)
        return JXRadianceError(JXRadianceWriteError, nullptr, errbuf, errbufSize);
    return 0;
}

// Pixels are converted 4096 at a time into a 16 KiB stack buffer, with one fwrite per chunk. data
// advances four floats per pixel, and the fourth float is skipped. A count of zero or less writes
// nothing.
int JXRadianceWritePixels(FILE* fp, const float* data, long numpixels, char* errbuf, size_t errbufSize) {
    constexpr long kChunk = 4096;
    uint8_t chunk[kChunk * 4];
    while (numpixels > 0) {
        const long n = numpixels < kChunk ? numpixels : kChunk;
        for (long i = 0; i < n; ++i, data += 4) {
            const auto e = RadianceCodec::toRGBE(data[0], data[1], data[2]);
            std::memcpy(chunk + i * 4, e.data(), 4);
        }
        if (!writeAll(fp, chunk, size_t(n) * 4))
            return JXRadianceError(JXRadianceWriteError, nullptr, errbuf, errbufSize);
        numpixels -= n;
    }
    return 0;
}

int JXRadianceWritePixelsRLE(FILE* fp, const float* data, int scanlineWidth, int numScanlines, char* errbuf,
                             size_t errbufSize) {
    // Widths that the codec does not run-length encode are written flat, as numScanlines times
    // scanlineWidth pixels.
    if (!RadianceCodec::usesRunLength(scanlineWidth))
        return JXRadianceWritePixels(fp, data, long(scanlineWidth) * numScanlines, errbuf, errbufSize);
    std::vector<uint8_t> planes;
    QByteArray line;
    try {
        // If the plane buffer cannot be allocated, the pixels are still written, only without
        // run-length encoding.
        planes.resize(size_t(scanlineWidth) * 4);
    } catch (const std::bad_alloc&) {
        return JXRadianceWritePixels(fp, data, long(scanlineWidth) * numScanlines, errbuf, errbufSize);
    }
    for (int y = 0; y < numScanlines; ++y) {
        // One byte array serves every scanline; each scanline clears it before encoding.
        line.resize(0);
        // Scanline y starts y × scanlineWidth × 4 floats into data.
        RadianceCodec::encodeScanline(line, data + qsizetype(y) * scanlineWidth * 4, 4, scanlineWidth,
                                      planes);
        if (!writeAll(fp, line.constData(), size_t(line.size())))
            return JXRadianceError(JXRadianceWriteError, nullptr, errbuf, errbufSize);
    }
    return 0;
}

int JXRadianceReadHeader(FILE* fp, int* width, int* height, JXRadianceHeaderInfo* info, char* errbuf,
                         size_t errbufSize) {
    char line[kLineLength];
    // The info fields are reset first, so anything the file does not give reads as no valid bits,
    // an empty program type and gamma and exposure of 1.
    if (info) {
        info->valid = 0;
        info->programtype[0] = 0;
        info->gamma = info->exposure = 1.0f;
    }
    if (!readLine(fp, line)) return JXRadianceError(JXRadianceReadError, nullptr, errbuf, errbufSize);
    // The "#?" line is optional. From "#?RADIANCE\n" the copy stops at the newline and gives
    // "RADIANCE"; at most 15 characters are kept. Without that line, the first line read is
    // treated as an ordinary header line.
    if (line[0] == '#' && line[1] == '?') {
        if (info) {
            info->valid |= kJXRadianceValidProgramType;
            size_t i = 0;
            for (; i < sizeof(info->programtype) - 1; ++i) {
                const unsigned char c = static_cast<unsigned char>(line[i + 2]);
                if (c == 0 || std::isspace(c)) break;
                info->programtype[i] = char(c);
            }
            info->programtype[i] = 0;
        }
        if (!readLine(fp, line)) return JXRadianceError(JXRadianceReadError, nullptr, errbuf, errbufSize);
    }
    bool foundFormat = false;
    // Header lines run up to an empty line. The FORMAT line must match exactly, newline included.
    // Lines it does not recognise are skipped, and so are GAMMA and EXPOSURE lines when info is
    // null.
    while (line[0] != 0 && line[0] != '\n') {
        float value = 0;
        if (std::strcmp(line, "FORMAT=32-bit_rle_rgbe\n") == 0) {
            foundFormat = true;
        } else if (info && std::sscanf(line, "GAMMA=%g", &value) == 1) {
            info->gamma = value;
            info->valid |= kJXRadianceValidGamma;
        } else if (info && std::sscanf(line, "EXPOSURE=%g", &value) == 1) {
            info->exposure = value;
            info->valid |= kJXRadianceValidExposure;
        }
        if (!readLine(fp, line)) return JXRadianceError(JXRadianceReadError, nullptr, errbuf, errbufSize);
    }
    if (!foundFormat)
        return JXRadianceError(JXRadianceFormatError, "no FORMAT specifier found", errbuf, errbufSize);
    // The loop also stops on a line that starts with a NUL byte, and such a line fails here.
    if (std::strcmp(line, "\n") != 0)
        return JXRadianceError(JXRadianceFormatError, "missing blank line after FORMAT specifier", errbuf,
                               errbufSize);
    if (!readLine(fp, line)) return JXRadianceError(JXRadianceReadError, nullptr, errbuf, errbufSize);
    // The eight layouts are tried in order, and the first one that yields two numbers sets
    // orientation to its index plus one. The first number always goes to scanlines: "+X 640 -Y
    // 480" matches entry 4, giving orientation 5, scanlines 640 and length 480.
    static const char* const sizeLines[] = {"-Y %d +X %d", "-Y %d -X %d", "+Y %d -X %d", "+Y %d +X %d",
                                            "+X %d -Y %d", "+X %d +Y %d", "-X %d +Y %d", "-X %d -Y %d"};
    int scanlines = 0, length = 0, orientation = 0;
    for (int i = 0; i < 8 && orientation == 0; ++i)
        if (std::sscanf(line, sizeLines[i], &scanlines, &length) == 2) orientation = i + 1;
    if (orientation == 0)
        return JXRadianceError(JXRadianceFormatError, "missing image size specifier", errbuf, errbufSize);
    // Callers allocate scanlines x length pixels from these numbers: refuse what no picture can be.
    using vorla::imageio::PixelData;
    // The product is taken in qint64 so that two in-range sides cannot overflow int before the
    // pixel-count limit is checked.
    if (scanlines <= 0 || length <= 0 || scanlines > PixelData::maxDimension ||
        length > PixelData::maxDimension || qint64(scanlines) * length > PixelData::maxPixelCount)
        return JXRadianceError(JXRadianceFormatError, "image size out of bounds", errbuf, errbufSize);
    if (info) {
        info->orientation = orientation;
        info->valid |= kJXRadianceValidOrientation;
    }
    // Either output pointer may be null.
    if (width) *width = length;
    if (height) *height = scanlines;
    return 0;
}

int JXRadianceReadPixels(FILE* fp, float* data, long numpixels, char* errbuf, size_t errbufSize) {
    uint8_t rgbe[4];
    for (long i = 0; i < numpixels; ++i, data += 4) {
        // On a short read, the pixels stored before it stay in the buffer.
        if (std::fread(rgbe, 4, 1, fp) != 1)
            return JXRadianceError(JXRadianceReadError, nullptr, errbuf, errbufSize);
        storePixel(data, rgbe);
    }
    return 0;
}

int JXRadianceReadPixelsRLE(FILE* fp, float* data, int scanlineWidth, int numScanlines, char* errbuf,
                            size_t errbufSize) {
    // A zero or negative size reads nothing and reports success.
    if (scanlineWidth <= 0 || numScanlines <= 0) return 0;
    if (!RadianceCodec::usesRunLength(scanlineWidth))
        return JXRadianceReadPixels(fp, data, long(scanlineWidth) * numScanlines, errbuf, errbufSize);
    // Four planes of scanlineWidth bytes each, one per RGBE component, in that order.
    std::vector<uint8_t> planes;
    try {
        planes.resize(size_t(scanlineWidth) * 4);
    } catch (const std::bad_alloc&) {
        // Kind 3 is no named kind, so the message takes the generic "RGBE error" form.
        return JXRadianceError(3, "unable to allocate buffer space", errbuf, errbufSize);
    }
    // Succeeds only when all count bytes arrive; the codec calls it to pull each run.
    auto read = [fp](uint8_t* dst, int count) {
        return std::fread(dst, 1, size_t(count), fp) == size_t(count);
    };
    for (int s = 0; s < numScanlines; ++s) {
        uint8_t rgbe[4];
        if (std::fread(rgbe, 4, 1, fp) != 1)
            return JXRadianceError(JXRadianceReadError, nullptr, errbuf, errbufSize);
        // A run-length scanline starts with bytes 2 and 2, followed by a width whose high bit is
        // clear.
        if (rgbe[0] != 2 || rgbe[1] != 2 || (rgbe[2] & 0x80)) {
            // Not run-length encoded: flat from here to the end of the picture. Only the pixels left in
            // the caller's buffer are read: this one and the rest of the scanlines not yet filled.
            storePixel(data, rgbe);
            // With width 10, three scanlines and s = 1, this gives 19: together with the pixel
            // just stored, that fills rows 1 and 2 and nothing beyond them.
            const long remaining = long(numScanlines - s) * scanlineWidth - 1;
            return JXRadianceReadPixels(fp, data + 4, remaining, errbuf, errbufSize);
        }
        // The width is stored big-endian in bytes 2 and 3. A width of 640 arrives as 2 and 128,
        // since 2 × 256 + 128 = 640.
        if (((int(rgbe[2]) << 8) | rgbe[3]) != scanlineWidth)
            return JXRadianceError(JXRadianceFormatError, "wrong scanline width", errbuf, errbufSize);
        // Each plane is decoded in turn. Running out of input is a read error, and data the codec
        // rejects is a format error.
        for (int p = 0; p < 4; ++p) {
            switch (RadianceCodec::decodeRunLengthPlane(read, planes.data() + size_t(p) * scanlineWidth,
                                                        scanlineWidth)) {
            case RadianceCodec::PlaneStatus::Ok:
                break;
            case RadianceCodec::PlaneStatus::EndOfData:
                return JXRadianceError(JXRadianceReadError, nullptr, errbuf, errbufSize);
            case RadianceCodec::PlaneStatus::BadData:
                return JXRadianceError(JXRadianceFormatError, "bad scanline data", errbuf, errbufSize);
            }
        }
        // Pixel i is rebuilt from byte i of each of the four planes and then converted into the
        // caller's floats.
        for (int i = 0; i < scanlineWidth; ++i, data += 4) {
            const uint8_t pixel[4] = {planes[size_t(i)], planes[size_t(scanlineWidth + i)],
                                      planes[size_t(2 * scanlineWidth + i)],
                                      planes[size_t(3 * scanlineWidth + i)]};
            storePixel(data, pixel);
        }
    }
    return 0;
}
