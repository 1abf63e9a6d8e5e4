#pragma once
// The XviD encoder through libxvidcore's own interface, configured from the codec settings
// record. Packets come out in decoding order with their presentation index, so B-frames keep
// correct timestamps in whatever container carries them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/media/media.h"
#include "tools/videotool/codec_record.h"

namespace videotool {

struct EncodedPacket {
    std::vector<std::uint8_t> data;
    bool key = false;
    std::int64_t dts = 0; // decoding order, from 0
    std::int64_t pts = 0; // display order, shifted by the B-frame delay so that pts >= dts
};

using PacketSink = std::function<void(const EncodedPacket&)>;

class XvidEncoder {
public:
    // `stats_path` is where the first pass writes, or the second pass reads, its statistics.
    // `core_free`: nothing else in the process works beside the encoder (the pictures need no
    // decoding), so automatic threads may take a second core.
    XvidEncoder(const EncoderSettings& settings, int width, int height, AVRational frame_rate, const std::string& stats_path,
                bool core_free = false);
    XvidEncoder(const XvidEncoder&) = delete;
    XvidEncoder& operator=(const XvidEncoder&) = delete;
    ~XvidEncoder();

    void encode(const AVFrame& picture, const PacketSink& sink);
    // Drains the frames the encoder still holds, then closes it (the first pass's statistics
    // file is complete afterwards).
    void finish(const PacketSink& sink);

    // Writes the pixels' aspect into the stream's header: `sample_aspect` as xvid_pixel_aspect
    // gives it; square pixels (0/1 or 1:1) are the default.
    void set_pixel_aspect(AVRational sample_aspect);

private:
    EncoderSettings settings_;
    int width_;
    int height_;
    void* handle_ = nullptr;
    std::string stats_path_;
    std::vector<std::uint8_t> buffer_;
    int vol_flags_ = 0;
    int vop_flags_ = 0;
    int motion_flags_ = 0;
    int fixed_quant_ = 0;
    AVRational pixel_aspect_{1, 1};
    std::int64_t decoded_ = 0;
    std::int64_t displayed_ = 0;
    std::int64_t delay_ = 0;
    // The latest reference frame and the B-frames behind it, held until the next reference
    // frame tells when that one is shown.
    std::vector<EncodedPacket> held_;

    int call(void* frame_param);
    void take(int length, bool key, const PacketSink& sink);
    void release_held(const PacketSink& sink);
};

// The pixel aspect closest to `sample_aspect` whose terms fit the header's eight bits (1 to
// 255); 1:1 for square or unknown (0/1) pixels.
AVRational xvid_pixel_aspect(AVRational sample_aspect);

// The coding type of a VOP in an MPEG-4 part 2 packet: 0 I, 1 P, 2 B, 3 S; -1 when it has none.
int vop_coding_type(const std::uint8_t* data, std::size_t size);

} // namespace videotool
