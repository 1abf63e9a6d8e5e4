#pragma once
// Reader of 16-bit PCM WAV files. It works over any seekable stream, so the same code reads a
// file on disk and a buffer of bytes handed in by a test or a fuzzer.
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <vector>

namespace aacenc {

class WavError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WavFormat {
    int sample_rate = 0;
    int channels = 0;
    std::uint64_t frames = 0; // samples per channel actually present in the data chunk
};

class WavReader {
public:
    // Reads the chunk list and leaves the stream at the first sample. Throws WavError when the
    // stream is not a 16-bit PCM WAV, or holds less data than its data chunk declares.
    explicit WavReader(std::istream& in);

    const WavFormat& format() const { return format_; }

    // Reads up to `max_frames` frames of interleaved samples into `out` (room for
    // max_frames * channels values). Returns the frames read; 0 only at the end of the data.
    std::size_t read(std::int16_t* out, std::size_t max_frames);

    // Goes back to the first sample, for a second pass over the same data.
    void rewind();

private:
    std::istream& in_;
    WavFormat format_;
    std::uint64_t data_offset_ = 0;
    std::uint64_t frames_left_ = 0;
    std::vector<unsigned char> bytes_;
};

} // namespace aacenc
