/*
 * Turns the base64 text of a codec settings record into bytes, then reads that fixed-size record
 * into EncoderSettings. Each value is a little-endian 32-bit word at an offset given by
 * codec_settings. The record's size, its magic, the mode, the bitrate and the statistics path are
 * checked first. Then every entry of codec_settings::kFields is looked up by name through
 * encoder_setting and range-checked before it is stored. So each name in that table must also
 * appear in encoder_setting's lists, or reading throws logic_error. Settings that no table entry
 * names keep the defaults from EncoderSettings.
 */
#include "tools/videotool/codec_record.h"

#include <cstring>
#include <stdexcept>

#include "codec/codec_settings.h"

namespace videotool {

namespace {

// Maps one character of the standard base64 alphabet to its 6-bit value; '=' and every other
// character give -1.
int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Little-endian: bytes 01 02 00 00 give 513. The caller must keep offset + 4 within the vector, as
// read_codec_record does by checking the record's size before any read.
std::uint32_t read_u32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

} // namespace

// A linear search by name: first the plain members, then the six quantizer bounds. A name in
// neither list gives nullptr, which read_codec_record treats as a table mismatch.
std::int32_t* encoder_setting(EncoderSettings& s, std::string_view name) {
    struct Entry {
        std::string_view name;
        std::int32_t EncoderSettings::*member;
    };
    static constexpr Entry plain[] = {
        {"profile", &EncoderSettings::profile},
        {"max_key_interval", &EncoderSettings::max_key_interval},
        {"max_bframes", &EncoderSettings::max_bframes},
        {"bquant_ratio", &EncoderSettings::bquant_ratio},
        {"bquant_offset", &EncoderSettings::bquant_offset},
        {"quant_type", &EncoderSettings::quant_type},
        {"motion_precision", &EncoderSettings::motion_precision},
        {"vhq_mode", &EncoderSettings::vhq_mode},
        {"qpel", &EncoderSettings::qpel},
        {"gmc", &EncoderSettings::gmc},
        {"trellis", &EncoderSettings::trellis},
        {"chroma_motion", &EncoderSettings::chroma_motion},
        {"turbo", &EncoderSettings::turbo},
        {"full_first_pass", &EncoderSettings::full_first_pass},
        {"keyframe_boost", &EncoderSettings::keyframe_boost},
        {"curve_compression_high", &EncoderSettings::curve_compression_high},
        {"curve_compression_low", &EncoderSettings::curve_compression_low},
        {"overflow_control_strength", &EncoderSettings::overflow_control_strength},
        {"max_overflow_improvement", &EncoderSettings::max_overflow_improvement},
        {"max_overflow_degradation", &EncoderSettings::max_overflow_degradation},
        {"kf_threshold", &EncoderSettings::kf_threshold},
        {"kf_reduction", &EncoderSettings::kf_reduction},
        {"closed_gop", &EncoderSettings::closed_gop},
        {"threads", &EncoderSettings::threads},
    };
    // Pointer-to-member lets one table serve any EncoderSettings object; the returned pointer
    // lives only as long as `s`.
    for (const Entry& e : plain)
        if (e.name == name) return &(s.*e.member);
    static constexpr std::string_view quants[] = {"min_iquant", "min_pquant", "min_bquant",
                                                  "max_iquant", "max_pquant", "max_bquant"};
    // Indices 0..2 are the I, P and B minimums and 3..5 the maximums, so "max_pquant" (i = 4)
    // gives &s.max_quant[1].
    for (int i = 0; i < 6; ++i)
        if (quants[i] == name) return i < 3 ? &s.min_quant[i] : &s.max_quant[i - 3];
    return nullptr;
}

namespace {

// Every refusal is a runtime_error with one common prefix, so callers tell a bad record from a
// table mismatch (logic_error).
[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error("codec settings refused: " + why); }

} // namespace

std::vector<std::uint8_t> decode_base64(std::string_view text) {
    // Empty text passes this check and decodes to an empty vector.
    if (text.size() % 4 != 0) throw std::runtime_error("base64 text of " + std::to_string(text.size()) + " characters is not a multiple of 4");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        // Padding is accepted only in the final group of four.
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // '=' may stand only in the third or fourth place of the final group. A real character
            // after a '=' is refused by the pad check below, so "ab=c" fails while "ab==" and
            // "abc=" pass.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            v[k] = base64_value(c);
            // The reported position is 1-based.
            if (v[k] < 0 || pad > 0) throw std::runtime_error("bad base64 character at position " + std::to_string(i + k + 1));
        }
        // The four 6-bit values make one 24-bit group; padded places count as 0.
        const std::uint32_t group = static_cast<std::uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        // One '=' drops the last byte of the group and two drop the last two. So 8 characters
        // ending in "==" give 4 bytes.
        if (pad < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (pad < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

EncoderSettings read_codec_record(const std::vector<std::uint8_t>& record) {
    namespace cs = codec_settings;
    // The size check comes before every read_u32 below, which index the record without bounds
    // checks.
    if (record.size() != cs::kSize)
        refuse("a record of " + std::to_string(record.size()) + " bytes, expected " + std::to_string(cs::kSize));
    if (std::memcmp(record.data() + cs::kEncoderOffset, cs::kMagic.data(), cs::kMagic.size()) != 0)
        refuse("no encoder settings (magic RXV1 missing)");

    EncoderSettings s;
    s.mode = read_u32(record, cs::kModeOffset);
    // 0 is single pass, 1 the first pass and 2 the second pass, the same as the mode field's
    // comment in EncoderSettings.
    if (s.mode > cs::kSecondPass) refuse("mode " + std::to_string(s.mode) + " is not 0, 1 or 2");
    s.bitrate = read_u32(record, cs::kBitrateOffset);
    // The encoder takes bit/s in an int.
    if (s.bitrate == 0 || s.bitrate > 2147483) refuse("bitrate " + std::to_string(s.bitrate) + " kbit/s");

    const auto* path = reinterpret_cast<const char*>(record.data() + cs::kStatsPathOffset);
    // The path slot is fixed-width. strnlen stops at the slot's end, so a length equal to the slot
    // size means no terminating zero was found.
    const std::size_t length = strnlen(path, cs::kStatsPathSize);
    if (length == cs::kStatsPathSize) refuse("statistics path without its terminating zero");
    s.stats_path.assign(path, length);
    // Both two-pass modes need the statistics file; single pass may leave the path empty.
    if (s.mode != cs::kSinglePass && s.stats_path.empty()) refuse("two-pass mode without a statistics path");

    for (const cs::Field& field : cs::kFields) {
        std::int32_t* member = encoder_setting(s, field.name);
        if (member == nullptr) throw std::logic_error("encoder setting " + std::string(field.name) + " is not read");
        // The word is read unsigned and reinterpreted as signed before the range check, so bytes
        // FF FF FF FF arrive as -1.
        const auto value = static_cast<std::int32_t>(read_u32(record, field.offset));
        if (value < field.min || value > field.max)
            refuse(std::string(field.name) + " " + std::to_string(value) + " outside " + std::to_string(field.min) + ".." +
                   std::to_string(field.max));
        *member = value;
    }
    return s;
}

} // namespace videotool
