#pragma once
// AAC-LC encoding of a WAV reader's samples with libavcodec's own AAC encoder, and the whole
// WAV-to-MP4 run of the tool with its rate control.
#include <cstdint>
#include <functional>
#include <optional>

#include "tools/aacenc/args.h"
#include "tools/aacenc/wav_reader.h"
#include "tools/media/media.h"

namespace aacenc {

// How the encoder spends bits: a constant quality or an average bitrate.
struct RateControl {
    std::optional<double> quality; // 0..1, variable bitrate
    std::int64_t bitrate = 0;      // bit/s, when there is no quality
};

// The encoder's quality scale for a -q value, and its bitrate target after a first pass hit
// `measured` instead of `target`.
double quality_scale(double quality);
std::int64_t corrected_bitrate(std::int64_t asked, std::int64_t target, double measured);

struct PassResult {
    std::int64_t payload_bytes = 0; // sum of the AAC frames, without container overhead
    std::int64_t samples = 0;       // per channel, at the encoder's rate
    int sample_rate = 0;

    // Average bitrate of the payload; 0 for an empty stream.
    double bitrate() const;
};

// One encoder opened for a WAV format and a rate control.
class AacEncoder {
public:
    AacEncoder(const WavFormat& format, const RateControl& rate);

    // The opened encoder, for a muxer's stream parameters.
    const AVCodecContext& context() const { return *ctx_; }

    // Encodes everything `reader` holds from where it stands, handing each packet (timestamps
    // in the context's time base) to `sink`, and the count of frames read so far to `on_block`
    // after each block. An encoder runs once.
    PassResult encode(WavReader& reader, const std::function<void(AVPacket&)>& sink,
                      const std::function<void(std::int64_t)>& on_block = {});

private:
    void send(AVFrame* frame, const std::function<void(AVPacket&)>& sink, PassResult& result);

    WavFormat format_;
    media::CodecContextPtr ctx_;
    media::SwrPtr swr_;
};

// Reads options.input, encodes it as asked and writes the MP4 at options.output. Throws
// std::runtime_error with the text of the failure; then nothing is left at options.output.
void encode_file(const Options& options);

} // namespace aacenc
