#pragma once
// 16-bit PCM WAV files, written as a stream: the header's sizes are filled in at the end, so
// no more than one piece of audio is ever held in memory.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace videotool {

class WavWriter {
public:
    WavWriter(const std::string& path, int sample_rate, int channels);
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();

    void write(const std::vector<std::int16_t>& interleaved);
    void write_silence(std::uint64_t frames);
    // Completes the header and closes the file; a write failure surfaces at the latest here.
    void finish();

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    int channels_;
    std::uint64_t data_bytes_ = 0;

    void write_bytes(const void* data, std::size_t size);
    void write_header(int sample_rate);
};

// Throws the writer's own "too long" failure when `frames` sample frames of `channels` channels
// would not fit a WAV file, so that a length known in advance fails before anything is written.
void check_wav_length(std::uint64_t frames, int channels);

} // namespace videotool
