// How the tools reach media files: only ever the local file of the given name, and the frame
// count of a written AVI taken from what the file holds.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/aacenc/tool_process.h"
#include "tools/media/media.h"
#include "tools/videotool/avi_writer.h"

namespace {

class MediaFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        av_log_set_level(AV_LOG_QUIET); // the cut file's complaints are expected
        dir_ = std::make_unique<TempFolder>();
        tooltest::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "mpeg4", "-q:v", "3",
                          *dir_ / "clip.avi"});
    }
    static void TearDownTestSuite() { dir_.reset(); }
    static std::unique_ptr<TempFolder> dir_;
};
std::unique_ptr<TempFolder> MediaFiles::dir_;

// A name that libav would read as a protocol is a file name all the same.
TEST_F(MediaFiles, NamesReachOnlyTheLocalFile) {
    const std::string clip = *dir_ / "clip.avi";
    std::filesystem::copy_file(clip, *dir_ / "http:clip.avi", std::filesystem::copy_options::overwrite_existing);
    struct Case {
        const char* what;
        std::string name;
        bool opens;
    };
    const Case cases[] = {
        {"plain file", clip, true},
        {"a file named like a protocol", *dir_ / "http:clip.avi", true},
        {"concatenation of two existing files", "concat:" + clip + "|" + clip, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool opened = true;
        try {
            media::open_input(c.name);
        } catch (const media::MediaError& e) {
            opened = false;
            EXPECT_NE(std::string(e.what()).find("cannot "), std::string::npos) << e.what();
        }
        EXPECT_EQ(opened, c.opens);
    }
    // Writing too: the output lands in the file of that very name.
    const std::string odd = *dir_ / "concat:out.avi";
    media::OutputFormatPtr out = media::create_output(odd, "avi");
    media::open_output(*out, odd);
    out.reset();
    EXPECT_TRUE(std::filesystem::exists(odd));
}

// The proof of the second pass counts the frames in the file, so a file that lost its end
// shows fewer than its header announces.
TEST_F(MediaFiles, VideoFramesAreCountedInTheFile) {
    const std::string clip = *dir_ / "clip.avi";
    const std::string cut = *dir_ / "cut.avi";
    const std::string bytes = read_file(clip);
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    EXPECT_EQ(videotool::count_video_frames(clip), 50);
    const std::int64_t left = videotool::count_video_frames(cut);
    EXPECT_GT(left, 0);
    EXPECT_LT(left, 50);
}

} // namespace
