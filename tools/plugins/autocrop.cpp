// autocrop: crops the black borders of a clip, judged from a few sample frames.
#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/framesrv/plugin.h"
#include "tools/plugins/crop_rect.h"

namespace {

using framesrv::ClipPtr;

class CroppedClip final : public framesrv::Clip {
public:
    CroppedClip(ClipPtr child, const plugins::CropRect& rect) : child_(std::move(child)), rect_(rect) {
        info_ = child_->info();
        info_.width = rect.width;
        info_.height = rect.height;
    }

    const framesrv::VideoInfo& info() const override { return info_; }

    // Cropping moves the plane pointers of a new reference; no picture is copied.
    media::FramePtr get_frame(std::int64_t n) override {
        media::FramePtr frame = child_->get_frame(n);
        frame->crop_left = static_cast<std::size_t>(rect_.left);
        frame->crop_top = static_cast<std::size_t>(rect_.top);
        frame->crop_right = static_cast<std::size_t>(frame->width - rect_.left - rect_.width);
        frame->crop_bottom = static_cast<std::size_t>(frame->height - rect_.top - rect_.height);
        media::check(av_frame_apply_cropping(frame.get(), AV_FRAME_CROP_UNALIGNED), "autocrop");
        return frame;
    }

private:
    ClipPtr child_;
    plugins::CropRect rect_;
    framesrv::VideoInfo info_;
};

// The luma planes of the sample frames, width by height each, on the limited-range scale of
// YV12 that the threshold is meant for. Samples in other formats are converted first.
std::vector<std::vector<std::uint8_t>> sample_lumas(framesrv::Clip& clip, const std::vector<std::int64_t>& samples) {
    const framesrv::VideoInfo& vi = clip.info();
    media::SwsPtr to_yuv;
    std::vector<std::uint8_t> chroma;
    if (vi.format != AV_PIX_FMT_YUV420P) {
        to_yuv.reset(sws_getContext(vi.width, vi.height, vi.format, vi.width, vi.height, AV_PIX_FMT_YUV420P,
                                    SWS_POINT, nullptr, nullptr, nullptr));
        if (!to_yuv) throw std::runtime_error("autocrop: cannot read the luma of this clip");
        chroma.resize(static_cast<std::size_t>((vi.width + 1) / 2) * ((vi.height + 1) / 2) * 2);
    }
    std::vector<std::vector<std::uint8_t>> lumas;
    for (std::int64_t n : samples) {
        media::FramePtr frame = clip.get_frame(n);
        std::vector<std::uint8_t>& luma = lumas.emplace_back(static_cast<std::size_t>(vi.width) * vi.height);
        if (to_yuv) {
            const int chroma_stride = (vi.width + 1) / 2;
            std::uint8_t* planes[4] = {luma.data(), chroma.data(), chroma.data() + chroma.size() / 2, nullptr};
            int strides[4] = {vi.width, chroma_stride, chroma_stride, 0};
            sws_scale(to_yuv.get(), frame->data, frame->linesize, 0, vi.height, planes, strides);
        } else {
            for (int y = 0; y < vi.height; ++y)
                std::copy_n(frame->data[0] + y * static_cast<std::ptrdiff_t>(frame->linesize[0]), vi.width,
                            luma.begin() + static_cast<std::ptrdiff_t>(y) * vi.width);
        }
    }
    return lumas;
}

// `count` frames spread evenly from `start` to the end of the clip.
std::vector<std::int64_t> sample_frames(std::int64_t num_frames, std::int64_t start, std::int64_t count) {
    start = std::clamp<std::int64_t>(start, 0, num_frames - 1);
    count = std::min(count, num_frames - start);
    std::vector<std::int64_t> frames;
    for (std::int64_t i = 0; i < count; ++i) frames.push_back(start + i * (num_frames - start) / count);
    return frames;
}

framesrv::Value autocrop(const framesrv::Arguments& args, const framesrv::PluginHost&) {
    framesrv::ArgReader reader(args, "autocrop",
                               {"clip", "mode", "wmultof", "hmultof", "samples", "aspect", "threshold",
                                "samplestartframe", "leftadd", "rightadd", "topadd", "bottomadd"});
    ClipPtr clip = reader.clip("clip");
    if (reader.integer("mode", 0) != 0) reader.fail("only mode=0 (crop) is available");
    if (reader.has("aspect") && reader.number("aspect") != 0)
        reader.fail("only aspect=0 (keep the found rectangle) is available");
    plugins::CropRules rules;
    rules.threshold = reader.integer("threshold", 34);
    rules.wmultof = reader.integer("wmultof", 1);
    rules.hmultof = reader.integer("hmultof", 1);
    rules.leftadd = reader.integer("leftadd", 0);
    rules.rightadd = reader.integer("rightadd", 0);
    rules.topadd = reader.integer("topadd", 0);
    rules.bottomadd = reader.integer("bottomadd", 0);
    const int samples = reader.integer("samples", 5);
    const int start = reader.integer("samplestartframe", 0);
    if (rules.wmultof < 1 || rules.hmultof < 1) reader.fail("wmultof and hmultof must be at least 1");
    if (samples < 1) reader.fail("samples must be at least 1");

    const framesrv::VideoInfo& vi = clip->info();
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(vi.format);
    if (desc == nullptr) reader.fail("unknown pixel format");
    rules.align_x = 1 << desc->log2_chroma_w;
    rules.align_y = 1 << desc->log2_chroma_h;
    // yuyv422 pairs two pixels in one unit, so it starts on an even column too.
    if (vi.format == AV_PIX_FMT_YUYV422) rules.align_x = 2;

    // Lines are judged twice: first whole, then rows across the picture's columns only and
    // columns across its rows, so that a pillarbox does not darken the rows of a dark picture,
    // nor a letterbox its columns.
    const std::vector<std::vector<std::uint8_t>> lumas =
        sample_lumas(*clip, sample_frames(vi.num_frames, start, samples));
    std::vector<std::uint8_t> row_max, column_max;
    const auto measure = [&](const plugins::CropRect& area) {
        row_max.assign(static_cast<std::size_t>(vi.height), 0);
        column_max.assign(static_cast<std::size_t>(vi.width), 0);
        for (const std::vector<std::uint8_t>& luma : lumas)
            plugins::raise_line_levels(luma.data(), vi.width, area, row_max, column_max);
    };
    measure(plugins::CropRect{0, 0, vi.width, vi.height});
    const std::optional<plugins::CropRect> picture = plugins::bright_area(row_max, column_max, rules.threshold);
    if (!picture) return clip; // an all-dark picture (a black opening, say) tells nothing about borders
    measure(*picture);
    std::optional<plugins::CropRect> rect;
    try {
        rect = plugins::find_crop(row_max, column_max, rules);
    } catch (const std::runtime_error& error) {
        reader.fail(error.what());
    }
    if (!rect) return clip;
    return ClipPtr(std::make_shared<CroppedClip>(clip, *rect));
}

} // namespace

extern "C" int rendavo_plugin_init(const framesrv::PluginHost* host) {
    if (host == nullptr || host->abi_version != framesrv::plugin_abi_version) return 1;
    host->add_function(host->context, "autocrop", autocrop);
    return 0;
}
