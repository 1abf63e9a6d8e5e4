#include "tools/framesrv/source.h"

#include "tools/framesrv/read_ahead.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>
#include <tuple>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace framesrv {
namespace {

// Farther than this ahead, or any distance back, a read seeks instead of decoding its way there.
constexpr std::int64_t seek_distance = 100;

// Counting demuxes the whole file, and a two-pass job opens the same file once per pass: the
// count is kept for as long as the file is the same one, unchanged.
class FrameCounts {
public:
    using Identity = std::tuple<dev_t, ino_t, off_t, long, long>; // device, inode, size, modification time

    std::optional<std::int64_t> find(const std::string& path) {
        const std::optional<Identity> id = identity(path);
        if (!id) return std::nullopt;
        std::lock_guard lock(mutex_);
        const auto found = counts_.find(path);
        if (found == counts_.end() || found->second.first != *id) return std::nullopt;
        return found->second.second;
    }

    // `before` is the file's identity taken before counting, so that a file changed meanwhile
    // is not remembered.
    void remember(const std::string& path, const std::optional<Identity>& before, std::int64_t count) {
        if (!before || identity(path) != before) return;
        std::lock_guard lock(mutex_);
        counts_[path] = {*before, count};
    }

    static std::optional<Identity> identity(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return std::nullopt;
        return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::pair<Identity, std::int64_t>> counts_;
};

FrameCounts& frame_counts() {
    static FrameCounts counts;
    return counts;
}

class SourceClip final : public Clip {
public:
    explicit SourceClip(std::string path) : path_(std::move(path)) {
        if (const std::optional<std::int64_t> known = frame_counts().find(path_)) {
            info_.num_frames = *known;
            open_demuxer();
        } else {
            const auto before = FrameCounts::identity(path_);
            open_demuxer();
            info_.num_frames = count_frames();
            frame_counts().remember(path_, before, info_.num_frames);
            restart();
        }
        media::FramePtr first;
        if (info_.num_frames == 0 || !decode_one(first)) throw std::runtime_error("no video frames in " + path_);
        first_ts_ = first->best_effort_timestamp;
        info_.width = first->width;
        info_.height = first->height;
        info_.format = presented_format(static_cast<AVPixelFormat>(first->format));
        AVStream* st = fmt_->streams[stream_];
        info_.frame_rate = av_guess_frame_rate(fmt_.get(), st, first.get());
        if (info_.frame_rate.num <= 0 || info_.frame_rate.den <= 0) info_.frame_rate = AVRational{25, 1};
        last_ = present(std::move(first));
        next_ = 1;
    }

    const VideoInfo& info() const override { return info_; }

    media::FramePtr get_frame(std::int64_t n) override {
        if (n < 0 || n >= info_.num_frames)
            throw std::runtime_error("frame " + std::to_string(n) + " is outside the clip of " +
                                     std::to_string(info_.num_frames) + " frames");
        if (last_ && n == next_ - 1) return clone(last_.get());
        if (!last_ || n < next_ - 1 || n - next_ > seek_distance) {
            seek_back_ = 0;
            if (n < seek_distance) restart();
            else seek_towards(n);
        }
        while (next_ <= n) {
            media::FramePtr raw;
            if (decoder_ended_ || !decode_one(raw)) {
                decoder_ended_ = true;
                if (!positioned_) { // no key frame after the seek point
                    restart();
                    continue;
                }
                if (!last_) throw std::runtime_error("no picture could be decoded from " + path_);
                // The file holds fewer decodable pictures than frames: repeat the last one, so
                // that the clip keeps the length it announced.
                next_ = n + 1;
                break;
            }
            if (!positioned_) {
                // After a seek the decoder's first key frame tells where we landed.
                if (!raw->key_frame || raw->best_effort_timestamp == AV_NOPTS_VALUE) continue;
                const std::int64_t index = index_of(raw->best_effort_timestamp);
                if (index < 0 || index > n) {
                    // Landed past the frame: demuxers often seek to the next key frame rather
                    // than the one before. Aim ever farther back, and start over when that fails.
                    seek_back_ = seek_back_ == 0 ? seek_distance / 4 : seek_back_ * 4;
                    if (index < 0 || n - seek_back_ < seek_distance) restart();
                    else seek_towards(n - seek_back_);
                    continue;
                }
                next_ = index;
                positioned_ = true;
            }
            last_ = present(std::move(raw));
            ++next_;
        }
        return clone(last_.get());
    }

private:
    static media::FramePtr clone(const AVFrame* frame) {
        media::FramePtr copy(av_frame_clone(frame));
        if (!copy) throw media::MediaError("out of memory");
        return copy;
    }

