#include "tools/framesrv/read_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// Numbers its pictures in the first luma byte; picture `broken` cannot be decoded.
class NumberedClip final : public framesrv::Clip {
public:
    NumberedClip(std::int64_t frames, std::int64_t broken) : broken_(broken) {
        info_.width = 16;
        info_.height = 16;
        info_.format = AV_PIX_FMT_YUV420P;
        info_.frame_rate = {25, 1};
        info_.num_frames = frames;
    }
    const framesrv::VideoInfo& info() const override { return info_; }
    media::FramePtr get_frame(std::int64_t n) override {
        ++reads;
        if (n < 0 || n >= info_.num_frames) throw std::out_of_range("no frame " + std::to_string(n));
        if (n == broken_) throw std::runtime_error("frame " + std::to_string(n) + " is damaged");
        media::FramePtr frame = media::make_frame();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = 16;
        frame->height = 16;
        media::check(av_frame_get_buffer(frame.get(), 0), "test frame");
        frame->data[0][0] = static_cast<std::uint8_t>(n);
        return frame;
    }
    std::atomic<int> reads = 0;

private:
    framesrv::VideoInfo info_;
    std::int64_t broken_;
};

int number_of(framesrv::Clip& clip, std::int64_t n) {
    try {
        return clip.get_frame(n)->data[0][0];
    } catch (const std::exception&) {
        return -1;
    }
}

// Whatever the order of the reads, each gives the picture asked for, and a picture that cannot
// be read fails where it is asked for, without spoiling the ones after it.
TEST(ReadAhead, EveryReadGivesThePictureAskedFor) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> reads;
        std::int64_t broken;
    };
    std::vector<std::int64_t> through;
    for (std::int64_t n = 0; n < 40; ++n) through.push_back(n);
    const Case cases[] = {
        {"straight through", through, -1},
        {"scattered, as autocrop samples", {0, 4, 8, 12, 16, 20, 24, 28, 32, 36}, -1},
        {"runs with jumps back and forth", {5, 6, 7, 8, 9, 2, 3, 4, 30, 31, 32, 10, 11, 39, 38, 37}, -1},
        {"the same picture twice", {3, 4, 4, 5, 5, 6}, -1},
        {"past the end", {37, 38, 39, 40, 39, 41}, -1},
        {"a damaged picture in a run", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 6},
        {"reading on after the damage", {4, 5, 6, 7, 8, 9, 6, 7}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto numbered = std::make_shared<NumberedClip>(40, c.broken);
        framesrv::ClipPtr clip = framesrv::read_ahead(numbered, 3);
        EXPECT_EQ(clip->info().num_frames, 40);
        for (std::int64_t n : c.reads) {
            const int expected = n >= 40 || n == c.broken ? -1 : static_cast<int>(n);
            ASSERT_EQ(number_of(*clip, n), expected) << "read of " << n;
        }
    }
}

// Reading ahead is bounded: a reader that stops early leaves no thread decoding the rest of
// a long clip, and destroying the clip does not wait for its end.
TEST(ReadAhead, DecodesOnlyAFewPicturesAhead) {
    auto numbered = std::make_shared<NumberedClip>(1000000, -1);
    {
        framesrv::ClipPtr clip = framesrv::read_ahead(numbered, 4);
        for (std::int64_t n = 0; n < 10; ++n) ASSERT_EQ(number_of(*clip, n), n);
    }
    EXPECT_LE(numbered->reads.load(), 10 + 4 + 1);
}

} // namespace
