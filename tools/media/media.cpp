#include "tools/media/media.h"

namespace media {

std::string error_text(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

int check(int code, const std::string& what) {
    if (code < 0) throw MediaError(what + ": " + error_text(code));
    return code;
}

void OutputFormatDeleter::operator()(AVFormatContext* ctx) const {
    if (ctx == nullptr) return;
    if (ctx->oformat != nullptr && !(ctx->oformat->flags & AVFMT_NOFILE)) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
}

InputFormatPtr open_input(const std::string& path) {
    AVFormatContext* raw = nullptr;
    check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "cannot open " + path);
    InputFormatPtr ctx(raw);
    check(avformat_find_stream_info(ctx.get(), nullptr), "cannot read streams of " + path);
    return ctx;
}

OutputFormatPtr create_output(const std::string& path, const char* format_name) {
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, format_name, path.c_str()), "cannot create " + path);
    return OutputFormatPtr(raw);
}

FramePtr make_frame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw MediaError("out of memory");
    return frame;
}

PacketPtr make_packet() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw MediaError("out of memory");
    return packet;
}

} // namespace media
