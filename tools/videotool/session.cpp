#include "tools/videotool/session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "codec/codec_settings.h"
#include "platform/files.h"
#include "tools/framesrv/clip.h"
#include "tools/framesrv/source.h"
#include "tools/media/temp_output.h"
#include "tools/progress/progress.h"
#include "tools/progress/stop.h"
#include "tools/videotool/audio_align.h"
#include "tools/videotool/audio_reader.h"
#include "tools/videotool/avi_writer.h"
#include "tools/videotool/frame_rate.h"
#include "tools/videotool/prefetch.h"
#include "tools/videotool/video_source.h"
#include "tools/videotool/wav.h"
#include "tools/videotool/xvid_encoder.h"

namespace videotool {

namespace {

constexpr std::int64_t kXvid = 0x64697678; // "xvid" read as a little-endian number

// Enough pictures to ride out the encoder's uneven pace (key frames cost more), few enough
// that even full-size pictures stay a few megabytes.
constexpr std::size_t kPrefetchDepth = 8;

// Silence that stands in for a missing audio track has this format.
constexpr int kSilenceRate = 44100;
constexpr int kSilenceChannels = 2;

std::int64_t int_arg(const Statement& s, std::size_t i) { return std::get<std::int64_t>(s.args[i]); }
const std::string& str_arg(const Statement& s, std::size_t i) { return std::get<std::string>(s.args[i]); }

bool is_frame_server_script(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ending = path.substr(path.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
    return ending == ".avs";
}

// The WAV is complete under its name: the AAC encoder may start on it.
void announce_wav(media::TempOutput& out) {
    out.commit();
    progress::event("wav-complete");
}

void write_silence_wav(const std::string& path, double seconds) {
    // A clip of a few frames at an absurd frame rate can last days: fail before writing gigabytes.
    const double wanted = std::max(0.0, seconds) * kSilenceRate;
    const std::uint64_t frames =
        wanted < 0x1p63 ? static_cast<std::uint64_t>(std::llround(wanted)) : std::numeric_limits<std::uint64_t>::max();
    check_wav_length(frames, kSilenceChannels);
    media::TempOutput out(path);
    WavWriter wav(out.path(), kSilenceRate, kSilenceChannels);
    progress::Step step("audio", static_cast<std::int64_t>(frames));
    for (std::uint64_t done = 0; done < frames;) {
        const std::uint64_t now = std::min<std::uint64_t>(frames - done, kSilenceRate);
        stop::check();
        wav.write_silence(now);
        done += now;
        step.update(static_cast<std::int64_t>(done));
    }
    wav.finish();
    step.finish();
    announce_wav(out);
}

// The source's audio, piece by piece, into the WAV at `temp_path`, aligned to `video_start`.
void write_source_wav(AudioReader& reader, const std::string& temp_path, std::optional<double> video_start) {
    WavWriter wav(temp_path, reader.sample_rate(), reader.channels());
    progress::Step step("audio", reader.declared_frames());
    write_aligned_audio(reader, wav, video_start, [&step](std::int64_t done) {
        stop::check();
        step.update(done);
    });
    wav.finish();
    step.finish();
}

// Feeds the source's audio into the AVI a little ahead of the video, as far as the video goes.
class AudioFeed {
public:
    AudioFeed(AudioReader* reader, AviWriter& writer) : reader_(reader), writer_(writer) {}

    void up_to(double seconds) {
        if (reader_ == nullptr) return;
        const auto limit = static_cast<std::int64_t>(std::llround(seconds * reader_->sample_rate()));
        const auto channels = static_cast<std::int64_t>(reader_->channels());
        while (written_ < limit && !ended_) {
            if (!reader_->read(piece_)) {
                ended_ = true;
                break;
            }
            const std::int64_t frames = static_cast<std::int64_t>(piece_.size()) / channels;
            if (written_ + frames > limit) piece_.resize(static_cast<std::size_t>((limit - written_) * channels));
            writer_.write_audio(piece_);
            written_ += static_cast<std::int64_t>(piece_.size()) / channels;
        }
    }

private:
    AudioReader* reader_;
    AviWriter& writer_;
    std::vector<std::int16_t> piece_;
    std::int64_t written_ = 0;
    bool ended_ = false;
};

// Frames the first pass described: one line each, behind the '#' comment lines. Read line by
// line, since a long clip's statistics run to megabytes.
std::int64_t statistics_frames(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot read the first pass's statistics file " + path);
    std::int64_t frames = 0;
    bool at_line_start = true;
    bool counted = false;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') {
            at_line_start = true;
            counted = false;
            continue;
        }
        if (at_line_start && !counted && c != '#' && c != '\r' && c != ' ') {
            ++frames;
            counted = true;
        }
        if (at_line_start && c == '#') counted = true; // a comment line
        at_line_start = false;
    }
    std::fclose(file);
    return frames;
}

// Whether a statement names the file, as a source or as a result.
bool names_path(const Statement& s, const std::string& path) {
    return std::any_of(s.args.begin(), s.args.end(), [&](const Value& v) {
        const auto* text = std::get_if<std::string>(&v);
        return text != nullptr && *text == path;
    });
}

} // namespace

