// OpenEXR files written straight into a file descriptor: the same file as the one encoded in memory,
// samples as a whole-image conversion would give them, and failures that leave nothing behind.

#include "ImageIOTestSupport.h"

#include "platform/imageio/ExrCodec.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImagePropertyKeys.h"
#include "platform/imageio/PixelTransform.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace vorla::imageio;
using namespace vorla::imageio::test;

namespace {

const QString kExr = QStringLiteral("com.ilm.openexr-image");

// Samples spread over many binary orders of magnitude, negative ones included: beyond the half range
// (infinite in a half file), below its normal range (subnormal or zero), and ordinary values. Rounding
// or row placement mistakes of any conversion show.
PixelData makeWideRange(int w, int h, int channels, SampleType type) {
    PixelData p = makePicture(w, h, channels, type);
    if (type != SampleType::Float32) return p;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<float*>(p.mutableRow(y));
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const float v = pattern(x, y, c, w, h) - 0.3f;
                row[size_t(x) * channels + c] = std::ldexp(v, (x * 3 + y * 5 + c * 7) % 44 - 26);
            }
    }
    return p;
}

// Writes through a descriptor onto a fresh file and reads the file back.
QByteArray streamed(const PixelData& pixels, bool asFloat, bool withAlpha, QString* error) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("s.exr")));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return {};
    const bool ok = ExrCodec::encodeToFile(pixels, asFloat, fd, error, withAlpha);
    ::close(fd);
    return ok ? readAll(QFile::decodeName(path)) : QByteArray();
}

