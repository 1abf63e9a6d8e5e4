// Clips converted through Add and Start of the real window with the program folder's tools,
// and the results checked from outside with ffprobe and a full decode.
#include <gtest/gtest.h>

#include <QCheckBox>

#include <cmath>
#include <functional>

#include "e2e_support.h"

namespace {

using namespace e2e;

// Seconds by which a result's decoded audio length may differ from the expected length in every
// audio check below.
constexpr double kAudioTolerance = 0.050;

// 2 s of a moving test picture; sine audio when `audio` names an encoder.
std::string sources(const std::string& size, const std::string& audio = "yes") {
    // 25 fps for 2 s, so each source has 50 frames.
    std::string in = "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=2";
    // Only emptiness is tested, so any non-empty value, the default included, adds the 2 s sine
    // input as a second stream.
    if (!audio.empty()) in += " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=2";
    return in;
}

// The 86 rows padded on top leave 86 below, since 404 + 2·86 = 576. The expected 320x176 is
// shorter than the 256 rows the whole 4:3 frame would scale to, so the bars must be gone.
Clip letterboxed_mpeg2(const fs::path& path) {
    // 16:9 picture in a 4:3 PAL frame: black bars above and below.
    return make_clip(path, sources("720x404"),
                     "-vf pad=720:576:0:86:black -c:v mpeg2video -b:v 2M -c:a mp2 -b:a 192k -ac 2 -f mpeg");
}

// 480 + 2·80 = 640. The expected 320x320 result is the square picture without its bars.
Clip pillarboxed_avi(const fs::path& path) {
    // A square picture in a 640x480 frame: black bars left and right.
    return make_clip(path, sources("480x480"), "-vf pad=640:480:80:0:black -c:v mpeg4 -q:v 4 -c:a pcm_s16le");
}

Clip silent_avi(const fs::path& path) {
    // The empty audio argument leaves out the sine input, and -an writes no audio track.
    return make_clip(path, sources("320x240", ""), "-c:v mpeg4 -q:v 4 -an");
}

// One row of the parameterized test: how to make the source and where, the presets to set, and
// what the result must measure.
struct Conversion {
    const char* name;
    std::function<Clip(const fs::path&)> make;
    const char* file_name;
    Session::Presets presets;
    int width;
    int height;
    // For example, the 19 fps row expects 2 s × 19 = 38 frames.
    double fps;       // of the result; the source runs at 25
    bool has_audio;
};

// Both helpers leave every other preset at its Session::Presets default.
Session::Presets fixed_height(int height) {
    Session::Presets p;
    p.fixed_height = height;
    return p;
}

Session::Presets converted_fps(const std::string& fps) {
    Session::Presets p;
    p.fps = fps;
    return p;
}

// The last row's file_name includes a folder; make_clip creates it before ffmpeg writes.
const Conversion kConversions[] = {
    {"LetterboxedMpeg2WithMp2", letterboxed_mpeg2, "letterbox.mpg", {}, 320, 176, 25, true},
    {"PillarboxedAviWithPcm", pillarboxed_avi, "pillars.avi", {}, 320, 320, 25, true},
    {"FixedHeight", pillarboxed_avi, "fixed.avi", fixed_height(240), 320, 240, 25, true},
    {"ConvertedFrameRate", letterboxed_mpeg2, "rate.mpg", converted_fps("19"), 320, 176, 19, true},
    {"WithoutAudio", silent_avi, "silent.avi", {}, 320, 240, 25, false},
    {"PathWithSpacesAndCyrillic", pillarboxed_avi, "Мои клипы/отпуск на море.avi", {}, 320, 320, 25, true},
};

// Makes gtest print a row by its name instead of the struct's raw bytes.
void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

class ConversionTest : public testing::TestWithParam<Conversion> {};

// Converts one row's clip through the chooser, Add and Start, then checks the output's codec,
// size, frame count, rate and audio from outside the program.
TEST_P(ConversionTest, GivesAPlayableMp4BesideTheInput) {
    const Conversion& c = GetParam();
    TempDir dir;
    const Clip clip = c.make(dir / c.file_name);
    ASSERT_TRUE(clip.ok) << clip.log;
    const MediaFacts source = probe(clip.path);
    ASSERT_TRUE(source.video);

    Session session(built_program_folder());
    // take_messages moves its position forward, so the check after start sees only the boxes the
    // run showed.
    EXPECT_TRUE(session.take_messages().empty()) << "no warning at start";
    session.set_presets(c.presets);
    session.choose_and_add(clip.path);
    session.start();
    EXPECT_EQ(session.take_messages(), std::vector<std::string>{"Information: Jobs are complete"});

    // The chooser proposed this name: the input's stem plus _rdvo.mp4, in the input's folder.
    const fs::path out = clip.path.parent_path() / (clip.path.stem().string() + "_rdvo.mp4");
    ASSERT_TRUE(fs::exists(out));
    EXPECT_FALSE(fs::exists(clip.path.parent_path() / "rdvo")) << "clean-up is ticked at start";

    const MediaFacts result = probe(out);
    EXPECT_EQ(result.decode_errors, "");
    ASSERT_TRUE(result.video);
    EXPECT_EQ(result.video->codec, "mpeg4");
    EXPECT_EQ(result.video->width, c.width);
    EXPECT_EQ(result.video->height, c.height);
    // Duration comes from the source's frames over its rate: 50 / 25 = 2 s. At 19 fps that expects
    // 38 frames, give or take one.
    const double seconds = static_cast<double>(source.video->frames) / source.video->fps;
    const double expected_frames = seconds * c.fps;
    EXPECT_LE(std::abs(static_cast<double>(result.video->frames) - expected_frames), 1.0)
        << result.video->frames << " frames for " << seconds << " s at " << c.fps << " fps";
    EXPECT_NEAR(result.video->fps, c.fps, 0.01);
    // Every row, WithoutAudio included, must give AAC audio.
    EXPECT_EQ(result.audio_codec.value_or("none"), "aac");
    // A clip without sound gets silence as long as its picture, so every result has both tracks.
    EXPECT_NEAR(result.audio_seconds, c.has_audio ? source.audio_seconds : seconds, kAudioTolerance);
}

// Test names come from each row's name, which uses only letters and digits as gtest requires.
INSTANTIATE_TEST_SUITE_P(Clips, ConversionTest, testing::ValuesIn(kConversions),
                         [](const testing::TestParamInfo<Conversion>& info) { return std::string(info.param.name); });

// A picture with grain needs every bit it is given, so the rate control shows.
Clip grainy_mpeg2(const fs::path& path) {
    // The grain is temporal and uniform, so it changes every frame and no frame compresses
    // cheaply.
    return make_clip(path, sources("720x404"),
                     "-vf noise=alls=40:allf=t+u,pad=720:576:0:86:black -c:v mpeg2video -b:v 6M -c:a mp2 -f mpeg");
}

// Two jobs from one clip are queued with different bitrates and run together. Each job must keep
// the presets in force when it was added.
TEST(Conversion, VideoBitrateFollowsEachJob) {
    TempDir dir;
    const Clip clip = grainy_mpeg2(dir / "grain.mpg");
    ASSERT_TRUE(clip.ok) << clip.log;

    Session session(built_program_folder());
    const int rates[] = {500, 100};
    for (const int kbps : rates) {
        Session::Presets p;
        p.bitrate = std::to_string(kbps);
        session.set_presets(p);
        session.type_and_add(clip.path.string(), (dir / ("at" + std::to_string(kbps) + ".mp4")).string());
    }
    session.start();
    EXPECT_EQ(session.take_messages(), std::vector<std::string>{"Information: Jobs are complete"});

    std::map<int, double> measured;
    for (const int kbps : rates) {
        const MediaFacts facts = probe(dir / ("at" + std::to_string(kbps) + ".mp4"));
        ASSERT_TRUE(facts.video) << kbps;
        EXPECT_EQ(facts.decode_errors, "");
        // A measured rate may exceed its job's target by at most 10%: 550 for 500 and 110 for 100.
        EXPECT_LE(facts.video->kbps, kbps * 1.10) << "job at " << kbps << " kbit/s";
        measured[kbps] = facts.video->kbps;
    }
    // For example, if the 100 kbit/s job measures 95, the 500 job must measure above 190.
    EXPECT_GT(measured[500], measured[100] * 2);
}

// Three jobs from one tone clip: quality mode at levels 1 and 10, and 96 kbit/s bitrate mode with
// two passes. All must match the source's length and decode cleanly.
TEST(Conversion, AudioFollowsQualityAndBitrateModes) {
    TempDir dir;
    const Clip clip = pillarboxed_avi(dir / "tone.avi");
    ASSERT_TRUE(clip.ok) << clip.log;
    const double source_seconds = probe(clip.path).audio_seconds;

    struct AudioJob {
        const char* out;
        Session::Presets presets;
    };
    Session::Presets low;
    low.quality_tenths = 1;
    Session::Presets high;
    high.quality_tenths = 10;
    Session::Presets by_rate;
    by_rate.audio_kbps = 96;
    by_rate.two_pass_audio = true;
    const AudioJob jobs[] = {{"q01.mp4", low}, {"q10.mp4", high}, {"br96.mp4", by_rate}};

    Session session(built_program_folder());
    for (const AudioJob& job : jobs) {
        session.set_presets(job.presets);
        session.type_and_add(clip.path.string(), (dir / job.out).string());
    }
    session.start();
    EXPECT_EQ(session.take_messages(), std::vector<std::string>{"Information: Jobs are complete"});

    std::map<std::string, MediaFacts> facts;
    for (const AudioJob& job : jobs) {
        facts[job.out] = probe(dir / job.out);
        EXPECT_EQ(facts[job.out].audio_codec.value_or("none"), "aac") << job.out;
        EXPECT_NEAR(facts[job.out].audio_seconds, source_seconds, kAudioTolerance) << job.out;
        EXPECT_EQ(facts[job.out].decode_errors, "") << job.out;
    }
    EXPECT_LT(facts["q01.mp4"].audio_kbps, facts["q10.mp4"].audio_kbps);
    // 96 ± 9.6 allows 86.4 to 105.6 kbit/s.
    EXPECT_NEAR(facts["br96.mp4"].audio_kbps, 96, 96 * 0.10);
}

// Three inputs of different kinds are converted into one out folder. Afterwards it must hold
// exactly the three MP4s and nothing else, and the input folder's listing must be unchanged.
TEST(Conversion, ThreeJobsIntoOneFolderLeaveOnlyTheirMp4s) {
    TempDir dir;
    const Clip a = pillarboxed_avi(dir / "in" / "a.avi");
    const Clip b = silent_avi(dir / "in" / "b.avi");
    const Clip c = letterboxed_mpeg2(dir / "in" / "c.mpg");
    for (const Clip* clip : {&a, &b, &c}) ASSERT_TRUE(clip->ok) << clip->log;
    fs::create_directories(dir / "out");
    // tree compares names only, so this check would miss a change to a file's contents.
    const std::set<std::string> inputs_before = tree(dir / "in");

    Session session(built_program_folder());
    ASSERT_TRUE(session.form().CheckBox3->isChecked());
    for (const Clip* clip : {&a, &b, &c})
        session.type_and_add(clip->path.string(), (dir / "out" / (clip->path.stem().string() + ".mp4")).string());
    session.start();
    EXPECT_EQ(session.take_messages(), std::vector<std::string>{"Information: Jobs are complete"});

    EXPECT_EQ(tree(dir / "out"), (std::set<std::string>{"a.mp4", "b.mp4", "c.mp4"}));
    EXPECT_EQ(tree(dir / "in"), inputs_before);
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) EXPECT_EQ(probe(dir / "out" / name).decode_errors, "") << name;
}

TEST(Conversion, ACopiedProgramFolderFindsItsOwnTools) {
    TempDir dir;
    // The copy's own name contains a space.
    const fs::path moved = dir / "elsewhere" / "Rendavo copy";
    fs::create_directories(moved.parent_path());
    fs::copy(built_program_folder(), moved, fs::copy_options::recursive);
    const Clip clip = silent_avi(dir / "clip.avi");
    ASSERT_TRUE(clip.ok) << clip.log;

    Session session(moved);
    EXPECT_TRUE(session.take_messages().empty()) << "no warning at start";
    for (const std::string& tool : {session.form().virtualdubpath, session.form().neropath, session.form().mp4boxpath})
        EXPECT_EQ(tool.rfind(moved.string() + "/tools/", 0), 0U) << tool;

    session.choose_and_add(clip.path);
    session.start();
    EXPECT_EQ(session.take_messages(), std::vector<std::string>{"Information: Jobs are complete"});
    // The chooser puts the output beside the clip, with _rdvo added to its stem.
    EXPECT_EQ(probe(dir / "clip_rdvo.mp4").decode_errors, "");
    EXPECT_TRUE(probe(dir / "clip_rdvo.mp4").video);
}

} // namespace
