// NeroAACEnc.exe: encodes a 16-bit PCM WAV file to AAC-LC in an MP4 file.
#include <algorithm>
#include <exception>
#include <iostream>

#include "tools/aacenc/args.h"
#include "tools/aacenc/encoder.h"
#include "tools/progress/stop.h"

int main(int argc, char** argv) {
    const auto options = aacenc::parse_args(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::cerr << aacenc::usage_text << '\n';
        return 2;
    }
    // Failures are reported in one line of our own; libav's chatter would only bury it.
    av_log_set_level(AV_LOG_QUIET);
    stop::install();
    try {
        aacenc::encode_file(*options);
    } catch (const stop::Stopped& stopped) {
        return stop::exit_status(stopped);
    } catch (const std::exception& error) {
        std::string text = error.what();
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::cerr << "NeroAACEnc.exe: " << text << '\n';
        return 1;
    }
    return 0;
}
