#pragma once
// An AVI file with one XviD video stream and, when asked, one 16-bit PCM audio stream,
// through libavformat's AVI muxer.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/media/media.h"
#include "tools/videotool/xvid_encoder.h"

namespace videotool {

struct AviAudio {
    int sample_rate = 0;
    int channels = 0;
};

class AviWriter {
public:
    // `audio` with 0 channels means a file without audio.
    AviWriter(const std::string& path, int width, int height, AVRational frame_rate, AviAudio audio);

    void write_video(const EncodedPacket& packet);
    // Interleaved samples, in order, right after the audio written before.
    void write_audio(const std::vector<std::int16_t>& samples);
    void finish();

private:
    std::string path_;
    media::OutputFormatPtr output_;
    AVRational frame_rate_;
    int audio_channels_ = 0;
    std::int64_t audio_samples_ = 0;
    media::PacketPtr packet_;
};

// The video frames an AVI file holds, counted from its chunks, not from its header.
std::int64_t count_video_frames(const std::string& path);

} // namespace videotool
