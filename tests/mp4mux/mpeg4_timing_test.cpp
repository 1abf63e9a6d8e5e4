#include "tools/mp4mux/mpeg4_timing.h"

#include <gtest/gtest.h>

namespace {

using mp4mux::Mpeg4Timing;

// A packet holding one VOP header of the given coding type (0 I, 1 P, 2 B), at AVI slot `slot`.
media::PacketPtr vop(char type, std::int64_t slot, bool timed = true) {
    media::PacketPtr packet = media::make_packet();
    const int code = type == 'I' ? 0 : type == 'P' ? 1 : 2;
    const std::uint8_t bytes[] = {0x00, 0x00, 0x01, 0xB6, static_cast<std::uint8_t>(code << 6 | 0x10), 0x55, 0xAA};
    EXPECT_EQ(av_new_packet(packet.get(), sizeof bytes), 0);
    std::copy(std::begin(bytes), std::end(bytes), packet->data);
    packet->dts = timed ? slot : AV_NOPTS_VALUE;
    packet->pts = AV_NOPTS_VALUE;
    return packet;
}

struct Timed {
    std::int64_t dts;
    std::int64_t pts;
    bool operator==(const Timed&) const = default;
};

std::vector<Timed> retime(const std::string& types, bool reorders, bool timed = true) {
    Mpeg4Timing timing(reorders);
    std::vector<media::PacketPtr> ready;
    for (std::size_t i = 0; i < types.size(); ++i) timing.push(vop(types[i], static_cast<std::int64_t>(i), timed), ready);
    timing.flush(ready);
    std::vector<Timed> out;
    for (const auto& packet : ready) out.push_back({packet->dts, packet->pts});
    return out;
}

TEST(Mpeg4Timing, ShowsFramesInDisplayOrder) {
    struct Case {
        const char* what;
        std::string types; // decoding order, one AVI slot each
        bool reorders;
        std::vector<Timed> expected;
    };
    const Case cases[] = {
        {"no B-frames", "IPPI", false, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        // Shown: I, B, B, P, B, P.
        {"B-frames", "IPBBPB", true, {{-1, 0}, {0, 3}, {1, 1}, {2, 2}, {3, 5}, {4, 4}}},
        {"reordering stream without B-frames yet", "IPP", true, {{-1, 0}, {0, 1}, {1, 2}}},
        // A stream cut in front of its B-frames: they are shown first, at once.
        {"leading B-frames", "BBIPBB", true, {{-1, -1}, {0, 0}, {1, 2}, {2, 5}, {3, 3}, {4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Timed> got = retime(c.types, c.reorders);
        EXPECT_EQ(got, c.expected);
        for (const Timed& t : got) EXPECT_LE(t.dts, t.pts);
    }
}

TEST(Mpeg4Timing, CountsSlotsWhenTheContainerGivesNoTimes) {
    EXPECT_EQ(retime("IPBB", true, false), retime("IPBB", true, true));
}

} // namespace
