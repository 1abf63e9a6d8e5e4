/*
 * Tests aacenc::parse_args on argument lists split as the launcher splits them. Each accepted list
 * must give the expected quality or bitrate, two-pass flag, input and output, whatever the option
 * order. Each refused list, from empty lists to bad numbers, repeats, unknown options and extra
 * words, must give no value.
 */
#include "tools/aacenc/args.h"

#include <gtest/gtest.h>

namespace {

using aacenc::parse_args;
using Args = std::vector<std::string>;

TEST(AacencArgs, AcceptsTheConverterForms) {
    // The runner's texts, split as the launcher splits them; order must not matter.
    struct Case {
        Args args;
        // Set only in quality mode; bitrate stays nullopt then, and the reverse holds in bitrate
        // mode.
        std::optional<double> quality;
        std::optional<std::int64_t> bitrate;
        // The last case expects false even though -2pass is present, because quality mode drops
        // it.
        bool two_pass;
    };
    const Case cases[] = {
        {{"-q", "0.4", "-if", "in.wav", "-of", "out.mp4"}, 0.4, std::nullopt, false},
        {{"-q", "1", "-if", "in.wav", "-of", "out.mp4"}, 1.0, std::nullopt, false},
        {{"-q", "0", "-if", "in.wav", "-of", "out.mp4"}, 0.0, std::nullopt, false},
        {{"-br", "64000", "-if", "in.wav", "-of", "out.mp4"}, std::nullopt, 64000, false},
        {{"-br", "64000", "-2pass", "-if", "in.wav", "-of", "out.mp4"}, std::nullopt, 64000, true},
        {{"-of", "out.mp4", "-2pass", "-if", "in.wav", "-br", "96000"}, std::nullopt, 96000, true},
        // Two-pass means nothing in quality mode.
        {{"-q", "0.5", "-2pass", "-if", "in.wav", "-of", "out.mp4"}, 0.5, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto options = parse_args(c.args);
        // ASSERT stops at the first list that fails to parse; the first two words name the mode in
        // the message.
        ASSERT_TRUE(options.has_value()) << c.args[0] << ' ' << c.args[1];
        EXPECT_EQ(options->quality, c.quality);
        EXPECT_EQ(options->bitrate, c.bitrate);
        EXPECT_EQ(options->two_pass, c.two_pass);
        // Every accepted case uses the same input and output names, so they are checked as
        // constants.
        EXPECT_EQ(options->input, "in.wav");
        EXPECT_EQ(options->output, "out.mp4");
    }
}

TEST(AacencArgs, RefusesEverythingElse) {
    // The range cases mark the bounds: quality outside 0 to 1, NaN or empty, and a bitrate of 0,
    // with a unit suffix, or of 99999999999 are all refused.
    const Args refused[] = {
        {},
        {"-q", "0.5", "-if", "in.wav"},                                   // no output
        {"-q", "0.5", "-of", "out.mp4"},                                  // no input
        {"-if", "in.wav", "-of", "out.mp4"},                              // no mode
        {"-q", "0.5", "-br", "64000", "-if", "in.wav", "-of", "out.mp4"}, // both modes
        {"-q", "0,5", "-if", "in.wav", "-of", "out.mp4"},                 // locale comma
        {"-q", "1.5", "-if", "in.wav", "-of", "out.mp4"},
        {"-q", "-0.1", "-if", "in.wav", "-of", "out.mp4"},
        {"-q", "nan", "-if", "in.wav", "-of", "out.mp4"},
        {"-q", "", "-if", "in.wav", "-of", "out.mp4"},
        {"-br", "0", "-if", "in.wav", "-of", "out.mp4"},
        {"-br", "64k", "-if", "in.wav", "-of", "out.mp4"},
        {"-br", "99999999999", "-if", "in.wav", "-of", "out.mp4"},
        {"-q", "0.5", "-if", "in.wav", "-of"},                            // value missing
        {"-q", "0.5", "-if", "a.wav", "-if", "b.wav", "-of", "out.mp4"},  // repeated
        {"-q", "0.5", "-ignorelength", "-if", "in.wav", "-of", "out.mp4"},
        {"-q", "0.5", "-if", "in.wav", "-of", "out.mp4", "extra"},
    };
    for (const Args& args : refused) {
        std::string joined;
        // The words are joined with a trailing space so the failure message shows the whole list;
        // the empty list prints as empty.
        for (const auto& a : args) joined += a + ' ';
        EXPECT_FALSE(parse_args(args).has_value()) << joined;
    }
}

} // namespace
