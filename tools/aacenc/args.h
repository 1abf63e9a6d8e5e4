#pragma once
// The encoder's command line: -q <0..1> or -br <bit/s>, -2pass, -if <wav>, -of <mp4>, in any order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace aacenc {

struct Options {
    std::optional<double> quality;       // quality mode, 0..1
    std::optional<std::int64_t> bitrate; // bitrate mode, bit/s
    bool two_pass = false;               // bitrate mode only; ignored with -q
    std::string input;
    std::string output;
};

// The options, or nothing when an argument is unknown, repeated, lacks its value or is out of
// range, when both or neither of -q and -br are given, or when -if or -of is missing.
std::optional<Options> parse_args(const std::vector<std::string>& args);

inline constexpr const char* usage_text =
    "usage: NeroAACEnc.exe (-q <0..1> | -br <bit/s> [-2pass]) -if <input.wav> -of <output.mp4>";

} // namespace aacenc
