#pragma once
// The frame server's clip model, as the video tool sees it: a script evaluates to a clip of a
// known size, pixel format, rate and exact frame count, whose frames are read by number.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "tools/media/media.h"

namespace framesrv {

struct VideoInfo {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE; // AV_PIX_FMT_YUV420P after ConvertToYV12 / resize
    AVRational frame_rate{0, 1};            // frames per second
    std::int64_t num_frames = 0;            // exact
    // Width to height of one pixel when it is not square; 0/1 for square or unknown pixels,
    // which stay so through resizing.
    AVRational sample_aspect{0, 1};
};

class Clip {
public:
    virtual ~Clip() = default;
    virtual const VideoInfo& info() const = 0;
    // Frame n, 0 <= n < num_frames, in info()'s size and format. Reading in increasing order is
    // the fast path; any order works.
    //
    // Threads: a clip is not safe for concurrent calls. Calls to get_frame on one clip must not
    // overlap, and since clips hold their children (a script may even use one clip twice), this
    // holds for every clip of one script's result: the whole chain is read from one thread at a
    // time. That thread may change between calls when the hand-over orders them (a mutex, a
    // join), as the read-ahead does with its child. info() never changes after construction and
    // may be read from any thread. Separately opened clips share nothing that is unguarded, so
    // they may be read on different threads at once.
    // The returned picture is the caller's, usable on any thread; its buffers may be shared with
    // the clip and with other pictures it returned, so it is read-only (av_frame_make_writable
    // first to change it in place).
    virtual media::FramePtr get_frame(std::int64_t n) = 0;
};
using ClipPtr = std::shared_ptr<Clip>;

// A script that cannot be evaluated: "<script>, line <n>: <what was expected>".
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Evaluates a frame-server script file; its last expression must be a clip.
ClipPtr open_script(const std::string& path);

} // namespace framesrv
