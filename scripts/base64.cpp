/*
 * Encodes bytes as one-line base64 text and writes such text into a script file. The codec
 * settings code encodes its records with StrTobase64, and the script writer copies the result out
 * with write64.
 */
#include "scripts/base64.h"

#include <algorithm>

#include "platform/textfile.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

void StrTobase64(std::span<const std::uint8_t> input, int& length, std::string& output) {
    // A negative length reads as 0, and one beyond the span reads as its size.
    const std::size_t count = std::clamp<std::size_t>(length < 0 ? 0 : static_cast<std::size_t>(length), 0, input.size());
    output.clear();
    // Four characters per started group of three bytes: 5 bytes reserve (5+2)/3*4 = 8.
    output.reserve((count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        // Missing bytes of the last group count as zeros; their characters become '='.
        const std::size_t present = std::min<std::size_t>(3, count - i);
        const std::uint32_t b0 = input[i];
        const std::uint32_t b1 = present > 1 ? input[i + 1] : 0;
        const std::uint32_t b2 = present > 2 ? input[i + 2] : 0;
        output += kAlphabet[b0 >> 2];
        output += kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        output += present > 1 ? kAlphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        output += present > 2 ? kAlphabet[b2 & 63] : '=';
    }
    length = static_cast<int>(output.size());
}

void write64(TextFile& out, std::string_view text, int count) {
    if (count <= 0) return;
    out.write(text.substr(0, static_cast<std::size_t>(count)));
}
