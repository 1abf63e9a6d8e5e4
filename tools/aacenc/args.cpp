/*
 * Turns the encoder's argument list into Options, or nothing on any error. Every flag except
 * -2pass takes the next argument as its value, and each flag may appear once. The -q and -br
 * values go through from_chars parsers that must consume the whole text and land in range. After
 * the loop, exactly one of quality and bitrate must be set, along with both paths.
 */
#include "tools/aacenc/args.h"

#include <charconv>

namespace aacenc {
namespace {

// from_chars rather than strtod: the decimal point is always ".", whatever the locale says.
std::optional<double> parse_quality(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The negated range test also rejects a parsed "nan".
    if (error != std::errc() || end != text.data() + text.size() || !(value >= 0.0 && value <= 1.0))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parse_bitrate(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // For example, "128000" passes, while "0", "-5" and "2147483648" fail.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value > 0x7FFFFFFF)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<Options> parse_args(const std::vector<std::string>& args) {
    Options options;
    bool seen_two_pass = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "-2pass") {
            if (seen_two_pass) return std::nullopt;
            seen_two_pass = options.two_pass = true;
            continue;
        }
        // A value-taking flag in the last position has no value, so it fails.
        if (i + 1 >= args.size()) return std::nullopt;
        const std::string& value = args[++i];
        if (name == "-q") {
            // A second -q fails the first test; an unparsable value leaves quality empty and fails
            // the second.
            if (options.quality || !(options.quality = parse_quality(value))) return std::nullopt;
        } else if (name == "-br") {
            if (options.bitrate || !(options.bitrate = parse_bitrate(value))) return std::nullopt;
        } else if (name == "-if") {
            if (!options.input.empty() || value.empty()) return std::nullopt;
            options.input = value;
        } else if (name == "-of") {
            if (!options.output.empty() || value.empty()) return std::nullopt;
            options.output = value;
        } else {
            return std::nullopt;
        }
    }
    if (options.quality.has_value() == options.bitrate.has_value()) return std::nullopt;
    if (options.input.empty() || options.output.empty()) return std::nullopt;
    // For example, "-q 0.5 -2pass" is accepted, but the two-pass request is dropped.
    if (options.quality) options.two_pass = false;
    return options;
}

} // namespace aacenc
