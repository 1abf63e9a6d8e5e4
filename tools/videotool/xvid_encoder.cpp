/*
 * Drives libxvidcore for one pass of a one- or two-pass encode. The constructor turns the settings
 * into a create call (rate-control plugin by mode, profile level, thread count, 16-bit time base)
 * and precomputes the flag words that call stamps onto every frame. encode feeds pictures one by
 * one; finish flushes the frames XviD still holds and destroys the handle, so it comes last.
 * Output passes through take, which numbers packets in decoding order and keeps each reference
 * frame and the B-frames after it in held_ until the next reference frame or the end fixes its
 * display index.
 */
#include "tools/videotool/xvid_encoder.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include <xvid.h>

namespace videotool {

namespace {

// If the lambda throws, std::call_once leaves the flag unset, so the next encoder tries to start
// XviD again.
void init_xvid_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        xvid_gbl_init_t init{};
        init.version = XVID_VERSION;
        if (xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr) < 0) throw std::runtime_error("cannot start the XviD encoder");
    });
}

// XviD's threads share the picture by macroblock rows and wait for each other by spinning:
// below about eight rows each, the waiting costs more than the work they take over, which on
// phone-sized pictures means one thread does the job fastest -- while the decoder keeps the
// other core busy. When there is no decoder (the pictures were kept from the first pass), a
// second thread takes that core: it saves more than its waiting costs.
int automatic_threads(int height, bool core_free) {
    xvid_gbl_info_t info{};
    info.version = XVID_VERSION;
    // One core is assumed when XviD cannot report its count.
    const int cores = xvid_global(nullptr, XVID_GBL_INFO, &info, nullptr) < 0 ? 1 : info.num_threads;
    // Example: height 240 gives 15 macroblock rows, and 15 / 8 = 1 thread. With core_free and at
    // least two cores it gives 2. Height 1080 gives 68 rows, and 8 by rows is capped at the core
    // count.
    const int rows = (height + 15) / 16;
    const int by_rows = std::max(1, std::min(cores, rows / 8));
    return core_free ? std::max(by_rows, std::min(cores, 2)) : by_rows;
}

bool needs_advanced_profile(const EncoderSettings& s) {
    // Any of these features, or profile 1 asked for outright, needs the Advanced Simple table.
    return s.profile == 1 || s.max_bframes > 0 || s.qpel != 0 || s.gmc != 0 || s.quant_type != 0;
}

// The smallest level whose macroblock rate covers the picture; decoders size their buffers by it.
int profile_level(const EncoderSettings& s, int width, int height, AVRational rate) {
    // Example: 320x240 at 25 fps is 20 * 15 * 25 = 7500 macroblocks per second. In the simple
    // table that is above 5940 and within 11880, so level 3.
    const double mb_per_second = ((width + 15) / 16) * ((height + 15) / 16) * av_q2d(rate);
    struct Level {
        double mb_per_second;
        int code;
    };
    static constexpr Level simple[] = {{1485, XVID_PROFILE_S_L1}, {5940, XVID_PROFILE_S_L2}, {11880, XVID_PROFILE_S_L3},
                                       {36000, XVID_PROFILE_S_L4a}, {40500, XVID_PROFILE_S_L5}, {108000, XVID_PROFILE_S_L6}};
    static constexpr Level advanced[] = {{2970, XVID_PROFILE_AS_L1}, {5940, XVID_PROFILE_AS_L2}, {11880, XVID_PROFILE_AS_L3},
                                         {23760, XVID_PROFILE_AS_L4}, {48600, 0xf5}};
    if (needs_advanced_profile(s)) {
        for (const Level& l : advanced)
            if (mb_per_second <= l.mb_per_second) return l.code;
        // Rates beyond the last advanced entry get the same code as that entry.
        return 0xf5;
    }
    for (const Level& l : simple)
        if (mb_per_second <= l.mb_per_second) return l.code;
    // Rates beyond level 6 still get level 6.
    return XVID_PROFILE_S_L6;
}

