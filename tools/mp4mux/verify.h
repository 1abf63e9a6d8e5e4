#pragma once
// The proof of a written MP4: every video source was read to its last declared frame, and the
// file, re-opened, holds every copied track with every sample written, each as long as its
// source says. A file that leaves the muxer cleanly but lost frames or seconds on the way (a
// truncated source, a short read, a short write) fails here.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/media/media.h"

namespace mp4mux {

// What a copied track must show again: its source's declarations and what the copy counted.
struct TrackPromise {
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    std::int64_t frames = 0;  // video frames an AVI source declares; 0 otherwise
    double seconds = -1;      // the source's length; negative when it declares none
    double tolerance = 0;     // one video frame, or one audio frame, in seconds
    std::string source;
    double reached = -1;      // where the last packet read from the source ends, in seconds
    std::int64_t written = 0; // samples written
};

// The declarations of a stream of `file`; reached and written are left to the caller.
TrackPromise promise_of(const AVFormatContext& file, const AVStream& source, const std::string& source_path);

// Re-opens `written` (the file as written; `output` names it in the messages) and throws
// MediaError with a one-line reason when it breaks a promise; track i of the file answers
// promise i.
void verify_output(const std::string& written, const std::string& output, const std::vector<TrackPromise>& promises);

} // namespace mp4mux
