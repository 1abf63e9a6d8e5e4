#pragma once
// Presentation times for MPEG-4 Part 2 video taken out of AVI. AVI stores one frame per chunk in
// decoding order and only the chunk's position as its time, so streams with B-frames arrive
// without the times at which the frames are shown; MP4 needs both.
#include <cstdint>
#include <vector>

#include "tools/media/media.h"

namespace mp4mux {

enum class VopType { intra, predicted, bidirectional, sprite, none };

// The coding type of the first video object plane in `data`, or none when it holds none.
VopType first_vop_type(const std::uint8_t* data, std::size_t size);

// Turns packets in decoding order, each timed by its slot in the AVI (its dts, or pts, or the
// slot after the previous one), into packets with decoding and presentation times.
//
// Without B-frames every frame is shown in its own slot. With them the decoder runs one frame
// behind: a B-frame is shown as soon as it is decoded, and an I- or P-frame only when the next
// one of those arrives, so each frame is shown one slot before the slot it is named by then.
class Mpeg4Timing {
public:
    explicit Mpeg4Timing(bool reorders) : reorders_(reorders) {}

    // Takes one packet; appends to `ready` the packets whose times are now known, in decoding order.
    void push(media::PacketPtr packet, std::vector<media::PacketPtr>& ready);
    // Appends the packets still held at the end of the stream.
    void flush(std::vector<media::PacketPtr>& ready);

private:
    void release_group(std::int64_t shown_at, std::vector<media::PacketPtr>& ready);

    bool reorders_;
    std::int64_t next_slot_ = 0;
    std::int64_t step_ = 0;
    std::vector<media::PacketPtr> group_; // an I- or P-frame and the B-frames decoded after it
};

} // namespace mp4mux
