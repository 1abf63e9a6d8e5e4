/*
 * Checks the mp4mux command-line parser: one or more "-add" sources, each optionally ending in
 * "#video" or "#audio", followed by exactly one output path. Any other form makes parse_args
 * return an empty optional.
 */
#include "tools/mp4mux/args.h"

#include <gtest/gtest.h>

namespace {

using mp4mux::parse_args;
using mp4mux::TrackKind;
using Args = std::vector<std::string>;

// Only one suffix at the very end is taken: "x.avi#video#audio" keeps "x.avi#video" as the path. A
// name with no suffix gets TrackKind::all.
TEST(Mp4muxArgs, ReadsSourcesAndOutput) {
    struct Case {
        Args args;
        std::vector<std::pair<std::string, TrackKind>> sources;
        std::string output;
    };
    const Case cases[] = {
        {{"-add", "/w/rdvo/input.avi#video", "-add", "/w/rdvo/output_aac.mp4", "/w/movie.mp4"},
         {{"/w/rdvo/input.avi", TrackKind::video}, {"/w/rdvo/output_aac.mp4", TrackKind::all}},
         "/w/movie.mp4"},
        {{"-add", "a.mp4#audio", "out.mp4"}, {{"a.mp4", TrackKind::audio}}, "out.mp4"},
        // "#" belongs to the name unless it starts one of the two suffixes at the very end.
        {{"-add", "/clips/#1/rdvo/input.avi#video", "-add", "/clips/#1/a#b.mp4", "/clips/#1/out#2.mp4"},
         {{"/clips/#1/rdvo/input.avi", TrackKind::video}, {"/clips/#1/a#b.mp4", TrackKind::all}},
         "/clips/#1/out#2.mp4"},
        {{"-add", "x.avi#video#audio", "o.mp4"}, {{"x.avi#video", TrackKind::audio}}, "o.mp4"},
    };
    for (const Case& c : cases) {
        const auto request = parse_args(c.args);
        // ASSERT stops the test at the first row that does not parse, since the checks below
        // dereference the result.
        ASSERT_TRUE(request.has_value()) << c.args[1];
        ASSERT_EQ(request->sources.size(), c.sources.size());
        for (std::size_t i = 0; i < c.sources.size(); ++i) {
            EXPECT_EQ(request->sources[i].path, c.sources[i].first);
            EXPECT_EQ(request->sources[i].kind, c.sources[i].second);
        }
        EXPECT_EQ(request->output, c.output);
    }
}

// Besides missing or extra parts, an empty source, an empty output and an output that looks like
// an option are all refused.
TEST(Mp4muxArgs, RefusesOtherForms) {
    const Args refused[] = {
        {},
        {"out.mp4"},                                  // nothing added
        {"-add", "a.avi"},                            // no output
        {"-add", "a.avi", "-add", "b.mp4"},           // no output after the last source
        {"-add", "a.avi", "out.mp4", "more.mp4"},     // two outputs
        {"-add", "a.avi", "-cat", "b.mp4", "o.mp4"},  // unknown option
        {"-add", "#video", "out.mp4"},                // suffix without a file
        {"-add", "", "out.mp4"},
        {"-add", "a.avi", ""},
        {"-add", "a.avi", "-new"},
    };
    for (const Args& args : refused) {
        std::string joined;
        // Joins the arguments so the failure message shows the whole refused line.
        for (const auto& a : args) joined += a + ' ';
        EXPECT_FALSE(parse_args(args).has_value()) << joined;
    }
}

} // namespace