int motion_flags_for(const EncoderSettings& s, bool cheap_pass, bool turbo) {
    // The turbo pass drops the extended searches and the square patterns that precisions above
    // 3 add, so it searches as precision 3 does.
    const int p = turbo ? std::min(s.motion_precision, 3) : s.motion_precision;
    // Precision is a cumulative ladder: each step keeps every flag of the steps below it.
    int m = 0;
    if (p >= 1) m |= XVID_ME_ADVANCEDDIAMOND16;
    if (p >= 2) m |= XVID_ME_HALFPELREFINE16;
    if (p >= 3) m |= XVID_ME_ADVANCEDDIAMOND8 | XVID_ME_HALFPELREFINE8;
    if (p >= 4) m |= XVID_ME_EXTSEARCH16;
    if (p >= 5) m |= XVID_ME_EXTSEARCH8;
    if (p >= 6) m |= XVID_ME_USESQUARES16 | XVID_ME_USESQUARES8;
    // Quarter-pel refinement of 8x8 blocks is added only when precision 3 or more enables the 8x8
    // search.
    if (s.qpel) m |= XVID_ME_QUARTERPELREFINE16 | (p >= 3 ? XVID_ME_QUARTERPELREFINE8 : 0);
    if (s.gmc) m |= XVID_ME_GME_REFINE;
    if (s.chroma_motion && !turbo) m |= XVID_ME_CHROMA_PVOP | XVID_ME_CHROMA_BVOP;
    // The rate-distortion refinements go up the vhq_mode ladder, and a cheap first pass skips them
    // all.
    if (!cheap_pass) {
        if (s.vhq_mode >= 2) m |= XVID_ME_HALFPELREFINE16_RD | (s.qpel ? XVID_ME_QUARTERPELREFINE16_RD : 0);
        if (s.vhq_mode >= 3)
            m |= XVID_ME_HALFPELREFINE8_RD | (s.qpel ? XVID_ME_QUARTERPELREFINE8_RD : 0) | XVID_ME_CHECKPREDICTION_RD;
        if (s.vhq_mode >= 4) m |= XVID_ME_EXTSEARCH_RD;
    }
    if (turbo) {
        // The first pass only measures frame complexity: a rough search serves it as well.
        m |= XVID_ME_FASTREFINE16 | XVID_ME_FASTREFINE8 | XVID_ME_SKIP_DELTASEARCH | XVID_ME_FAST_MODEINTERPOLATE |
             XVID_ME_BFRAME_EARLYSTOP | XVID_ME_DETECT_STATIC_MOTION;
    }
    return m;
}

int vop_flags_for(const EncoderSettings& s, bool cheap_pass, bool turbo) {
    int v = 0;
    if (s.motion_precision >= 2) v |= XVID_VOP_HALFPEL;
    // Four vectors per macroblock change the turbo pass's frame sizes too little to move the
    // second pass's bit allocation, and cost it a search per block.
    if (s.motion_precision >= 3 && !turbo) v |= XVID_VOP_INTER4V;
    // A cheap first pass also drops AC prediction, trellis quantisation and rate-distortion mode
    // decisions.
    if (!cheap_pass) {
        v |= XVID_VOP_HQACPRED;
        if (s.trellis) v |= XVID_VOP_TRELLISQUANT;
        if (s.vhq_mode >= 1) v |= XVID_VOP_MODEDECISION_RD;
        if (s.vhq_mode >= 1 && s.max_bframes > 0) v |= XVID_VOP_RD_BVOP;
    }
    return v;
}

} // namespace

int vop_coding_type(const std::uint8_t* data, std::size_t size) {
    // Finds the VOP start code 00 00 01 B6 and returns the top two bits of the byte after it. The
    // bound i + 4 < size keeps that byte inside the packet.
    for (std::size_t i = 0; i + 4 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6) return data[i + 4] >> 6;
    return -1;
}

