/*
 * Opens movie files through libavformat with the reader limited to local files and the listed
 * demuxers. From there it either decodes the first video frame into an RGBA QImage or lists packet
 * timestamps. openInput is the shared first step: it checks the path, opens the container, probes
 * the streams and picks a video stream, and decodeFirstFrame and videoFrameTimes both work on the
 * context it returns. Every libav object is held in a unique_ptr with a custom deleter, so each
 * early return frees what was allocated so far. Errors go out through an optional QString pointer
 * that fail fills only when it is non-null.
 */
#include "platform/media/Movie.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace vorla::media {

// Comma-separated demuxer short names in the form libavformat's format_whitelist expects;
// openInput applies it both in the open options and on the context.
const char* const Movie::containerWhitelist = "mov,mp4,m4a,3gp,3g2,mj2,avi,matroska,webm,mpeg,mpegts";

namespace {

// Packets read while looking for the first frame or listing frame times.
constexpr int kMaximumPacketsForPoster = 2000;
// Going past this limit makes videoFrameTimes fail instead of returning a shortened list.
constexpr qint64 kMaximumListedPackets = 10'000'000;

// Turns a negative libav status code into text for the error messages.
QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// avformat_close_input takes the address of the pointer and nulls it, so the deleter hands over
// the address of its own parameter copy.
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Like InputCloser, these free functions take a pointer to the pointer.
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Returns false so it can end a bool function; in this file it is called for the message and
// followed by a null or nullopt return.
bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// Opens a local file with the confined reader and finds its first video stream.
Input openInput(const QString& path, int* videoStream, QString* error) {
    const QFileInfo info(path);
    if (!info.isFile()) {
        fail(error, QStringLiteral("not a regular file: %1").arg(path));
        return nullptr;
    }
    // An empty file is refused here with its own message, before libavformat tries to probe it.
    if (info.size() == 0) {
        fail(error, QStringLiteral("empty file: %1").arg(path));
        return nullptr;
    }
    // The context is allocated first so the limits can be written onto it before anything is
    // opened.
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", Movie::containerWhitelist, 0);
    // The same limits also go on the context as av_strdup copies, which the context owns from here
    // on.
    raw->protocol_whitelist = av_strdup("file");
    raw->format_whitelist = av_strdup(Movie::containerWhitelist);
    // An explicit file: URL in the local file-name encoding keeps the one allowed protocol, even
    // for a path that contains a colon.
    const QByteArray url = QByteArrayLiteral("file:") + QFile::encodeName(info.absoluteFilePath());
    const int opened = avformat_open_input(&raw, url.constData(), nullptr, &options);
    // Options the demuxer did not take stay in the dictionary, so it is freed whatever the result.
    av_dict_free(&options);
    if (opened < 0) {
        fail(error, QStringLiteral("cannot open %1: %2").arg(path, avError(opened)));
        return nullptr; // avformat_open_input freed the context
    }
    // From here Input owns the context, so every later return closes it.
    Input input(raw);
    const int found = avformat_find_stream_info(input.get(), nullptr);
    if (found < 0) {
        fail(error, QStringLiteral("cannot read the streams of %1: %2").arg(path, avError(found)));
        return nullptr;
    }
    // The stream libavformat ranks best, not necessarily index 0; a negative result means no
    // usable video stream.
    const int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        fail(error, QStringLiteral("no video stream in %1").arg(path));
        return nullptr;
    }
    *videoStream = stream;
    return input;
}

