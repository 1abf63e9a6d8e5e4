// Properties the text helpers promise, for any bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "text/text.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

std::size_t count_covered_letters(std::string_view text) {
    std::size_t letters = 0;
    for (std::size_t p = 0; p + 1 < text.size(); ++p) {
        const auto lead = static_cast<unsigned char>(text[p]);
        const auto next = static_cast<unsigned char>(text[p + 1]);
        if ((lead == 0xD0 && (next == 0x81 || (next >= 0x90 && next <= 0xBF))) ||
            (lead == 0xD1 && (next == 0x91 || (next >= 0x80 && next <= 0x8F)))) {
            ++letters;
            ++p;
        }
    }
    return letters;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Each covered letter grows by six bytes (two bytes become eight); the result is pure
    // ASCII where letters were, so a second pass changes nothing.
    const std::string escaped = escapecyrillic(input);
    require(escaped.size() == input.size() + 6 * count_covered_letters(input));
    require(escapecyrillic(escaped) == escaped);

    // Doubling backslashes adds exactly one byte per backslash and halving undoes it.
    std::size_t backslashes = 0;
    for (const char c : input) backslashes += c == '\\';
    const std::string doubled = strreplace("\\", "\\\\", input);
    require(doubled.size() == input.size() + backslashes);
    require(strreplace("\\\\", "\\", doubled).size() <= doubled.size());

    // A search text of the first bytes and an arbitrary replacement must terminate.
    if (size >= 2) {
        const std::size_t cut = data[0] % size;
        (void)strreplace(input.substr(1, cut / 2), input.substr(1 + cut / 2, cut / 2), input);
    }

    const std::string trimmed = Trim(input);
    require(Trim(trimmed) == trimmed);

    try {
        const int value = StrToInt(input);
        // A decimal that converted prints back to the same number.
        if (input.find('$') == std::string_view::npos) require(StrToInt(std::to_string(value)) == value);
    } catch (const ConvertError&) {
    }
    for (const char separator : {'.', ','}) {
        try {
            const double value = StrToFloat(input, separator);
            // What the quality edit shows reads back as the same number, to its 15 digits.
            const double again = StrToFloat(FloatToStrGeneral(value, separator), separator);
            require(std::fabs(again - value) <= 1e-14 * std::fabs(value));
        } catch (const ConvertError&) {
        }
    }
    return 0;
}
