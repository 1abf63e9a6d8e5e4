/*
 * Presents a media file or a frame-server clip as a sequence of YUV 4:2:0 pictures behind the
 * VideoSource interface. MediaVideo demuxes only the best video stream, decodes it, and passes
 * each decoded picture through ToYuv420. ClipVideo asks the clip for frames by index until its
 * declared frame count. The pictures returned point into frames the source owns, which the next
 * call to next_frame reuses or replaces. open_media_video and open_clip_video are the entry
 * points, and the latter refuses a clip with no size or rate.
 */
#include "tools/videotool/video_source.h"

#include "tools/framesrv/clip.h"

namespace videotool {

namespace {

// Converts any decoded picture into YUV 4:2:0 at a fixed size; frames already in that form
// pass through untouched.
class ToYuv420 {
public:
    ToYuv420(int width, int height) : width_(width), height_(height) {}

    const AVFrame* convert(const AVFrame* in) {
        if (in->format == AV_PIX_FMT_YUV420P && in->width == width_ && in->height == height_) return in;
        // Handing the old context in through release() lets the library keep it when the input's
        // size and format match and swap it otherwise, so a stream whose picture size changes
        // midway is still scaled to the fixed size.
        sws_.reset(sws_getCachedContext(sws_.release(), in->width, in->height, static_cast<AVPixelFormat>(in->format),
                                        width_, height_, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!sws_) throw media::MediaError("cannot convert the picture to YUV 4:2:0");
        // The output frame is allocated once, at the fixed size, and refilled for every picture.
        if (!out_) {
            out_ = media::make_frame();
            out_->format = AV_PIX_FMT_YUV420P;
            out_->width = width_;
            out_->height = height_;
            media::check(av_frame_get_buffer(out_.get(), 0), "cannot allocate a frame");
        }
        // If a caller still holds a reference to the previous picture's buffer, this gives out_ a
        // buffer of its own before it is overwritten.
        media::check(av_frame_make_writable(out_.get()), "cannot allocate a frame");
        sws_scale(sws_.get(), in->data, in->linesize, 0, in->height, out_->data, out_->linesize);
        return out_.get();
    }

private:
    int width_;
    int height_;
    media::SwsPtr sws_;
    media::FramePtr out_;
};

class MediaVideo final : public VideoSource {
public:
    explicit MediaVideo(const std::string& path) : input_(media::open_input(path)) {
        const AVCodec* codec = nullptr;
        stream_index_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_index_ < 0 || codec == nullptr) throw media::MediaError(path + " has no video stream that can be decoded");
        // Discarded streams are skipped by the demuxer, but feed_decoder still filters packets by
        // stream index.
        for (unsigned i = 0; i < input_->nb_streams; ++i)
            if (static_cast<int>(i) != stream_index_) input_->streams[i]->discard = AVDISCARD_ALL;
        const AVStream* stream = input_->streams[stream_index_];
        decoder_.reset(avcodec_alloc_context3(codec));
        if (!decoder_) throw media::MediaError("out of memory");
        media::check(avcodec_parameters_to_context(decoder_.get(), stream->codecpar), "cannot decode " + path);
        // Zero lets the decoder choose its own number of threads.
        decoder_->thread_count = 0;
        media::check(avcodec_open2(decoder_.get(), codec, nullptr), "cannot decode " + path);
        if (decoder_->width <= 0 || decoder_->height <= 0) throw media::MediaError(path + " has a video stream without a size");
        rate_ = declared_frame_rate(*stream);
        converter_ = std::make_unique<ToYuv420>(decoder_->width, decoder_->height);
        packet_ = media::make_packet();
        frame_ = media::make_frame();
    }

    int width() const override { return decoder_->width; }
    int height() const override { return decoder_->height; }
    AVRational frame_rate() const override { return rate_; }

