#include "platform/imageio/ExrCodec.h"

#include "platform/core/ProgramThreads.h"
#include "platform/imageio/ColorProfiles.h"
#include "platform/imageio/PixelTransform.h"

#include <ImfChannelList.h>
#include <ImfCheckFile.h>
#include <ImfChromaticitiesAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vorla::imageio {

namespace {

class MemoryIStream : public Imf::IStream {
public:
    explicit MemoryIStream(const QByteArray& data) : Imf::IStream("memory"), data_(data) {}
    bool read(char c[], int n) override {
        if (n < 0 || pos_ + n > uint64_t(data_.size())) throw std::runtime_error("unexpected end of file");
        std::memcpy(c, data_.constData() + pos_, size_t(n));
        pos_ += uint64_t(n);
        return pos_ < uint64_t(data_.size());
    }
    uint64_t tellg() override { return pos_; }
    void seekg(uint64_t pos) override { pos_ = pos; }
    void clear() override {}

private:
    const QByteArray& data_;
    uint64_t pos_ = 0;
};

class MemoryOStream final : public Imf::OStream {
public:
    explicit MemoryOStream(QByteArray& out) : Imf::OStream("memory"), out_(out) {}
    void write(const char c[], int n) override {
        const uint64_t end = pos_ + uint64_t(n);
        if (end > uint64_t(out_.size())) out_.resize(qsizetype(end), '\0');
        std::memcpy(out_.data() + pos_, c, size_t(n));
        pos_ = end;
    }
    uint64_t tellp() override { return pos_; }
    void seekp(uint64_t pos) override { pos_ = pos; }

private:
    QByteArray& out_;
    uint64_t pos_ = 0;
};

// Writes through a file descriptor. The library's many small writes (header fields, block headers)
// are gathered in a buffer; large blocks go straight to the descriptor. Short and interrupted writes
// are retried. A failure throws (the library passes it back to its caller) and is remembered: the
// library fills in its block offsets while the output file is being destroyed and swallows errors
// there, so flush() after that reports any failure, and every later call fails at once.
class DescriptorOStream final : public Imf::OStream {
public:
    explicit DescriptorOStream(int fd) : Imf::OStream("file"), fd_(fd) {
        const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
        if (pos < 0) fail("cannot seek in the file");
        base_ = uint64_t(pos);
        buffer_.reserve(kBufferSize);
    }
    void write(const char c[], int n) override {
        if (failed_) throw std::runtime_error(message_);
        if (n <= 0) return;
        const size_t count = size_t(n);
        if (buffer_.size() + count > kBufferSize) flush();
        if (count >= kBufferSize) {
            writeAll(c, count);
            base_ += count;
            return;
        }
        buffer_.insert(buffer_.end(), c, c + count);
    }
    uint64_t tellp() override { return base_ + buffer_.size(); }
    void seekp(uint64_t pos) override {
        flush();
        if (pos > uint64_t(std::numeric_limits<off_t>::max()) || ::lseek(fd_, off_t(pos), SEEK_SET) < 0)
            fail("cannot seek in the file");
        base_ = pos;
    }
    // Writes out what is buffered; throws when that or any earlier write failed.
    void flush() {
        if (failed_) throw std::runtime_error(message_);
        if (buffer_.empty()) return;
        writeAll(buffer_.data(), buffer_.size());
        base_ += buffer_.size();
        buffer_.clear();
    }

private:
    static constexpr size_t kBufferSize = 64 * 1024;

    void writeAll(const char* p, size_t n) {
        while (n > 0) {
            const ssize_t k = ::write(fd_, p, n);
            if (k < 0) {
                if (errno == EINTR) continue;
                fail("cannot write the file");
            }
            if (k == 0) {
                errno = EIO;
                fail("cannot write the file");
            }
            p += k;
            n -= size_t(k);
        }
    }
    [[noreturn]] void fail(const char* what) {
        const int code = errno;
        failed_ = true;
        message_ = std::string(what) + ": " + std::strerror(code);
        throw std::runtime_error(message_);
    }

