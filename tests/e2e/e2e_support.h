#pragma once
// Helpers for driving the real main window over the bundled tools: temporary folders, clips
// made with ffmpeg, facts about a result read with ffprobe, and the program folders a test
// runs against. Reading, writing and shell output come from the tests' shared helpers.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QTimer>

#include "app/Unit1.h"
#include "platform/recording_shutdown.h"
#include "platform/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

namespace e2e {

namespace fs = std::filesystem;

// The program folder the build lays out.
fs::path built_program_folder();

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "rdvo-e2e");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// `text` in single quotes for /bin/sh, whatever bytes it holds.
std::string shell_quoted(const std::string& text);
// Runs a shell command; its exit status.
int shell(const std::string& command);

// An executable /bin/sh script.
void write_script(const fs::path& path, const std::string& body);
// A 64-bit FNV-1a digest of the file's bytes; nullopt when it cannot be read.
std::optional<std::uint64_t> checksum(const fs::path& path);

// Every path below `root` (folders too), relative to it.
std::set<std::string> tree(const fs::path& root);

// Clips made with ffmpeg's lavfi sources; `ok` is false (and `log` says why) when ffmpeg failed.
struct Clip {
    fs::path path;
    bool ok = false;
    std::string log;
};
// `inputs` are ffmpeg's input options (lavfi sources), `outputs` the options before the name.
Clip make_clip(const fs::path& path, const std::string& inputs, const std::string& outputs);

struct VideoFacts {
    std::string codec;
    int width = 0;
    int height = 0;
    long frames = 0;
    double fps = 0;
    double kbps = 0; // packet bytes over the frames' duration
};
struct MediaFacts {
    std::optional<VideoFacts> video;
    std::optional<std::string> audio_codec;
    double audio_seconds = 0; // decoded samples over the rate
    double audio_kbps = 0;    // packet bytes over audio_seconds
    std::string decode_errors; // what a full decode of every stream reports
};
MediaFacts probe(const fs::path& file);

// The pids of this process's live children, and their program names.
std::map<pid_t, std::string> child_processes();
bool process_gone(pid_t pid);

// A program folder of a test's own: its rendavo.ini and xvid.res can be changed without
// touching the built one. Tools and plugins are links to the built ones unless replaced.
class TestProgramFolder {
public:
    explicit TestProgramFolder(const fs::path& where);
    const fs::path& path() const { return path_; }
    // The three tool lines of the shipped rendavo.ini, pointing at absolute paths.
    void write_ini_with_tools(const fs::path& virtualdub, const fs::path& nero, const fs::path& mp4box,
                              const std::string& extra = {});
    fs::path built_tool(const std::string& name) const;

private:
    fs::path path_;
};

// A main window on scripted dialogs, driven as the user drives it.
class Session {
public:
    explicit Session(const fs::path& program_folder);
    ~Session();

    TForm1& form() { return *form_; }
    ScriptedDialogs& dialogs() { return dialogs_; }

    // Chooses the input with the chooser (which proposes the output), then Add.
    void choose_and_add(const fs::path& input);
    // Types both names and presses Add.
    void type_and_add(const std::string& input, const std::string& output);
    // Selects a line of the job list and presses Delete.
    void delete_line(int line);
    // Presses Start; returns when the run has ended.
    void start();
    // Every box shown since the last call, as "Kind: text" lines.
    std::vector<std::string> take_messages();

    struct Presets {
        std::string bitrate = "176";
        int width = 320;
        std::optional<int> fixed_height;
        std::optional<std::string> fps;
        std::optional<int> audio_kbps; // bitrate mode; quality mode when empty
        bool two_pass_audio = false;
        int quality_tenths = 2;
    };
    void set_presets(const Presets& presets);

private:
    ScriptedDialogs dialogs_;
    RecordingShutdown shutdown_;
    std::unique_ptr<TForm1> form_;
    std::size_t seen_ = 0;
};

// Runs `action` from the window's event loop every `ms` milliseconds, as a user's clicks
// arrive while a tool runs, until it returns true or this object goes.
class EveryTick {
public:
    EveryTick(int ms, std::function<bool()> action);
    ~EveryTick();
    EveryTick(const EveryTick&) = delete;
    EveryTick& operator=(const EveryTick&) = delete;
    bool done() const { return done_; }

private:
    std::unique_ptr<QTimer> timer_;
    std::function<bool()> action_;
    bool done_ = false;
};

} // namespace e2e