    // EAGAIN means the decoder needs more input, so one more packet is fed and the loop retries.
    // After the null packet, the decoder hands back its buffered pictures and then reports
    // AVERROR_EOF, which ends the stream.
    const AVFrame* next_frame() override {
        for (;;) {
            const int got = avcodec_receive_frame(decoder_.get(), frame_.get());
            if (got == 0) return converter_->convert(frame_.get());
            if (got == AVERROR_EOF) return nullptr;
            if (got != AVERROR(EAGAIN)) media::check(got, "cannot decode the video");
            feed_decoder();
        }
    }

private:
    media::InputFormatPtr input_;
    int stream_index_ = -1;
    media::CodecContextPtr decoder_;
    AVRational rate_{25, 1};
    std::unique_ptr<ToYuv420> converter_;
    media::PacketPtr packet_;
    media::FramePtr frame_;
    bool drained_ = false;

    // Sends at most one packet of the video stream per call. At end of file it sends the null
    // packet that starts draining, and later calls then do nothing.
    void feed_decoder() {
        if (drained_) return;
        for (;;) {
            const int read = av_read_frame(input_.get(), packet_.get());
            if (read == AVERROR_EOF) {
                drained_ = true;
                media::check(avcodec_send_packet(decoder_.get(), nullptr), "cannot decode the video");
                return;
            }
            media::check(read, "cannot read the video");
            if (packet_->stream_index != stream_index_) {
                av_packet_unref(packet_.get());
                continue;
            }
            const int sent = avcodec_send_packet(decoder_.get(), packet_.get());
            av_packet_unref(packet_.get());
            // A damaged packet costs a picture, as in any player, not the whole job.
            if (sent == AVERROR_INVALIDDATA) continue;
            media::check(sent, "cannot decode the video");
            return;
        }
    }
};

class ClipVideo final : public VideoSource {
public:
    explicit ClipVideo(std::shared_ptr<framesrv::Clip> clip)
        : clip_(std::move(clip)), converter_(clip_->info().width, clip_->info().height) {}

    int width() const override { return clip_->info().width; }
    int height() const override { return clip_->info().height; }
    AVRational frame_rate() const override { return clip_->info().frame_rate; }
    AVRational sample_aspect() const override { return clip_->info().sample_aspect; }

    const AVFrame* next_frame() override {
        // For a clip of 3 frames this yields indexes 0, 1 and 2, then nullptr.
        if (next_ >= clip_->info().num_frames) return nullptr;
        current_ = clip_->get_frame(next_++);
        if (!current_) throw media::MediaError("the frame server returned no frame " + std::to_string(next_ - 1));
        return converter_.convert(current_.get());
    }

private:
    std::shared_ptr<framesrv::Clip> clip_;
    ToYuv420 converter_;
    std::int64_t next_ = 0;
    media::FramePtr current_;
};

} // namespace

// avg_frame_rate is preferred, then r_frame_rate, skipping any with a zero or negative part. For
// example, avg 0/0 with r 30000/1001 gives 30000/1001, and 25/1 is used when neither is valid.
AVRational declared_frame_rate(const AVStream& stream) {
    for (AVRational rate : {stream.avg_frame_rate, stream.r_frame_rate})
        if (rate.num > 0 && rate.den > 0) return rate;
    return AVRational{25, 1};
}

std::unique_ptr<VideoSource> open_media_video(const std::string& path) { return std::make_unique<MediaVideo>(path); }

std::unique_ptr<VideoSource> open_clip_video(std::shared_ptr<framesrv::Clip> clip) {
    const auto& info = clip->info();
    // ClipVideo builds its converter from this size and reports this rate, so a clip without them
    // is refused here rather than when frames are read.
    if (info.width <= 0 || info.height <= 0 || info.frame_rate.num <= 0 || info.frame_rate.den <= 0)
        throw media::MediaError("the frame server's clip has no picture size or frame rate");
    return std::make_unique<ClipVideo>(std::move(clip));
}

} // namespace videotool
