#include "platform/imageio/ExrCodec.h"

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
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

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

class MemoryOStream : public Imf::OStream {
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

// Line blocks are compressed and decompressed on the library's worker threads, one per core (at
// most eight); the pool is made once for the process.
int workerThreads() {
    static std::once_flag once;
    static int count = 0;
    std::call_once(once, [] {
        count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        if (count > 1) {
            try {
                Imf::setGlobalThreadCount(count);
            } catch (const std::exception&) {
                count = 0;
            }
        } else {
            count = 0;
        }
    });
    return count;
}

void setError(QString* error, const QString& text) {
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
        setError(error, QStringLiteral("not an OpenEXR file"));
        return false;
    }
    try {
        MemoryIStream stream(data);
        Imf::InputFile file(stream, workerThreads());
        const Imath::Box2i dw = file.header().dataWindow();
        const qint64 w = qint64(dw.max.x) - dw.min.x + 1, h = qint64(dw.max.y) - dw.min.y + 1;
        const Channels c = pickChannels(file.header());
        if (c.count == 0) {
            setError(error, QStringLiteral("no RGB or luminance channels"));
            return false;
        }
        if (!PixelData::sizeIsAcceptable(w, h, 4, SampleType::Float32)) {
            setError(error, QStringLiteral("image size out of bounds"));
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
        setError(error, QString::fromLocal8Bit(e.what()));
        return false;
    }
}

PixelData ExrCodec::decode(const QByteArray& data, QString* error) {
    ImageInfo info;
    if (!readInfo(data, info, error)) return {};
    // The library's checker reads the whole file with bounded memory and time; it answers true when the
    // file has problems.
    if (Imf::checkOpenEXRFile(data.constData(), size_t(data.size()), true, true, false)) {
        setError(error, QStringLiteral("corrupt file"));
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
            setError(error, QStringLiteral("out of memory"));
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
        setError(error, QString::fromLocal8Bit(e.what()));
        return {};
    }
}

QByteArray ExrCodec::encode(const PixelData& source, bool asFloat, QString* error, bool withAlpha) {
    if (source.isNull()) {
        setError(error, QStringLiteral("no pixels"));
        return {};
    }
    const SampleType type = asFloat ? SampleType::Float32 : SampleType::Half;
    const int channels = source.channels == 2 ? 4 : (source.channels == 1 ? 3 : source.channels);
    const PixelData pixels = PixelTransform::convert(source, type, channels);
    if (pixels.isNull()) {
        setError(error, QStringLiteral("out of memory"));
        return {};
    }
    QByteArray out;
    try {
        Imf::Header header(pixels.width, pixels.height);
        // Lossless wavelet compression: on photographs' float samples it gives smaller files than ZIP
        // (about 11 % smaller for a merged bracket) in less time.
        header.compression() = Imf::PIZ_COMPRESSION;
        Imf::addChromaticities(header, Imf::Chromaticities()); // Rec. 709 primaries, D65: the working space
        const char* names[4] = {"R", "G", "B", "A"};
        const Imf::PixelType pt = asFloat ? Imf::FLOAT : Imf::HALF;
        // Alpha left out is simply not handed to the file: the colour samples are read in place.
        const int written = withAlpha ? channels : std::min(channels, 3);
        for (int i = 0; i < written; ++i)
            header.channels().insert(names[i], Imf::Channel(pt));
        const size_t sampleBytes = size_t(bytesPerSample(type));
        Imf::FrameBuffer frame;
        for (int i = 0; i < written; ++i)
            frame.insert(names[i],
                         Imf::Slice(pt,
                                    const_cast<char*>(reinterpret_cast<const char*>(pixels.row(0))) +
                                        sampleBytes * size_t(i),
                                    sampleBytes * size_t(channels), size_t(pixels.bytesPerRow)));
        // Room for the uncompressed samples up front: the file grows in place instead of being
        // copied into ever larger buffers (compressed files are smaller, and pages never written
        // are never mapped in).
        out.reserve(qsizetype(pixels.width) * pixels.height * written * qsizetype(asFloat ? 4 : 2) + 65536);
        MemoryOStream stream(out);
        Imf::OutputFile file(stream, header, workerThreads());
        file.setFrameBuffer(frame);
        file.writePixels(pixels.height);
    } catch (const std::exception& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
        return {};
    }
    return out;
}

} // namespace vorla::imageio
