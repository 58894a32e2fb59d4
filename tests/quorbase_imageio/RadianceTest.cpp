// The Radiance stream routines: RGBE bytes, header lines, run-length encoding, reading back, and
// crafted files that must be refused without touching memory outside the caller's buffer.
#include "JXRadiance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// A stdio stream over bytes in memory (written or read), closed on destruction.
struct MemoryFile {
    // Owned by this struct: open_memstream allocates and grows it, and it stores its address and
    // the byte count here when the stream is flushed or closed. The destructor frees it.
    char* buffer = nullptr;
    size_t length = 0;
    FILE* fp = nullptr;
    static MemoryFile forWriting() {
        MemoryFile m;
        m.fp = open_memstream(&m.buffer, &m.length);
        return m;
    }
    // Closes the stream before reading buffer and length, because open_memstream only brings them
    // up to date on flush or close. fp is cleared so the destructor does not close it a second
    // time, and a stream that never allocated gives an empty string.
    std::string close() {
        if (fp) std::fclose(fp);
        fp = nullptr;
        return buffer ? std::string(buffer, length) : std::string();
    }
    // free on a null buffer does nothing, so a stream that was never written is also handled.
    ~MemoryFile() {
        if (fp) std::fclose(fp);
        std::free(buffer);
    }
};

// A read-only stdio stream over its own copy of the bytes. bytes is declared before fp, so it is
// filled before fmemopen is given its data, and it lives as long as the stream does.
struct ReadFile {
    std::string bytes;
    FILE* fp = nullptr;
    explicit ReadFile(std::string data) : bytes(std::move(data)) {
        fp = fmemopen(bytes.data(), bytes.size(), "rb");
    }
    ~ReadFile() {
        if (fp) std::fclose(fp);
    }
};

// Writes only the run-length-encoded pixel rows, with no header. EXPECT_EQ is used here because
// gtest's ASSERT macros need a function returning void.
std::string pixelsFile(const std::vector<float>& pixels, int w, int h) {
    auto m = MemoryFile::forWriting();
    EXPECT_EQ(JXRadianceWritePixelsRLE(m.fp, pixels.data(), w, h), 0);
    return m.close();
}

// Expands RGB triples into the four floats per pixel that the writer and the reader take. The
// fourth value is zero and plays no part in the bytes written.
std::vector<float> rgbx(std::initializer_list<std::array<float, 3>> colours) {
    std::vector<float> out;
    for (const auto& c : colours)
        out.insert(out.end(), {c[0], c[1], c[2], 0.0f});
    return out;
}

std::vector<unsigned char> bytesOf(const std::string& s) {
    return std::vector<unsigned char>(s.begin(), s.end());
}

} // namespace

// Worked example for the first case: the largest component 1.0 is 0.5 times 2 to the 1, so the
// exponent byte is 128 + 1 = 129, and each component becomes value * 256 * 0.5 / 1.0, giving 128,
// 64 and 32. In the negative and NaN cases the red counts as 0 and the largest is 0.5, which is
// 0.5 times 2 to the 0. That gives exponent 128, and 0.5 and 0.25 scale by 256 to 128 and 64.
TEST(RadianceEncoding, PixelsBecomeTheirRGBEBytes) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::array<float, 3> colour;
        std::array<unsigned char, 4> bytes;
    } cases[] = {
        {{1.0f, 0.5f, 0.25f}, {128, 64, 32, 129}}, {{0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}},
        {{1e-33f, 0.0f, 0.0f}, {0, 0, 0, 0}},      // below the smallest representable value
        {{-1.0f, 0.5f, 0.25f}, {0, 128, 64, 128}}, // negative: 0
        {{nan, 0.5f, 0.25f}, {0, 128, 64, 128}},   // NaN: 0
        {{-inf, -2.0f, nan}, {0, 0, 0, 0}},        // nothing positive left
        {{inf, 0.0f, 0.0f}, {255, 255, 255, 255}}, // infinite: the largest value
    };
    for (const auto& c : cases) {
        auto m = MemoryFile::forWriting();
        // The fourth float is 123, so a byte taken from it would show up. Only the three colour
        // bytes and the exponent may come out.
        const float pixel[4] = {c.colour[0], c.colour[1], c.colour[2], 123.0f};
        ASSERT_EQ(JXRadianceWritePixels(m.fp, pixel, 1), 0);
        const auto bytes = bytesOf(m.close());
        ASSERT_EQ(bytes.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(bytes[size_t(i)], c.bytes[size_t(i)])
                << "colour " << c.colour[0] << ", " << c.colour[1] << ", " << c.colour[2] << " byte " << i;
    }
}

