#pragma once
// Layout of the 3532-byte codec settings record carried (base64) in the video-tool script and
// shipped as the template xvid.res. The converter patches mode, bitrate and statistics path per
// pass; every encoder setting comes from the template. All numbers are little-endian.
// This table is the one source of the template's contents and of the video tool's reading.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace codec_settings {

inline constexpr std::size_t kSize = 3532;

inline constexpr std::size_t kModeOffset = 0;       // 4 bytes: 0 single pass, 1 first pass, 2 second pass
inline constexpr std::size_t kBitrateOffset = 4;    // 4 bytes: average bitrate, kbit/s
inline constexpr std::size_t kReservedOffset = 8;   // 4 bytes: 0
inline constexpr std::size_t kStatsPathOffset = 12; // statistics file path, ended by the first zero byte
inline constexpr std::size_t kStatsPathSize = 3060; // bytes 12..3071; the path needs its zero inside them
inline constexpr std::size_t kEncoderOffset = 3072; // "RXV1", then the fields below
inline constexpr std::string_view kMagic = "RXV1";

enum Mode : std::uint32_t { kSinglePass = 0, kFirstPass = 1, kSecondPass = 2 };

struct Field {
    std::string_view name;
    std::size_t offset;   // of a 32-bit signed value
    std::int32_t value;   // in the shipped template
    std::int32_t min;     // the video tool refuses a record with a value outside min..max
    std::int32_t max;
    std::string_view meaning;
};

// Defaults: MPEG-4 Simple Profile material that every phone plays (no B-frames, no quarter-pel,
// no GMC), with the good motion search and trellis quantisation, and a fast first pass.
// The second pass sizes each frame as if bits fell as 1/quantiser from the first pass's quantiser 2;
// at low bitrates, and with trellis and rate-distortion decisions, they fall much faster, so the
// pass undershoots unless its overflow control may pay the difference back firmly (30/50/50, the
// range the encoder itself moves to when the bitrate is close to the first pass's, not 5/5/5).
inline constexpr std::array<Field, 30> kFields{{
    {"profile", 3076, 0, 0, 1, "0 Simple Profile limits, 1 Advanced Simple Profile"},
    {"max_key_interval", 3080, 250, 1, 10000, "longest distance between key frames, frames"},
    {"max_bframes", 3084, 0, 0, 4, "most consecutive B-frames (0 none)"},
    {"bquant_ratio", 3088, 150, 0, 1000, "B-frame quantiser = (average of neighbours * ratio + offset) / 100"},
    {"bquant_offset", 3092, 100, 0, 1000, "see bquant_ratio"},
    {"quant_type", 3096, 0, 0, 1, "0 H.263 quantisation, 1 MPEG quantisation"},
    {"motion_precision", 3100, 6, 0, 6, "motion search effort, 0 none to 6 ultra high"},
    {"vhq_mode", 3104, 1, 0, 4, "rate-distortion mode decision, 0 off to 4 wide search"},
    {"qpel", 3108, 0, 0, 1, "quarter-pixel motion vectors"},
    {"gmc", 3112, 0, 0, 1, "global motion compensation"},
    {"trellis", 3116, 1, 0, 1, "trellis quantisation"},
    {"chroma_motion", 3120, 1, 0, 1, "use chroma planes in motion search"},
    {"min_iquant", 3124, 2, 1, 31, "smallest quantiser of I-frames"},
    {"max_iquant", 3128, 31, 1, 31, "largest quantiser of I-frames"},
    {"min_pquant", 3132, 2, 1, 31, "smallest quantiser of P-frames"},
    {"max_pquant", 3136, 31, 1, 31, "largest quantiser of P-frames"},
    {"min_bquant", 3140, 2, 1, 31, "smallest quantiser of B-frames"},
    {"max_bquant", 3144, 31, 1, 31, "largest quantiser of B-frames"},
    {"turbo", 3148, 1, 0, 1, "first pass: fast motion search and quantiser 2 everywhere"},
    {"full_first_pass", 3152, 0, 0, 1, "first pass with every second-pass tool (slower, rarely better)"},
    {"keyframe_boost", 3156, 10, 0, 100, "extra bits for key frames, percent"},
    {"curve_compression_high", 3160, 0, 0, 100, "compress the bitrate curve above average, percent"},
    {"curve_compression_low", 3164, 0, 0, 100, "expand the bitrate curve below average, percent"},
    {"overflow_control_strength", 3168, 30, 0, 100, "how fast the second pass corrects its error, percent"},
    {"max_overflow_improvement", 3172, 50, 0, 100, "largest upward correction per frame, percent"},
    {"max_overflow_degradation", 3176, 50, 0, 100, "largest downward correction per frame, percent"},
    {"kf_threshold", 3180, 1, 0, 100, "key frames closer than this many frames are reduced"},
    {"kf_reduction", 3184, 20, 0, 100, "bit reduction of such key frames, percent"},
    {"closed_gop", 3188, 1, 0, 1, "closed GOPs"},
    {"threads", 3192, 0, 0, 64, "encoder threads, 0 one per core"},
}};
// Bytes 3196..3531 are reserved and zero.

} // namespace codec_settings
