#include "tools/mp4mux/args.h"

namespace mp4mux {
namespace {

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Only a known suffix is taken off: "#" is an ordinary character in a file or folder name.
Source parse_source(const std::string& text) {
    for (const auto& [suffix, kind] : {std::pair{"#video", TrackKind::video}, std::pair{"#audio", TrackKind::audio}})
        if (ends_with(text, suffix)) return {text.substr(0, text.size() - std::string(suffix).size()), kind};
    return {text, TrackKind::all};
}

} // namespace

std::optional<Request> parse_args(const std::vector<std::string>& args) {
    Request request;
    std::size_t i = 0;
    while (i + 2 < args.size() && args[i] == "-add") {
        Source source = parse_source(args[i + 1]);
        if (source.path.empty()) return std::nullopt;
        request.sources.push_back(std::move(source));
        i += 2;
    }
    if (request.sources.empty() || i + 1 != args.size()) return std::nullopt;
    // An option word in the output's place is a malformed command, not a file to create.
    if (args[i].empty() || args[i][0] == '-') return std::nullopt;
    request.output = args[i];
    return request;
}

} // namespace mp4mux
