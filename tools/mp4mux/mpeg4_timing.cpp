/*
 * Turns MPEG-4 Part 2 video packets, arriving in decoding order and timed only by their AVI slot,
 * into packets with both decoding and presentation times. first_vop_type finds each frame's coding
 * type, and Mpeg4Timing uses it to hold each I- or P-frame until the next one arrives.
 */
#include "tools/mp4mux/mpeg4_timing.h"

namespace mp4mux {

// Scans for the start code 00 00 01 B6; the top two bits of the byte after it give the coding
// type, so the loop stops while that byte still lies inside `size`.
VopType first_vop_type(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 4 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) {
            switch (data[i + 4] >> 6) {
            case 0: return VopType::intra;
            case 1: return VopType::predicted;
            case 2: return VopType::bidirectional;
            default: return VopType::sprite;
            }
        }
    }
    return VopType::none;
}

void Mpeg4Timing::push(media::PacketPtr packet, std::vector<media::PacketPtr>& ready) {
    // The first packet fixes the step for the whole stream; a missing duration counts as 1.
    if (step_ <= 0) step_ = packet->duration > 0 ? packet->duration : 1;
    std::int64_t slot = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    // With no time at all, the packet takes the slot after the previous one.
    if (slot == AV_NOPTS_VALUE) slot = next_slot_;
    next_slot_ = slot + step_;
    packet->duration = step_;

    if (!reorders_) {
        packet->dts = packet->pts = slot;
        ready.push_back(std::move(packet));
        return;
    }
    // The decoder runs one frame behind, so each dts moves back one step. For slots 0,1,2,3
    // holding I,P,B,P the dts are -1,0,1,2 and the pts come out as 0,2,1,3.
    packet->dts = slot - step_;
    if (first_vop_type(packet->data, static_cast<std::size_t>(packet->size)) == VopType::bidirectional) {
        packet->pts = slot - step_;
        if (group_.empty())
            ready.push_back(std::move(packet)); // B-frames with no reference before them: leading a cut
        else
            group_.push_back(std::move(packet));
        return;
    }
    // The held I- or P-frame is shown in the slot just before this one, so its whole group is
    // released with that time.
    if (!group_.empty()) release_group(slot - step_, ready);
    group_.push_back(std::move(packet));
}

void Mpeg4Timing::flush(std::vector<media::PacketPtr>& ready) {
    // The last held frame is shown in the last slot read.
    if (!group_.empty()) release_group(next_slot_ - step_, ready);
}

void Mpeg4Timing::release_group(std::int64_t shown_at, std::vector<media::PacketPtr>& ready) {
    group_.front()->pts = shown_at;
    for (auto& packet : group_) ready.push_back(std::move(packet));
    group_.clear();
}

} // namespace mp4mux