std::string fourcc_text(std::int64_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<char>((code >> (8 * i)) & 0xFF);
        if (c < 0x20 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08llx", static_cast<unsigned long long>(code & 0xFFFFFFFF));
            return hex;
        }
        text += c;
    }
    return text;
}

void Session::run_script(std::string_view text) {
    const std::vector<Statement> statements = parse_script(text);
    for (const Statement& s : statements) check_statement(s);
    for (const Statement& s : statements) {
        try {
            if (pending_wav_ && (s.name == "VirtualDub.SaveWAV" || names_path(s, pending_wav_->path))) finish_wav();
            if (s.name == "VirtualDub.SaveWAV" && media_open_) {
                start_wav(s);
            } else {
                execute(s);
                if (s.name == "VirtualDub.Open") pair_wav();
            }
        } catch (const ScriptError&) {
            finish_wav(); // an earlier failure of the WAV comes first
            throw;
        } catch (const std::exception& e) {
            finish_wav();
            throw ScriptError(s.line, e.what());
        }
    }
    finish_wav();
}

void Session::start_wav(const Statement& s) {
    const std::string& path = str_arg(s, 0);
    // Extracting the audio only reads the source, so it runs beside the first pass, which reads
    // it too, instead of before it. Its temporary file is made here, on the script's thread, so a
    // folder that does not take it fails the SaveWAV line itself.
    auto reader = std::make_shared<AudioReader>(source_path_);
    if (!reader->has_audio()) {
        write_silence_wav(path, reader->video_duration());
        return;
    }
    auto out = std::make_shared<media::TempOutput>(path);
    std::promise<std::optional<double>> video_start;
    std::shared_future<std::optional<double>> start = video_start.get_future().share();
    pending_wav_ = PendingWav{s.line, path, std::async(std::launch::async, [out, reader, start] {
                                  write_source_wav(*reader, out->path(), start.get());
                                  announce_wav(*out);
                              }),
                              source_path_, std::move(video_start)};
}

void Session::pair_wav() {
    if (!pending_wav_ || !pending_wav_->video_start) return;
    std::optional<double> start;
    if (clip_) start = framesrv::first_frame_time(pending_wav_->source);
    pending_wav_->video_start->set_value(start);
    pending_wav_->video_start.reset();
}

void Session::finish_wav() {
    if (!pending_wav_) return;
    PendingWav pending = std::move(*pending_wav_);
    pending_wav_.reset();
    if (pending.video_start) pending.video_start->set_value(std::nullopt); // no script paired with it
    try {
        pending.done.get();
    } catch (const std::exception& e) {
        throw ScriptError(pending.line, e.what());
    }
}

void Session::require_source(const char* what) const {
    if (!clip_ && !media_open_) throw std::runtime_error(std::string(what) + " without an open file");
}

