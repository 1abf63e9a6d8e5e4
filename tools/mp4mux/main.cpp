// MP4Box.exe: copies the tracks of other files into one MP4 file.
#include <algorithm>
#include <exception>
#include <iostream>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/mp4mux/args.h"
#include "tools/mp4mux/mux.h"
#include "tools/progress/stop.h"

int main(int argc, char** argv) {
    const auto request = mp4mux::parse_args(std::vector<std::string>(argv + 1, argv + argc));
    if (!request) {
        std::cerr << mp4mux::usage_text << '\n';
        return 2;
    }
    // Failures are reported in one line of our own; libav's chatter would only bury it.
    av_log_set_level(AV_LOG_QUIET);
    stop::install();
    try {
        mp4mux::mux(*request);
    } catch (const stop::Stopped& stopped) {
        return stop::exit_status(stopped);
    } catch (const std::exception& error) {
        std::string text = error.what();
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::cerr << "MP4Box.exe: " << text << '\n';
        return 1;
    }
    return 0;
}
