/*
 * Encodes a short test clip with FFmpeg. writeClip sets up a muxer and an encoder from the spec,
 * then fills an RGBA buffer with one solid colour per frame. swscale converts each buffer to the
 * encoder's pixel format, and drain sends the frame and writes every packet the encoder has ready.
 * After the last frame, a null frame flushes the encoder and the trailer is written. Failures fold
 * into one ok flag, so most later steps are skipped, but every context is still freed.
 */
#include "ClipWriter.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace vorla::test {

namespace {
// Stores the text in *error when a pointer is given and returns false, so callers can return its
// result directly.
bool failed(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// Sends one frame, or null to flush, then writes packets until the encoder asks for more input or
// reports its end. Returns false on the first send, receive or write error, and frees the packet
// either way.
bool drain(AVCodecContext* encoder, AVFormatContext* output, AVStream* stream, AVFrame* frame) {
    if (avcodec_send_frame(encoder, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    for (;;) {
        const int status = avcodec_receive_packet(encoder, packet);
        // EAGAIN means the encoder needs another frame; EOF comes only after the null flush frame.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) break;
        if (status < 0) {
            ok = false;
            break;
        }
        if (packet->duration == 0) packet->duration = 1; // the MP4 muxer drops a last sample of no length
        // Packet times are in the encoder's time base, but writing the header may have given the
        // stream another one, so they are converted here.
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(output, packet) < 0) {
            ok = false;
            break;
        }
    }
    av_packet_free(&packet);
    return ok;
}
} // namespace

bool writeClip(const QString& path, const ClipSpec& spec, QString* error) {
    // Copies the list so the default can be filled in: empty pts with frameCount 3 gives frames at
    // 0, 1, 2.
    std::vector<qint64> pts = spec.pts;
    if (pts.empty())
        for (int i = 0; i < spec.frameCount; ++i) pts.push_back(i);
    const QByteArray file = QFile::encodeName(path);
    AVFormatContext* output = nullptr;
    if (avformat_alloc_output_context2(&output, nullptr, spec.container.toUtf8().constData(), file.constData()) < 0)
        return failed(error, "no muxer " + spec.container);
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.codec.toUtf8().constData());
    if (!codec) {
        avformat_free_context(output);
        return failed(error, "no encoder " + spec.codec);
    }
    AVStream* stream = avformat_new_stream(output, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = spec.width;
    encoder->height = spec.height;
    // With the default timeBaseDen of 25, each pts step is 1/25 s, and the frame rate is taken as
    // 25 per second.
    encoder->time_base = AVRational{1, spec.timeBaseDen};
    encoder->framerate = AVRational{spec.timeBaseDen, 1};
    // Raw video is stored as RGB24; every other encoder gets YUV420P.
    encoder->pix_fmt = codec->id == AV_CODEC_ID_RAWVIDEO ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUV420P;
    // A group size of 1 and no B-frames make each frame a keyframe and keep packets in
    // presentation order.
    encoder->gop_size = 1;
    encoder->max_b_frames = 0;
    encoder->bit_rate = 2000000;
    // Muxers that want codec headers out of band get them in the encoder's extradata.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    bool ok = avcodec_open2(encoder, codec, nullptr) >= 0;
    ok = ok && avcodec_parameters_from_context(stream->codecpar, encoder) >= 0;
    // Set before avformat_write_header, which may replace it.
    stream->time_base = encoder->time_base;
    ok = ok && avio_open(&output->pb, file.constData(), AVIO_FLAG_WRITE) >= 0;
    AVDictionary* muxerOptions = nullptr;
    av_dict_set(&muxerOptions, "allow_raw_vfw", "1", 0); // Matroska takes raw frames only so
    ok = ok && avformat_write_header(output, &muxerOptions) >= 0;
    av_dict_free(&muxerOptions);

    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = spec.width;
    frame->height = spec.height;
    // One frame buffer is allocated here and reused for every frame.
    ok = ok && av_frame_get_buffer(frame, 0) >= 0;
    SwsContext* scaler = sws_getContext(spec.width, spec.height, AV_PIX_FMT_RGBA, spec.width, spec.height,
                                        encoder->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<uint8_t> rgba(size_t(spec.width) * size_t(spec.height) * 4);
    for (size_t i = 0; ok && i < pts.size(); ++i) {
        // Later frames have saturation 0, so they are greys. For example, i = 1 gives value 40 +
        // 20 = 60, and i = 10 gives 40 + 0 = 40.
        const QColor color = i == 0 ? spec.firstColor : QColor::fromHsv(int(i * 36 % 360), 0, int(40 + i * 20 % 200));
        for (size_t p = 0; p < rgba.size(); p += 4) {
            rgba[p] = uint8_t(color.red());
            rgba[p + 1] = uint8_t(color.green());
            rgba[p + 2] = uint8_t(color.blue());
            rgba[p + 3] = 255;
        }
        // The encoder may still hold a reference to the last frame's buffer, so it is made
        // writable before it is overwritten.
        ok = av_frame_make_writable(frame) >= 0;
        const uint8_t* source[4] = {rgba.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {spec.width * 4, 0, 0, 0};
        sws_scale(scaler, source, strides, 0, spec.height, frame->data, frame->linesize);
        frame->pts = pts[i];
        ok = ok && drain(encoder, output, stream, frame);
    }
    // A null frame switches the encoder to flushing, so it hands out every packet it still holds.
    ok = ok && drain(encoder, output, stream, nullptr);
    if (ok) ok = av_write_trailer(output) >= 0;
    sws_freeContext(scaler);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    // pb is set only when avio_open succeeded.
    if (output->pb) avio_closep(&output->pb);
    avformat_free_context(output);
    return ok ? true : failed(error, "writing " + path + " failed");
}

} // namespace vorla::test