void Session::execute(const Statement& s) {
    const std::string& n = s.name;
    if (n == "VirtualDub.Open") {
        open(str_arg(s, 0));
    } else if (n == "VirtualDub.Close") {
        clip_.reset();
        clip_cached_ = false;
        media_open_ = false;
        source_path_.clear();
    } else if (n == "VirtualDub.SaveWAV") {
        save_wav(str_arg(s, 0));
    } else if (n == "VirtualDub.SaveAVI") {
        save_avi(str_arg(s, 0));
    } else if (n == "VirtualDub.audio.SetSource") {
        const std::int64_t v = int_arg(s, 0);
        if (v != 0 && v != 1) throw std::runtime_error("audio source " + std::to_string(v) + " is not 0 (none) or 1 (the file's)");
        audio_from_source_ = v == 1;
    } else if (n == "VirtualDub.video.SetCompression") {
        if (int_arg(s, 0) != kXvid) throw std::runtime_error("codec " + fourcc_text(int_arg(s, 0)) + " not available");
        xvid_selected_ = true;
    } else if (n == "VirtualDub.video.SetCompData") {
        std::vector<std::uint8_t> record;
        try {
            record = decode_base64(str_arg(s, 1));
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("codec settings: ") + e.what());
        }
        if (int_arg(s, 0) != static_cast<std::int64_t>(record.size()))
            throw std::runtime_error("codec settings: the text holds " + std::to_string(record.size()) + " bytes, not " +
                                     std::to_string(int_arg(s, 0)));
        codec_settings_ = read_codec_record(record);
    } else if (n == "VirtualDub.video.SetFrameRate") {
        if (int_arg(s, 0) != 0 || int_arg(s, 1) != 1)
            throw std::runtime_error("only SetFrameRate(0,1), the source's own rate, is supported");
        target_rate_.reset();
    } else if (n == "VirtualDub.video.SetTargetFrameRate") {
        const std::int64_t num = int_arg(s, 0);
        const std::int64_t den = int_arg(s, 1);
        if (num <= 0 || den <= 0 || num > 0x7FFFFFFF || den > 0x7FFFFFFF)
            throw std::runtime_error("target frame rate " + std::to_string(num) + "/" + std::to_string(den) + " is not a positive rate");
        AVRational rate;
        av_reduce(&rate.num, &rate.den, num, den, 0x7FFFFFFF);
        target_rate_ = rate;
    } else if (n == "VirtualDub.video.SetIVTC") {
        if (int_arg(s, 0) != 0) throw std::runtime_error("inverse telecine is not supported");
    } else if (n == "VirtualDub.video.SetRange") {
        if (int_arg(s, 0) != 0 || int_arg(s, 1) != 0) throw std::runtime_error("only SetRange(0,0), the whole clip, is supported");
    }
    // The remaining statements set options that change nothing in what this tool writes.
}

void Session::open(const std::string& path) {
    clip_.reset();
    clip_cached_ = false;
    media_open_ = false;
    source_path_.clear();
    if (is_frame_server_script(path)) {
        // Empty when unreadable: the frame server then says why.
        clip_text_ = file_text(path);
        if (kept_ && kept_->path == path && kept_->text == clip_text_) {
            // The script was evaluated, and its pictures made, once already.
            clip_ = std::make_shared<CachedClip>(kept_->cache);
            clip_cached_ = true;
            progress::note("frame cache: the pictures of " + path + " come from the first pass");
        } else {
            kept_.reset();
            try {
                clip_ = framesrv::open_script(path);
            } catch (const framesrv::ScriptError& e) {
                throw std::runtime_error(e.what());
            }
            if (!clip_) throw std::runtime_error(path + " gives no clip");
        }
    } else {
        kept_.reset();
        open_media_video(path); // refuses a file without a picture now rather than at the first save
        media_open_ = true;
    }
    source_path_ = path;
}

void Session::save_wav(const std::string& path) {
    require_source("SaveWAV");
    if (clip_) {
        // The frame server serves pictures only.
        const auto& info = clip_->info();
        write_silence_wav(path, static_cast<double>(info.num_frames) * info.frame_rate.den / info.frame_rate.num);
        return;
    }
    AudioReader reader(source_path_);
    if (!reader.has_audio()) {
        write_silence_wav(path, reader.video_duration());
        return;
    }
    media::TempOutput out(path);
    write_source_wav(reader, out.path(), std::nullopt);
    announce_wav(out);
}

