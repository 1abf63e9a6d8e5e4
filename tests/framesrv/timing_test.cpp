// DirectShowSource presents a constant-rate clip: every picture at its own time, whatever gaps,
// reordering or undecodable leading pictures the file holds. Clips are made here with ffmpeg;
// a one-frame white flash marks a known time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/framesrv/clip.h"
#include "tools/framesrv/source.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class Timing : public testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/framesrv_timing_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static std::string path(const std::string& name) { return dir_ + "/" + name; }

    static void shell(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    // A dark 160x120 picture with moving detail, white in frame `flash` only, at `rate`.
    static std::string flashing(int seconds, int rate, int flash) {
        return "-f lavfi -i testsrc2=s=160x120:r=" + std::to_string(rate) + ":d=" + std::to_string(seconds) +
               ",lutyuv=y=val/4,drawbox=c=white:t=fill:enable='eq(n\\," + std::to_string(flash) + ")'";
    }

    static inline std::string dir_;
};

double mean_luma(const AVFrame& frame) {
    double sum = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) sum += frame.data[0][y * frame.linesize[0] + x];
    return sum / (frame.width * frame.height);
}

// The frames that show the flash, read in order.
std::vector<std::int64_t> flash_frames(framesrv::Clip& clip) {
    std::vector<std::int64_t> found;
    for (std::int64_t n = 0; n < clip.info().num_frames; ++n)
        if (mean_luma(*clip.get_frame(n)) > 160) found.push_back(n);
    return found;
}

TEST_F(Timing, EveryPictureShowsAtItsOwnTime) {
    const std::string flash3s = flashing(3, 25, 62);
    const struct {
        const char* name;
        std::string make;
        std::int64_t frames;
        std::vector<std::int64_t> flash;
    } cases[] = {
        // A fifth of the slots empty, as a capture that dropped frames writes them: the gaps
        // repeat the picture before them (63 is one), and the clip keeps its length.
        {"dropped.avi", flash3s + ",select='mod(n+2\\,5)' -fps_mode passthrough -c:v mpeg4 -q:v 3", 75, {62, 63}},
        // Packed B-frames, with the empty slots this leaves at the start.
        {"packed.avi", flash3s + " -c:v libxvid -bf 2 -q:v 3", 75, {62}},
        // Plain B-frames, whose first picture decodes one slot late.
        {"reordered.avi", flash3s + " -c:v mpeg4 -bf 2 -q:v 3", 75, {62}},
        // Program stream with B-frames and time stamps that start late.
        {"reordered.mpg", flash3s + " -c:v mpeg2video -bf 2 -g 12 -q:v 3 -f vob", 75, {62}},
    };
    for (const auto& c : cases) {
        shell("ffmpeg -v error -nostdin -y " + c.make + " " + path(c.name));
        framesrv::ClipPtr clip = framesrv::open_source(path(c.name));
        EXPECT_EQ(clip->info().num_frames, c.frames) << c.name;
        EXPECT_EQ(av_q2d(clip->info().frame_rate), 25.0) << c.name;
        EXPECT_EQ(flash_frames(*clip), c.flash) << c.name;
    }
}

// A DVD cut by stream copy starts in an open GOP whose leading B-frames cannot be decoded; they
// are not pictures of the clip and add no frames at its end.
TEST_F(Timing, UndecodableLeadingPicturesAddNoFrames) {
    shell("ffmpeg -v error -nostdin -y " + flashing(4, 25, 70) + " -c:v mpeg2video -g 12 -bf 2 -q:v 3 -f vob " +
          path("whole.mpg"));
    shell("ffmpeg -v error -nostdin -y -ss 1.1 -i " + path("whole.mpg") + " -c copy -f vob " + path("cut.mpg"));
    const std::string counts = capture("ffprobe -v error -count_frames -count_packets -show_entries "
                                       "stream=nb_read_frames,nb_read_packets -of csv=p=0 " + path("cut.mpg"));
    const std::int64_t decodable = std::stoll(counts.substr(0, counts.find(',')));
    const std::int64_t packets = std::stoll(counts.substr(counts.find(',') + 1));
    ASSERT_LT(decodable, packets) << "the cut should start with undecodable pictures";
    framesrv::ClipPtr clip = framesrv::open_source(path("cut.mpg"));
    EXPECT_EQ(clip->info().num_frames, decodable);
    // The flash of source frame 70 lies 70 - 27.5 frames after the cut, give or take the
    // undecodable pictures the cut began with.
    const std::vector<std::int64_t> flash = flash_frames(*clip);
    ASSERT_EQ(flash.size(), 1u);
    EXPECT_EQ(flash[0], 70 - (100 - decodable));
}

// Program streams joined end to end: the second one's clock starts again from its own origin,
// and its pictures follow the first one's.
TEST_F(Timing, JoinedRecordingsFollowEachOther) {
    shell("ffmpeg -v error -nostdin -y " + flashing(2, 25, 49) + " -c:v mpeg2video -bf 2 -q:v 3 -f vob " +
          path("part1.mpg"));
    shell("ffmpeg -v error -nostdin -y " + flashing(2, 25, 20) + " -c:v mpeg2video -bf 2 -q:v 3 -f vob " +
          path("part2.mpg"));
    shell("cat " + path("part1.mpg") + " " + path("part2.mpg") + " > " + path("joined.mpg"));
    framesrv::ClipPtr clip = framesrv::open_source(path("joined.mpg"));
    EXPECT_EQ(clip->info().num_frames, 100);
    EXPECT_EQ(flash_frames(*clip), (std::vector<std::int64_t>{49, 70}));
}

// Reading far ahead or back seeks; with gaps in the stream a seek must land on the same
// picture that reading straight through shows.
TEST_F(Timing, SeeksAgreeWithReadingThroughGaps) {
    shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=s=160x120:r=75:d=4,select='mod(n+2\\,4)' "
          "-fps_mode passthrough -c:v mpeg4 -g 20 -q:v 5 " + path("long_gaps.avi"));
    framesrv::ClipPtr clip = framesrv::open_source(path("long_gaps.avi"));
    ASSERT_EQ(clip->info().num_frames, 300);
    std::vector<double> sequential;
    for (std::int64_t n = 0; n < 300; ++n) sequential.push_back(mean_luma(*clip->get_frame(n)));
    for (std::int64_t n : {250, 299, 130, 4, 131, 200, 0, 297, 241}) {
        EXPECT_EQ(mean_luma(*clip->get_frame(n)), sequential[n]) << "frame " << n;
    }
}

} // namespace