    int fd_;
    uint64_t base_ = 0; // file offset of the buffer's first byte
    std::vector<char> buffer_;
    bool failed_ = false;
    std::string message_;
};

// Line blocks are compressed and decompressed on the library's worker threads, one per core (at
// most four: the blocks are written out by one thread, which four workers already keep busy, and
// each worker holds line buffers of a few megabytes); the pool is made once for the process, and
// ended (its threads joined) when the program ends. From then on files are coded on the calling
// thread.
std::atomic<bool> g_exrPoolEnded{false};

int workerThreads() {
    static std::once_flag once;
    static int count = 0;
    std::call_once(once, [] {
        count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
        if (count > 1 && !vorla::isProgramEnding()) {
            try {
                Imf::setGlobalThreadCount(count);
                vorla::addProgramEndHook([] {
                    g_exrPoolEnded.store(true);
                    Imf::setGlobalThreadCount(0);
                });
            } catch (const std::exception&) {
                count = 0;
            }
        } else {
            count = 0;
        }
    });
    return g_exrPoolEnded.load() ? 0 : count;
}

void setExrError(QString* error, const QString& text) {
    if (error) *error = QStringLiteral("OpenEXR: ") + text;
}

struct Channels {
    const char* names[4] = {};
    int count = 0;
    bool anyFloat = false;
    bool alpha = false;
};

Channels pickChannels(const Imf::Header& header) {
    Channels c;
    const Imf::ChannelList& list = header.channels();
    auto note = [&](const char* name) {
        const Imf::Channel* ch = list.findChannel(name);
        if (!ch) return false;
        if (ch->type == Imf::FLOAT || ch->type == Imf::UINT) c.anyFloat = true;
        return true;
    };
    if (note("R") && note("G") && note("B")) {
        c.names[0] = "R", c.names[1] = "G", c.names[2] = "B";
        c.count = 3;
    } else if (note("Y")) {
        c.names[0] = "Y";
        c.count = 1;
    }
    if (c.count > 0 && note("A")) {
        c.names[c.count++] = "A";
        c.alpha = true;
    }
    return c;
}

} // namespace

bool ExrCodec::matches(const QByteArray& data) {
    return data.size() >= 4 && uchar(data[0]) == 0x76 && uchar(data[1]) == 0x2f && uchar(data[2]) == 0x31 &&
           uchar(data[3]) == 0x01;
}

bool ExrCodec::readInfo(const QByteArray& data, ImageInfo& info, QString* error) {
    if (!matches(data)) {
        setExrError(error, QStringLiteral("not an OpenEXR file"));
        return false;
    }
    try {
        MemoryIStream stream(data);
        Imf::InputFile file(stream, workerThreads());
        const Imath::Box2i dw = file.header().dataWindow();
        const qint64 w = qint64(dw.max.x) - dw.min.x + 1, h = qint64(dw.max.y) - dw.min.y + 1;
        const Channels c = pickChannels(file.header());
        if (c.count == 0) {
            setExrError(error, QStringLiteral("no RGB or luminance channels"));
            return false;
        }
        if (!PixelData::sizeIsAcceptable(w, h, 4, SampleType::Float32)) {
            setExrError(error, QStringLiteral("image size out of bounds"));
            return false;
        }
        info.typeIdentifier = QStringLiteral("com.ilm.openexr-image");
        info.width = int(w);
        info.height = int(h);
        info.channels = c.count;
        info.bitsPerSample = c.anyFloat ? 32 : 16;
        info.isFloat = true;
        info.hasAlpha = c.alpha;
        return true;
    } catch (const std::exception& e) {
        setExrError(error, QString::fromLocal8Bit(e.what()));
        return false;
    }
}

PixelData ExrCodec::decode(const QByteArray& data, QString* error) {
    ImageInfo info;
    if (!readInfo(data, info, error)) return {};
    // The library's checker reads the whole file with bounded memory and time; it answers true when the
    // file has problems.
    if (Imf::checkOpenEXRFile(data.constData(), size_t(data.size()), true, true, false)) {
        setExrError(error, QStringLiteral("corrupt file"));
        return {};
    }
    try {
        MemoryIStream stream(data);
        Imf::InputFile file(stream, workerThreads());
        const Imath::Box2i dw = file.header().dataWindow();
        const Channels c = pickChannels(file.header());
        const SampleType type = c.anyFloat ? SampleType::Float32 : SampleType::Half;
        PixelData out = PixelData::allocate(info.width, info.height, c.count, type);
        if (out.isNull()) {
            setExrError(error, QStringLiteral("out of memory"));
            return {};
        }
        const size_t sampleBytes = size_t(bytesPerSample(type));
        const size_t xStride = sampleBytes * size_t(c.count);
        Imf::FrameBuffer frame;
        for (int i = 0; i < c.count; ++i)
            frame.insert(c.names[i],
                         Imf::Slice::Make(c.anyFloat ? Imf::FLOAT : Imf::HALF,
                                          out.mutableRow(0) + sampleBytes * size_t(i), dw, xStride,
                                          size_t(out.bytesPerRow), 1, 1, i == 3 ? 1.0 : 0.0));
        file.setFrameBuffer(frame);
        file.readPixels(dw.min.y, dw.max.y);
        out.colorSpace = ColorProfiles::linearColorSpace(out.colorChannels());
        out.alphaPremultiplied = c.alpha; // OpenEXR stores associated alpha
        return out;
    } catch (const std::exception& e) {
        setExrError(error, QString::fromLocal8Bit(e.what()));
        return {};
    }
}

