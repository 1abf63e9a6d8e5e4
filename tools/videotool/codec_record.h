#pragma once
// The codec settings record that SetCompData carries: its base64 text decoded and checked,
// and the encoder settings read from it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace videotool {

// Decodes standard base64 (RFC 4648, '=' padding, no line breaks); throws std::runtime_error
// on any other character or a malformed ending.
std::vector<std::uint8_t> decode_base64(std::string_view text);

struct EncoderSettings {
    std::uint32_t mode = 0;       // 0 single pass, 1 first pass, 2 second pass
    std::uint32_t bitrate = 0;    // kbit/s
    std::string stats_path;       // two-pass statistics file
    std::int32_t profile = 0;
    std::int32_t max_key_interval = 250;
    std::int32_t max_bframes = 0;
    std::int32_t bquant_ratio = 150;
    std::int32_t bquant_offset = 100;
    std::int32_t quant_type = 0;
    std::int32_t motion_precision = 6;
    std::int32_t vhq_mode = 1;
    std::int32_t qpel = 0;
    std::int32_t gmc = 0;
    std::int32_t trellis = 1;
    std::int32_t chroma_motion = 1;
    std::int32_t min_quant[3] = {2, 2, 2}; // I, P, B
    std::int32_t max_quant[3] = {31, 31, 31};
    std::int32_t turbo = 1;
    std::int32_t full_first_pass = 0;
    std::int32_t keyframe_boost = 10;
    std::int32_t curve_compression_high = 0;
    std::int32_t curve_compression_low = 0;
    std::int32_t overflow_control_strength = 30;
    std::int32_t max_overflow_improvement = 50;
    std::int32_t max_overflow_degradation = 50;
    std::int32_t kf_threshold = 1;
    std::int32_t kf_reduction = 20;
    std::int32_t closed_gop = 1;
    std::int32_t threads = 0;
};

// The setting of that name in the record's table, nullptr for an unknown name.
std::int32_t* encoder_setting(EncoderSettings& settings, std::string_view name);

// Reads a whole record. Refuses (std::runtime_error with the reason) a record of the wrong
// size, one without the encoder magic, a mode or a setting outside its range, a bitrate of 0,
// a statistics path without its terminating zero, and a two-pass mode without a path.
EncoderSettings read_codec_record(const std::vector<std::uint8_t>& record);

} // namespace videotool
