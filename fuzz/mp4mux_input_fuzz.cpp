// The multiplexer reads the video tool's AVI and the audio encoder's AAC-in-MP4, or whatever
// files sit in their places. The input holds both: a 4-byte little-endian length, that many
// bytes of the video file, and the audio file in the rest. Any pair either makes an MP4 or fails
// with an error, and a failure leaves nothing behind: no output, no temporary file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "fuzz/scratch_folder.h"
#include "tools/media/media.h"
#include "tools/mp4mux/mux.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

ScratchFolder& folder() {
    static ScratchFolder folder;
    return folder;
}

std::size_t files_in(const std::filesystem::path& path) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path)) ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t declared = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    const std::size_t video_size = declared % (size - 4 + 1);
    const std::uint8_t* video = data + 4;

    mp4mux::Request request;
    request.sources = {{folder().write("input.avi", video, video_size), mp4mux::TrackKind::video},
                       {folder().write("output_aac.mp4", video + video_size, size - 4 - video_size),
                        mp4mux::TrackKind::audio}};
    request.output = (folder().path() / "output.mp4").string();
    bool made = true;
    try {
        mp4mux::mux(request);
    } catch (const std::runtime_error&) {
        made = false;
    }
    require(std::filesystem::exists(request.output) == made);
    require(files_in(folder().path()) == (made ? 3u : 2u));
    if (made) {
        require(std::filesystem::file_size(request.output) > 0);
        std::filesystem::remove(request.output);
    }
    return 0;
}
