// The frame server's source reads whatever file the job names: any bytes either fail with an
// error, or give a clip whose pictures, read in order, out of order, far ahead and back, have
// the clip's size and format, and which refuses a picture past its end.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "fuzz/scratch_folder.h"
#include "tools/framesrv/source.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

ScratchFolder& folder() {
    static ScratchFolder folder;
    return folder;
}

void check_frame(framesrv::Clip& clip, std::int64_t n) {
    const framesrv::VideoInfo& info = clip.info();
    const media::FramePtr frame = clip.get_frame(n);
    require(frame != nullptr && frame->data[0] != nullptr);
    require(frame->width == info.width && frame->height == info.height && frame->format == info.format);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    framesrv::ClipPtr clip;
    try {
        clip = framesrv::open_source(folder().write("input.avi", data, size));
    } catch (const std::runtime_error&) {
        return 0;
    }
    const framesrv::VideoInfo& info = clip->info();
    require(info.width > 0 && info.height > 0 && info.num_frames > 0);
    require(info.frame_rate.num > 0 && info.frame_rate.den > 0);

    // Played through at the start (the read-ahead thread takes over), a jump to the end (a seek
    // when the clip is long), back to the middle and one before it, the last picture twice, and
    // one the input picks.
    const std::int64_t last = info.num_frames - 1;
    const std::vector<std::int64_t> reads = {0, 1, 2, 3, last, last / 2, last / 2 - 1, last, last, last / 3,
                                             static_cast<std::int64_t>(size % static_cast<std::size_t>(info.num_frames))};
    try {
        for (const std::int64_t n : reads)
            if (n >= 0 && n <= last) check_frame(*clip, n);
    } catch (const std::runtime_error&) {
        return 0; // a damaged file may fail at any picture, as long as it fails with an error
    }
    bool refused = false;
    try {
        clip->get_frame(info.num_frames);
    } catch (const std::runtime_error&) {
        refused = true;
    }
    require(refused);
    return 0;
}
