/*
 * Writes a 16-bit PCM WAV file as a stream. The constructor writes a 44-byte header whose two size
 * fields are placeholders. Each write or write_silence call appends samples and adds their bytes
 * to data_bytes_. finish must come last: it seeks back to patch the RIFF size at offset 4 and the
 * data size at offset 40, then closes the file. check_wav_length applies the same byte limit to a
 * length known in advance.
 */
#include "tools/videotool/wav.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace videotool {

namespace {

// The RIFF sizes are 32-bit; the data chunk must leave room for the 36 header bytes after it.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;
constexpr const char* kTooLong = "the audio is too long for a WAV file (4 GB)";

// Stores the low 16 bits of v little-endian, as WAV requires whatever the host order is: 0x1234
// becomes 34 12.
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Low half first, then the high half: 0x12345678 becomes 78 56 34 12.
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

} // namespace

WavWriter::WavWriter(const std::string& path, int sample_rate, int channels) : path_(path), channels_(channels) {
    // The channel count must fit the header's 16-bit field.
    if (sample_rate <= 0 || channels <= 0 || channels > 65535) throw std::runtime_error("cannot write a WAV file of this format");
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    write_header(sample_rate);
}

// When finish never ran, for example after an exception, the file is closed with its placeholder
// sizes.
WavWriter::~WavWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

void WavWriter::write_header(int sample_rate) {
    std::array<std::uint8_t, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    put32(h.data() + 4, 36); // completed by finish()
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);
    put16(h.data() + 20, 1); // PCM
    put16(h.data() + 22, static_cast<std::uint32_t>(channels_));
    put32(h.data() + 24, static_cast<std::uint32_t>(sample_rate));
    // Byte rate is sample rate times channels times 2 bytes: 44100 Hz stereo gives 176400.
    put32(h.data() + 28, static_cast<std::uint32_t>(sample_rate) * static_cast<std::uint32_t>(channels_) * 2);
    // Block align is one sample frame, 2 bytes per channel: 4 for stereo.
    put16(h.data() + 32, static_cast<std::uint32_t>(channels_) * 2);
    put16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, 0); // completed by finish()
    write_bytes(h.data(), h.size());
}

void WavWriter::write_bytes(const void* data, std::size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, file_) != size)
        throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
}

void WavWriter::write(const std::vector<std::int16_t>& interleaved) {
    const std::uint64_t bytes = interleaved.size() * sizeof(std::int16_t);
    // The check comes before any byte is written, so a rejected piece leaves the file as it was.
    if (data_bytes_ + bytes > kMaxDataBytes) throw std::runtime_error(kTooLong);
    // On a little-endian host the samples are already in WAV byte order and go out unconverted.
    if constexpr (std::endian::native == std::endian::little) {
        write_bytes(interleaved.data(), bytes);
    } else {
        std::vector<std::uint8_t> le(bytes);
        for (std::size_t i = 0; i < interleaved.size(); ++i) put16(le.data() + 2 * i, static_cast<std::uint16_t>(interleaved[i]));
        write_bytes(le.data(), le.size());
    }
    data_bytes_ += bytes;
}

// Writes in pieces of 4096 sample frames and reuses one zeroed chunk for them: 10000 frames go out
// as 4096, 4096 and a fresh 1808-frame tail.
void WavWriter::write_silence(std::uint64_t frames) {
    const std::vector<std::int16_t> chunk(4096 * static_cast<std::size_t>(channels_), 0);
    while (frames > 0) {
        const std::uint64_t now = std::min<std::uint64_t>(frames, 4096);
        if (now == 4096) {
            write(chunk);
        } else {
            write(std::vector<std::int16_t>(now * channels_, 0));
        }
        frames -= now;
    }
}

void WavWriter::finish() {
    std::uint8_t size[4];
    // RIFF size is everything after its own field: 1000 stereo frames give 4000 data bytes and
    // 4036 here.
    put32(size, static_cast<std::uint32_t>(36 + data_bytes_));
    if (std::fseek(file_, 4, SEEK_SET) != 0) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
    write_bytes(size, 4);
    put32(size, static_cast<std::uint32_t>(data_bytes_));
    if (std::fseek(file_, 40, SEEK_SET) != 0) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
    write_bytes(size, 4);
    // file_ is cleared before fclose, so the destructor never closes the file a second time, even
    // when fclose fails.
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
}

void check_wav_length(std::uint64_t frames, int channels) {
    // The limit is divided by the frame size, so the product frames times frame size is never
    // formed and cannot overflow. For stereo that allows (0xFFFFFFFF - 36) / 4 frames.
    const std::uint64_t frame_bytes = 2 * static_cast<std::uint64_t>(channels);
    if (frames > kMaxDataBytes / frame_bytes) throw std::runtime_error(kTooLong);
}

} // namespace videotool
