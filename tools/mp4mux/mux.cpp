/*
 * Copies the chosen tracks of each source into a temporary MP4, then re-opens that file and checks
 * it before committing it to the requested path. Muxer::run keeps a fixed order: sources are
 * opened and their tracks chosen, output streams are created from them, the header is written with
 * the index at the front, and packets are copied. The trailer follows, then verification. Tracks
 * are owned by tracks_, and each Input points to them by stream index. Each packet either goes
 * straight to write, or, for MPEG-4 Part 2 video, passes through the unpacking filter and
 * Mpeg4Timing first. promises() reads the end and written counts left behind by the copy.
 */
#include "tools/mp4mux/mux.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavutil/dict.h>
}

#include "tools/media/media.h"
#include "tools/media/temp_output.h"
#include "tools/mp4mux/mpeg4_timing.h"
#include "tools/mp4mux/verify.h"
#include "tools/progress/progress.h"
#include "tools/progress/stop.h"

namespace mp4mux {
namespace {

using media::check;
using media::MediaError;

// av_bsf_free takes the address of a pointer and clears it, so the deleter passes its local copy.
struct BsfDeleter {
    void operator()(AVBSFContext* ctx) const { av_bsf_free(&ctx); }
};
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;

const char* kind_name(TrackKind kind) {
    switch (kind) {
    case TrackKind::video: return "video";
    case TrackKind::audio: return "audio";
    default: return "audio or video";
    }
}

// Stream information supplies the codec parameters, frame rates and durations that track choice,
// output setup and promise_of rely on.
media::InputFormatPtr open_source(const std::string& path) {
    media::InputFormatPtr ctx = media::open_local(path);
    check(avformat_find_stream_info(ctx.get(), nullptr), "cannot read the tracks of " + path);
    return ctx;
}

// One copied track: its input and output stream, and, for MPEG-4 Part 2 video, the unpacking of
// packed B-frames and the rebuilding of its times.
struct Track {
    AVStream* in = nullptr;
    AVStream* out = nullptr;
    BsfPtr unpack;
    std::optional<Mpeg4Timing> timing;
    std::int64_t end = AV_NOPTS_VALUE; // where the last packet read ends, in the source's time base
    std::int64_t written = 0;          // samples handed to the output
};

struct Input {
    std::string path;
    media::InputFormatPtr format;
    std::vector<Track*> tracks;       // by input stream index; null for streams not taken
    std::int64_t position = 0;        // time of the last packet read, in AV_TIME_BASE units
    bool finished = false;
};

// For all kinds, every audio and video stream except attached pictures is taken, in index order.
// For one kind, only the best stream of that kind is taken, and it is dropped if it is an attached
// picture. The result can therefore be empty, which open_inputs reports as an error.
std::vector<int> chosen_streams(AVFormatContext& format, TrackKind kind) {
    const auto wanted = [&](const AVStream& stream) {
        const AVMediaType type = stream.codecpar->codec_type;
        if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) return false;
        if (kind == TrackKind::video) return type == AVMEDIA_TYPE_VIDEO;
        if (kind == TrackKind::audio) return type == AVMEDIA_TYPE_AUDIO;
        return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
    };
    std::vector<int> chosen;
    if (kind == TrackKind::all) {
        for (unsigned i = 0; i < format.nb_streams; ++i)
            if (wanted(*format.streams[i])) chosen.push_back(static_cast<int>(i));
        return chosen;
    }
    const AVMediaType type = kind == TrackKind::video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    // A negative result means no stream of that type exists.
    const int best = av_find_best_stream(&format, type, -1, -1, nullptr, 0);
    if (best >= 0 && wanted(*format.streams[best])) chosen.push_back(best);
    return chosen;
}

BsfPtr make_unpacker(const AVStream& in) {
    const AVBitStreamFilter* filter = av_bsf_get_by_name("mpeg4_unpack_bframes");
    if (filter == nullptr) throw MediaError("the MPEG-4 unpacking filter is missing from libavcodec");
    AVBSFContext* raw = nullptr;
    check(av_bsf_alloc(filter, &raw), "out of memory");
    // Ownership is taken before the next checks, so a throw from them still frees the context.
    BsfPtr bsf(raw);
    check(avcodec_parameters_copy(bsf->par_in, in.codecpar), "out of memory");
    // The input time base must be set before av_bsf_init.
    bsf->time_base_in = in.time_base;
    check(av_bsf_init(bsf.get()), "cannot prepare the video track");
    return bsf;
}

class Muxer {
public:
    explicit Muxer(const Request& request) : request_(request) {}

