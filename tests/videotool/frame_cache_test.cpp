/*
 * Tests the on-disk frame cache. frame_cache_fits decides from free space and an optional limit
 * whether a size may be written. RecordingClip serves a source clip and writes each picture it
 * serves into a file that has no name in the folder. finish hands that file to a CachedClip only
 * when every frame was served once and in order, and the CachedClip returns the pictures in any
 * order. The fixture clears the limit's environment variable after each test.
 */
#include "tools/videotool/frame_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using videotool::CachedClip;
using videotool::frame_cache_fits;
using videotool::RecordingClip;

constexpr std::uint64_t kMB = 1ull << 20;

TEST(FrameCache, RoomRules) {
    struct Case {
        const char* what;
        std::uint64_t needed;
        std::uint64_t available;
        std::optional<std::uint64_t> limit;
        bool fits;
    };
    // A size fits only at or below half the free space, and only while a margin remains: 300 MB of
    // 700 MB is under half yet refused. A given limit may be reached exactly, and a limit of 0
    // turns caching off.
    const Case cases[] = {
        {"plenty of room", 100 * kMB, 10000 * kMB, std::nullopt, true},
        {"exactly half the free space", 5000 * kMB, 10000 * kMB, std::nullopt, true},
        {"more than half the free space", 5001 * kMB, 10000 * kMB, std::nullopt, false},
        {"half, but the margin would go", 300 * kMB, 700 * kMB, std::nullopt, false},
        {"more than the disk has", 20000 * kMB, 10000 * kMB, std::nullopt, false},
        {"under the limit", 100 * kMB, 10000 * kMB, 100 * kMB, true},
        {"over the limit", 100 * kMB + 1, 10000 * kMB, 100 * kMB, false},
        {"switched off", 1, 10000 * kMB, 0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_cache_fits(c.needed, c.available, c.limit), c.fits) << c.what;
}

// Pictures whose every byte tells its frame, plane, row and column; rows padded as decoders
// leave them, odd sizes so that the chroma planes round up.
class PatternClip final : public framesrv::Clip {
public:
    // Odd sizes make the chroma planes round up: 37x21 gives 19x11 chroma.
    PatternClip(int width, int height, std::int64_t frames) {
        info_.width = width;
        info_.height = height;
        info_.format = AV_PIX_FMT_YUV420P;
        info_.frame_rate = {25, 1};
        info_.num_frames = frames;
    }
    const framesrv::VideoInfo& info() const override { return info_; }
    media::FramePtr get_frame(std::int64_t n) override {
        media::FramePtr frame = media::make_frame();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = info_.width;
        frame->height = info_.height;
        // Rows are allocated with 64-byte alignment, so linesize can exceed the visible width. The
        // fill covers the padding too, while the later comparison covers only visible bytes.
        media::check(av_frame_get_buffer(frame.get(), 64), "test frame");
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < plane_height(plane); ++y)
                for (int x = 0; x < frame->linesize[plane]; ++x)
                    frame->data[plane][y * frame->linesize[plane] + x] = static_cast<std::uint8_t>(n * 7 + plane * 50 + y * 3 + x);
        return frame;
    }
    int plane_width(int plane) const { return plane == 0 ? info_.width : (info_.width + 1) / 2; }
    int plane_height(int plane) const { return plane == 0 ? info_.height : (info_.height + 1) / 2; }

private:
    framesrv::VideoInfo info_;
};

class FrameCacheFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name carries the process id, so test processes running at once do not share
        // it.
        folder_ = fs::temp_directory_path() / ("frame_cache_" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        ::unsetenv("RENDAVO_FRAME_CACHE_LIMIT");
        fs::remove_all(folder_);
    }
    fs::path folder_;
};

TEST_F(FrameCacheFiles, KeptPicturesComeBackAsTheyWereAndLeaveNoFile) {
    auto source = std::make_shared<PatternClip>(37, 21, 5);
    // start returns nothing when caching is refused; with no limit set it is allowed here.
    auto recording = RecordingClip::start(source, folder_.string());
    ASSERT_TRUE(recording);
    // Reads every frame once and in order, the one pattern after which finish yields a cache.
    for (std::int64_t n = 0; n < 5; ++n) recording->get_frame(n);
    auto cache = recording->finish();
    ASSERT_TRUE(cache);
    // The folder is empty even though the cache still holds the pictures.
    EXPECT_TRUE(fs::is_empty(folder_)) << "the cache has no name in the folder";

    CachedClip cached(cache);
    EXPECT_EQ(cached.info().num_frames, 5);
    // Frames read back out of order still match the source.
    for (std::int64_t n : {3, 0, 4}) { // any order
        const media::FramePtr original = source->get_frame(n);
        const media::FramePtr kept = cached.get_frame(n);
        ASSERT_EQ(kept->format, AV_PIX_FMT_YUV420P);
        ASSERT_EQ(kept->width, 37);
        ASSERT_EQ(kept->height, 21);
        for (int plane = 0; plane < 3; ++plane)
            for (int y = 0; y < source->plane_height(plane); ++y)
                ASSERT_EQ(0, std::memcmp(kept->data[plane] + y * kept->linesize[plane],
                                         original->data[plane] + y * original->linesize[plane], source->plane_width(plane)))
                    << "frame " << n << " plane " << plane << " row " << y;
    }
    // Frame 5 lies past the end of five frames and throws.
    EXPECT_THROW(cached.get_frame(5), media::MediaError);
}

TEST_F(FrameCacheFiles, NoCacheUnlessEveryPictureWasKeptInOrder) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> reads;
    };
    const Case cases[] = {
        {"stopped before the end", {0, 1, 2}},
        {"a picture skipped", {0, 2, 3, 4}},
        {"read twice", {0, 1, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        auto recording = RecordingClip::start(std::make_shared<PatternClip>(16, 16, 5), folder_.string());
        ASSERT_TRUE(recording);
        // Each read still returns a picture even though the cache is given up.
        for (std::int64_t n : c.reads) EXPECT_TRUE(recording->get_frame(n)) << "the pass itself is served";
        EXPECT_FALSE(recording->finish()) << c.what;
    }
}

TEST_F(FrameCacheFiles, RefusedOverTheLimit) {
    // 5 pictures of 16x16 take 5 * 384 bytes.
    ::setenv("RENDAVO_FRAME_CACHE_LIMIT", "1919", 1);
    // A picture has 256 luma bytes plus two 8x8 chroma planes of 64, so a limit of 1919 is one
    // byte short, and 1920 matches exactly and is allowed.
    EXPECT_FALSE(RecordingClip::start(std::make_shared<PatternClip>(16, 16, 5), folder_.string()));
    ::setenv("RENDAVO_FRAME_CACHE_LIMIT", "1920", 1);
    EXPECT_TRUE(RecordingClip::start(std::make_shared<PatternClip>(16, 16, 5), folder_.string()));
    // A folder that does not exist is refused even under the limit.
    EXPECT_FALSE(RecordingClip::start(std::make_shared<PatternClip>(16, 16, 5), (folder_ / "missing").string()));
}

} // namespace
