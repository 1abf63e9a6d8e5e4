#pragma once
// The first audio stream of a media file, decoded piece by piece into interleaved signed
// 16-bit samples at the stream's own rate and channel count. Only that stream's packets are
// demuxed and decoded; the video is never touched.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/media/media.h"

namespace videotool {

class AudioReader {
public:
    // Throws media::MediaError when the file cannot be opened.
    explicit AudioReader(const std::string& path);
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;
    ~AudioReader() { av_channel_layout_uninit(&layout_); }

    bool has_audio() const { return decoder_ != nullptr; }
    int sample_rate() const;
    int channels() const;

    // Replaces `samples` with the next decoded piece; false once the stream is exhausted.
    bool read(std::vector<std::int16_t>& samples);

    // Length of the file's video in seconds (0 when the file tells none), for the silence
    // that stands in for missing audio.
    double video_duration() const;

    // Sample frames the audio stream declares, at its own rate; 0 when it declares no length.
    std::int64_t declared_frames() const;

private:
    media::InputFormatPtr input_;
    int stream_index_ = -1;
    media::CodecContextPtr decoder_;
    AVChannelLayout layout_{};
    int rate_ = 0;
    media::SwrPtr resampler_;
    media::PacketPtr packet_;
    media::FramePtr frame_;
    media::FramePtr converted_;
    bool drained_ = false;

    bool feed_decoder();
    void convert(std::vector<std::int16_t>& samples);
};

} // namespace videotool
