/*
 * Builds WAV files byte by byte in memory and checks aacenc::WavReader on them. Readable 16-bit
 * PCM must give the same samples whatever the chunk order, padding or extensible header, and again
 * after rewind. An empty data chunk must give zero frames. Every refused input must throw a
 * WavError whose message contains an expected phrase.
 */
#include "tools/aacenc/wav_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using aacenc::WavError;
using aacenc::WavReader;

// Little-endian: le16(0x1234) gives the bytes 0x34 then 0x12.
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A declared value of ~0u means the body's own size; any other value is written as the size,
// whatever the body holds.
std::string chunk(const std::string& id, const std::string& body, unsigned declared = ~0u) {
    std::string out = id + le32(declared == ~0u ? static_cast<unsigned>(body.size()) : declared) + body;
    // An odd body gets a pad byte that its declared size does not count.
    if (body.size() % 2 == 1) out += '\0';
    return out;
}

std::string fmt(unsigned tag, unsigned channels, unsigned rate, unsigned bits, unsigned align = 0) {
    // By default the block size is channels times bytes per sample: 2 × 16 / 8 = 4, so the byte
    // rate at 44100 Hz is 176400.
    if (align == 0) align = channels * bits / 8;
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits));
}

std::string extensible(unsigned subformat) {
    const std::string guid_tail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // Tag 0xFFFE with 2 channels at 48000 Hz; the byte rate 192000 is 48000 × 4, and the subformat
    // code goes before the fixed tail.
    return chunk("fmt ", le16(0xFFFE) + le16(2) + le32(48000) + le32(192000) + le16(4) + le16(16) + le16(22) +
                             le16(16) + le32(3) + le16(subformat) + guid_tail);
}

std::string samples(const std::vector<int>& values) {
    std::string out;
    // Two's complement in 16 bits: -1 becomes 0xFFFF and -32768 becomes 0x8000.
    for (int v : values) out += le16(static_cast<unsigned>(v) & 0xFFFF);
    return out;
}

// The RIFF size counts the four bytes of "WAVE" as well as the chunks.
std::string riff(const std::string& chunks) { return "RIFF" + le32(static_cast<unsigned>(chunks.size() + 4)) + "WAVE" + chunks; }

std::vector<std::int16_t> read_everything(WavReader& reader) {
    std::vector<std::int16_t> all;
    // Room for three frames: four frames come as reads of 3 and 1, and a read of 0 ends the loop,
    // so a read that stops short of the buffer is exercised.
    std::vector<std::int16_t> block(3 * static_cast<std::size_t>(reader.format().channels));
    while (const std::size_t frames = reader.read(block.data(), 3))
        all.insert(all.end(), block.begin(), block.begin() + static_cast<long>(frames) * reader.format().channels);
    return all;
}

TEST(WavReader, ReadsPcmWhateverTheChunkLayout) {
    // Eight samples over two channels make four frames.
    const std::string data = samples({1, -1, 300, -300, 32767, -32768, 5, 6});
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t frames;
    };
    const Case cases[] = {
        {"plain", riff(fmt(1, 2, 44100, 16) + chunk("data", data)), 4},
        {"data before fmt", riff(chunk("data", data) + fmt(1, 2, 44100, 16)), 4},
        // An odd-sized chunk is followed by a pad byte that is not part of the next chunk.
        {"odd chunk padded", riff(chunk("LIST", "abc") + fmt(1, 2, 44100, 16) + chunk("junk", "x") + chunk("data", data)), 4},
        {"extensible PCM", riff(extensible(1) + chunk("data", data)), 4},
        // Written by a tool that died before fixing the sizes up: take what is there.
        {"data size overstated", riff(fmt(1, 2, 44100, 16) + chunk("data", data, 0xFFFFFFFF)), 4},
        {"partial last frame dropped", riff(fmt(1, 2, 44100, 16) + chunk("data", data + samples({7}))), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes);
        WavReader reader(in);
        EXPECT_EQ(reader.format().channels, 2);
        EXPECT_EQ(reader.format().frames, c.frames);
        const std::vector<std::int16_t> expected{1, -1, 300, -300, 32767, -32768, 5, 6};
        EXPECT_EQ(read_everything(reader), expected);
        // The same samples must come back after rewind.
        reader.rewind();
        EXPECT_EQ(read_everything(reader), expected) << "after rewind";
    }
}

TEST(WavReader, AcceptsAnEmptyDataChunk) {
    std::istringstream in(riff(fmt(1, 1, 8000, 16) + chunk("data", "")));
    WavReader reader(in);
    EXPECT_EQ(reader.format().sample_rate, 8000);
    EXPECT_EQ(reader.format().frames, 0u);
    std::int16_t sample = 0;
    // A read from empty data returns 0 frames.
    EXPECT_EQ(reader.read(&sample, 1), 0u);
}

TEST(WavReader, RefusesWhatIsNotSixteenBitPcm) {
    const std::string data = chunk("data", samples({1, 2}));
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"empty", "", "not a WAV file"},
        {"text", "hello, this is not a sound file", "not a WAV file"},
        {"RIFF of another kind", "RIFF" + le32(4) + "AVI ", "not a WAV file"},
        {"no fmt", riff(data), "no format chunk"},
        {"no data", riff(fmt(1, 2, 44100, 16)), "no data chunk"},
        {"fmt too short", riff(chunk("fmt ", le16(1) + le16(2)) + data), "format chunk too short"},
        {"8-bit", riff(fmt(1, 1, 8000, 8) + data), "8-bit samples"},
        {"24-bit", riff(fmt(1, 2, 48000, 24) + data), "24-bit samples"},
        {"float", riff(fmt(3, 2, 48000, 32) + data), "compressed sample format"},
        {"extensible float", riff(extensible(3) + data), "compressed sample format"},
        {"no channels", riff(fmt(1, 0, 44100, 16, 2) + data), "no channels"},
        {"zero rate", riff(fmt(1, 1, 0, 16) + data), "sample rate 0"},
        {"block size", riff(fmt(1, 2, 44100, 16, 2) + data), "block size"},
        {"cut short", riff(fmt(1, 2, 44100, 16) + chunk("data", samples({1, 2}), 8)), "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.bytes);
        try {
            WavReader reader(in);
            // Reached only when the constructor does not throw; any other exception type fails the
            // test.
            ADD_FAILURE() << "accepted";
        } catch (const WavError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

} // namespace
