#pragma once
// Radiance pictures with RGBE pixels on stdio streams.
//
// Pixel data: four floats a pixel (red, green, blue and a fourth value that writers ignore and
// readers leave untouched), rows one after the other without gaps, top row first.
//
// Every routine returns 0 on success and -1 on failure. A failure is described through
// JXRadianceError: into `errbuf` when one is given (at most `errbufSize` bytes including the
// terminator, never more), else on standard error.
//
// The pixel encoding and the run-length scheme are those of vorla::imageio::RadianceCodec, which
// these routines call.

#include <cstddef>
#include <cstdio>

// Bits of JXRadianceHeaderInfo::valid.
constexpr int kJXRadianceValidProgramType = 0x01;
constexpr int kJXRadianceValidGamma = 0x02;
constexpr int kJXRadianceValidExposure = 0x04;
constexpr int kJXRadianceValidOrientation = 0x08;

// The size an error buffer should have; every message fits in it.
constexpr size_t kJXRadianceErrorBufferSize = 128;

struct JXRadianceHeaderInfo {
    int valid = 0;             // kJXRadianceValid... bits
    char programtype[16] = {}; // the text after "#?" (at most 15 characters)
    float gamma = 1.0f;        // "GAMMA="
    float exposure = 1.0f;     // "EXPOSURE="
    int orientation = 0;       // 1..8: which size line was read (read side only)
};

// Error kinds of JXRadianceError.
enum JXRadianceErrorKind { JXRadianceReadError = 0, JXRadianceWriteError = 1, JXRadianceFormatError = 2 };

// "#?<program type or RADIANCE>", optional "GAMMA=" and "EXPOSURE=" lines, "FORMAT=32-bit_rle_rgbe", an
// empty line and "-Y <height> +X <width>".
int JXRadianceWriteHeader(FILE* fp, int width, int height, const JXRadianceHeaderInfo* info,
                          char* errbuf = nullptr, size_t errbufSize = kJXRadianceErrorBufferSize);
// numpixels flat RGBE pixels.
int JXRadianceWritePixels(FILE* fp, const float* data, long numpixels, char* errbuf = nullptr,
                          size_t errbufSize = kJXRadianceErrorBufferSize);
// Run-length encoded scanlines (flat for widths below 8 or above 32767).
int JXRadianceWritePixelsRLE(FILE* fp, const float* data, int scanlineWidth, int numScanlines,
                             char* errbuf = nullptr, size_t errbufSize = kJXRadianceErrorBufferSize);

// Reads the header and the size line: *width receives the scanline length, *height the number of
// scanlines (both positive and within the image layer's size bounds, else a format error).
int JXRadianceReadHeader(FILE* fp, int* width, int* height, JXRadianceHeaderInfo* info,
                         char* errbuf = nullptr, size_t errbufSize = kJXRadianceErrorBufferSize);
int JXRadianceReadPixels(FILE* fp, float* data, long numpixels, char* errbuf = nullptr,
                         size_t errbufSize = kJXRadianceErrorBufferSize);
// Scanlines that are run-length encoded or, from the first one that is not, flat. Never writes more
// than scanlineWidth x numScanlines pixels into data, whatever the file says.
int JXRadianceReadPixelsRLE(FILE* fp, float* data, int scanlineWidth, int numScanlines,
                            char* errbuf = nullptr, size_t errbufSize = kJXRadianceErrorBufferSize);

// Kind 0 "RGBE read error", 1 "RGBE write error", 2 "RGBE bad file format: <text>\n", other
// "RGBE error: <text>\n". Returns -1.
int JXRadianceError(int kind, const char* text, char* errbuf = nullptr,
                    size_t errbufSize = kJXRadianceErrorBufferSize);
