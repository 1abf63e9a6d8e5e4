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

// What demuxing the whole video stream tells without decoding it. Decoding timestamps measure
// the span because every packet of a reordered stream has one, where containers leave out some
// presentation timestamps.
struct StreamExtent {
    std::int64_t packets = 0;                // non-empty packets
    std::int64_t span = 0;                   // time the packets cover, summed over clock restarts
    std::int64_t first_pts = AV_NOPTS_VALUE; // earliest presentation timestamp before any restart
};

// A clock that goes back by more than this many frames, or leaps ahead by more than this many
// seconds, restarted (recordings joined end to end): the pictures after it continue from those
// before it instead of being placed by the new clock.
constexpr std::int64_t clock_back_frames = 4;
constexpr std::int64_t clock_leap_seconds = 10;

// Counting demuxes the whole file, and a two-pass job opens the same file once per pass: the
// count is kept for as long as the file is the same one, unchanged.
class FrameCounts {
public:
    using Identity = std::tuple<dev_t, ino_t, off_t, long, long>; // device, inode, size, modification time

    std::optional<StreamExtent> find(const std::string& path) {
        const std::optional<Identity> id = identity(path);
        if (!id) return std::nullopt;
        std::lock_guard lock(mutex_);
        const auto found = counts_.find(path);
        if (found == counts_.end() || found->second.first != *id) return std::nullopt;
        return found->second.second;
    }

    // `before` is the file's identity taken before counting, so that a file changed meanwhile
    // is not remembered.
    void remember(const std::string& path, const std::optional<Identity>& before, const StreamExtent& count) {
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
    std::map<std::string, std::pair<Identity, StreamExtent>> counts_;
};

FrameCounts& frame_counts() {
    static FrameCounts counts;
    return counts;
}

// The time of frame 0 of every file opened in this process, by file identity, so that a name
// given another way (relative, through a link) finds it too.
class StartTimes {
public:
    void remember(const std::string& path, double seconds) {
        if (const auto id = FrameCounts::identity(path)) {
            std::lock_guard lock(mutex_);
            times_[*id] = seconds;
        }
    }