    static AVPixelFormat presented_format(AVPixelFormat decoded) {
        if (decoded == AV_PIX_FMT_YUV420P || decoded == AV_PIX_FMT_YUYV422) return decoded;
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(decoded);
        if (desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) && !(desc->flags & AV_PIX_FMT_FLAG_PAL))
            return (desc->flags & AV_PIX_FMT_FLAG_ALPHA) ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
        return AV_PIX_FMT_YUV420P;
    }

    void open_demuxer() {
        dec_.reset();
        fmt_.reset();
        fmt_ = media::open_local(path_);
        const int found = avformat_find_stream_info(fmt_.get(), nullptr);
        if (found < 0) throw std::runtime_error("cannot read the streams of " + path_ + ": " + media::error_text(found));
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0 || codec == nullptr) throw std::runtime_error("no video stream that can be decoded in " + path_);
        for (unsigned i = 0; i < fmt_->nb_streams; ++i)
            if (static_cast<int>(i) != stream_) fmt_->streams[i]->discard = AVDISCARD_ALL;
        dec_.reset(avcodec_alloc_context3(codec));
        if (!dec_) throw media::MediaError("out of memory");
        media::check(avcodec_parameters_to_context(dec_.get(), fmt_->streams[stream_]->codecpar), "decoder of " + path_);
        // The frame server decodes on a thread of its own ahead of the reader, and a picture of
        // standard definition decodes faster than anything downstream uses it; the decoder's
        // own frame threads would only add their hand-over cost. Larger pictures use them.
        const AVCodecParameters* par = fmt_->streams[stream_]->codecpar;
        dec_->thread_count = static_cast<std::int64_t>(par->width) * par->height <= 720 * 576 ? 1 : 0;
        media::check(avcodec_open2(dec_.get(), codec, nullptr), "cannot open the decoder of " + path_);
        pkt_ = media::make_packet();
        input_done_ = false;
        decoder_ended_ = false;
    }

    // Every non-empty packet of the stream is one picture; demuxing without decoding counts them
    // exactly and fast. A read error ends the count as it would end decoding.
    std::int64_t count_frames() {
        std::int64_t count = 0;
        while (av_read_frame(fmt_.get(), pkt_.get()) >= 0) {
            if (pkt_->stream_index == stream_ && pkt_->size > 0) ++count;
            av_packet_unref(pkt_.get());
        }
        return count;
    }

    void restart() {
        open_demuxer();
        next_ = 0;
        last_.reset();
        positioned_ = true;
    }

    void seek_towards(std::int64_t n) {
        AVStream* st = fmt_->streams[stream_];
        if (first_ts_ == AV_NOPTS_VALUE) {
            restart();
            return;
        }
        const std::int64_t target =
            first_ts_ + av_rescale_q(n, AVRational{info_.frame_rate.den, info_.frame_rate.num}, st->time_base);
        if (av_seek_frame(fmt_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) < 0) {
            restart();
            return;
        }
        avcodec_flush_buffers(dec_.get());
        input_done_ = false;
        decoder_ended_ = false;
        last_.reset();
        next_ = 0; // unknown until a key frame shows where the seek landed
        positioned_ = false;
    }

    std::int64_t index_of(std::int64_t ts) const {
        const AVRational tb = fmt_->streams[stream_]->time_base;
        return av_rescale_q_rnd(ts - first_ts_, tb, AVRational{info_.frame_rate.den, info_.frame_rate.num},
                                AV_ROUND_NEAR_INF);
    }

