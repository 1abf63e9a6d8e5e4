#pragma once
// The multiplexer's command line: one or more "-add <file>[#video|#audio]", then the output path.
#include <optional>
#include <string>
#include <vector>

namespace mp4mux {

enum class TrackKind { all, video, audio };

struct Source {
    std::string path;
    TrackKind kind = TrackKind::all;
};

struct Request {
    std::vector<Source> sources;
    std::string output;
};

// The request, or nothing when the arguments have any other form.
std::optional<Request> parse_args(const std::vector<std::string>& args);

inline constexpr const char* usage_text = "usage: MP4Box.exe -add <file>[#video|#audio] [-add ...] <output.mp4>";

} // namespace mp4mux
