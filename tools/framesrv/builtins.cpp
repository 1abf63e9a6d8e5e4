// The built-in script functions.
#include <cmath>
#include <limits>

extern "C" {
#include <libavutil/cpu.h>
}

#include "tools/framesrv/interpreter.h"
#include "tools/framesrv/source.h"

namespace framesrv {
namespace {

// swscale's AVX2 horizontal filter fetches its pixels with vector gathers, which are slower than
// the SSSE3 filter's plain loads on the CPUs measured (a fifth of a Lanczos downscale's time).
// The CPU flags are libav's global state, read when a context is set up, so they are masked
// only for that moment: a codec set up meanwhile elsewhere would merely run its SSE code.
SwsContext* make_scaler(int src_w, int src_h, AVPixelFormat src_format, int dst_w, int dst_h, AVPixelFormat dst_format,
                        int flags) {
    const int detected = av_get_cpu_flags();
    av_force_cpu_flags(detected & ~AV_CPU_FLAG_AVX2);
    SwsContext* ctx = sws_getContext(src_w, src_h, src_format, dst_w, dst_h, dst_format, flags, nullptr, nullptr, nullptr);
    av_force_cpu_flags(detected);
    return ctx;
}

// A clip converted frame by frame with swscale: format conversion and resizing.
class ScaledClip final : public Clip {
public:
    ScaledClip(ClipPtr child, int width, int height, AVPixelFormat format, int flags) : child_(std::move(child)) {
        const VideoInfo& from = child_->info();
        info_ = from;
        info_.width = width;
        info_.height = height;
        info_.format = format;
        // Resizing changes the pixels' shape by as much as it changes the picture's, so that the
        // picture keeps its shape.
        if (from.sample_aspect.num != 0)
            av_reduce(&info_.sample_aspect.num, &info_.sample_aspect.den,
                      static_cast<std::int64_t>(from.sample_aspect.num) * from.width * height,
                      static_cast<std::int64_t>(from.sample_aspect.den) * from.height * width, 1 << 30);
        sws_.reset(make_scaler(from.width, from.height, from.format, width, height, format, flags));
        if (!sws_) throw std::runtime_error("cannot convert a " + std::to_string(from.width) + "x" +
                                            std::to_string(from.height) + " clip to " + std::to_string(width) + "x" +
                                            std::to_string(height));
    }

    const VideoInfo& info() const override { return info_; }

    media::FramePtr get_frame(std::int64_t n) override {
        media::FramePtr in = child_->get_frame(n);
        media::FramePtr out = media::make_frame();
        out->format = info_.format;
        out->width = info_.width;
        out->height = info_.height;
        media::check(av_frame_get_buffer(out.get(), 0), "out of memory");
        sws_scale(sws_.get(), in->data, in->linesize, 0, in->height, out->data, out->linesize);
        out->pts = n;
        return out;
    }

private:
    ClipPtr child_;
    VideoInfo info_;
    media::SwsPtr sws_;
};

Value is_rgb(const Arguments& args, const PluginHost&) {
    return is_rgb_format(ArgReader(args, "isRGB", {"clip"}).clip("clip")->info().format);
}

Value is_yuy2(const Arguments& args, const PluginHost&) {
    return is_yuy2_format(ArgReader(args, "isYUY2", {"clip"}).clip("clip")->info().format);
}

Value convert_to_yv12(const Arguments& args, const PluginHost&) {
    ClipPtr clip = ArgReader(args, "ConvertToYV12", {"clip"}).clip("clip");
    const VideoInfo& vi = clip->info();
    if (vi.format == AV_PIX_FMT_YUV420P) return clip;
    return ClipPtr(std::make_shared<ScaledClip>(clip, vi.width, vi.height, AV_PIX_FMT_YUV420P, SWS_BICUBIC));
}

Value width(const Arguments& args, const PluginHost&) {
    return ArgReader(args, "width", {"clip"}).clip("clip")->info().width;
}

Value height(const Arguments& args, const PluginHost&) {
    return ArgReader(args, "height", {"clip"}).clip("clip")->info().height;
}

Value to_float(const Arguments& args, const PluginHost&) { return ArgReader(args, "float", {"x"}).number("x"); }

// The result is an int, so a value beyond the int range is an error rather than undefined.
int to_int(const ArgReader& reader, double value) {
    if (!(value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()))
        reader.fail("value is out of the int range");
    return static_cast<int>(value);
}

Value round_value(const Arguments& args, const PluginHost&) {
    ArgReader reader(args, "round", {"x"});
    return to_int(reader, std::round(reader.number("x")));
}

Value floor_value(const Arguments& args, const PluginHost&) {
    ArgReader reader(args, "floor", {"x"});
    return to_int(reader, std::floor(reader.number("x")));
}

Value lanczos_resize(const Arguments& args, const PluginHost&) {
    ArgReader reader(args, "LanczosResize", {"clip", "target_width", "target_height"});
    ClipPtr clip = reader.clip("clip");
    const int w = reader.integer("target_width");
    const int h = reader.integer("target_height");
    // Bounded so that a frame's size stays far inside what libav can allocate.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
        reader.fail("size " + std::to_string(w) + "x" + std::to_string(h) + " is not between 1 and 16384");
    // Full-precision rounding would cost a tenth more for differences of one level at most.
    return ClipPtr(std::make_shared<ScaledClip>(clip, w, h, AV_PIX_FMT_YUV420P, SWS_LANCZOS));
}

Value load_plugin(const Arguments& args, const PluginHost& host) {
    ArgReader reader(args, "LoadPlugin", {"path"});
    static_cast<Interpreter*>(host.context)->load_plugin(reader.text("path"));
    return true;
}

Value direct_show_source(const Arguments& args, const PluginHost& host) {
    ArgReader reader(args, "DirectShowSource", {"filename"});
    return host.open_source(host.context, reader.text("filename"));
}

} // namespace

void add_value_functions(Interpreter& interpreter) {
    interpreter.add_function("isRGB", is_rgb);
    interpreter.add_function("isYUY2", is_yuy2);
    interpreter.add_function("ConvertToYV12", convert_to_yv12);
    interpreter.add_function("width", width);
    interpreter.add_function("height", height);
    interpreter.add_function("float", to_float);
    interpreter.add_function("round", round_value);
    interpreter.add_function("floor", floor_value);
    interpreter.add_function("LanczosResize", lanczos_resize);
}

void add_file_functions(Interpreter& interpreter) {
    interpreter.add_function("LoadPlugin", load_plugin);
    interpreter.add_function("DirectShowSource", direct_show_source);
}

} // namespace framesrv