TEST(RadianceEncoding, HeaderLinesFollowTheRecord) {
    {
        auto m = MemoryFile::forWriting();
        // With no info, the program line is RADIANCE and only FORMAT, the blank line and the size
        // line follow. The size line names the height first.
        ASSERT_EQ(JXRadianceWriteHeader(m.fp, 640, 480, nullptr), 0);
        EXPECT_EQ(m.close(), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 480 +X 640\n");
    }
    {
        JXRadianceHeaderInfo info;
        // Only fields whose flag is set in valid are written. The program type replaces RADIANCE
        // after #?, and EXPOSURE comes before FORMAT.
        info.valid = kJXRadianceValidProgramType | kJXRadianceValidExposure;
        std::strcpy(info.programtype, "RGBE");
        info.gamma = 2.2f; // not flagged: not written
        info.exposure = 0.5f;
        auto m = MemoryFile::forWriting();
        ASSERT_EQ(JXRadianceWriteHeader(m.fp, 3, 2, &info), 0);
        EXPECT_EQ(m.close(), "#?RGBE\nEXPOSURE=0.5\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n");
    }
}

TEST(RadianceEncoding, NarrowScanlinesAreFlatAndWideOnesRunLengthEncoded) {
    // Seven pixels: exactly 28 bytes a row, no marker.
    std::vector<float> seven(7 * 3 * 4, 0.5f);
    // Seven pixels a row are written flat: 7 * 4 bytes a row times 3 rows is 84 bytes, with no 2,
    // 2 marker.
    EXPECT_EQ(pixelsFile(seven, 7, 3).size(), 7u * 3 * 4);

    // Ten equal pixels: the marker 2, 2, 0, 10, then each plane as the run 138, value.
    std::vector<float> ten;
    for (int i = 0; i < 10; ++i)
        ten.insert(ten.end(), {1.0f, 0.5f, 0.25f, 0.0f});
    const auto bytes = bytesOf(pixelsFile(ten, 10, 1));
    // After the marker bytes 2, 2 comes the width, as high byte 0 and low byte 10. 138 is 128 +
    // 10, a run of ten. The planes come in the order red, green, blue, exponent, and the exponent
    // 129 matches the first single-pixel case.
    const std::vector<unsigned char> expected = {2, 2, 0, 10, 138, 128, 138, 64, 138, 32, 138, 129};
    EXPECT_EQ(bytes, expected);

    // Mixed planes: a short run that starts the stretch before a long run is written as 128 + count and
    // the byte; single bytes go out as a literal count followed by the bytes.
    struct Case {
        std::vector<float> pixels;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {rgbx({{1, 0, 0},
               {1, 0, 0},
               {0.5f, 0, 0},
               {0.5f, 0, 0},
               {0.5f, 0, 0},
               {0.5f, 0, 0},
               {0.5f, 0, 0},
               {0.5f, 0, 0},
               {0.5f, 0, 0}}),
         {2, 2, 0, 9, 137, 128, 137, 0, 137, 0, 130, 129, 135, 128}},
        {rgbx({{1, 0, 0},
               {0.5f, 0, 0},
               {0.25f, 0, 0},
               {1, 0, 0},
               {1, 0, 0},
               {1, 0, 0},
               {1, 0, 0},
               {1, 0, 0},
               {1, 0, 0}}),
         {2, 2, 0, 9, 137, 128, 137, 0, 137, 0, 3, 129, 128, 127, 134, 129}},
    };
    // Tracing the first case: every red byte is 128 (1.0 at exponent 129, 0.5 at 128), so red is
    // the run 137, 128 and green and blue are 137, 0. The exponent plane, 129 twice then 128 seven
    // times, becomes 130, 129 and 135, 128. In the second case the exponents 129, 128, 127 all
    // differ, so they go out as literal count 3 and the three bytes, then six 129s as 134, 129.
    for (const auto& c : cases)
        EXPECT_EQ(bytesOf(pixelsFile(c.pixels, 9, 1)), c.bytes);
}

TEST(RadianceReading, WriteThenReadGivesThePixelsBack) {
    // Widths from 5 to 300. At 300 the all-100 blue plane cannot be a single run, since a run byte
    // 128 + count must stay below 256, so the writer has to split it.
    for (int w : {5, 8, 37, 300}) {
        const int h = 4;
        std::vector<float> pixels(size_t(w) * h * 4);
        for (int i = 0; i < w * h; ++i) {
            // Red steps from 0 to 4 in quarters, green holds 1.0 for stretches of seven pixels and
            // varies between them, and blue is always 100. The planes therefore mix runs and
            // literals.
            pixels[size_t(i) * 4 + 0] = float(i % 17) / 4.0f;
            pixels[size_t(i) * 4 + 1] = (i / 7) % 3 == 0 ? 1.0f : 0.001f * float(i);
            pixels[size_t(i) * 4 + 2] = 100.0f;
        }
        auto m = MemoryFile::forWriting();
        ASSERT_EQ(JXRadianceWriteHeader(m.fp, w, h, nullptr), 0);
        ASSERT_EQ(JXRadianceWritePixelsRLE(m.fp, pixels.data(), w, h), 0);
        ReadFile in(m.close());
        int rw = 0, rh = 0;
        JXRadianceHeaderInfo info;
        ASSERT_EQ(JXRadianceReadHeader(in.fp, &rw, &rh, &info), 0);
        EXPECT_EQ(rw, w);
        EXPECT_EQ(rh, h);
        EXPECT_EQ(info.orientation, 1);
        EXPECT_STREQ(info.programtype, "RADIANCE");
        // Filled with -7 so the check below can see that the reader leaves every fourth float
        // alone.
        std::vector<float> back(pixels.size(), -7.0f);
        ASSERT_EQ(JXRadianceReadPixelsRLE(in.fp, back.data(), w, h), 0) << w;
        for (size_t i = 0; i < back.size(); ++i) {
            if (i % 4 == 3) {
                EXPECT_EQ(back[i], -7.0f); // the fourth value is left untouched
                continue;
            }
            // RGBE keeps 8 bits of mantissa relative to the largest component of the pixel.
            const float largest = std::max({pixels[i / 4 * 4], pixels[i / 4 * 4 + 1], pixels[i / 4 * 4 + 2]});
            // The step between encodable values is 2 to the exponent over 256, which is at most
            // largest / 128. For largest 4.0 the exponent is 3 and the step is 8 / 256 = 1 / 32.
            EXPECT_NEAR(back[i], pixels[i], largest / 128.0f) << "w " << w << " at " << i;
        }
    }
}

TEST(RadianceReading, HeaderVariantsAndErrors) {
    struct Case {
        const char* text;
        int result;
        // In the table, +X 40 -Y 30 gives width 30 and height 40 with orientation 5, and -X 4 -Y 6
        // gives width 6 and height 4 with orientation 8.
        int width, height, orientation, valid;
        const char* programType;
        // Gamma and exposure read back as 1 when the header does not set them, as in the first and
        // third cases.
        float gamma, exposure;
        // The failing cases are a missing FORMAT line, a header that ends before its blank line, a
        // size line without signs, a negative or too large size, and an empty file.
        const char* error;
    } cases[] = {
        {"#?RGBE\nFORMAT=32-bit_rle_rgbe\n\n+X 40 -Y 30\n", 0, 30, 40, 5, 1 | 8, "RGBE", 1, 1, ""},
        {"#?RADIANCE extra\nGAMMA=2.2\nSOFTWARE=x\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=0.25\n\n-Y 2 +X 3\n", 0,
         3, 2, 1, 1 | 2 | 4 | 8, "RADIANCE", 2.2f, 0.25f, ""},
        {"FORMAT=32-bit_rle_rgbe\n\n-X 4 -Y 6\n", 0, 6, 4, 8, 8, "", 1, 1, ""},
        {"#?RADIANCE\nGAMMA=1\n\n-Y 2 +X 3\n", -1, 0, 0, 0, 0, "", 0, 0,
         "RGBE bad file format: no FORMAT specifier found\n"},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", -1, 0, 0, 0, 0, "", 0, 0, "RGBE read error"},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\nY 2 X 3\n", -1, 0, 0, 0, 0, "", 0, 0,
         "RGBE bad file format: missing image size specifier\n"},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y -2 +X 3\n", -1, 0, 0, 0, 0, "", 0, 0,
         "RGBE bad file format: image size out of bounds\n"},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 200000 +X 200000\n", -1, 0, 0, 0, 0, "", 0, 0,
         "RGBE bad file format: image size out of bounds\n"},
        {"", -1, 0, 0, 0, 0, "", 0, 0, "RGBE read error"},
    };
    for (const auto& c : cases) {
        ReadFile in(c.text);
        int w = 0, h = 0;
        JXRadianceHeaderInfo info;
        // Zero-filled so that a call that writes no message compares equal to the empty expected
        // text.
        char error[kJXRadianceErrorBufferSize] = {};
        EXPECT_EQ(JXRadianceReadHeader(in.fp, &w, &h, &info, error, sizeof error), c.result) << c.text;
        EXPECT_STREQ(error, c.error) << c.text;
        // Width, height and info are compared only when the call succeeded.
        if (c.result != 0) continue;
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
        EXPECT_EQ(info.orientation, c.orientation) << c.text;
        EXPECT_EQ(info.valid, c.valid) << c.text;
        EXPECT_STREQ(info.programtype, c.programType) << c.text;
        EXPECT_FLOAT_EQ(info.gamma, c.gamma) << c.text;
        EXPECT_FLOAT_EQ(info.exposure, c.exposure) << c.text;
    }
}