// The first decoded frame of the stream as an RGBA image.
QImage decodeFirstFrame(AVFormatContext* input, int streamIndex, QString* error) {
    const AVStream* stream = input->streams[streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;
    // The declared size is checked before a decoder is opened. The decoded frame's own size is
    // checked again below.
    if (parameters->width > Movie::maximumFrameSide || parameters->height > Movie::maximumFrameSide) {
        fail(error, QStringLiteral("frame of %1 x %2 pixels refused").arg(parameters->width).arg(parameters->height));
        return {};
    }
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) {
        fail(error, QStringLiteral("no decoder for the video stream"));
        return {};
    }
    // Allocation, copying the stream parameters and opening the decoder all fail with the same
    // message.
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), parameters) < 0 ||
        avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        fail(error, QStringLiteral("cannot open the video decoder"));
        return {};
    }
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    // Send/receive loop: each pass feeds at most one packet, then asks for a frame. For example, a
    // first frame that needs three packets gives EAGAIN twice and 0 on the third pass. When
    // reading ends, a null packet starts draining so buffered frames still come out. The pass
    // count bounds the work.
    bool got = false;
    bool draining = false;
    for (int read = 0; !got && read < kMaximumPacketsForPoster; ++read) {
        if (!draining) {
            const int status = av_read_frame(input, packet.get());
            if (status < 0) {
                draining = true;
                avcodec_send_packet(decoder.get(), nullptr);
            } else {
                // Packets of other streams are dropped. Each packet is unreferenced after it is
                // sent, so the next av_read_frame gets an empty one.
                if (packet->stream_index == streamIndex) avcodec_send_packet(decoder.get(), packet.get());
                av_packet_unref(packet.get());
            }
        }
        // Before draining, any result but 0 or EOF lets the loop read on. While draining, anything
        // but EAGAIN ends it.
        const int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) got = true;
        else if (received == AVERROR_EOF || (draining && received != AVERROR(EAGAIN))) break;
    }
    if (!got) {
        fail(error, QStringLiteral("no frame could be decoded"));
        return {};
    }
    // A non-positive width or height is refused along with an oversized one.
    if (frame->width <= 0 || frame->height <= 0 || frame->width > Movie::maximumFrameSide ||
        frame->height > Movie::maximumFrameSide) {
        fail(error, QStringLiteral("frame of %1 x %2 pixels refused").arg(frame->width).arg(frame->height));
        return {};
    }
    // Format_RGBA8888 has the same byte order as AV_PIX_FMT_RGBA, so swscale writes straight into
    // the image's bits; bytesPerLine supplies any row padding. A null image means allocation
    // failed.
    QImage image(frame->width, frame->height, QImage::Format_RGBA8888);
    if (image.isNull()) return {};
    // Source and target sizes are equal, so only the pixel format changes.
    SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                        frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) {
        fail(error, QStringLiteral("cannot convert the frame's pixels"));
        return {};
    }
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scaler);
    return image;
}

} // namespace

// Builds a whole movie, first frame included, and keeps only whether that worked.
bool Movie::canOpen(const QString& path, QString* error) {
    return movieWithFile(path, error).has_value();
}

std::optional<Movie> Movie::movieWithFile(const QString& path, QString* error) {
    int stream = -1;
    Input input = openInput(path, &stream, error);
    if (!input) return std::nullopt;
    QImage poster = decodeFirstFrame(input.get(), stream, error);
    if (poster.isNull()) return std::nullopt;
    Movie movie;
    // The absolute path is stored, so different relative spellings of one file give the same path.
    movie.m_path = QFileInfo(path).absoluteFilePath();
    movie.m_poster = std::move(poster);
    return movie;
}

QString Movie::singleLocalFile(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    const QList<QUrl> urls = data->urls();
    // Several URLs, or a single non-local one, give an empty path.
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    return urls.front().toLocalFile();
}

std::optional<Movie> Movie::movieWithMimeData(const QMimeData* data, QString* error) {
    const QString path = singleLocalFile(data);
    if (path.isEmpty()) {
        fail(error, QStringLiteral("the drop does not hold exactly one local file"));
        return std::nullopt;
    }
    return movieWithFile(path, error);
}

// Only reads packets; nothing is decoded here.
std::optional<Movie::FrameTimes> Movie::videoFrameTimes(const QString& path, QString* error) {
    int streamIndex = -1;
    Input input = openInput(path, &streamIndex, error);
    if (!input) return std::nullopt;
    const AVStream* stream = input->streams[streamIndex];
    FrameTimes result;
    result.num = stream->time_base.num;
    result.den = stream->time_base.den;
    if (result.num <= 0 || result.den <= 0) {
        fail(error, QStringLiteral("the video stream has no time base"));
        return std::nullopt;
    }
    // A stream with no start time is taken to begin at 0.
    const qint64 start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    qint64 read = 0;
    for (; read < kMaximumListedPackets && av_read_frame(input.get(), packet.get()) >= 0; ++read) {
        if (packet->stream_index == streamIndex) {
            // Falls back to dts; a packet with neither timestamp is skipped.
            const qint64 pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (pts != AV_NOPTS_VALUE) result.times.push_back(pts - start);
        }
        av_packet_unref(packet.get());
    }
    // A list cut short would give a time base that silently ends early.
    if (read >= kMaximumListedPackets) {
        fail(error, QStringLiteral("%1 has more than %2 packets").arg(path).arg(kMaximumListedPackets));
        return std::nullopt;
    }
    // With time base 1/90000, start 3600 and packet pts 3600, 7200, 3600, the times become 0,
    // 3600, 0, and sorting with unique leaves 0, 3600.
    std::sort(result.times.begin(), result.times.end());
    result.times.erase(std::unique(result.times.begin(), result.times.end()), result.times.end());
    return result;
}

} // namespace vorla::media