struct StreamCase {
    const char* name;
    int width, height, channels;
    SampleType type;
    bool asFloat, withAlpha;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class ExrStreaming : public ::testing::TestWithParam<StreamCase> {};

// The streamed file equals the one encoded in memory byte for byte, and holds exactly the samples a
// conversion of the whole image to the file's sample type gives (grey replicated into RGB); float
// and half pixels written as float read back exactly. Heights over 256 rows span several strips of
// line blocks whatever the number of worker threads.
TEST_P(ExrStreaming, MatchesMemoryEncodingAndWholeImageConversion) {
    const StreamCase& c = GetParam();
    const PixelData source = makeWideRange(c.width, c.height, c.channels, c.type);
    ASSERT_FALSE(source.isNull());
    QString error;
    const QByteArray file = streamed(source, c.asFloat, c.withAlpha, &error);
    ASSERT_FALSE(file.isEmpty()) << error.toStdString();
    const QByteArray memory = ExrCodec::encode(source, c.asFloat, &error, c.withAlpha);
    ASSERT_FALSE(memory.isEmpty()) << error.toStdString();
    EXPECT_TRUE(file == memory) << "streamed " << file.size() << " bytes, in memory " << memory.size();

    const PixelData decoded = ExrCodec::decode(file, &error);
    ASSERT_FALSE(decoded.isNull()) << error.toStdString();
    const int fullChannels = c.channels == 2 ? 4 : (c.channels == 1 ? 3 : c.channels);
    const int written = c.withAlpha ? fullChannels : 3;
    ASSERT_EQ(decoded.width, c.width);
    ASSERT_EQ(decoded.height, c.height);
    ASSERT_EQ(decoded.channels, written);
    ASSERT_EQ(decoded.sampleType, c.asFloat ? SampleType::Float32 : SampleType::Half);

    const PixelData reference =
        PixelTransform::convert(source, c.asFloat ? SampleType::Float32 : SampleType::Half, fullChannels);
    ASSERT_FALSE(reference.isNull());
    const size_t sampleBytes = size_t(bytesPerSample(decoded.sampleType));
    int mismatches = 0;
    for (int y = 0; y < c.height && mismatches < 5; ++y)
        for (int x = 0; x < c.width && mismatches < 5; ++x)
            for (int ch = 0; ch < written; ++ch) {
                const uchar* got = decoded.row(y) + (size_t(x) * written + ch) * sampleBytes;
                const uchar* want = reference.row(y) + (size_t(x) * fullChannels + ch) * sampleBytes;
                if (std::memcmp(got, want, sampleBytes) != 0) {
                    ADD_FAILURE() << "sample (" << x << ", " << y << ", " << ch << ") differs";
                    ++mismatches;
                }
                if (c.asFloat && source.isFloat() && c.channels >= 3 &&
                    decoded.sample(x, y, ch) != source.sample(x, y, ch)) {
                    ADD_FAILURE() << "float sample (" << x << ", " << y << ", " << ch << ") is "
                                  << decoded.sample(x, y, ch) << ", not " << source.sample(x, y, ch);
                    ++mismatches;
                }
            }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ExrStreaming,
    ::testing::Values(StreamCase{"FloatRgbaAsFloatDropsAlpha", 37, 300, 4, SampleType::Float32, true, false},
                      StreamCase{"FloatRgbaAsFloat", 23, 41, 4, SampleType::Float32, true, true},
                      StreamCase{"FloatRgbAsHalf", 31, 290, 3, SampleType::Float32, false, true},
                      StreamCase{"FloatRgbaAsHalfDropsAlpha", 19, 33, 4, SampleType::Float32, false, false},
                      StreamCase{"HalfRgbaAsFloat", 29, 301, 4, SampleType::Half, true, true},
                      StreamCase{"HalfRgbaAsFloatDropsAlpha", 17, 35, 4, SampleType::Half, true, false},
                      StreamCase{"HalfRgbAsHalf", 13, 7, 3, SampleType::Half, false, true},
                      StreamCase{"Rgb16AsHalf", 21, 270, 3, SampleType::UInt16, false, true},
                      StreamCase{"Rgba8AsFloat", 9, 40, 4, SampleType::UInt8, true, true},
                      StreamCase{"GreyFloatAsFloat", 11, 300, 1, SampleType::Float32, true, true},
                      StreamCase{"GreyAlphaHalfAsHalf", 15, 9, 2, SampleType::Half, false, true},
                      StreamCase{"OnePixel", 1, 1, 4, SampleType::Float32, false, false}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Descriptors the file cannot be written through: the failure is reported, never taken for success.
TEST(ExrStreamingFailure, UnwritableDescriptorsReportFailure) {
    QTemporaryDir dir;
    const QByteArray existing = QFile::encodeName(dir.filePath(QStringLiteral("old.exr")));
    ASSERT_TRUE(writeAll(QFile::decodeName(existing), "old"));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    struct Target {
        const char* name;
        int fd;
    };
    const Target targets[] = {
        {"read-only file", ::open(existing.constData(), O_RDONLY | O_CLOEXEC)},
        {"full device", ::open("/dev/full", O_WRONLY | O_CLOEXEC)},
        {"pipe (cannot seek back)", pipeFds[1]},
        {"no descriptor", -1},
    };
    const PixelData pixels = makePicture(40, 70, 4, SampleType::Float32);
    for (const Target& t : targets) {
        QString error;
        EXPECT_FALSE(ExrCodec::encodeToFile(pixels, true, t.fd, &error)) << t.name;
        EXPECT_FALSE(error.isEmpty()) << t.name;
        if (t.fd >= 0 && t.fd != pipeFds[1]) ::close(t.fd);
    }
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_EQ(readAll(QFile::decodeName(existing)), QByteArray("old"));

    QString error;
    EXPECT_FALSE(ExrCodec::encodeToFile(PixelData(), true, STDERR_FILENO, &error));
    EXPECT_FALSE(error.isEmpty());
}

// A destination path: the file written is the one encode() gives, replaces the old one, and leaves no
// temporary file behind.
TEST(ExrStreamingDestination, WritesTheEncodedFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.exr"));
    ASSERT_TRUE(writeAll(path, kOldContent));
    const PixelData pixels = makeWideRange(33, 65, 4, SampleType::Half);
    const QVariantMap props{{keys::Depth, 32}, {keys::HasAlpha, false}};
    auto destination = ImageDestination::createWithPath(path, kExr);
    destination->addImage(pixels, props);
    ASSERT_TRUE(destination->finalize()) << destination->errorString().toStdString();
    QString error;
    const QByteArray expected = ImageDestination::encode(pixels, kExr, props, &error);
    ASSERT_FALSE(expected.isEmpty()) << error.toStdString();
    EXPECT_TRUE(readAll(path) == expected);
    const PixelData decoded = ExrCodec::decode(readAll(path));
    EXPECT_EQ(decoded.channels, 3);
    EXPECT_EQ(decoded.sampleType, SampleType::Float32);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.exr")});
}

// The file system refusing more bytes (a file-size limit fails writes with EFBIG as a full device
// would, for any user): part way through the pixel blocks, and for a small file whose bytes all go out
// only while the library closes the file (where it swallows errors itself).
TEST(ExrStreamingDestination, FailingWriteReportsFailureAndKeepsOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.exr"));
    ASSERT_TRUE(writeAll(path, kOldContent));
    struct Case {
        rlim_t limit;
        int width, height;
    };
    for (const Case& c : {Case{20000, 200, 150}, Case{200, 16, 16}, Case{2000, 16, 16}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " limit " << c.limit);
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        small.rlim_cur = c.limit;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        auto destination = ImageDestination::createWithPath(path, kExr);
        destination->addImage(makeWideRange(c.width, c.height, 4, SampleType::Float32));
        const bool written = destination->finalize();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(written);
        EXPECT_FALSE(destination->errorString().isEmpty());
        expectOnlyOldFile(dir, path);
    }
}

} // namespace
