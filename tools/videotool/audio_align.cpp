/*
 * Copies a reader's audio into a WAV so that it starts with the first picture. The first piece
 * read triggers a single comparison of the audio and video start times. After that, silence is
 * written ahead of the audio, or the leading sample frames are dropped across as many pieces as
 * they span.
 */
#include "tools/videotool/audio_align.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace videotool {

void write_aligned_audio(AudioReader& reader, WavWriter& wav, std::optional<double> video_start,
                         const std::function<void(std::int64_t)>& read) {
    const auto channels = static_cast<std::size_t>(reader.channels());
    std::int64_t frames_read = 0;
    std::vector<std::int16_t> piece;
    bool first = true;
    std::uint64_t to_drop = 0; // sample frames before the first picture
    while (reader.read(piece)) {
        // Counts frames before any are dropped, so `read` reports what was decoded, not what
        // reached the WAV.
        frames_read += static_cast<std::int64_t>(piece.size() / channels);
        if (read) read(frames_read);
        if (first) {
            first = false;
            const std::optional<double> audio_start = reader.start_time();
            if (video_start && audio_start) {
                // Example at 48000 Hz: audio starting at 1.5 s against video at 1.0 s gives a lead
                // of 24000, written as silence. Audio at 0.75 s gives -12000, dropped.
                const auto lead =
                    static_cast<std::int64_t>(std::llround((*audio_start - *video_start) * reader.sample_rate()));
                if (lead > 0) wav.write_silence(static_cast<std::uint64_t>(lead));
                else to_drop = static_cast<std::uint64_t>(-lead);
            }
        }
        if (to_drop > 0) {
            const std::uint64_t frames = piece.size() / channels;
            const std::uint64_t dropped = std::min(to_drop, frames);
            piece.erase(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(dropped * channels));
            to_drop -= dropped;
            // A piece wholly consumed by the drop is not written; the loop reads the next one.
            if (piece.empty()) continue;
        }
        wav.write(piece);
    }
}

} // namespace videotool
