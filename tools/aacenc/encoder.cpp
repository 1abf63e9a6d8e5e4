#include "tools/aacenc/encoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

#include "tools/media/temp_output.h"
#include "tools/progress/progress.h"
#include "tools/progress/stop.h"

namespace aacenc {
namespace {

using media::check;
using media::MediaError;

struct FifoDeleter {
    void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;

constexpr std::size_t read_block = 4096; // frames read from the WAV at a time

const AVCodec& aac_codec() {
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (codec == nullptr) throw MediaError("the AAC encoder is missing from libavcodec");
    return *codec;
}

// The encoder takes only the sampling rates AAC defines; any other rate is resampled to the
// nearest one above it, so that no part of the spectrum is lost.
int encoder_rate(const AVCodec& codec, int rate) {
    if (codec.supported_samplerates == nullptr) return rate;
    int best_above = 0;
    int highest = 0;
    for (const int* r = codec.supported_samplerates; *r != 0; ++r) {
        if (*r == rate) return rate;
        if (*r > rate && (best_above == 0 || *r < best_above)) best_above = *r;
        highest = std::max(highest, *r);
    }
    return best_above != 0 ? best_above : highest;
}

} // namespace

// The encoder's quality scale is the lambda of its bit allocation, in units of 1/118 (ffmpeg's
// FF_QP2LAMBDA); the bitrate follows it closely, so the scale is linear in q. Measured on a
// stereo 44.1 kHz music-like test signal:
//   q 0   -> scale 0.1    about  30 kbit/s
//   q 0.1 -> scale 0.29   about  50 kbit/s
//   q 0.5 -> scale 1.05   about 125 kbit/s
//   q 1   -> scale 2.0    about 255 kbit/s
double quality_scale(double quality) { return 0.1 + 1.9 * std::clamp(quality, 0.0, 1.0); }

std::int64_t corrected_bitrate(std::int64_t asked, std::int64_t target, double measured) {
    if (!(measured > 0.0)) return asked;
    const double next = static_cast<double>(asked) * static_cast<double>(target) / measured;
    // A wild first pass (a few frames of silence) must not send the second one off the scale.
    const double bounded = std::clamp(next, static_cast<double>(target) / 2, static_cast<double>(target) * 2);
    return std::max<std::int64_t>(1, std::llround(bounded));
}

double PassResult::bitrate() const {
    if (samples <= 0 || sample_rate <= 0) return 0.0;
    return static_cast<double>(payload_bytes) * 8.0 * sample_rate / static_cast<double>(samples);
}

AacEncoder::AacEncoder(const WavFormat& format, const RateControl& rate) : format_(format) {
    const AVCodec& codec = aac_codec();
    ctx_.reset(avcodec_alloc_context3(&codec));
    if (!ctx_) throw MediaError("out of memory");
    ctx_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    ctx_->sample_rate = encoder_rate(codec, format.sample_rate);
    ctx_->time_base = AVRational{1, ctx_->sample_rate};
    av_channel_layout_default(&ctx_->ch_layout, format.channels);
    ctx_->profile = FF_PROFILE_AAC_LOW;
    // MP4 keeps the decoder configuration in the track header, not in every frame.
    ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (rate.quality) {
        ctx_->flags |= AV_CODEC_FLAG_QSCALE;
        ctx_->global_quality = static_cast<int>(std::lround(quality_scale(*rate.quality) * FF_QP2LAMBDA));
    } else {
        ctx_->bit_rate = rate.bitrate;
    }
    const int opened = avcodec_open2(ctx_.get(), &codec, nullptr);
    if (opened < 0)
        throw MediaError("cannot encode " + std::to_string(format.channels) + " channels at " +
                         std::to_string(format.sample_rate) + " Hz: " + media::error_text(opened));

    AVChannelLayout in_layout{};
    av_channel_layout_default(&in_layout, format.channels);
    SwrContext* swr = nullptr;
    const int made = swr_alloc_set_opts2(&swr, &ctx_->ch_layout, AV_SAMPLE_FMT_FLTP, ctx_->sample_rate, &in_layout,
                                         AV_SAMPLE_FMT_S16, format.sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in_layout);
    swr_.reset(swr);
    check(made, "cannot convert the samples");
    check(swr_init(swr_.get()), "cannot convert the samples");
}

void AacEncoder::send(AVFrame* frame, const std::function<void(AVPacket&)>& sink, PassResult& result) {
    check(avcodec_send_frame(ctx_.get(), frame), "cannot encode");
    media::PacketPtr packet = media::make_packet();
    for (;;) {
        const int got = avcodec_receive_packet(ctx_.get(), packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        check(got, "cannot encode");
        result.payload_bytes += packet->size;
        sink(*packet);
        av_packet_unref(packet.get());
    }
}

PassResult AacEncoder::encode(WavReader& reader, const std::function<void(AVPacket&)>& sink,
                              const std::function<void(std::int64_t)>& on_block) {
    PassResult result;
    result.sample_rate = ctx_->sample_rate;
    const int channels = format_.channels;
    const int frame_size = ctx_->frame_size;

    FifoPtr fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, frame_size * 2));
    if (!fifo) throw MediaError("out of memory");
    std::vector<std::int16_t> pcm(read_block * static_cast<std::size_t>(channels));
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels));
    std::vector<std::uint8_t*> plane_pointers(static_cast<std::size_t>(channels));
    media::FramePtr frame = media::make_frame();

    // Moves converted samples into the FIFO; `in_frames` 0 with no input drains the resampler.
    const auto convert = [&](const std::int16_t* in, int in_frames) {
        const int room = swr_get_out_samples(swr_.get(), in_frames);
        if (room <= 0) return;
        for (int c = 0; c < channels; ++c) {
            planes[static_cast<std::size_t>(c)].resize(static_cast<std::size_t>(room));
            plane_pointers[static_cast<std::size_t>(c)] =
                reinterpret_cast<std::uint8_t*>(planes[static_cast<std::size_t>(c)].data());
        }
        const auto* in_data = reinterpret_cast<const std::uint8_t*>(in);
        const int out = check(swr_convert(swr_.get(), plane_pointers.data(), room, in ? &in_data : nullptr, in_frames),
                              "cannot convert the samples");
        if (out > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(plane_pointers.data()), out) < out)
            throw MediaError("out of memory");
    };
    // Feeds whole encoder frames from the FIFO; with `last` also the short final one.
    const auto feed = [&](bool last) {
        while (av_audio_fifo_size(fifo.get()) >= frame_size || (last && av_audio_fifo_size(fifo.get()) > 0)) {
            const int count = std::min(frame_size, av_audio_fifo_size(fifo.get()));
            av_frame_unref(frame.get());
            frame->nb_samples = count;
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = ctx_->sample_rate;
            check(av_channel_layout_copy(&frame->ch_layout, &ctx_->ch_layout), "cannot encode");
            check(av_frame_get_buffer(frame.get(), 0), "cannot encode");
            av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->data), count);
            frame->pts = result.samples;
            result.samples += count;
            send(frame.get(), sink, result);
        }
    };

    std::int64_t read = 0;
    for (;;) {
        const std::size_t got = reader.read(pcm.data(), read_block);
        if (got == 0) break;
        convert(pcm.data(), static_cast<int>(got));
        feed(false);
        read += static_cast<std::int64_t>(got);
        if (on_block) on_block(read);
    }
    convert(nullptr, 0);
    // MP4 files keep no track without samples, and the multiplexer needs the audio track of a
    // silent source all the same: a WAV without samples becomes one sample of silence.
    if (result.samples == 0 && av_audio_fifo_size(fifo.get()) == 0) {
        const std::vector<std::int16_t> silence(static_cast<std::size_t>(channels), 0);
        convert(silence.data(), 1);
        convert(nullptr, 0);
    }
    feed(true);
    send(nullptr, sink, result);
    return result;
}

