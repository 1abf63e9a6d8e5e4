#pragma once
// Text helpers shared by the queue, the scripts and the settings. Texts are UTF-8 bytes;
// lengths and positions count bytes.
#include <string>
#include <string_view>

// Removes every byte with a code from 0 to 32 at both ends.
std::string Trim(std::string_view text);

// Optional leading blanks, optional sign, then decimal digits to the end (or '$' and
// hexadecimal digits), in the 32-bit signed range. Anything else throws ConvertError
// "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);

// Blanks around, optional sign, digits with `decimal_separator` as the decimal point and an
// optional exponent. Anything else throws ConvertError "'<text>' is not a valid floating point value".
double StrToFloat(std::string_view text, char decimal_separator);

// Shortest form with up to 15 significant digits, with the given decimal separator
// (0.2 gives "0,2" under a comma, 1 gives "1").
std::string FloatToStrGeneral(double value, char decimal_separator);

// Replaces `search` by `replacement` in `source`. After a match the scan resumes at the last
// length(search)-1 bytes of the inserted replacement, so with a longer search text a new
// occurrence formed across a replacement's end is replaced as well; an empty search text
// inserts the replacement in front of every byte.
std::string strreplace(std::string_view search, std::string_view replacement, std::string_view source);

// Spells each Cyrillic letter Ё, ё and А..я (a two-byte UTF-8 sequence) as the eight
// characters "\xd0\x90" of its bytes, because the video tool's script language reads string
// literals as bytes through \xNN escapes; every other byte is copied unchanged.
std::string escapecyrillic(std::string_view text);