    std::optional<double> find(const std::string& path) {
        const auto id = FrameCounts::identity(path);
        if (!id) return std::nullopt;
        std::lock_guard lock(mutex_);
        const auto found = times_.find(*id);
        if (found == times_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::mutex mutex_;
    std::map<FrameCounts::Identity, double> times_;
};

StartTimes& start_times() {
    static StartTimes times;
    return times;
}

class SourceClip final : public Clip {
public:
    explicit SourceClip(std::string path) : path_(std::move(path)) {
        StreamExtent extent;
        if (const std::optional<StreamExtent> known = frame_counts().find(path_)) {
            extent = *known;
            open_demuxer();
        } else {
            const auto before = FrameCounts::identity(path_);
            open_demuxer();
            extent = measure_stream();
            frame_counts().remember(path_, before, extent);
            open_demuxer();
        }
        media::FramePtr first;
        if (extent.packets == 0 || !decode_one(first)) throw std::runtime_error("no video frames in " + path_);
        first_ts_ = first->best_effort_timestamp;
        info_.width = first->width;
        info_.height = first->height;
        info_.format = presented_format(static_cast<AVPixelFormat>(first->format));
        AVStream* st = fmt_->streams[stream_];
        info_.frame_rate = av_guess_frame_rate(fmt_.get(), st, first.get());
        if (info_.frame_rate.num <= 0 || info_.frame_rate.den <= 0) info_.frame_rate = AVRational{25, 1};
        const AVRational sar = av_guess_sample_aspect_ratio(fmt_.get(), st, first.get());
        if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) info_.sample_aspect = sar;
        info_.num_frames = frame_count(extent);
        if (first_ts_ != AV_NOPTS_VALUE) start_times().remember(path_, first_ts_ * av_q2d(st->time_base));
        ahead_ = std::move(first);
        ahead_slot_ = 0;
        last_slot_ = 0;
    }

    const VideoInfo& info() const override { return info_; }

    // Frame n shows the last picture due at n / rate, to the nearest frame: a gap in the
    // stream repeats the picture before it, and of two pictures due at one frame the later
    // one shows.
    media::FramePtr get_frame(std::int64_t n) override {
        if (n < 0 || n >= info_.num_frames)
            throw std::runtime_error("frame " + std::to_string(n) + " is outside the clip of " +
                                     std::to_string(info_.num_frames) + " frames");
        if (shown_ && n == position_) return clone(shown_.get());
        // Back, far ahead, or after a failed read that left nothing to go on: seek or start over.
        if (n < position_ || n - position_ > seek_distance || (!shown_ && !ahead_ && !ended_)) reposition(n);
        for (;;) {
            if (!ahead_ && (ended_ || !next_picture())) {
                ended_ = true;
                break; // the stream ends early: the last picture stays
            }
            if (shown_ && ahead_slot_ > n) break;
            shown_ = present(std::move(ahead_));
            ahead_.reset();
        }
        if (!shown_) throw std::runtime_error("no picture could be decoded from " + path_);
        position_ = n;
        return clone(shown_.get());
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
        ended_ = false;
    }

    // Demuxing without decoding is fast: it gives the number of pictures and the span of their
    // timestamps. A read error ends the count as it would end decoding.
    StreamExtent measure_stream() {
        StreamExtent extent;
        const AVRational tb = fmt_->streams[stream_]->time_base;
        const AVRational rate = av_guess_frame_rate(fmt_.get(), fmt_->streams[stream_], nullptr);
        const std::int64_t one_frame =
            rate.num > 0 && rate.den > 0 ? av_rescale_q(1, AVRational{rate.den, rate.num}, tb) : 0;
        const std::int64_t back = std::max<std::int64_t>(one_frame, 1) * clock_back_frames;
        const std::int64_t leap = av_rescale_q(clock_leap_seconds, AVRational{1, 1}, tb);
        std::int64_t first = AV_NOPTS_VALUE; // of the current run of the clock
        std::int64_t end = AV_NOPTS_VALUE;
        std::int64_t last = AV_NOPTS_VALUE;
        bool restarted = false;
        while (av_read_frame(fmt_.get(), pkt_.get()) >= 0) {
            if (pkt_->stream_index == stream_ && pkt_->size > 0) {
                ++extent.packets;
                const std::int64_t ts = pkt_->dts != AV_NOPTS_VALUE ? pkt_->dts : pkt_->pts;
                if (ts != AV_NOPTS_VALUE) {
                    if (last != AV_NOPTS_VALUE && (ts < last - back || ts > last + leap)) {
                        extent.span += end - first;
                        first = AV_NOPTS_VALUE;
                        restarted = true;
                    }
                    if (first == AV_NOPTS_VALUE) first = end = ts;
                    first = std::min(first, ts);
                    end = std::max(end, ts + (pkt_->duration > 0 ? pkt_->duration : one_frame));
                    last = ts;
                }
                if (!restarted && pkt_->pts != AV_NOPTS_VALUE &&
                    (extent.first_pts == AV_NOPTS_VALUE || pkt_->pts < extent.first_pts))
                    extent.first_pts = pkt_->pts;
            }
            av_packet_unref(pkt_.get());
        }
        if (first != AV_NOPTS_VALUE) extent.span += end - first;
        return extent;
    }

    // The stream's length in frames of the clip's rate, less the pictures before the first one
    // that decodes (an open GOP at the start of a cut). A stream without usable timestamps, or
    // whose timestamps jump far beyond its pictures, counts one frame a picture.
    std::int64_t frame_count(const StreamExtent& extent) const {
        if (extent.span <= 0) return extent.packets;
        const AVRational tb = fmt_->streams[stream_]->time_base;
        const AVRational frame{info_.frame_rate.den, info_.frame_rate.num};
        std::int64_t count = av_rescale_q_rnd(extent.span, tb, frame, AV_ROUND_NEAR_INF);
        if (first_ts_ != AV_NOPTS_VALUE && extent.first_pts != AV_NOPTS_VALUE && first_ts_ > extent.first_pts)
            count -= av_rescale_q_rnd(first_ts_ - extent.first_pts, tb, frame, AV_ROUND_NEAR_INF);
        if (count < 1 || count > 4 * extent.packets + 25) return extent.packets;
        return count;
    }

    void restart() {
        open_demuxer();
        shown_.reset();
        ahead_.reset();
        position_ = -1;
        last_slot_ = -1;
        slot_shift_ = 0;
    }

    // Makes frame n the next to be reached by decoding forward: seeks to a key frame at or before
    // it, or starts over when it is near the start or seeking does not get there.
    void reposition(std::int64_t n) {
        std::int64_t back = 0;
        for (;;) {
            if (n - back < seek_distance || first_ts_ == AV_NOPTS_VALUE || !seek_to(n - back)) {
                restart();
                return;
            }
            // The decoder's first key frame tells where the seek landed.
            media::FramePtr key;
            bool found = false;
            while (!found && decode_one(key)) found = key->key_frame && key->best_effort_timestamp != AV_NOPTS_VALUE;
            if (!found) { // no key frame after the seek point
                restart();
                return;
            }
            const std::int64_t slot = index_of(key->best_effort_timestamp);
            if (slot < 0) {
                restart();
                return;
            }
            if (slot <= n) {
                ahead_ = std::move(key);
                ahead_slot_ = slot;
                last_slot_ = slot;
                slot_shift_ = 0;
                position_ = slot - 1;
                return;
            }
            // Landed past the frame: demuxers often seek to the next key frame rather than the
            // one before. Aim ever farther back.
            back = back == 0 ? seek_distance / 4 : back * 4;
        }
    }

    bool seek_to(std::int64_t n) {
        AVStream* st = fmt_->streams[stream_];
        const std::int64_t target =
            first_ts_ + av_rescale_q(n, AVRational{info_.frame_rate.den, info_.frame_rate.num}, st->time_base);
        if (av_seek_frame(fmt_.get(), stream_, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
        avcodec_flush_buffers(dec_.get());
        input_done_ = false;
        ended_ = false;
        shown_.reset();
        ahead_.reset();
        return true;
    }

    // Decodes the next picture into ahead_ with the frame it is due at; a picture without a
    // timestamp follows the one before it.
    bool next_picture() {
        media::FramePtr raw;
        if (!decode_one(raw)) return false;
        const std::int64_t ts = raw->best_effort_timestamp;
        ahead_slot_ = last_slot_ + 1;
        if (ts != AV_NOPTS_VALUE && first_ts_ != AV_NOPTS_VALUE) {
            const std::int64_t slot = index_of(ts) + slot_shift_;
            const std::int64_t leap = av_rescale_q(clock_leap_seconds, AVRational{1, 1},
                                                   AVRational{info_.frame_rate.den, info_.frame_rate.num});
            if (last_slot_ < 0 || (slot >= last_slot_ - clock_back_frames && slot <= last_slot_ + leap))
                ahead_slot_ = slot;
            else
                slot_shift_ += ahead_slot_ - slot; // the clock restarted
        }
        last_slot_ = ahead_slot_;
        ahead_ = std::move(raw);
        return true;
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
    bool ended_ = false;      // no picture after ahead_
    VideoInfo info_;
    std::int64_t first_ts_ = AV_NOPTS_VALUE; // timestamp of the first picture, frame 0
    std::int64_t position_ = -1; // the frame shown_ was last given for
    media::FramePtr shown_;      // the picture of frame position_, presented
    media::FramePtr ahead_;      // the next decoded picture, due at frame ahead_slot_
    std::int64_t ahead_slot_ = 0;
    std::int64_t last_slot_ = -1;
    std::int64_t slot_shift_ = 0; // frames added to the clock's count since it last restarted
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

std::optional<double> first_frame_time(const std::string& path) { return start_times().find(path); }

ClipPtr open_source(const std::string& path) { return read_ahead(std::make_shared<SourceClip>(path), 4); }

} // namespace framesrv
