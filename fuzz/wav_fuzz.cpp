// The audio encoder reads the WAV file the video tool wrote, or whatever file sits in its place:
// any bytes give a format or a WavError, and the samples of a format read to the end twice alike.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tools/aacenc/wav_reader.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Every sample, read in blocks whose size is steered by the input, as the encoder would.
std::vector<std::int16_t> read_all(aacenc::WavReader& reader, std::size_t block) {
    const auto channels = static_cast<std::size_t>(reader.format().channels);
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t> buffer(block * channels);
    while (const std::size_t frames = reader.read(buffer.data(), block))
        samples.insert(samples.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(frames * channels));
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        aacenc::WavReader reader(in);
        const aacenc::WavFormat& format = reader.format();
        require(format.channels > 0 && format.sample_rate > 0);
        // The frames counted are there in the bytes.
        require(format.frames * static_cast<std::uint64_t>(format.channels) * 2 <= size);

        const std::size_t block = 1 + (size > 0 ? data[size - 1] % 64 : 0);
        const std::vector<std::int16_t> first = read_all(reader, block);
        require(first.size() == format.frames * static_cast<std::uint64_t>(format.channels));
        reader.rewind();
        require(read_all(reader, 1024) == first);
    } catch (const aacenc::WavError&) {
    }
    return 0;
}
