#pragma once
// Reads a video source ahead on a thread of its own, so that decoding, cropping and resizing
// the next pictures overlaps the encoding of the current one. A small bounded queue keeps the
// memory flat whatever the clip's length.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/videotool/video_source.h"

namespace videotool {

class PrefetchedVideo final : public VideoSource {
public:
    // `depth` pictures at most wait in the queue.
    PrefetchedVideo(std::unique_ptr<VideoSource> source, std::size_t depth);
    PrefetchedVideo(const PrefetchedVideo&) = delete;
    PrefetchedVideo& operator=(const PrefetchedVideo&) = delete;
    // Stops the reader early when the encoder gave up before the end.
    ~PrefetchedVideo() override;

    int width() const override { return width_; }
    int height() const override { return height_; }
    AVRational frame_rate() const override { return rate_; }
    AVRational sample_aspect() const override { return sample_aspect_; }
    // A failure of the source comes out here, in order, after the pictures read before it.
    const AVFrame* next_frame() override;

private:
    std::unique_ptr<VideoSource> source_;
    const int width_;
    const int height_;
    const AVRational rate_;
    const AVRational sample_aspect_;
    const std::size_t depth_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<media::FramePtr> queue_;
    bool ended_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    media::FramePtr current_; // handed out, valid until the next call
    std::thread reader_;

    void read_ahead();
};

} // namespace videotool