XvidEncoder::XvidEncoder(const EncoderSettings& settings, int width, int height, AVRational frame_rate,
                         const std::string& stats_path, bool core_free)
    : settings_(settings), width_(width), height_(height), stats_path_(stats_path) {
    init_xvid_once();
    if (width <= 0 || height <= 0) throw std::runtime_error("cannot encode a picture of " + std::to_string(width) + "x" + std::to_string(height));

    // Mode 1 is the first pass. It is cheap unless full_first_pass is set, and turbo applies only
    // to a first pass.
    const bool first_pass = settings.mode == 1;
    const bool cheap_pass = first_pass && !settings.full_first_pass;
    const bool turbo = first_pass && settings.turbo;

    // XviD's time base is 16 bits.
    int fbase = 0;
    int fincr = 0;
    // Terms above 65535 are approximated: 30000/1001 passes unchanged as fbase 30000 and fincr
    // 1001. The reduced rate also feeds the profile level.
    av_reduce(&fbase, &fincr, frame_rate.num, frame_rate.den, 65535);
    if (fbase <= 0 || fincr <= 0) throw std::runtime_error("cannot encode at a frame rate of " + std::to_string(frame_rate.num) + "/" + std::to_string(frame_rate.den));

    xvid_plugin_single_t single{};
    single.version = XVID_VERSION;
    // XviD takes bits per second, so the setting is multiplied by 1000.
    single.bitrate = static_cast<int>(settings.bitrate) * 1000;

    xvid_plugin_2pass1_t pass1{};
    pass1.version = XVID_VERSION;
    // Points into the member rather than the parameter, so the pointer stays valid as long as the
    // encoder.
    pass1.filename = stats_path_.data();

    xvid_plugin_2pass2_t pass2{};
    pass2.version = XVID_VERSION;
    pass2.bitrate = static_cast<int>(settings.bitrate) * 1000;
    pass2.filename = stats_path_.data();
    pass2.keyframe_boost = settings.keyframe_boost;
    pass2.curve_compression_high = settings.curve_compression_high;
    pass2.curve_compression_low = settings.curve_compression_low;
    pass2.overflow_control_strength = settings.overflow_control_strength;
    pass2.max_overflow_improvement = settings.max_overflow_improvement;
    pass2.max_overflow_degradation = settings.max_overflow_degradation;
    pass2.kfreduction = settings.kf_reduction;
    pass2.kfthreshold = settings.kf_threshold;
    // Each AVI frame costs a chunk header and an index entry beside its data.
    pass2.container_frame_overhead = 24;

    xvid_enc_plugin_t plugin{};
    // Mode 0 is single pass, mode 1 writes statistics, and any other mode reads them.
    switch (settings.mode) {
    case 0: plugin = {xvid_plugin_single, &single}; break;
    case 1: plugin = {xvid_plugin_2pass1, &pass1}; break;
    default: plugin = {xvid_plugin_2pass2, &pass2}; break;
    }

    xvid_enc_create_t create{};
    create.version = XVID_VERSION;
    create.profile = profile_level(settings, width, height, AVRational{fbase, fincr});
    create.width = width;
    create.height = height;
    create.num_plugins = 1;
    create.plugins = &plugin;
    // A positive thread setting wins; zero or less picks the count from the picture height.
    create.num_threads = settings.threads > 0 ? settings.threads : automatic_threads(height, core_free);
    create.max_bframes = settings.max_bframes;
    create.global = settings.closed_gop ? XVID_GLOBAL_CLOSED_GOP : 0;
    create.fincr = fincr;
    create.fbase = fbase;
    create.max_key_interval = settings.max_key_interval;
    create.bquant_ratio = settings.bquant_ratio;
    create.bquant_offset = settings.bquant_offset;
    for (int i = 0; i < 3; ++i) {
        create.min_quant[i] = settings.min_quant[i];
        create.max_quant[i] = settings.max_quant[i];
    }
    const int created = xvid_encore(nullptr, XVID_ENC_CREATE, &create, nullptr);
    if (created < 0 || create.handle == nullptr) {
        // In the second pass a failed create is reported against the statistics file.
        if (settings.mode == 2) throw std::runtime_error("the XviD encoder cannot use the statistics file " + stats_path_);
        throw std::runtime_error("cannot start the XviD encoder (error " + std::to_string(created) + ")");
    }
    handle_ = create.handle;

    vol_flags_ = (settings.quant_type ? XVID_VOL_MPEGQUANT : 0) | (settings.qpel ? XVID_VOL_QUARTERPEL : 0) |
                 (settings.gmc ? XVID_VOL_GMC : 0);
    vop_flags_ = vop_flags_for(settings, cheap_pass, turbo);
    motion_flags_ = motion_flags_for(settings, cheap_pass, turbo);
    // A nonzero quantizer is fixed for every turbo-pass frame; 0 leaves the choice to the
    // rate-control plugin.
    fixed_quant_ = turbo ? 2 : 0;
    // With B-frames a frame can be decoded one step before it is shown, so every pts is shifted by
    // one to keep pts >= dts.
    delay_ = settings.max_bframes > 0 ? 1 : 0;
    // Output buffer for one frame: 640x480 gives 640 * 480 * 4 + 65536 = 1294336 bytes.
    buffer_.resize(static_cast<std::size_t>(width) * height * 4 + 65536);
}

XvidEncoder::~XvidEncoder() {
    // The handle is destroyed here only when finish did not already do it.
    if (handle_ != nullptr) xvid_encore(handle_, XVID_ENC_DESTROY, nullptr, nullptr);
}

