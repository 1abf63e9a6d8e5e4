// VirtualDub.exe /s <script> /x — runs a video-tool script and exits. Any failure is one line
// "VirtualDub.exe: <what failed>" on stderr and a non-zero exit.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

extern "C" {
#include <libavutil/log.h>
}

#include "tools/progress/stop.h"
#include "tools/videotool/script.h"
#include "tools/videotool/session.h"

namespace {

constexpr const char* kUsage = "usage: VirtualDub.exe /s <script> /x";

// The caller reads one line; libav and the frame server may put line ends in their texts.
std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

int fail(const std::string& what) {
    std::cerr << "VirtualDub.exe: " << one_line(what) << '\n';
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // libav's own warnings would break the one-line failure report the converter relies on;
    // every failure that matters reaches the user through that line instead.
    av_log_set_level(AV_LOG_QUIET);
    stop::install();
    std::string script_path;
    bool have_script = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "/s" && i + 1 < argc && !have_script) {
            script_path = argv[++i];
            have_script = true;
        } else if (arg == "/x") {
            // The tool always exits when the script is done.
        } else {
            return fail(std::string("unexpected argument '") + argv[i] + "'; " + kUsage);
        }
    }
    if (!have_script) return fail(kUsage);

    std::ifstream file(script_path, std::ios::binary);
    if (!file) return fail("cannot open the script " + script_path);
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return fail("cannot read the script " + script_path);

    try {
        videotool::Session session;
        session.run_script(text.str());
    } catch (const stop::Stopped& stopped) {
        return stop::exit_status(stopped);
    } catch (const videotool::ScriptError& e) {
        return fail(script_path + ", " + e.what());
    } catch (const std::exception& e) {
        return fail(script_path + ": " + e.what());
    }
    return 0;
}