void Session::save_avi(const std::string& path) {
    require_source("SaveAVI");
    if (!xvid_selected_) throw std::runtime_error("SaveAVI without a codec (SetCompression)");
    if (!codec_settings_) throw std::runtime_error("SaveAVI without codec settings (SetCompData)");
    const EncoderSettings& settings = *codec_settings_;

    // A first pass keeps its pictures for the second when the working folder has room.
    std::shared_ptr<RecordingClip> recording;
    if (clip_ && !clip_cached_ && settings.mode == codec_settings::kFirstPass)
        recording = RecordingClip::start(clip_, folder_of(path));

    // Pictures are read ahead while the encoder works: the two halves of the job then share
    // the machine's cores instead of taking turns.
    std::unique_ptr<VideoSource> video = std::make_unique<PrefetchedVideo>(
        clip_ ? open_clip_video(recording ? recording : clip_) : open_media_video(source_path_), kPrefetchDepth);
    const AVRational out_rate = target_rate_ ? *target_rate_ : video->frame_rate();
    const RateConverter converter = target_rate_ ? RateConverter(video->frame_rate(), *target_rate_) : RateConverter();

    // The first pass's statistics, like the AVI, appear under their name only when complete.
    std::optional<media::TempOutput> stats_out;
    std::string stats_path = settings.stats_path;
    if (settings.mode == codec_settings::kFirstPass) {
        stats_out.emplace(settings.stats_path);
        stats_path = stats_out->path();
    }
    // XviD takes a statistics file of another clip, or none at all, without complaint and
    // spends the bitrate wrongly; the frame counts must agree.
    const std::int64_t described = settings.mode == codec_settings::kSecondPass ? statistics_frames(stats_path) : 0;
    if (settings.mode == codec_settings::kSecondPass && described == 0)
        throw std::runtime_error(stats_path + " holds no statistics of a first pass");

    std::optional<AudioReader> audio;
    AviAudio avi_audio;
    if (audio_from_source_ && media_open_) {
        audio.emplace(source_path_);
        if (audio->has_audio()) {
            avi_audio = {audio->sample_rate(), audio->channels()};
        } else {
            audio.reset();
        }
    }

    media::TempOutput out(path);
    AviWriter writer(out.path(), video->width(), video->height(), out_rate, avi_audio);
    AudioFeed feed(audio ? &*audio : nullptr, writer);
    // Kept pictures cost no decoding: the core that would decode can encode instead.
    XvidEncoder encoder(settings, video->width(), video->height(), out_rate, stats_path, clip_cached_);
    encoder.set_pixel_aspect(video->sample_aspect());

    std::int64_t written = 0;
    const auto sink = [&](const EncodedPacket& packet) {
        writer.write_video(packet);
        ++written;
        // Half a second of audio ahead of the picture keeps players' buffers small.
        feed.up_to(static_cast<double>(written) / av_q2d(out_rate) + 0.5);
    };
    // The source's length is exact for a frame-server clip; a media file may not tell it.
    const std::int64_t expected = clip_ ? converter.output_frames(clip_->info().num_frames) : 0;
    progress::Step step(settings.mode == codec_settings::kFirstPass ? "pass1" : "pass2", expected);
    std::int64_t index = 0;
    std::int64_t encoded = 0;
    for (const AVFrame* frame = video->next_frame(); frame != nullptr; frame = video->next_frame()) {
        stop::check();
        for (std::int64_t copies = converter.copies_of(index++); copies > 0; --copies, ++encoded) encoder.encode(*frame, sink);
        step.update(encoded);
    }
    if (encoded == 0) throw std::runtime_error(source_path_ + " has no frames to encode");
    if (settings.mode == codec_settings::kSecondPass && encoded != described)
        throw std::runtime_error("the statistics file " + stats_path + " describes " + std::to_string(described) +
                                 " frames, the clip has " + std::to_string(encoded) + "; the first pass ran on another clip");
    encoder.finish(sink);
    feed.up_to(static_cast<double>(written) / av_q2d(out_rate));
    writer.finish();
    // The proof that every frame of the clip reached the file, counted in the file itself.
    if (clip_) {
        const std::int64_t in_file = count_video_frames(out.path());
        if (in_file != expected)
            throw std::runtime_error("wrote " + std::to_string(in_file) + " of " + std::to_string(expected) + " frames");
    }
    finish_wav(); // a failed WAV, had it run first, would have stopped the script before this
    stop::check();
    if (stats_out) stats_out->commit();
    out.commit();
    step.finish();
    if (recording) {
        video.reset(); // the reading thread ends here: the recording is the session's again
        if (auto cache = recording->finish()) kept_ = KeptFrames{source_path_, clip_text_, std::move(cache)};
    }
}

} // namespace videotool
