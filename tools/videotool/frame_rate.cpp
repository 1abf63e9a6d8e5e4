/*
 * Converts frame rates by repeating or dropping source frames. The ratio of output to source
 * frames is kept as the exact fraction num_/den_, and each count comes from a ceiling of index ×
 * num_ / den_. For 30 fps to 24 fps, num_ = 24 and den_ = 30.
 */
#include "tools/videotool/frame_rate.h"

#include <stdexcept>

namespace videotool {

namespace {

// 128-bit products keep index × num from overflowing 64 bits.
__extension__ typedef __int128 Wide;

// Number of output frames that fall before source frame `index`: ceil(index * num / den).
Wide shown_before(std::int64_t index, std::int64_t num, std::int64_t den) {
    const Wide product = static_cast<Wide>(index) * num;
    // Rounds up for nonnegative products: index 4 with 24/30 gives ceil(3.2) = 4.
    return (product + den - 1) / den;
}

} // namespace

RateConverter::RateConverter(AVRational source, AVRational target) {
    if (source.num <= 0 || source.den <= 0 || target.num <= 0 || target.den <= 0)
        throw std::invalid_argument("frame rates must be positive");
    // (target.num / target.den) / (source.num / source.den)
    num_ = static_cast<std::int64_t>(target.num) * source.den;
    den_ = static_cast<std::int64_t>(target.den) * source.num;
}

std::int64_t RateConverter::copies_of(std::int64_t index) const {
    // The difference between neighbouring ceilings: for 30→24, frame 0 gets 1 − 0 = 1 copy and
    // frame 4 gets 4 − 4 = 0 (dropped).
    return static_cast<std::int64_t>(shown_before(index + 1, num_, den_) - shown_before(index, num_, den_));
}

std::int64_t RateConverter::output_frames(std::int64_t source_frames) const {
    // With 24/30, 30 source frames give 24 output frames.
    return static_cast<std::int64_t>(shown_before(source_frames, num_, den_));
}

} // namespace videotool