namespace {

// Rows a PIZ line block holds; the library compresses one block per task.
constexpr int kBlockRows = 32;
const char* const kChannelNames[4] = {"R", "G", "B", "A"};

// Whether the pixels can be written (else false with the reason in *error).
bool writable(const PixelData& source, QString* error) {
    if (source.isNull()) {
        setExrError(error, QStringLiteral("no pixels"));
        return false;
    }
    if (source.channels < 1 || source.channels > 4) {
        setExrError(error, QStringLiteral("unsupported channel count"));
        return false;
    }
    return true;
}

// Rows [first, first + count) of `pixels`, sharing its samples (no copy).
PixelData rowsOf(const PixelData& pixels, int first, int count) {
    PixelData part = pixels;
    part.height = count;
    part.data = QByteArray::fromRawData(reinterpret_cast<const char*>(pixels.row(first)),
                                        qsizetype(count) * pixels.bytesPerRow);
    return part;
}

// Slices over `pixels`, whose first row is row `firstRow` of the file, for the first `written` channels.
Imf::FrameBuffer frameOver(const PixelData& pixels, int firstRow, int written, Imf::PixelType type) {
    const size_t sampleBytes = size_t(bytesPerSample(pixels.sampleType));
    const uchar* first = pixels.row(0);
    Imf::FrameBuffer frame;
    for (int i = 0; i < written; ++i)
        frame.insert(kChannelNames[i],
                     Imf::Slice::Make(type, first + sampleBytes * size_t(i), Imath::V2i(0, firstRow),
                                      pixels.width, pixels.height, sampleBytes * size_t(pixels.channels),
                                      size_t(pixels.bytesPerRow)));
    return frame;
}

// Writes the whole file into `stream`; throws on failure. The output file is closed (and its block
// offsets written) before this returns.
//
// The library takes samples only in the file's own sample type. Pixels already in it (half or float,
// RGB or RGBA) are handed over in place. Any other layout is converted a strip of line blocks at a
// time (grey becoming RGB, grey with alpha RGBA), with the same conversion a whole-image copy would
// use, so the file is the same without that copy.
void writeImage(Imf::OStream& stream, const PixelData& source, bool asFloat, bool withAlpha) {
    const SampleType fileType = asFloat ? SampleType::Float32 : SampleType::Half;
    const Imf::PixelType pt = asFloat ? Imf::FLOAT : Imf::HALF;
    const int channels = source.channels == 2 ? 4 : (source.channels == 1 ? 3 : source.channels);
    // Alpha left out is simply not handed to the file: the colour samples are read in place.
    const int written = withAlpha ? channels : std::min(channels, 3);

    Imf::Header header(source.width, source.height);
    // Lossless wavelet compression: on photographs' float samples it gives smaller files than ZIP
    // (about 11 % smaller for a merged bracket) in less time.
    header.compression() = Imf::PIZ_COMPRESSION;
    Imf::addChromaticities(header, Imf::Chromaticities()); // Rec. 709 primaries, D65: the working space
    for (int i = 0; i < written; ++i)
        header.channels().insert(kChannelNames[i], Imf::Channel(pt));

    const int threads = workerThreads();
    Imf::OutputFile file(stream, header, threads);
    if (source.sampleType == fileType && source.channels == channels) {
        file.setFrameBuffer(frameOver(source, 0, written, pt));
        file.writePixels(source.height);
        return;
    }
    // One line block per worker thread in each strip, so that they are compressed in parallel.
    const int strip = kBlockRows * std::max(threads, 1);
    for (int y = 0; y < source.height; y += strip) {
        const int rows = std::min(strip, source.height - y);
        const PixelData part = PixelTransform::convert(rowsOf(source, y, rows), fileType, channels);
        if (part.isNull()) throw std::runtime_error("out of memory");
        // The library copies the rows into its line blocks before writePixels returns.
        file.setFrameBuffer(frameOver(part, y, written, pt));
        file.writePixels(rows);
    }
}

} // namespace

QByteArray ExrCodec::encode(const PixelData& source, bool asFloat, QString* error, bool withAlpha) {
    if (!writable(source, error)) return {};
    QByteArray out;
    try {
        // Room for the uncompressed samples up front: the file grows in place instead of being
        // copied into ever larger buffers (compressed files are smaller, and pages never written
        // are never mapped in).
        out.reserve(qsizetype(source.width) * source.height * (withAlpha && source.hasAlpha() ? 4 : 3) *
                        qsizetype(asFloat ? 4 : 2) +
                    65536);
        MemoryOStream stream(out);
        writeImage(stream, source, asFloat, withAlpha);
    } catch (const std::exception& e) {
        setExrError(error, QString::fromLocal8Bit(e.what()));
        return {};
    }
    return out;
}

bool ExrCodec::encodeToFile(const PixelData& source, bool asFloat, int fd, QString* error, bool withAlpha) {
    if (!writable(source, error)) return false;
    if (fd < 0) {
        setExrError(error, QStringLiteral("no file to write to"));
        return false;
    }
    try {
        DescriptorOStream stream(fd);
        writeImage(stream, source, asFloat, withAlpha);
        stream.flush();
    } catch (const std::exception& e) {
        setExrError(error, QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

} // namespace vorla::imageio