TEST(RadianceReading, ErrorTextsStayInsideTheBuffer) {
    // The longest message is 65 bytes with its terminator; a buffer of the old documented minimum of 64
    // gets it cut, never overrun.
    // A header ended by a line that is not a lone newline (a NUL byte) gives the longest message.
    const std::string text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\0\n-Y 1 +X 1\n", 46);
    char buffer[80];
    // Every byte starts as 'Z', so a write beyond the 64 bytes passed as the size would change one
    // of the last 16.
    std::memset(buffer, 'Z', sizeof buffer);
    ReadFile in(text);
    int w = 0, h = 0;
    EXPECT_EQ(JXRadianceReadHeader(in.fp, &w, &h, nullptr, buffer, 64), -1);
    // 63 characters plus the terminator fill exactly the 64 bytes, one character short of the full
    // text.
    EXPECT_EQ(std::strlen(buffer), 63u);
    EXPECT_EQ(std::string(buffer, 22), "RGBE bad file format: ");
    for (size_t i = 64; i < sizeof buffer; ++i)
        EXPECT_EQ(buffer[i], 'Z') << i;

    char full[kJXRadianceErrorBufferSize];
    // Code 2 wraps the text in the bad file format prefix and a newline, and code 3 uses the plain
    // error prefix. Code 1 gives a fixed write-error text without the message or a newline. Each
    // call returns -1.
    EXPECT_EQ(JXRadianceError(2, "missing blank line after FORMAT specifier", full), -1);
    EXPECT_STREQ(full, "RGBE bad file format: missing blank line after FORMAT specifier\n");
    EXPECT_EQ(JXRadianceError(3, "unable to allocate buffer space", full), -1);
    EXPECT_STREQ(full, "RGBE error: unable to allocate buffer space\n");
    EXPECT_EQ(JXRadianceError(1, "ignored", full), -1);
    EXPECT_STREQ(full, "RGBE write error");
}

