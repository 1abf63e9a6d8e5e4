#pragma once
// Frame-rate conversion by dropping or repeating source frames evenly: output frame k shows
// the source frame that is on screen at time k / target, so N source frames become
// ceil(N * target / source) output frames.
#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace videotool {

class RateConverter {
public:
    // Without a target every frame is shown once.
    RateConverter() = default;
    RateConverter(AVRational source, AVRational target);

    // How many times source frame `index` (0-based) is shown; 0 drops it.
    std::int64_t copies_of(std::int64_t index) const;
    // How many output frames `source_frames` source frames become.
    std::int64_t output_frames(std::int64_t source_frames) const;

private:
    // Output frames per source frame, num / den.
    std::int64_t num_ = 1;
    std::int64_t den_ = 1;
};

} // namespace videotool
