// The template the build writes into the program folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "script_files.h"
#include "codec/codec_settings.h"

namespace {

// Reads four bytes at offset as a little-endian signed 32-bit value, lowest byte first; for
// example bytes 01 02 00 00 give 1 + 2·256 = 513. The caller keeps offset + 4 within the string.
std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes[offset + i])} << (8 * i);
    return static_cast<std::int32_t>(value);
}

// The file must match byte for byte: zeros before the encoder tag, the tag, each listed field at
// its value inside its own bounds, and zeros everywhere else.
TEST(XvidRes, ShippedTemplateHoldsTheTable) {
    const std::string bytes = read_file(std::string(RENDAVO_PROGRAM_DIR) + "/xvid.res");
    ASSERT_EQ(bytes.size(), codec_settings::kSize);
    // Mode, bitrate, reserved word and the whole path field are zero: any path gets its end.
    EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + codec_settings::kEncoderOffset, [](char c) { return c == 0; }));
    EXPECT_EQ(bytes.substr(codec_settings::kEncoderOffset, 4), "RXV1");

    // Starts from zeros for everything after the tag and copies in only the field bytes, so the
    // last comparison fails on any other nonzero byte.
    std::string expected_rest(bytes.size() - codec_settings::kEncoderOffset - 4, '\0');
    for (const auto& field : codec_settings::kFields) {
        EXPECT_EQ(Int32At(bytes, field.offset), field.value) << field.name;
        EXPECT_GE(field.value, field.min) << field.name;
        EXPECT_LE(field.value, field.max) << field.name;
        expected_rest.replace(field.offset - codec_settings::kEncoderOffset - 4, 4, bytes.substr(field.offset, 4));
    }
    EXPECT_EQ(bytes.substr(codec_settings::kEncoderOffset + 4), expected_rest) << "bytes outside the fields must be zero";
}

} // namespace