    void run() {
        open_inputs();
        media::TempOutput temp(request_.output);
        output_ = media::create_output(temp.path(), "mp4");
        add_tracks();
        media::open_output(*output_, request_.output);
        AVDictionary* raw_options = nullptr;
        av_dict_set(&raw_options, "movflags", "+faststart", 0);
        // The result is kept so the dictionary is freed before check can throw.
        const int written = avformat_write_header(output_.get(), &raw_options);
        av_dict_free(&raw_options);
        check(written, "cannot write " + request_.output);
        copy_packets();
        check(av_write_trailer(output_.get()), "cannot write " + request_.output);
        check(avio_closep(&output_->pb), "cannot write " + request_.output);
        // The check reads the temporary file but names the requested output in its messages.
        verify_output(temp.path(), request_.output, promises());
        // A stop requested during verification still prevents the commit.
        stop::check();
        temp.commit();
    }

private:
    void open_inputs() {
        for (const Source& source : request_.sources) {
            Input input;
            input.path = source.path;
            input.format = open_source(source.path);
            // Sized by stream count, so a packet's stream_index finds its Track directly; untaken
            // streams stay null.
            input.tracks.assign(input.format->nb_streams, nullptr);
            const std::vector<int> chosen = chosen_streams(*input.format, source.kind);
            if (chosen.empty())
                throw MediaError(std::string("no ") + kind_name(source.kind) + " track in " + source.path);
            for (const int index : chosen) {
                // Each Track lives on the heap, so its address stays fixed while tracks_ grows and
                // while the Input holding it is moved into inputs_.
                tracks_.push_back(std::make_unique<Track>());
                tracks_.back()->in = input.format->streams[index];
                input.tracks[static_cast<std::size_t>(index)] = tracks_.back().get();
            }
            inputs_.push_back(std::move(input));
        }
    }

    void add_tracks() {
        for (const Input& input : inputs_) {
            for (Track* track : input.tracks) {
                if (track == nullptr) continue;
                const AVCodecParameters& par = *track->in->codecpar;
                // Only a result of exactly 1 means the codec is supported; 0 and negative results
                // are both refused.
                if (avformat_query_codec(output_->oformat, par.codec_id, FF_COMPLIANCE_NORMAL) != 1)
                    throw MediaError(std::string("cannot store ") + avcodec_get_name(par.codec_id) + " from " +
                                     input.path + " in MP4");
                track->out = avformat_new_stream(output_.get(), nullptr);
                if (track->out == nullptr) throw MediaError("out of memory");
                check(avcodec_parameters_copy(track->out->codecpar, &par), "out of memory");
                // AVI's four-character codes (XVID, DIVX, ...) mean nothing in MP4; the muxer picks its own.
                track->out->codecpar->codec_tag = 0;
                // The muxer may change this time base when the header is written, which is why
                // write() rescales every packet.
                track->out->time_base = track->in->time_base;
                track->out->avg_frame_rate = track->in->avg_frame_rate;
                track->out->sample_aspect_ratio = track->in->sample_aspect_ratio;
                track->out->disposition = track->in->disposition;
                if (par.codec_id == AV_CODEC_ID_MPEG4) {
                    track->unpack = make_unpacker(*track->in);
                    // A positive video_delay marks a stream with B-frames, which needs its frames
                    // reordered in time.
                    track->timing.emplace(par.video_delay > 0);
                }
            }
        }
    }

    // Reads from the input that lags furthest behind, so the tracks come out interleaved even
    // though each lives in its own file.
    void copy_packets() {
        // The share done is the bytes read of all inputs.
        std::int64_t total = 0;
        // A source of unknown size (a negative avio_size) adds nothing to the total.
        for (const Input& input : inputs_) total += std::max<std::int64_t>(0, avio_size(input.format->pb));
        progress::Step step("mux", total);
        const auto bytes_read = [&] {
            std::int64_t done = 0;
            for (const Input& input : inputs_) done += std::max<std::int64_t>(0, avio_tell(input.format->pb));
            return done;
        };
        media::PacketPtr packet = media::make_packet();
        for (;;) {
            stop::check();
            step.update(bytes_read());
            Input* next = nullptr;
            // Picks the unfinished input with the smallest position, the first one on a tie. With
            // A at 2.0 s and B at 1.5 s, B is read next.
            for (Input& input : inputs_)
                if (!input.finished && (next == nullptr || input.position < next->position)) next = &input;
            if (next == nullptr) break;
            const int got = av_read_frame(next->format.get(), packet.get());
            // At end of file, packets that input's MPEG-4 tracks still hold are released before
            // the loop moves on.
            if (got == AVERROR_EOF) {
                next->finished = true;
                finish_input(*next);
                continue;
            }
            check(got, "cannot read " + next->path);
            Track* track = next->tracks[static_cast<std::size_t>(packet->stream_index)];
            if (track == nullptr) {
                // The packet object is reused for the next read, so its data is released here.
                av_packet_unref(packet.get());
                continue;
            }
            const std::int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            // A packet without any time leaves the position unchanged, so the same input stays the
            // one to read.
            if (time != AV_NOPTS_VALUE) {
                next->position = av_rescale_q(time, track->in->time_base, AV_TIME_BASE_Q);
                // Negative durations count as 0. The end only grows, so a packet that sorts
                // earlier cannot pull it back.
                const std::int64_t end = time + std::max<std::int64_t>(0, packet->duration);
                if (track->end == AV_NOPTS_VALUE || end > track->end) track->end = end;
            }
            copy(*track, std::move(packet));
            // copy took ownership of the old packet, so the next read needs a fresh one.
            packet = media::make_packet();
        }
        // Completes the bar even when sizes were unknown or the read offsets stopped short of
        // them.
        step.update(total);
        step.finish();
    }

