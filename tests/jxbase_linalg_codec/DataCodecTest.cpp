// COBS framing, gzip compression and the byte scrambler.

#include "NSData+JXBase.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <random>
#include <zlib.h>

namespace {

// Turns a hex literal into bytes so that the frames below stay readable.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Gives n bytes from a Mersenne Twister seeded with seed, so each case can be repeated. When
// zeroEvery is positive, a second draw forces about one byte in zeroEvery to zero, which controls
// how often COBS blocks end early.
QByteArray randomBytes(qsizetype n, unsigned seed, int zeroEvery = 0) {
    std::mt19937 rng(seed);
    QByteArray out(n, '\0');
    for (qsizetype i = 0; i < n; ++i) {
        out[i] = static_cast<char>(rng() & 0xff);
        if (zeroEvery > 0 && rng() % zeroEvery == 0) out[i] = 0;
    }
    return out;
}

// In each frame a code byte gives the distance to the next zero. For 11 22 00 33, the code 03
// covers 11 22 and stands for the zero, 02 covers 33, and the final 00 is the delimiter. A code of
// ff covers 254 bytes with no implied zero, which is why 255 non-zero bytes need a second block.
TEST(COBS, EncodesAndDecodesKnownFrames) {
    const QByteArray run254(254, '\x5a');
    const QByteArray run255(255, '\x5a');
    struct Case {
        const char* name;
        QByteArray plain, frame;
    };
    const Case cases[] = {
        {"zero inside", hex("11220033"),
         hex("0311220233"
             "00")},
        {"single zero", hex("00"), hex("010100")},
        {"two zeros", hex("0000"), hex("01010100")},
        {"single byte", hex("11"), hex("021100")},
        {"trailing zero", hex("1100"), hex("02110100")},
        {"254 non-zero bytes", run254, "\xff" + run254 + hex("0100")},
        {"255 non-zero bytes", run255, "\xff" + run254 + hex("025a00")},
        {"zero after a full block", run254 + hex("00"), "\xff" + run254 + hex("010100")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jx_encodeCOBS(c.plain).toHex(), c.frame.toHex());
        EXPECT_EQ(jx_decodeCOBS(c.frame).toHex(), c.plain.toHex());
    }
}

TEST(COBS, RoundTripsRandomDataAndNeverEmitsZerosInsideTheFrame) {
    // The sizes sit on both sides of the 254-byte block limit and of its double. The zero rates
    // give data with no forced zeros, with dense zeros and with sparse zeros.
    for (qsizetype n : {1, 2, 253, 254, 255, 256, 508, 509, 5000}) {
        for (int zeroEvery : {0, 3, 300}) {
            SCOPED_TRACE(testing::Message() << n << " bytes, zero every " << zeroEvery);
            // Seeding with n + zeroEvery gives each combination its own data.
            const QByteArray plain = randomBytes(n, static_cast<unsigned>(n + zeroEvery), zeroEvery);
            const QByteArray frame = jx_encodeCOBS(plain);
            ASSERT_FALSE(frame.isEmpty());
            // The only zero in the frame must be the trailing delimiter.
            EXPECT_EQ(frame.indexOf('\0'), frame.size() - 1);
            // Each full block of 254 bytes costs one extra code byte, on top of the first code
            // byte and the delimiter. 254 bytes encode to ff, the run, 01 and 00, which is 257 =
            // 254 + 1 + 2.
            EXPECT_LE(frame.size(), n + n / 254 + 2);
            EXPECT_EQ(jx_decodeCOBS(frame), plain);
        }
    }
}

// Valid frames decode up to the first zero or to the end of the data, so a frame without a
// delimiter still decodes. A code byte that announces more bytes than remain makes the result
// null. In the last case the code 04 needs three bytes after it, but only 33 follows.
TEST(COBS, DecodingStopsAtTheDelimiterAndRefusesOverlongBlocks) {
    struct Case {
        const char* name;
        QByteArray frame;
        bool valid;
        QByteArray plain;
    };
    const Case cases[] = {
        {"stops at the first delimiter", hex("021100022200"), true, hex("11")},
        {"missing delimiter", hex("021101"), true, hex("1100")},
        {"delimiter only", hex("00"), true, QByteArray("", 0)},
        {"block announces more than remain", hex("051122"), false, {}},
        {"full block cut short", hex("ff1122"), false, {}},
        {"code byte alone", hex("03"), false, {}},
        {"overlong second block", hex("02110433"), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy in a buffer of its own size, so that a read past the end would be caught by
        // the sanitizer build.
        const QByteArray exact(c.frame.constData(), c.frame.size());
        const QByteArray decoded = jx_decodeCOBS(exact);
        if (c.valid) {
            EXPECT_FALSE(decoded.isNull());
            EXPECT_EQ(decoded.toHex(), c.plain.toHex());
        } else {
            EXPECT_TRUE(decoded.isNull());
        }
    }
}

// A null input stays empty both ways, and the encoder must not turn an empty input that is not
// null into a null one.
TEST(COBS, EmptyDataComesBackAsItIs) {
    EXPECT_TRUE(jx_encodeCOBS(QByteArray()).isEmpty());
    EXPECT_TRUE(jx_decodeCOBS(QByteArray()).isEmpty());
    const QByteArray emptyNotNull("", 0);
    EXPECT_FALSE(jx_encodeCOBS(emptyNotNull).isNull());
}

// Each packed result must be at least as long as a gzip header and trailer (10 + 8 bytes) and must
// start with the gzip magic bytes 1f 8b. It must then inflate back byte for byte.
TEST(Gzip, DeflatesToGzipAndInflatesBack) {
    const QByteArray inputs[] = {
        QByteArray("x"),
        QByteArray("kernel vec4 k(sampler s) { return sample(s, samplerCoord(s)); }").repeated(50),
        randomBytes(300000, 3),     // incompressible: the output is larger than the input
        QByteArray(10 << 20, '\0'), // a ratio of about a thousand: the buffer must grow many times
    };
    for (const QByteArray& input : inputs) {
        SCOPED_TRACE(input.size());
        const QByteArray packed = jx_gzipDeflate(input);
        ASSERT_GE(packed.size(), 18);
        EXPECT_EQ(static_cast<quint8>(packed[0]), 0x1f);
        EXPECT_EQ(static_cast<quint8>(packed[1]), 0x8b);
        const QByteArray unpacked = jx_gzipInflate(packed);
        EXPECT_FALSE(unpacked.isNull());
        EXPECT_TRUE(unpacked == input);
    }
}

// zlib's compress() writes a zlib-wrapped stream, not a gzip one, so the inflater must recognise
// that header as well.
TEST(Gzip, InflatesZlibStreamsToo) {
    const QByteArray input = QByteArray("zlib wrapped ").repeated(100);
    uLongf length = compressBound(static_cast<uLong>(input.size()));
    QByteArray packed(static_cast<qsizetype>(length), '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &length,
                       reinterpret_cast<const Bytef*>(input.constData()), static_cast<uLong>(input.size())),
              Z_OK);
    packed.resize(static_cast<qsizetype>(length));
    EXPECT_EQ(static_cast<quint8>(packed[0]), 0x78);
    EXPECT_EQ(jx_gzipInflate(packed), input);
}

TEST(Gzip, DamagedOrTruncatedStreamsAnswerNull) {
    const QByteArray good = jx_gzipDeflate(QByteArray("some text to pack, some text to pack").repeated(20));
    QByteArray badCrc = good;
    // The last eight bytes of a gzip stream are the CRC-32 and the input length, so index size - 5
    // is the last byte of the CRC.
    badCrc[badCrc.size() - 5] = static_cast<char>(badCrc[badCrc.size() - 5] ^ 0x40);
    QByteArray badBody = good;
    // Index 12 lies past the fixed 10-byte header, inside the compressed data.
    badBody[12] = static_cast<char>(badBody[12] ^ 0xff);
    struct Case {
        const char* name;
        QByteArray data;
    };
    // Every case must come back null rather than empty or partial, including data cut off inside
    // the trailing length field.
    const Case cases[] = {
        {"random bytes", randomBytes(4096, 9)},
        {"header only", good.left(10)},
        {"truncated body", good.left(good.size() / 2)},
        {"truncated trailer", good.left(good.size() - 3)},
        {"damaged checksum", badCrc},
        {"damaged body", badBody},
        {"text", QByteArray("not compressed at all")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(jx_gzipInflate(c.data).isNull());
    }
}

TEST(Gzip, InflationRefusesOutputBeyondTheMaximum) {
    const qsizetype size = 1 << 20;
    const QByteArray packed = jx_gzipDeflate(QByteArray(size, 'a'));
    // The limit is inclusive: a 1 MiB output passes with a limit of exactly 1 MiB and fails with
    // one byte less. A limit of 0 refuses any output.
    EXPECT_EQ(jx_gzipInflate(packed, size).size(), size); // exactly the maximum is allowed
    EXPECT_TRUE(jx_gzipInflate(packed, size - 1).isNull());
    EXPECT_TRUE(jx_gzipInflate(packed, 1000).isNull());
    EXPECT_TRUE(jx_gzipInflate(packed, 0).isNull());
    // Without an explicit limit, inflation allows up to 1 GiB.
    EXPECT_EQ(JXGzipInflateDefaultMaximumLength, qsizetype(1) << 30);
}

// Null input gives empty output, and empty input that is not null stays not null in both
// directions.
TEST(Gzip, EmptyDataComesBackUnchanged) {
    EXPECT_TRUE(jx_gzipDeflate(QByteArray()).isEmpty());
    EXPECT_TRUE(jx_gzipInflate(QByteArray()).isEmpty());
    const QByteArray emptyNotNull("", 0);
    EXPECT_FALSE(jx_gzipInflate(emptyNotNull).isNull());
    EXPECT_FALSE(jx_gzipDeflate(emptyNotNull).isNull());
}

TEST(Scrambler, SwapsNibblesAndXorsWithTheTrailingKey) {
    // Each byte has its nibbles swapped and is XORed with the key, and then the key is appended.
    // So 12 becomes 21 ^ 5a = 7b, f0 becomes 0f ^ 5a = 55, 00 becomes 5a, and the key 5a follows.
    EXPECT_EQ(jx_detail::scramble(hex("12f000"), 0x5a).toHex(), QByteArray("7b555a5a"));
    EXPECT_EQ(jx_decryptedData(hex("7b555a5a")).toHex(), QByteArray("12f000"));

    for (qsizetype n : {1, 2, 17, 1000}) {
        SCOPED_TRACE(n);
        const QByteArray plain = randomBytes(n, static_cast<unsigned>(n));
        const QByteArray scrambled = jx_encryptedData(plain);
        // The scrambled data is one byte longer than the input because the key sits at index n.
        ASSERT_EQ(scrambled.size(), n + 1);
        const auto key = static_cast<quint8>(scrambled[n]);
        EXPECT_LE(key, 23 + 59 + 59); // hour + minute + second
        for (qsizetype i = 0; i < n; ++i) {
            const auto b = static_cast<quint8>(plain[i]);
            ASSERT_EQ(static_cast<quint8>(scrambled[i]), static_cast<quint8>(((b << 4) | (b >> 4)) ^ key));
        }
        EXPECT_EQ(jx_decryptedData(scrambled), plain);
    }
}

// Input shorter than two bytes cannot be unscrambled. This includes the one-byte output of
// scrambling empty data, which is the key alone.
TEST(Scrambler, UnscramblingNeedsAtLeastTwoBytes) {
    EXPECT_TRUE(jx_decryptedData(QByteArray()).isNull());
    EXPECT_TRUE(jx_decryptedData(hex("5a")).isNull());
    EXPECT_EQ(jx_encryptedData(QByteArray()).size(), 1);
    const QByteArray justKey = jx_detail::scramble(QByteArray(), 0x21);
    EXPECT_EQ(justKey.toHex(), QByteArray("21"));
}

} // namespace
