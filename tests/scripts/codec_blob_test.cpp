/*
 * Tests PrepareCodecSettings, which reads a fixed-size template record from the template file in
 * the program folder, patches in a pass number, a bitrate and a stats path, and returns base64
 * text for each of the two passes. The fixture writes the template, optionally with trailing
 * bytes, and decodes results with the independent decoder in a second temporary folder. Each
 * expected blob is the template with byte 0 set to the pass, bytes 4 and 5 set to the bitrate low
 * byte first, and workdir plus codec copied in from offset 12. Template read faults surface as
 * InOutError, and an over-long path as RendavoError.
 */
#include "scripts/codec_blob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "platform/errors.h"
#include "script_files.h"

namespace {

using codec_settings::kSize;
using codec_settings::Record;

// Every byte differs from its neighbours and none is zero, so a byte the program must not touch
// shows when it is touched, and a path is never ended by accident.
Record PatternTemplate() {
    Record record{};
    // i * 7 % 251 + 1 stays within 1..251, and neighbours differ by 7 modulo 251; for example,
    // bytes 0, 1 and 2 are 1, 8 and 15.
    for (std::size_t i = 0; i < kSize; ++i) record[i] = static_cast<std::uint8_t>(i * 7 % 251 + 1);
    return record;
}

class CodecBlobTest : public ::testing::Test {
protected:
    void WriteTemplate(const Record& record, std::size_t extra = 0) {
        std::vector<std::uint8_t> bytes(record.begin(), record.end());
        bytes.resize(kSize + extra, 0xEE);
        write_file(appdir / "xvid.res", bytes.data(), bytes.size());
    }
    std::vector<std::uint8_t> Decode(const std::string& text) { return DecodeBase64Independently(text, scratch); }

    TempFolder appdir;
    TempFolder scratch;
};

TEST_F(CodecBlobTest, TextsDecodeToTheTemplateWithPassBitrateAndPathPatchedIn) {
    const Record tmpl = PatternTemplate();
    WriteTemplate(tmpl, 500); // bytes past the record are ignored
    const std::string workdir = "/v/\u0412\u0438 x/rdvo/";
    const std::string stats = workdir + "codec"; // written as its UTF-8 bytes, no escaping

    struct Case {
        std::uint16_t bitrate;
        std::uint8_t low, high;
    };
    // The bitrate is stored low byte first: 176 gives B0 00, 1000 (0x03E8) gives E8 03, and 65535
    // fills both bytes.
    for (const Case c : {Case{176, 0xB0, 0x00}, Case{1000, 0xE8, 0x03}, Case{65535, 0xFF, 0xFF}}) {
        const CodecSettingsTexts texts = PrepareCodecSettings(appdir.path(), workdir, c.bitrate);
        for (const std::string* text : {&texts.pass1, &texts.pass2}) {
            // 4712 characters are 1178 groups of 4; with == the last group holds one byte, so
            // kSize is 1177 * 3 + 1 = 3532.
            EXPECT_EQ(text->size(), 4712u);
            EXPECT_TRUE(text->ends_with("=="));
        }

        std::vector<std::uint8_t> expected(tmpl.begin(), tmpl.end());
        expected[0] = 1;
        expected[4] = c.low;
        expected[5] = c.high;
        std::copy(stats.begin(), stats.end(), expected.begin() + 12);
        EXPECT_EQ(Decode(texts.pass1), expected) << "bitrate " << c.bitrate;
        expected[0] = 2; // the passes differ in this byte alone
        EXPECT_EQ(Decode(texts.pass2), expected) << "bitrate " << c.bitrate;
    }
}

TEST_F(CodecBlobTest, PathEndsWhereTheTemplatesZerosBegin) {
    WriteTemplate(codec_settings::kTemplate);
    const std::string stats = "/v/rdvo/codec";
    const std::vector<std::uint8_t> blob = Decode(PrepareCodecSettings(appdir.path(), "/v/rdvo/", 176).pass1);
    ASSERT_EQ(blob.size(), kSize);
    EXPECT_EQ(std::string(blob.begin() + 12, blob.begin() + 12 + static_cast<long>(stats.size())), stats);
    EXPECT_EQ(blob[12 + stats.size()], 0);

    // No zero is written behind the path: a longer path in the template keeps its tail.
    Record tmpl = codec_settings::kTemplate;
    const std::string old_path = "/a/much/longer/folder/rdvo/codec";
    std::copy(old_path.begin(), old_path.end(), tmpl.begin() + 12);
    WriteTemplate(tmpl);
    const std::vector<std::uint8_t> kept = Decode(PrepareCodecSettings(appdir.path(), "/v/rdvo/", 176).pass2);
    // Read as a C string from offset 12, the blob gives the 13-byte new path followed by the last
    // 19 bytes of the 32-byte old path, because nothing ends the new one.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.data()) + 12), stats + old_path.substr(stats.size()));
}

TEST_F(CodecBlobTest, TemplateFaultsRaiseTheFileErrors) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        int code;
        const char* text;
    };
    // A folder standing in for the template counts as access denied, and a file one byte short
    // fails the same way as an empty one.
    const Case cases[] = {
        {"missing", [](const std::string&) {}, 2, "File not found"},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, 5, "File access denied"},
        {"short",
         [](const std::string& path) {
             const Record r = PatternTemplate();
             write_file(path, r.data(), kSize - 1);
         },
         100, "Read beyond end of file"},
        {"empty", [](const std::string& path) { write_file(path, "", 0); }, 100, "Read beyond end of file"},
        {"unreadable",
         [](const std::string& path) {
             const Record r = PatternTemplate();
             write_file(path, r.data(), kSize);
             std::filesystem::permissions(path, std::filesystem::perms::none);
         },
         5, "File access denied"},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "unreadable" && geteuid() == 0) continue; // root reads anything
        // Each case gets a fresh folder, so an earlier case's folder or permissions cannot leak
        // into the next.
        TempFolder dir;
        c.make(dir / "xvid.res");
        try {
            PrepareCodecSettings(dir.path(), "/v/rdvo/", 176);
            ADD_FAILURE() << c.what << " template accepted";
        } catch (const InOutError& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
            EXPECT_STREQ(e.what(), c.text) << c.what;
        }
    }
}

TEST_F(CodecBlobTest, RefusesAPathThatWouldRunIntoTheEncoderSettings) {
    WriteTemplate(codec_settings::kTemplate);
    // workdir + "codec" may take 3059 bytes: its zero is then the last byte of the path field.
    const std::string longest = "/" + std::string(3052, 'd') + "/";
    const std::vector<std::uint8_t> blob = Decode(PrepareCodecSettings(appdir.path(), longest, 176).pass1);
    // The path's last byte is the c ending codec; the zero after it comes from the template.
    EXPECT_EQ(blob[12 + 3059 - 1], 'c');
    EXPECT_EQ(blob[12 + 3059], 0);
    EXPECT_EQ(blob[codec_settings::kEncoderOffset], 'R');

    try {
        PrepareCodecSettings(appdir.path(), "/" + std::string(3053, 'd') + "/", 176);
        ADD_FAILURE() << "a path over the encoder settings was accepted";
    } catch (const RendavoError& e) {
        EXPECT_NE(std::string(e.what()).find("too long"), std::string::npos) << e.what();
    }
}

} // namespace
