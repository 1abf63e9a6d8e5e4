// The settings of a program folder that cannot be written. Run through run_unprivileged: the
// permissions this relies on do not bind root.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/user_folders.h"
#include "settings/loading.h"
#include "settings/presets_writer.h"
#include "settings/program_folder.h"
#include "settings/store.h"
#include "settings/tool_paths.h"
#include "environment_variable.h"
#include "tests/support/temp_folder.h"

namespace {

// The XDG variables count only when set to an absolute path; unset, empty or relative values fall
// back to .config and .local/state under HOME.
TEST(XdgBaseFolder, AnAbsoluteVariableOrTheDefaultUnderHome) {
    struct Case {
        std::optional<std::string> config, state;
        const char* config_folder;
        const char* state_folder;
    };
    const Case cases[] = {
        {"/x/config", "/x/state", "/x/config", "/x/state"},
        {std::nullopt, std::nullopt, "/home/u/.config", "/home/u/.local/state"},
        {"", "", "/home/u/.config", "/home/u/.local/state"},
        {"relative/config", "./state", "/home/u/.config", "/home/u/.local/state"}, // relative is ignored
    };
    // HOME is pinned first so the fallback cases have a known base; each case's variables are
    // restored at the end of its loop pass.
    EnvironmentVariable home("HOME", "/home/u");
    for (const auto& c : cases) {
        EnvironmentVariable config("XDG_CONFIG_HOME", c.config), state("XDG_STATE_HOME", c.state);
        EXPECT_EQ(UserConfigFolder(), c.config_folder) << c.config.value_or("(unset)");
        EXPECT_EQ(UserStateFolder(), c.state_folder) << c.state.value_or("(unset)");
    }
    // The settings file lives in a rendavo subfolder of the config folder.
    EnvironmentVariable config("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(UserSettingsFilePath(), "/x/config/rendavo/rendavo.ini");
}

// Lines end in CRLF, and the tool paths are written relative to the program folder, starting with
// a slash.
const char* const kDefaults = "virtualdubpath=/tools/VirtualDub.exe\r\nneropath=/tools/NeroAACEnc.exe\r\n"
                              "mp4boxpath=/tools/MP4Box.exe\r\nbitrate=176\r\n";

// Records what the loading shows in the bitrate edit; the other controls are not looked at.
struct BitrateOnly : PresetControls {
    std::string bitrate;
    void set_bitrate_text(const std::string& text) override { bitrate = text; }
    void set_width_position(int) override {}
    void set_height_mode_index(int) override {}
    void set_height_position(int) override {}
    void set_audio_mode_index(int) override {}
    // Fixed answers: audio mode 1 and quality position 2, the same start values the loading tests
    // use.
    int audio_mode_index() const override { return 1; }
    void set_two_pass_checked(bool) override {}
    void set_two_pass_enabled(bool) override {}
    void set_audio_bitrate_position(int) override {}
    void set_quality_position(int) override {}
    int quality_position() const override { return 2; }
    void set_quality_text(const std::string&) override {}
    void set_fps_mode_index(int) override {}
    void set_fps_text(const std::string&) override {}
    void set_fps_enabled(bool) override {}
};

// An installed program folder: the bundled tools and the shipped defaults, not writable.
class ReadOnlyProgramFolder : public testing::Test {
protected:
    // Creates empty tool files and the defaults file, then locks the file and only after that the
    // folder, since writing the files needs a writable folder. If the folder still passes a write
    // check afterwards, the test is skipped.
    void SetUp() override {
        for (const char* name : {"VirtualDub.exe", "NeroAACEnc.exe", "MP4Box.exe"}) program.write(std::string("tools/") + name);
        lock(program.write("rendavo.ini", kDefaults));
        lock(program.path());
        if (::access(program.path().c_str(), W_OK) == 0)
            GTEST_SKIP() << "this user writes through permissions; run the test through run_unprivileged";
    }
    // Gives the owner full rights again on every locked path so the temporary folders can be
    // removed.
    void TearDown() override {
        for (const auto& path : locked_) ::chmod(path.c_str(), 0700);
    }

    // Folders get 0500 so they can still be listed and entered; files get 0400. Each path is
    // recorded for TearDown.
    void lock(const std::string& path) {
        ::chmod(path.c_str(), std::filesystem::is_directory(path) ? 0500 : 0400);
        locked_.push_back(path);
    }

    std::string user_file() const { return config / "rendavo/rendavo.ini"; }

    // xdg is initialized from config, so it must stay declared after config; it is also destroyed
    // before config, restoring the variable first.
    TempFolder program, config;
    EnvironmentVariable xdg{"XDG_CONFIG_HOME", config.path()};
    std::vector<std::string> locked_;
};

// Loading reads the locked defaults. Both saves land in the user's file and leave the program's
// file unchanged, and later loads read the user's file.
TEST_F(ReadOnlyProgramFolder, SavesGoToTheUsersFileWhichIsReadFromThenOn) {
    const std::string app = program.path();
    SettingsStore store;
    BitrateOnly window;
    auto loaded = LoadSettingsAtStart(app, store, window, ',');
    const ToolPaths bundled{app + "/tools/VirtualDub.exe", app + "/tools/NeroAACEnc.exe", app + "/tools/MP4Box.exe"};
    EXPECT_EQ(loaded.paths, bundled);
    EXPECT_EQ(window.bitrate, "176");

    ToolPaths fields;
    WriteToolPaths(store, app, {app + "/tools/VirtualDub.exe", "/usr/bin/NeroAACEnc.exe", app + "/tools/MP4Box.exe"},
                   fields);
    // Presets in ShownPresets order: bitrate, width, height, height mode, audio mode, quality
    // text, audio bitrate, two-pass, fps mode, fps.
    WritePresets(store, app, {"500", "320", "240", 0, 1, "0,2", "64", false, 0, "19"});

    EXPECT_EQ(program.read("rendavo.ini"), kDefaults);
    // Paths inside the program folder keep the form that survives the folder moving.
    EXPECT_EQ(config.read("rendavo/rendavo.ini"),
              "virtualdubpath=/tools/VirtualDub.exe\r\nneropath=/usr/bin/NeroAACEnc.exe\r\n"
              "mp4boxpath=/tools/MP4Box.exe\r\nbitrate=500\r\nwidth=320\r\nheight=240\r\nheightfixed=0\r\n"
              "nrqualmode=1\r\nnrquality=+0,2e+0\r\nnrbitrate=64\r\nnr2pass=0\r\nconvertfps=0\r\nfps=19\r\n");

    // A fresh store loaded from disk must hold the same lines. The two bundled paths resolve to
    // the program folder again, and the Nero path loads back empty.
    SettingsStore again;
    loaded = LoadSettingsAtStart(app, again, window, ',');
    EXPECT_EQ(again.lines(), store.lines());
    EXPECT_EQ(window.bitrate, "500");
    EXPECT_EQ(loaded.paths, (ToolPaths{bundled.virtualdub, "", bundled.mp4box}));
}

// Saves go to the user's file whenever the program's file cannot be written, because the folder or
// the file itself is read-only.
TEST_F(ReadOnlyProgramFolder, TheUsersFileCountsOnlyWhileTheProgramsCannotBeWritten) {
    struct Case {
        const char* name;
        bool folder_writable;
        bool ini_present;
        bool ini_writable;
        bool user_file;
        bool reads_user;
        bool saves_user;
    };
    const Case cases[] = {
        {"writable folder: the user's file is ignored", true, true, true, true, false, false},
        {"writable folder without a file: it is created there", true, false, false, true, false, false},
        {"read-only folder, no user's file yet: the defaults", false, true, false, false, false, true},
        {"read-only folder with a user's file", false, true, false, true, true, true},
        {"read-only folder without any file", false, false, false, false, false, true},
        {"read-only file in a writable folder", true, true, false, true, true, true},
    };
    const std::string app = program.path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod(app.c_str(), 0700);
        std::filesystem::remove(program / "rendavo.ini");
        std::filesystem::remove_all(config / "rendavo");
        if (c.ini_present) {
            program.write("rendavo.ini", kDefaults);
            ::chmod((program / "rendavo.ini").c_str(), c.ini_writable ? 0600 : 0400);
        }
        if (c.user_file) config.write("rendavo/rendavo.ini", "bitrate=500\r\n");
        ::chmod(app.c_str(), c.folder_writable ? 0700 : 0500);

        // Reads use the user's file only when saves do and that file exists; otherwise they use
        // the program's path, even when no file is there.
        EXPECT_EQ(SettingsReadPath(app), c.reads_user ? user_file() : program / "rendavo.ini");
        EXPECT_EQ(SettingsSavePath(app), c.saves_user ? user_file() : program / "rendavo.ini");
    }
}

// The locked config folder stops the rendavo subfolder from being made, so the error names the
// user's file and the program's file stays as shipped.
TEST_F(ReadOnlyProgramFolder, AUserFolderThatCannotBeMadeFailsTheSaveByItsName) {
    lock(config.path());
    SettingsStore store;
    store.assign_text(kDefaults);
    try {
        WritePresets(store, program.path(), {"500", "320", "240", 0, 1, "0,2", "64", false, 0, "19"});
        FAIL() << "the save did not fail";
    } catch (const InOutError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + user_file());
    }
    EXPECT_EQ(program.read("rendavo.ini"), kDefaults);
}

} // namespace
