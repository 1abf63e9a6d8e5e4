#pragma once
// RAII owners of the libav objects shared by the tools, and the one checked-call helper.
// Each object has exactly one owner; errors become MediaError with libav's own text.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <stdexcept>
#include <string>

namespace media {

class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// libav's text for an error code.
std::string error_text(int code);

// Throws MediaError "<what>: <libav's text>" when `code` is negative; returns it otherwise.
int check(int code, const std::string& what);

struct InputFormatDeleter {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct OutputFormatDeleter {
    // Closes the file the muxer opened, when it opened one, then frees the context.
    void operator()(AVFormatContext* ctx) const;
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsDeleter {
    void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};
struct SwrDeleter {
    void operator()(SwrContext* ctx) const { swr_free(&ctx); }
};

using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

// Every file libav opens for the tools is pinned to the local file of that name: the "file:"
// prefix and the protocol whitelist "file", so that no name (and no reference inside a file,
// such as a playlist's) reaches the network, a device or another protocol.

// Opens a user's media file without reading its stream information. Throws MediaError
// "cannot open <path>: <reason>".
InputFormatPtr open_local(const std::string& path);
// Opens a media file and reads its stream information.
InputFormatPtr open_input(const std::string& path);
// An output context for `path` in the format `format_name` ("mp4", "avi", ...), file not yet opened.
OutputFormatPtr create_output(const std::string& path, const char* format_name);
// Opens the file of an output context from create_output; a failure is MediaError
// "cannot write <what>: <reason>".
void open_output(AVFormatContext& ctx, const std::string& what);

FramePtr make_frame();
PacketPtr make_packet();

} // namespace media
