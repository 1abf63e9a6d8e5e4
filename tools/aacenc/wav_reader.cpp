#include "tools/aacenc/wav_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace aacenc {
namespace {

constexpr std::uint16_t format_pcm = 0x0001;
constexpr std::uint16_t format_extensible = 0xFFFE;
// The data size that writers of a stream put when they cannot know it.
constexpr std::uint64_t size_unknown = 0xFFFFFFFF;
// The sub-format GUID of extensible PCM after its leading 16-bit format tag.
constexpr std::array<unsigned char, 14> pcm_guid_tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool read_exact(std::istream& in, unsigned char* out, std::size_t size) {
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(in.gcount()) == size;
}

struct FmtChunk {
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
};

FmtChunk parse_fmt(const std::vector<unsigned char>& body) {
    if (body.size() < 16) throw WavError("not a WAV file: format chunk too short");
    FmtChunk fmt;
    fmt.tag = le16(&body[0]);
    fmt.channels = le16(&body[2]);
    fmt.sample_rate = le32(&body[4]);
    fmt.block_align = le16(&body[12]);
    fmt.bits = le16(&body[14]);
    if (fmt.tag == format_extensible) {
        if (body.size() < 40) throw WavError("not a WAV file: extensible format chunk too short");
        if (le16(&body[24]) != format_pcm || !std::equal(pcm_guid_tail.begin(), pcm_guid_tail.end(), &body[26]))
            throw WavError("not a 16-bit PCM WAV: compressed sample format");
        fmt.tag = format_pcm;
    }
    return fmt;
}

void check_fmt(const FmtChunk& fmt) {
    if (fmt.tag != format_pcm)
        throw WavError("not a 16-bit PCM WAV: compressed sample format " + std::to_string(fmt.tag));
    if (fmt.bits != 16) throw WavError("not a 16-bit PCM WAV: " + std::to_string(fmt.bits) + "-bit samples");
    if (fmt.channels == 0) throw WavError("not a 16-bit PCM WAV: no channels");
    if (fmt.sample_rate == 0 || fmt.sample_rate > 0x7FFFFFFF)
        throw WavError("not a 16-bit PCM WAV: sample rate " + std::to_string(fmt.sample_rate));
    if (fmt.block_align != fmt.channels * 2u)
        throw WavError("not a 16-bit PCM WAV: block size " + std::to_string(fmt.block_align) + " for " +
                       std::to_string(fmt.channels) + " channels");
}

} // namespace

WavReader::WavReader(std::istream& in) : in_(in) {
    in_.seekg(0, std::ios::end);
    const auto end_pos = in_.tellg();
    in_.seekg(0, std::ios::beg);
    if (!in_ || end_pos < 0) throw WavError("cannot read the file");
    const auto end = static_cast<std::uint64_t>(end_pos);

    unsigned char header[12];
    if (!read_exact(in_, header, sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        throw WavError("not a WAV file");

    // The RIFF size and the chunk sizes of streamed files often overstate what is there, so every
    // chunk is bounded by the real end of the stream instead. The data chunk is the exception:
    // a size of its own that the file does not hold means the file was cut short, and encoding
    // what is there would pass off a shortened sound track as the whole one. Only the size
    // that streaming writers put when they cannot know it is taken as "to the end".
    std::optional<FmtChunk> fmt;
    std::optional<std::uint64_t> data_size;
    std::uint64_t pos = 12;
    while ((!fmt || !data_size) && pos + 8 <= end) {
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(pos));
        unsigned char chunk[8];
        if (!read_exact(in_, chunk, sizeof chunk)) break;
        const std::uint64_t declared = le32(chunk + 4);
        const std::uint64_t body = pos + 8;
        const std::uint64_t size = std::min(declared, end - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !fmt) {
            std::vector<unsigned char> bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size, 40)));
            if (!read_exact(in_, bytes.data(), bytes.size())) throw WavError("cannot read the format chunk");
            fmt = parse_fmt(bytes);
        } else if (std::memcmp(chunk, "data", 4) == 0 && !data_size) {
            if (declared > size && declared != size_unknown)
                throw WavError("the file is cut short: its data chunk declares " + std::to_string(declared) + " bytes, the file holds " +
                               std::to_string(size));
            data_offset_ = body;
            data_size = size;
        }
        pos = body + declared + (declared & 1); // chunks are padded to an even size
    }
    if (!fmt) throw WavError("not a WAV file: no format chunk");
    check_fmt(*fmt);
    if (!data_size) throw WavError("not a WAV file: no data chunk");

    format_.sample_rate = static_cast<int>(fmt->sample_rate);
    format_.channels = fmt->channels;
    format_.frames = *data_size / fmt->block_align;
    rewind();
}

void WavReader::rewind() {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(data_offset_));
    frames_left_ = format_.frames;
}

std::size_t WavReader::read(std::int16_t* out, std::size_t max_frames) {
    const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(max_frames, frames_left_));
    if (frames == 0) return 0;
    const std::size_t values = frames * static_cast<std::size_t>(format_.channels);
    bytes_.resize(values * 2);
    if (!read_exact(in_, bytes_.data(), bytes_.size())) throw WavError("cannot read the samples");
    for (std::size_t i = 0; i < values; ++i) out[i] = static_cast<std::int16_t>(le16(&bytes_[2 * i]));
    frames_left_ -= frames;
    return frames;
}

} // namespace aacenc