    void finish_input(Input& input) {
        for (Track* track : input.tracks) {
            if (track == nullptr || !track->unpack) continue;
            // A null packet tells the filter the stream has ended, so drain collects everything it
            // still holds.
            check(av_bsf_send_packet(track->unpack.get(), nullptr), "cannot read " + input.path);
            drain(*track);
            std::vector<media::PacketPtr> ready;
            // Runs after the filter is drained, so the last group held by the timing is released
            // with the final slot.
            track->timing->flush(ready);
            write(*track, ready);
        }
    }

    void copy(Track& track, media::PacketPtr packet) {
        // Tracks without the unpacking filter are written unchanged.
        if (!track.unpack) {
            std::vector<media::PacketPtr> ready;
            ready.push_back(std::move(packet));
            write(track, ready);
            return;
        }
        check(av_bsf_send_packet(track.unpack.get(), packet.get()), "cannot read the video track");
        drain(track);
    }

    void drain(Track& track) {
        std::vector<media::PacketPtr> ready;
        for (;;) {
            media::PacketPtr packet = media::make_packet();
            const int got = av_bsf_receive_packet(track.unpack.get(), packet.get());
            // EAGAIN means the filter needs more input; EOF follows the null packet sent by
            // finish_input.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
            check(got, "cannot read the video track");
            // Empty chunks stand for dropped frames; the next frame's time already skips them.
            if (packet->size == 0) continue;
            // The timing may hold the packet; only packets whose times are known come back in
            // `ready`.
            track.timing->push(std::move(packet), ready);
        }
        write(track, ready);
    }

    void write(Track& track, std::vector<media::PacketPtr>& packets) {
        for (media::PacketPtr& packet : packets) {
            // A packet with only a decoding time is shown at that time.
            if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
            packet->stream_index = track.out->index;
            // A byte position from the source means nothing in the output.
            packet->pos = -1;
            av_packet_rescale_ts(packet.get(), track.in->time_base, track.out->time_base);
            check(av_interleaved_write_frame(output_.get(), packet.get()), "cannot write " + request_.output);
            // Counts packets handed over; verify_output compares this count with the track's
            // nb_frames in the re-opened file.
            ++track.written;
        }
        packets.clear();
    }

    // What each output track must hold, by its index in the output.
    std::vector<TrackPromise> promises() const {
        // Every output stream comes from one Track, so each entry is filled by the loop below.
        std::vector<TrackPromise> all(output_->nb_streams);
        for (const Input& input : inputs_)
            for (const Track* track : input.tracks)
                if (track != nullptr) {
                    TrackPromise& promise = all[static_cast<std::size_t>(track->out->index)];
                    // promise_of fills the source's declarations; reached and written are then set
                    // from what the copy saw.
                    promise = promise_of(*input.format, *track->in, input.path);
                    // For example, an end of 250 in a 1/25 time base gives 10.0 seconds.
                    if (track->end != AV_NOPTS_VALUE) promise.reached = static_cast<double>(track->end) * av_q2d(track->in->time_base);
                    promise.written = track->written;
                }
        return all;
    }

    // Held by reference, so the Request must outlive the Muxer; mux() keeps the Muxer alive only
    // for the call.
    const Request& request_;
    std::vector<std::unique_ptr<Track>> tracks_;
    std::vector<Input> inputs_;
    media::OutputFormatPtr output_;
};

} // namespace

void mux(const Request& request) { Muxer(request).run(); }

} // namespace mp4mux
