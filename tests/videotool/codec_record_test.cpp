/*
 * Tests reading the codec settings record that the converter side builds by patching a template
 * with a pass mode, a bitrate and a statistics path. read_codec_record must return those three
 * values and every listed encoder field from its own offset. It must reject wrong sizes, a wrong
 * magic, a bad mode, a zero bitrate, a missing or unterminated path, and out-of-range fields.
 * decode_base64 must undo the converter's encoding and refuse malformed text.
 */
#include "tools/videotool/codec_record.h"

#include <gtest/gtest.h>

#include <cstring>

#include "scripts/base64.h"
#include "scripts/codec_blob.h"
#include "codec/codec_template.h"

namespace {

using codec_settings::Record;
using videotool::read_codec_record;

// Copies the fixed-size record into the byte vector the reader takes.
std::vector<std::uint8_t> bytes_of(const Record& record) { return {record.begin(), record.end()}; }

Record converter_record(std::uint8_t pass, std::uint16_t bitrate, std::string_view path) {
    return PatchCodecRecord(codec_settings::kTemplate, pass, bitrate, path);
}

TEST(CodecRecord, ReadsWhatTheConverterWrites) {
    const Record record = converter_record(2, 1000, "/v/rdvo/codec");
    const videotool::EncoderSettings s = read_codec_record(bytes_of(record));
    EXPECT_EQ(s.mode, 2u);
    EXPECT_EQ(s.bitrate, 1000u);
    EXPECT_EQ(s.stats_path, "/v/rdvo/codec");

    // Each encoder setting is read from its own offset: change every field to another value
    // in its range and each must come back.
    Record changed = record;
    for (const auto& field : codec_settings::kFields) {
        // Picks an in-range value that differs from the template's: one up, or the minimum when
        // the template already holds the maximum.
        const std::int32_t other = field.value == field.max ? field.min : field.value + 1;
        codec_settings::PutInt32(changed, field.offset, other);
    }
    videotool::EncoderSettings c = read_codec_record(bytes_of(changed));
    for (const auto& field : codec_settings::kFields) {
        const std::int32_t other = field.value == field.max ? field.min : field.value + 1;
        // encoder_setting maps a field name to its member in the result, or to null for an unknown
        // name.
        const std::int32_t* read = videotool::encoder_setting(c, field.name);
        ASSERT_NE(read, nullptr) << field.name;
        EXPECT_EQ(*read, other) << field.name;
    }
}

TEST(CodecRecord, RefusesBadRecords) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> record;
        const char* message;
    };
    std::vector<Case> cases;
    const Record good = converter_record(1, 700, "/v/rdvo/codec");

    auto shorter = bytes_of(good);
    shorter.pop_back();
    // A record one byte short is reported as 3531 bytes, so the expected size is 3532.
    cases.push_back({"short", shorter, "3531 bytes"});
    auto longer = bytes_of(good);
    longer.push_back(0);
    cases.push_back({"long", longer, "3533 bytes"});
    auto no_magic = bytes_of(good);
    // Overwrites the first byte of the magic stored at the encoder offset.
    no_magic[codec_settings::kEncoderOffset] = 'X';
    cases.push_back({"magic", no_magic, "RXV1"});
    auto mode = bytes_of(good);
    // The mode sits in the first byte; 3 is refused, while the valid records here use 1 and 2.
    mode[0] = 3;
    cases.push_back({"mode", mode, "mode 3"});
    cases.push_back({"bitrate 0", bytes_of(converter_record(1, 0, "/v/rdvo/codec")), "bitrate 0"});
    cases.push_back({"no path", bytes_of(converter_record(2, 700, "")), "without a statistics path"});
    auto unterminated = bytes_of(good);
    // Filling the whole path area leaves no zero byte to end the string.
    std::memset(unterminated.data() + codec_settings::kStatsPathOffset, 'a', codec_settings::kStatsPathSize);
    cases.push_back({"unterminated path", unterminated, "terminating zero"});
    for (const auto& field : codec_settings::kFields) {
        // Each field is tried one below its minimum and one above its maximum, and its name must
        // appear in the message.
        for (const std::int32_t bad : {field.min - 1, field.max + 1}) {
            Record r = good;
            codec_settings::PutInt32(r, field.offset, bad);
            cases.push_back({field.name.data(), bytes_of(r), field.name.data()});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            read_codec_record(c.record);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // Only a substring of the message is checked, and any runtime_error counts.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(CodecRecord, Base64DecodingMatchesTheConverterAndRefusesBadText) {
    const Record record = converter_record(1, 176, "/v/rdvo/codec");
    // The encoder writes into a preset buffer and returns the text length through length. 3532
    // bytes take 4712 characters, under the 5000 reserved, and the text is cut to that length
    // afterwards.
    std::string text(5000, '\0');
    int length = static_cast<int>(record.size());
    StrTobase64(std::span<const std::uint8_t>(record), length, text);
    text.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(videotool::decode_base64(text), bytes_of(record));

    EXPECT_EQ(videotool::decode_base64("TWFu"), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
    EXPECT_EQ(videotool::decode_base64("TWE="), (std::vector<std::uint8_t>{'M', 'a'}));
    EXPECT_EQ(videotool::decode_base64("TQ=="), (std::vector<std::uint8_t>{'M'}));
    EXPECT_TRUE(videotool::decode_base64("").empty());
    // Refused inputs: a length that is not a multiple of four, '=' before the end or more than two
    // of them, line breaks, characters outside the alphabet, and text after padding.
    for (const char* bad : {"TWF", "TW=u", "T===", "TWFu\r\n", "TW-u", "====", "TQ==TWFu"})
        EXPECT_THROW(videotool::decode_base64(bad), std::runtime_error) << bad;
}

} // namespace