namespace {

void write_mp4(WavReader& reader, const RateControl& rate, const std::string& output,
               const std::function<void(std::int64_t)>& on_block) {
    AacEncoder encoder(reader.format(), rate);
    media::TempOutput temp(output);
    media::OutputFormatPtr mux = media::create_output(temp.path(), "mp4");
    AVStream* stream = avformat_new_stream(mux.get(), nullptr);
    if (stream == nullptr) throw MediaError("out of memory");
    check(avcodec_parameters_from_context(stream->codecpar, &encoder.context()), "cannot write " + output);
    stream->time_base = encoder.context().time_base;
    media::open_output(*mux, output);
    check(avformat_write_header(mux.get(), nullptr), "cannot write " + output);

    const AVRational codec_base = encoder.context().time_base;
    encoder.encode(reader, [&](AVPacket& packet) {
        packet.stream_index = 0;
        av_packet_rescale_ts(&packet, codec_base, stream->time_base);
        check(av_interleaved_write_frame(mux.get(), &packet), "cannot write " + output);
    }, on_block);
    check(av_write_trailer(mux.get()), "cannot write " + output);
    check(avio_closep(&mux->pb), "cannot write " + output);
    stop::check();
    temp.commit();
}

} // namespace

void encode_file(const Options& options) {
    std::ifstream file(options.input, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + options.input + ": " + std::strerror(errno));
    try {
        WavReader reader(file);
        RateControl rate{options.quality, options.bitrate.value_or(0)};
        const bool two_pass = !options.quality && options.two_pass;
        // Both passes read the whole WAV: one step over twice its length.
        const auto frames = static_cast<std::int64_t>(reader.format().frames);
        progress::Step step("aac", frames * (two_pass ? 2 : 1));
        std::int64_t passed = 0;
        const auto on_block = [&](std::int64_t read) {
            stop::check();
            step.update(passed + read);
        };
        if (two_pass) {
            const PassResult first = AacEncoder(reader.format(), rate).encode(reader, [](AVPacket&) {}, on_block);
            rate.bitrate = corrected_bitrate(rate.bitrate, *options.bitrate, first.bitrate());
            reader.rewind();
            passed = frames;
        }
        write_mp4(reader, rate, options.output, on_block);
        step.finish();
    } catch (const WavError& error) {
        throw std::runtime_error(options.input + ": " + error.what());
    }
}

} // namespace aacenc
