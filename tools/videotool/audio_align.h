#pragma once
// A source's audio written to a WAV in step with the pictures the frame server presents of the
// same file: the WAV starts at the time of the first frame, so a track that starts later is
// preceded by silence and one that starts earlier loses its lead.
#include <cstdint>
#include <functional>
#include <optional>

#include "tools/videotool/audio_reader.h"
#include "tools/videotool/wav.h"

namespace videotool {

// Copies all of `reader`'s audio into `wav`. With `video_start` (seconds on the file's clock)
// and a known start of the audio, the difference is padded or cut at the start; without either,
// the audio is copied as it is. `read` is told the sample frames read so far after each piece.
void write_aligned_audio(AudioReader& reader, WavWriter& wav, std::optional<double> video_start,
                         const std::function<void(std::int64_t)>& read = {});

} // namespace videotool
