#pragma once
// Base64 text of the codec settings records, as the video-tool script carries them.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class TextFile;

// Encodes the first `length` bytes of `input` with the standard alphabet of RFC 4648, '=' as
// padding and no line breaks, into `output` (replacing what it held), and sets `length` to the
// number of characters written. A length outside 0..input.size() is clamped to it. The input
// is only read.
void StrTobase64(std::span<const std::uint8_t> input, int& length, std::string& output);

// Writes the first `count` characters of `text` (all of them if it is shorter) with no line
// break around them; a count of 0 or less writes nothing. Raises the file's InOutError.
void write64(TextFile& out, std::string_view text, int count);
