/*
 * Checks propose_output_name, which turns an input path into an output path in the same folder:
 * the file name's part before its last dot, then "_rdvo.mp4". A count 1, 2, … follows that part
 * while the name is already a file on disk or the optional predicate calls it taken. A file name
 * with no dot gets no proposal. Each fixture test starts from an empty folder under gtest's
 * temporary directory.
 */
#include "jobs/output_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class OutputName : public testing::Test {
protected:
    // Removes what an earlier, interrupted run left behind, so the counting starts from no files
    // at all.
    void SetUp() override {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    void touch(const std::string& name) const { std::ofstream(dir_ / name) << "x"; }

    fs::path dir_ = fs::path(testing::TempDir()) / "rendavo_output_name";
};

TEST_F(OutputName, CountsUpPastExistingFiles) {
    EXPECT_EQ(propose_output_name(at("holiday.avi")), at("holiday_rdvo.mp4"));
    touch("holiday_rdvo.mp4");
    EXPECT_EQ(propose_output_name(at("holiday.avi")), at("holiday1_rdvo.mp4"));
    touch("holiday1_rdvo.mp4");
    EXPECT_EQ(propose_output_name(at("holiday.avi")), at("holiday2_rdvo.mp4"));
    // A folder of the proposed name is no file in the way.
    fs::create_directory(dir_ / "holiday2_rdvo.mp4");
    EXPECT_EQ(propose_output_name(at("holiday.avi")), at("holiday2_rdvo.mp4"));
}

TEST_F(OutputName, AvoidsNamesTakenElsewhere) {
    touch("clip_rdvo.mp4");
    std::vector<std::string> taken = {at("clip1_rdvo.mp4")};
    const auto isTaken = [&](const std::string& name) {
        return std::find(taken.begin(), taken.end(), name) != taken.end();
    };
    // Each proposal joins the taken names, as the files of one drop do.
    for (const char* expected : {"clip2_rdvo.mp4", "clip3_rdvo.mp4"}) {
        // clip_rdvo.mp4 is on disk and clip1 is taken by the predicate, so the first proposal is
        // clip2; once clip2 joins the taken names, the next proposal is clip3.
        const auto proposal = propose_output_name(at("clip.avi"), isTaken);
        EXPECT_EQ(proposal, at(expected));
        taken.push_back(*proposal);
    }
}

TEST(OutputNameText, UsesTheLastDotOfTheFileNameOnly) {
    // The dot in my.clips is in a folder name and does not count, so a file name without a dot
    // gets nullopt. For .hidden the part before the dot is empty, and a trailing dot leaves
    // "name".
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"/nonexistent/clips/movie.part1.mpg", "/nonexistent/clips/movie.part1_rdvo.mp4"},
        {"/nonexistent/my.clips/video", std::nullopt},
        {"/nonexistent/clips/.hidden", "/nonexistent/clips/_rdvo.mp4"},
        {"/nonexistent/clips/name.", "/nonexistent/clips/name_rdvo.mp4"},
        {"video", std::nullopt},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(propose_output_name(input), expected) << input;
}

} // namespace