int XvidEncoder::call(void* frame_param) {
    auto* frame = static_cast<xvid_enc_frame_t*>(frame_param);
    frame->version = XVID_VERSION;
    frame->bitstream = buffer_.data();
    frame->length = static_cast<int>(buffer_.size());
    frame->vol_flags = vol_flags_;
    frame->vop_flags = vop_flags_;
    frame->motion = motion_flags_;
    frame->type = XVID_TYPE_AUTO;
    frame->quant = fixed_quant_;
    // Square pixels use the 1:1 code; any other ratio goes as an extended ratio with its two
    // terms.
    frame->par = pixel_aspect_.num == pixel_aspect_.den ? XVID_PAR_11_VGA : XVID_PAR_EXT;
    frame->par_width = pixel_aspect_.num;
    frame->par_height = pixel_aspect_.den;
    return xvid_encore(handle_, XVID_ENC_ENCODE, frame, nullptr);
}

void XvidEncoder::encode(const AVFrame& picture, const PacketSink& sink) {
    if (picture.format != AV_PIX_FMT_YUV420P || picture.width != width_ || picture.height != height_)
        throw std::logic_error("the encoder takes YUV 4:2:0 pictures of its own size");
    xvid_enc_frame_t frame{};
    frame.input.csp = XVID_CSP_PLANAR;
    // XviD reads the planes in place through the frame's own line strides.
    for (int i = 0; i < 3; ++i) {
        frame.input.plane[i] = picture.data[i];
        frame.input.stride[i] = picture.linesize[i];
    }
    const int length = call(&frame);
    if (length < 0) throw std::runtime_error("the XviD encoder failed (error " + std::to_string(length) + ")");
    // A length of 0 means XviD kept the frame back for a B-frame decision, so no packet comes out
    // yet.
    if (length > 0) take(length, (frame.out_flags & XVID_KEYFRAME) != 0, sink);
}

void XvidEncoder::set_pixel_aspect(AVRational sample_aspect) { pixel_aspect_ = xvid_pixel_aspect(sample_aspect); }

void XvidEncoder::finish(const PacketSink& sink) {
    if (handle_ == nullptr) return;
    // Frames held back for B-frame decisions come out when the input ends.
    for (;;) {
        xvid_enc_frame_t frame{};
        // Null input asks XviD to emit the frames it still holds, one per call, until it returns
        // XVID_ERR_END or 0.
        frame.input.csp = XVID_CSP_NULL;
        const int length = call(&frame);
        if (length == XVID_ERR_END || length == 0) break;
        if (length < 0) throw std::runtime_error("the XviD encoder failed (error " + std::to_string(length) + ")");
        take(length, (frame.out_flags & XVID_KEYFRAME) != 0, sink);
    }
    // The last reference frame and its B-frames wait in held_ until here, where their display
    // index is fixed.
    release_held(sink);
    const int destroyed = xvid_encore(handle_, XVID_ENC_DESTROY, nullptr, nullptr);
    // The handle is cleared before the result is checked, so the destructor never destroys it a
    // second time.
    handle_ = nullptr;
    if (destroyed < 0) throw std::runtime_error("the XviD encoder failed to finish");
}

void XvidEncoder::take(int length, bool key, const PacketSink& sink) {
    EncodedPacket packet;
    packet.data.assign(buffer_.begin(), buffer_.begin() + length);
    packet.key = key;
    packet.dts = decoded_++;
    if (vop_coding_type(packet.data.data(), packet.data.size()) == 2) {
        packet.pts = displayed_++ + delay_;
        if (held_.empty()) {
            sink(packet);
        } else {
            held_.push_back(std::move(packet));
        }
        return;
    }
    release_held(sink);
    held_.push_back(std::move(packet));
}

// Only the front packet, the reference frame, still needs a pts; the B-frames behind it got theirs
// in take.
void XvidEncoder::release_held(const PacketSink& sink) {
    if (held_.empty()) return;
    held_.front().pts = displayed_++ + delay_;
    for (const EncodedPacket& p : held_) sink(p);
    held_.clear();
}

AVRational xvid_pixel_aspect(AVRational sample_aspect) {
    // Unknown (0/1) or invalid ratios become square pixels.
    if (sample_aspect.num <= 0 || sample_aspect.den <= 0) return AVRational{1, 1};
    AVRational reduced{1, 1};
    // Both terms are kept within 255, the header's eight-bit limit: 40/33 passes unchanged, and
    // 1000/1 reduces to 255/1.
    av_reduce(&reduced.num, &reduced.den, sample_aspect.num, sample_aspect.den, 255);
    // A ratio far from one can reduce to a zero term; the nearest ratio that XviD takes is the
    // extreme one.
    if (reduced.num < 1) reduced = AVRational{1, 255};
    if (reduced.den < 1) reduced = AVRational{255, 1};
    return reduced;
}

} // namespace videotool