TEST(RadianceReading, CraftedScanlinesAreRefusedInsideTheBuffer) {
    // Ten pixels a row, so the run 138 fills one plane exactly. A run byte of 139 (eleven) or a
    // literal of 11 would pass the plane's end.
    const int w = 10, h = 3;
    auto scanline = [](std::vector<unsigned char> bytes) { return std::string(bytes.begin(), bytes.end()); };
    const std::string goodRow = scanline({2, 2, 0, 10, 138, 128, 138, 64, 138, 32, 138, 129});
    struct Case {
        const char* name;
        std::string data;
        int result;
        const char* error;
    } cases[] = {
        {"run past the plane", scanline({2, 2, 0, 10, 139, 1}), -1,
         "RGBE bad file format: bad scanline data\n"},
        {"literal past the plane", scanline({2, 2, 0, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), -1,
         "RGBE bad file format: bad scanline data\n"},
        {"zero count", scanline({2, 2, 0, 10, 0, 1}), -1, "RGBE bad file format: bad scanline data\n"},
        {"wrong width", scanline({2, 2, 0, 9, 137, 1}), -1, "RGBE bad file format: wrong scanline width\n"},
        {"truncated run", scanline({2, 2, 0, 10, 138}), -1, "RGBE read error"},
        {"truncated marker", scanline({2, 2}), -1, "RGBE read error"},
        // A flat scanline after the first: only the pixels left in the buffer are read, however many
        // the file holds.
        {"flat after the first", goodRow + std::string(size_t(w) * h * 4 * 4, char(0x80)), 0, ""},
        {"flat from the start", std::string(size_t(w) * h * 4, char(0x80)), 0, ""},
    };
    for (const auto& c : cases) {
        // Guard floats around the caller's buffer show any write outside it.
        std::vector<float> memory(size_t(w) * h * 4 + 8, -3.0f);
        float* data = memory.data() + 4;
        ReadFile in(c.data);
        char error[kJXRadianceErrorBufferSize] = {};
        // No header is read here, so the first bytes of the data are a scanline.
        EXPECT_EQ(JXRadianceReadPixelsRLE(in.fp, data, w, h, error, sizeof error), c.result) << c.name;
        EXPECT_STREQ(error, c.error) << c.name;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(memory[size_t(i)], -3.0f) << c.name;
            EXPECT_EQ(memory[memory.size() - 1 - size_t(i)], -3.0f) << c.name;
        }
        if (c.result == 0) {
            // On success, the first float of the last pixel no longer holds -3, which shows the
            // reader filled the buffer to its end.
            EXPECT_NE(data[size_t(w) * h * 4 - 4], -3.0f) << c.name; // the last pixel was filled
        }
    }
}
