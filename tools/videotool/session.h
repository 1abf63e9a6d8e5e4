#pragma once
// Runs a video-tool script: the state the statements set (open source, audio source, codec,
// codec settings, frame rate) and the two jobs they ask for, SaveWAV and SaveAVI.
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tools/media/media.h"
#include "tools/videotool/codec_record.h"
#include "tools/videotool/frame_cache.h"
#include "tools/videotool/script.h"

namespace framesrv {
class Clip;
}

namespace videotool {

class Session {
public:
    // Reads, checks and runs the whole script; throws ScriptError naming the failing line.
    // No statement runs unless every one is known. A media file's audio is saved while the
    // statements after SaveWAV run, but what is left on disk is as if each ran in turn: no
    // later result is committed when the WAV fails, and that failure is the one reported.
    void run_script(std::string_view text);

    void execute(const Statement& statement);

private:
    // The open source: a frame-server clip, or a media file read directly.
    std::string source_path_;
    std::shared_ptr<framesrv::Clip> clip_;
    bool media_open_ = false;
    bool audio_from_source_ = true;
    bool xvid_selected_ = false;
    std::optional<EncoderSettings> codec_settings_;
    std::optional<AVRational> target_rate_;
    // The text of the open frame-server script, and whether its clip comes from kept pictures.
    std::string clip_text_;
    bool clip_cached_ = false;

    // A first pass's pictures, served again when the same script, unchanged, is opened anew.
    struct KeptFrames {
        std::string path;
        std::string text;
        std::shared_ptr<const FrameCache> cache;
    };
    std::optional<KeptFrames> kept_;

    struct PendingWav {
        int line = 0;
        std::string path;
        std::future<void> done;
        std::string source;
        // Set by the next Open: where the frame server's first frame of `source` lies, if that
        // Open is a script presenting it. The WAV waits for it before writing.
        std::optional<std::promise<std::optional<double>>> video_start;
    };
    std::optional<PendingWav> pending_wav_;

    void open(const std::string& path);
    void save_wav(const std::string& path);
    void save_avi(const std::string& path);
    void require_source(const char* what) const;
    void start_wav(const Statement& statement);
    void pair_wav();
    // Waits for a WAV saved in the background; its failure is thrown as a ScriptError of its line.
    void finish_wav();
};

// The four characters of a codec code as text ("xvid"), or its hexadecimal value when they
// are not printable.
std::string fourcc_text(std::int64_t code);

} // namespace videotool
