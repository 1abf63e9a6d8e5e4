#pragma once
// Where SaveAVI takes its pictures from: a media file decoded directly, or a frame-server clip.
// Either way frames arrive in order as planar YUV 4:2:0 of one size, one at a time.
#include <memory>
#include <string>

#include "tools/media/media.h"

namespace framesrv {
class Clip;
}

namespace videotool {

class VideoSource {
public:
    virtual ~VideoSource() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual AVRational frame_rate() const = 0;
    // The pictures' pixel aspect when it is not square; 0/1 for square pixels.
    virtual AVRational sample_aspect() const { return AVRational{0, 1}; }
    // The next frame, valid until the next call; nullptr after the last one.
    virtual const AVFrame* next_frame() = 0;
};

// The first video stream of a media file; throws media::MediaError when there is none.
std::unique_ptr<VideoSource> open_media_video(const std::string& path);

std::unique_ptr<VideoSource> open_clip_video(std::shared_ptr<framesrv::Clip> clip);

// Frame rate of a media file's video stream as the file declares it (25 when it declares none).
AVRational declared_frame_rate(const AVStream& stream);

} // namespace videotool
