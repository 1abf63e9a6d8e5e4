/*
 * Converts between text and numbers without consulting the locale, and rewrites strings for use in
 * scripts. The number readers walk the text by hand. On the first bad character or overflow they
 * raise ConvertError with the whole input quoted. The float reader rebuilds the number in plain
 * form before passing it to from_chars. The string helpers scan byte by byte and return new
 * strings.
 */
#include "text/text.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "platform/errors.h"

namespace {

[[noreturn]] void not_an_integer(std::string_view text) {
    throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void not_a_float(std::string_view text) {
    throw ConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a non-hex character, so callers test validity and get the value in one step.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Every byte at or below space, so tabs, CR, LF and other controls too, is stripped from both
// ends; all-blank input gives an empty string.
std::string Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
    return std::string(text.substr(begin, end - begin));
}

// Only leading spaces are skipped, not tabs, and any trailing character fails. An empty text or a
// lone sign fails at the size check.
int StrToInt(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size() && text[p] == ' ') ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    if (p == text.size()) not_an_integer(text);

    std::int64_t value = 0;
    if (text[p] == '$') {
        // Hexadecimal spells the 32 bits themselves: $FFFFFFFF is -1.
        if (++p == text.size()) not_an_integer(text);
        for (; p < text.size(); ++p) {
            const int digit = hex_value(text[p]);
            if (digit < 0) not_an_integer(text);
            value = value * 16 + digit;
            // Checked after each digit, so value never grows past 0xFFFFFFFF and can't overflow
            // int64.
            if (value > 0xFFFFFFFFLL) not_an_integer(text);
        }
        auto bits = static_cast<std::uint32_t>(value);
        // Unsigned negation wraps modulo 2^32: "-$1" gives bits 0xFFFFFFFF, which is -1.
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    for (; p < text.size(); ++p) {
        if (!is_digit(text[p])) not_an_integer(text);
        value = value * 10 + (text[p] - '0');
        // The limit is INT32_MAX+1, so "-2147483648" can be read before the sign is applied;
        // "2147483648" passes here and is refused at the next check.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) not_an_integer(text);
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) not_an_integer(text);
    return static_cast<int>(value);
}

// Example with ',': "-1,25e3" is rebuilt as "-1.25e3" and gives -1250. With ',' as the separator,
// "1.5" fails at the final position check. "5," and ",5" are accepted, but a separator alone has
// no digits and fails.
double StrToFloat(std::string_view text, char decimal_separator) {
    const std::string trimmed = Trim(text);
    // Rebuild the number in the one form from_chars reads, so no global locale is consulted.
    std::string plain;
    std::size_t p = 0;
    if (p < trimmed.size() && (trimmed[p] == '+' || trimmed[p] == '-')) {
        if (trimmed[p] == '-') plain += '-';
        // A '+' is dropped because from_chars does not accept a leading plus sign.
        ++p;
    }
    bool digits = false;
    while (p < trimmed.size() && is_digit(trimmed[p])) { plain += trimmed[p++]; digits = true; }
    if (p < trimmed.size() && trimmed[p] == decimal_separator) {
        plain += '.';
        ++p;
        while (p < trimmed.size() && is_digit(trimmed[p])) { plain += trimmed[p++]; digits = true; }
    }
    if (!digits) not_a_float(text);
    if (p < trimmed.size() && (trimmed[p] == 'e' || trimmed[p] == 'E')) {
        plain += 'e';
        ++p;
        if (p < trimmed.size() && (trimmed[p] == '+' || trimmed[p] == '-')) plain += trimmed[p++];
        if (p == trimmed.size() || !is_digit(trimmed[p])) not_a_float(text);
        while (p < trimmed.size() && is_digit(trimmed[p])) plain += trimmed[p++];
    }
    if (p != trimmed.size()) not_a_float(text);

    double value = 0;
    const auto result = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // from_chars also reports an error for values it can't represent, so "1e999" fails here.
    if (result.ec != std::errc() || result.ptr != plain.data() + plain.size()) not_a_float(text);
    return value;
}

std::string FloatToStrGeneral(double value, char decimal_separator) {
    char buffer[64];
    // Gives up to 15 significant digits and switches to exponent form for large or small values,
    // e.g. 1e20 becomes "1e+20". Both '.' and ',' are mapped because the point snprintf prints
    // follows the C locale.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text = buffer;
    for (char& c : text)
        if (c == '.' || c == ',') c = decimal_separator;
    return text;
}

std::string strreplace(std::string_view search, std::string_view replacement, std::string_view source) {
    std::string text(source);
    const auto m = static_cast<std::ptrdiff_t>(search.size());
    const auto n = static_cast<std::ptrdiff_t>(replacement.size());
    std::ptrdiff_t p = 0; // 0-based position of the scan
    while (p < static_cast<std::ptrdiff_t>(text.size())) {
        const bool match = p + m <= static_cast<std::ptrdiff_t>(text.size()) &&
                           std::string_view(text).substr(static_cast<std::size_t>(p), search.size()) == search;
        if (!match) {
            ++p;
            continue;
        }
        text.replace(static_cast<std::size_t>(p), search.size(), replacement);
        // Resumes at p + n - m + 1, which is just past the replacement when search is one byte.
        // Replacing "\" with "\\" in "a\b" matches at 1, gives "a\\b" and resumes at 3, the 'b'.
        p = p + n - m + 1;
        // When search is more than one byte longer than replacement, the offset is negative and
        // could fall before the start of the text.
        if (p < 0) p = 0;
    }
    return text;
}

// Each covered two-byte pair becomes eight characters in lowercase hex, e.g. D0 92 becomes
// \xd0\x92, the same \xNN form the script reader turns back into a byte. Other bytes, including a
// lead byte at the very end, are copied unchanged.
std::string escapecyrillic(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t p = 0; p < text.size(); ++p) {
        const auto lead = static_cast<unsigned char>(text[p]);
        const auto next = p + 1 < text.size() ? static_cast<unsigned char>(text[p + 1]) : 0u;
        // Covered pairs are lead 0xD0 followed by 0x81 or 0x90–0xBF, and lead 0xD1 followed by
        // 0x91 or 0x80–0x8F.
        const bool covered = (lead == 0xD0 && (next == 0x81 || (next >= 0x90 && next <= 0xBF))) ||
                             (lead == 0xD1 && (next == 0x91 || (next >= 0x80 && next <= 0x8F)));
        if (!covered) {
            out += text[p];
            continue;
        }
        for (const unsigned char byte : {lead, static_cast<unsigned char>(next)}) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
        ++p;
    }
    return out;
}
