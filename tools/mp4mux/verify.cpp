#include "tools/mp4mux/verify.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace mp4mux {
namespace {

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

// The stream's declared length in seconds; negative when it declares none.
double declared_seconds(const AVStream& stream) {
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) return static_cast<double>(stream.duration) * av_q2d(stream.time_base);
    return -1;
}

const char* kind_of(AVMediaType type) { return type == AVMEDIA_TYPE_VIDEO ? "video" : "audio"; }

} // namespace

TrackPromise promise_of(const AVFormatContext& file, const AVStream& source, const std::string& source_path) {
    TrackPromise promise;
    const AVCodecParameters& par = *source.codecpar;
    promise.type = par.codec_type;
    promise.source = source_path;
    promise.seconds = declared_seconds(source);
    if (par.codec_type == AVMEDIA_TYPE_VIDEO) {
        // An AVI's header counts its frames, one chunk each; other containers count samples,
        // which need not be frames of one fixed length.
        if (std::string_view(file.iformat->name) == "avi") promise.frames = source.nb_frames;
        const AVRational rate = source.avg_frame_rate.num > 0 && source.avg_frame_rate.den > 0 ? source.avg_frame_rate : source.r_frame_rate;
        promise.tolerance = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : av_q2d(source.time_base);
    } else if (par.sample_rate > 0) {
        promise.tolerance = static_cast<double>(par.frame_size > 0 ? par.frame_size : 1024) / par.sample_rate;
    }
    return promise;
}

void verify_output(const std::string& written, const std::string& output, const std::vector<TrackPromise>& promises) {
    // Stream information gives each track's first time: a track may start late (its first
    // frames repeated the picture before them and hold no sample) and still end in time.
    media::InputFormatPtr file = media::open_input(written);
    if (file->nb_streams != promises.size())
        throw media::MediaError(output + " holds " + std::to_string(file->nb_streams) + " tracks instead of " +
                                std::to_string(promises.size()));
    for (std::size_t i = 0; i < promises.size(); ++i) {
        const TrackPromise& promise = promises[i];
        const AVStream& stream = *file->streams[i];
        const std::string track = std::string("the ") + kind_of(promise.type) + " track of " + output;
        if (stream.codecpar->codec_type != promise.type)
            throw media::MediaError(output + " holds no " + kind_of(promise.type) + " track where one was written");
        // An AVI's empty chunks are frames too (the picture before stays on screen) but reach
        // the reader as no packet at all, so the frames read are measured by where the last one
        // ends rather than counted.
        if (promise.type == AVMEDIA_TYPE_VIDEO && promise.frames > 0 && promise.tolerance > 0) {
            const auto reached = std::llround(std::max(0.0, promise.reached) / promise.tolerance);
            if (reached != promise.frames)
                throw media::MediaError(promise.source + " ends after " + std::to_string(reached) + " of the " +
                                        std::to_string(promise.frames) + " frames it declares");
        }
        if (stream.nb_frames != promise.written)
            throw media::MediaError(track + " holds " + std::to_string(stream.nb_frames) + " of the " +
                                    std::to_string(promise.written) + " samples written");
        if (promise.seconds < 0) continue;
        const double length = declared_seconds(stream);
        if (length < 0) throw media::MediaError(track + " has no length");
        const double start =
            stream.start_time != AV_NOPTS_VALUE ? static_cast<double>(stream.start_time) * av_q2d(stream.time_base) : 0;
        const double seconds = std::max(0.0, start) + length;
        // A thousandth of a frame absorbs the rounding between the two files' time bases.
        if (!(std::fabs(seconds - promise.seconds) <= promise.tolerance * 1.001))
            throw media::MediaError(track + " ends at " + seconds_text(seconds) + ", " + promise.source + " at " +
                                    seconds_text(promise.seconds));
    }
}

} // namespace mp4mux
