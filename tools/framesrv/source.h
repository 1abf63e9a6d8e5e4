#pragma once
// The decoding source behind DirectShowSource and MPEG2Source.
#include <optional>
#include <string>

#include "tools/framesrv/clip.h"

namespace framesrv {

// Opens the first video stream of a media file as a clip; audio is ignored. The clip is YV12
// (yuv420p), YUY2 (yuyv422) or RGB (bgr24/bgra) as the decoder gives it; other formats are
// converted to yuv420p. Throws std::runtime_error naming the file.
ClipPtr open_source(const std::string& path);

// Where on the file's own clock frame 0 of the clip open_source last made of this file lies, in
// seconds: the time of its first picture. Nothing when the file was not opened in this process
// or its pictures carry no time.
std::optional<double> first_frame_time(const std::string& path);

bool is_rgb_format(AVPixelFormat format);
bool is_yuy2_format(AVPixelFormat format);

} // namespace framesrv
