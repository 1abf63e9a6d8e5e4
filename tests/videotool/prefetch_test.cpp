#include "tools/videotool/prefetch.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/imgutils.h>
}

#include <stdexcept>

namespace {

// Numbers its pictures in the first luma byte and, like the real sources, writes every picture
// into the same frame, which stays valid only until the next call.
class CountingSource final : public videotool::VideoSource {
public:
    CountingSource(std::int64_t frames, std::int64_t fail_at) : frames_(frames), fail_at_(fail_at) {
        frame_ = media::make_frame();
        frame_->format = AV_PIX_FMT_YUV420P;
        frame_->width = 16;
        frame_->height = 16;
        media::check(av_frame_get_buffer(frame_.get(), 0), "test frame");
    }

    int width() const override { return 16; }
    int height() const override { return 16; }
    AVRational frame_rate() const override { return {25, 1}; }

    const AVFrame* next_frame() override {
        if (next_ == fail_at_) throw std::runtime_error("damaged at " + std::to_string(next_));
        if (frames_ >= 0 && next_ >= frames_) return nullptr;
        media::check(av_frame_make_writable(frame_.get()), "test frame");
        // Written by libavutil, as a decoder writes its pictures: a buffer handed back is reused
        // once its reference count says so, an order ThreadSanitizer cannot see in the
        // uninstrumented library.
        const auto number = static_cast<std::uint8_t>(next_++);
        av_image_copy_plane(frame_->data[0], frame_->linesize[0], &number, 1, 1, 1);
        return frame_.get();
    }

private:
    std::int64_t frames_; // negative: endless
    std::int64_t fail_at_;
    std::int64_t next_ = 0;
    media::FramePtr frame_;
};

// Reads the whole source through the queue; the numbers seen, and the failure if any.
std::vector<int> read_all(std::int64_t frames, std::int64_t fail_at, std::size_t depth, std::string& failure) {
    videotool::PrefetchedVideo video(std::make_unique<CountingSource>(frames, fail_at), depth);
    std::vector<int> seen;
    try {
        for (const AVFrame* f = video.next_frame(); f != nullptr; f = video.next_frame()) seen.push_back(f->data[0][0]);
    } catch (const std::runtime_error& e) {
        failure = e.what();
    }
    return seen;
}

TEST(PrefetchedVideo, HandsOutEveryPictureInOrderThenTheSourcesFailure) {
    struct Case {
        std::int64_t frames;
        std::int64_t fail_at;
        std::size_t depth;
        int expected_count;
        const char* failure;
    };
    const Case cases[] = {
        {200, -1, 8, 200, ""},             // longer than the queue: the reader waits for room
        {3, -1, 8, 3, ""},                 // shorter than the queue
        {0, -1, 1, 0, ""},                 // nothing at all
        {200, 120, 4, 120, "damaged at 120"}, // pictures before a failure still come out first
        {200, 0, 4, 0, "damaged at 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames, failure at " + std::to_string(c.fail_at));
        std::string failure;
        const std::vector<int> seen = read_all(c.frames, c.fail_at, c.depth, failure);
        ASSERT_EQ(static_cast<int>(seen.size()), c.expected_count);
        for (int i = 0; i < c.expected_count; ++i) ASSERT_EQ(seen[i], i % 256) << "picture " << i;
        EXPECT_EQ(failure, c.failure);
    }
}

TEST(PrefetchedVideo, StopsTheReaderWhenTheEncoderGivesUpEarly) {
    videotool::PrefetchedVideo video(std::make_unique<CountingSource>(-1, -1), 2);
    ASSERT_NE(video.next_frame(), nullptr);
    EXPECT_EQ(video.width(), 16);
    // Leaving the scope must not wait for an endless source to end.
}

} // namespace
