/*
 * Checks videotool::RateConverter, which says how many times each source frame is written when a
 * clip changes frame rate. It covers per-frame copy counts bounded by the rate ratio, the totals
 * for whole clips, a converter without a target rate, and indices large enough to overflow plain
 * products.
 */
#include "tools/videotool/frame_rate.h"

#include <gtest/gtest.h>

namespace {

struct RateCase {
    AVRational source;
    AVRational target;
    std::int64_t frames;
    std::int64_t expected;
};

// Dropping or repeating is even: every source frame is shown floor(r) or ceil(r) times, where
// r is the ratio of the rates, and the total is the clip's length at the new rate.
TEST(RateConverter, DropsAndRepeatsEvenly) {
    // In each case the expected total is frames × target/source rounded up, e.g. 300 × 25 × 1001 /
    // 30000 = 250.25 gives 251, and 51 × 15 / 25 = 30.6 gives 31.
    const RateCase cases[] = {
        {{25, 1}, {25, 1}, 50, 50},
        {{30, 1}, {25, 1}, 60, 50},
        {{25, 1}, {30, 1}, 50, 60},
        {{30000, 1001}, {250000, 10000}, 300, 251},
        {{25, 1}, {150000, 10000}, 51, 31},
        {{24, 1}, {60, 1}, 24, 60},
        {{60, 1}, {19, 1}, 61, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.source.num) + "/" + std::to_string(c.source.den) + " -> " +
                     std::to_string(c.target.num) + "/" + std::to_string(c.target.den));
        const videotool::RateConverter converter(c.source, c.target);
        const double ratio = av_q2d(c.target) / av_q2d(c.source);
        std::int64_t total = 0;
        for (std::int64_t i = 0; i < c.frames; ++i) {
            const std::int64_t copies = converter.copies_of(i);
            EXPECT_GE(copies, static_cast<std::int64_t>(ratio)) << "frame " << i;
            EXPECT_LE(copies, static_cast<std::int64_t>(ratio) + 1) << "frame " << i;
            total += copies;
        }
        EXPECT_EQ(total, c.expected);
        // This holds even below a ratio of one: at 60 to 19 fps only 20 of the 61 frames get a
        // copy.
        EXPECT_GE(converter.copies_of(0), 1) << "the first frame is always shown";
    }
}

TEST(RateConverter, WithoutTargetShowsEveryFrameOnce) {
    const videotool::RateConverter converter;
    for (std::int64_t i : {0, 1, 1000000000}) EXPECT_EQ(converter.copies_of(i), 1);
}

TEST(RateConverter, LongClipsDoNotOverflow) {
    // Frame 4e9 times the numerator 2147483647 and 10000 is about 8.6e22, past int64's range; the
    // ratio is about 1.2e-5, so 1000 frames give at most one copy.
    const videotool::RateConverter converter({2147483647, 1001}, {250000, 10000});
    std::int64_t total = 0;
    for (std::int64_t i = 4'000'000'000; i < 4'000'001'000; ++i) total += converter.copies_of(i);
    EXPECT_LE(total, 1);
}

} // namespace
