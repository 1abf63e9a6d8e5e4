/*
 * Turns libav error codes into MediaError with libav's text, and opens inputs and outputs through
 * a "file:" URL that may use only the file protocol. Inputs come from open_local, and open_input
 * adds the stream probe. Outputs are made by create_output and later opened by open_output, and
 * the deleter closes the file only when the muxer has one.
 */
#include "tools/media/media.h"

#include "tools/media/temp_output.h"

namespace media {

namespace {
constexpr const char* kLocalOnly = "file";
} // namespace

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
    // Muxers flagged AVFMT_NOFILE never open pb, so only the others have a file to close.
    if (ctx->oformat != nullptr && !(ctx->oformat->flags & AVFMT_NOFILE)) avio_closep(&ctx->pb);
    avformat_free_context(ctx);
}

InputFormatPtr open_local(const std::string& path) {
    AVDictionary* options = nullptr;
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
    // right after the call.
    av_dict_set(&options, "protocol_whitelist", kLocalOnly, 0);
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, file_url(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    // The check comes after av_dict_free so that throwing leaks nothing; when opening fails, libav
    // frees the context itself.
    check(opened, "cannot open " + path);
    return InputFormatPtr(raw);
}

InputFormatPtr open_input(const std::string& path) {
    InputFormatPtr ctx = open_local(path);
    check(avformat_find_stream_info(ctx.get(), nullptr), "cannot read streams of " + path);
    return ctx;
}

OutputFormatPtr create_output(const std::string& path, const char* format_name) {
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, format_name, file_url(path).c_str()), "cannot create " + path);
    OutputFormatPtr ctx(raw);
    // Muxers re-open their file by its name (MP4's index moved to the front) through this list.
    ctx->protocol_whitelist = av_strdup(kLocalOnly);
    if (ctx->protocol_whitelist == nullptr) throw MediaError("out of memory");
    return ctx;
}

void open_output(AVFormatContext& ctx, const std::string& what) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kLocalOnly, 0);
    // ctx.url already carries the "file:" prefix that create_output gave it.
    const int opened = avio_open2(&ctx.pb, ctx.url, AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    check(opened, "cannot write " + what);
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
