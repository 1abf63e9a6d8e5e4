#pragma once
// A clip that has a size and format but no pictures, for scripts that only look at sizes.
#include <stdexcept>

#include "tools/framesrv/clip.h"

class FakeClip final : public framesrv::Clip {
public:
    FakeClip(int width, int height, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
        info_.width = width;
        info_.height = height;
        info_.format = format;
        info_.frame_rate = {25, 1};
        info_.num_frames = 10;
    }
    void sample_aspect(AVRational sar) { info_.sample_aspect = sar; }
    const framesrv::VideoInfo& info() const override { return info_; }
    media::FramePtr get_frame(std::int64_t) override { throw std::logic_error("a fake clip has no pictures"); }

private:
    framesrv::VideoInfo info_;
};