    // The next picture in display order; false when the stream has no more.
    bool decode_one(media::FramePtr& out) {
        media::FramePtr frame = media::make_frame();
        for (;;) {
            const int received = avcodec_receive_frame(dec_.get(), frame.get());
            if (received == 0) {
                out = std::move(frame);
                return true;
            }
            if (received == AVERROR_EOF) return false;
            if (received != AVERROR(EAGAIN)) media::check(received, "cannot decode " + path_);
            if (input_done_) return false;
            if (av_read_frame(fmt_.get(), pkt_.get()) < 0) {
                input_done_ = true;
                avcodec_send_packet(dec_.get(), nullptr);
                continue;
            }
            if (pkt_->stream_index == stream_ && pkt_->size > 0) {
                // A damaged packet costs its picture, not the whole clip; the count stays whole
                // because missing pictures are repeated.
                avcodec_send_packet(dec_.get(), pkt_.get());
            }
            av_packet_unref(pkt_.get());
        }
    }

    // The decoded picture in the clip's size and format.
    media::FramePtr present(media::FramePtr raw) {
        if (raw->format == info_.format && raw->width == info_.width && raw->height == info_.height) return raw;
        AVPixelFormat from = static_cast<AVPixelFormat>(raw->format);
        bool full_range = raw->color_range == AVCOL_RANGE_JPEG;
        // The yuvj formats are full-range yuv; naming them so keeps swscale from warning.
        switch (from) {
        case AV_PIX_FMT_YUVJ420P: from = AV_PIX_FMT_YUV420P; full_range = true; break;
        case AV_PIX_FMT_YUVJ422P: from = AV_PIX_FMT_YUV422P; full_range = true; break;
        case AV_PIX_FMT_YUVJ444P: from = AV_PIX_FMT_YUV444P; full_range = true; break;
        case AV_PIX_FMT_YUVJ440P: from = AV_PIX_FMT_YUV440P; full_range = true; break;
        default: break;
        }
        if (!sws_ || sws_from_ != from || sws_w_ != raw->width || sws_h_ != raw->height || sws_full_ != full_range) {
            sws_.reset(sws_getContext(raw->width, raw->height, from, info_.width, info_.height, info_.format,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr));
            if (!sws_) throw std::runtime_error("cannot convert the pictures of " + path_);
            const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
            sws_setColorspaceDetails(sws_.get(), coefficients, full_range ? 1 : 0, coefficients, 0, 0, 1 << 16, 1 << 16);
            sws_from_ = from;
            sws_w_ = raw->width;
            sws_h_ = raw->height;
            sws_full_ = full_range;
        }
        media::FramePtr out = media::make_frame();
        out->format = info_.format;
        out->width = info_.width;
        out->height = info_.height;
        media::check(av_frame_get_buffer(out.get(), 0), "out of memory");
        sws_scale(sws_.get(), raw->data, raw->linesize, 0, raw->height, out->data, out->linesize);
        out->best_effort_timestamp = raw->best_effort_timestamp;
        return out;
    }

    std::string path_;
    media::InputFormatPtr fmt_;
    media::CodecContextPtr dec_;
    media::PacketPtr pkt_;
    int stream_ = -1;
    bool input_done_ = false;
    bool decoder_ended_ = false;
    VideoInfo info_;
    std::int64_t first_ts_ = AV_NOPTS_VALUE;
    std::int64_t next_ = 0;   // display number of the next decoded picture
    bool positioned_ = true;  // false after a seek until a key frame shows where it landed
    std::int64_t seek_back_ = 0; // how far before the wanted frame the current seek aims
    media::FramePtr last_;    // picture next_ - 1, presented
    media::SwsPtr sws_;
    AVPixelFormat sws_from_ = AV_PIX_FMT_NONE;
    int sws_w_ = 0;
    int sws_h_ = 0;
    bool sws_full_ = false;
};

} // namespace

bool is_rgb_format(AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

bool is_yuy2_format(AVPixelFormat format) { return format == AV_PIX_FMT_YUYV422; }

ClipPtr open_source(const std::string& path) { return read_ahead(std::make_shared<SourceClip>(path), 4); }

} // namespace framesrv
