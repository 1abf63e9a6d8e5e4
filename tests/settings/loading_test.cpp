/*
 * Tests how a stored settings file reaches the main window's preset controls and tool paths, and
 * how problems are reported. Shown holds the controls' state at the window's start values, and
 * FakeControls changes it under the window's spinner and radio-group rules, so each test compares
 * a whole Shown with an expected one. Written files are read back through LoadSettingsAtStart,
 * single stores are applied with ApplySettings, and the notices returned are compared in order.
 * ShowNotices is checked against a Dialogs that records each box.
 */
#include "settings/loading.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "text/text.h"
#include "settings/presets_writer.h"
#include "settings/store.h"
#include "settings/tool_paths.h"
#include "tests/support/temp_folder.h"

namespace {

// What the main window's preset controls show, at their start values.
struct Shown {
    // The quality text starts as 0.2 formatted with the given separator, so two Shown objects
    // built with the same separator compare equal.
    explicit Shown(char separator) : qualityText(FloatToStrGeneral(0.2, separator)) {}

    std::string bitrate = "176";
    int width = 320;
    int heightMode = 0;
    int height = 240;
    bool heightEnabled = false;
    int audioMode = 1;
    bool twoPass = false;
    bool twoPassEnabled = false;
    int audioBitrate = 64;
    bool audioBitrateEnabled = false;
    int quality = 2;
    bool qualityEnabled = true;
    std::string qualityText;
    int fpsMode = 0;
    std::string fps = "19";
    bool fpsEnabled = false;

    // Gives the values a save writes, in the order WritePresets takes them; enabled flags and the
    // quality position play no part.
    ShownPresets presets() const {
        return {bitrate, std::to_string(width), std::to_string(height), heightMode, audioMode, qualityText,
                std::to_string(audioBitrate), twoPass, fpsMode, fps};
    }
    bool operator==(const Shown&) const = default;
};

// Prints every field so that a failed comparison shows which control differs.
std::ostream& operator<<(std::ostream& os, const Shown& c) {
    return os << "bitrate " << c.bitrate << " width " << c.width << " heightMode " << c.heightMode << " height "
              << c.height << "/" << c.heightEnabled << " audioMode " << c.audioMode << " 2pass " << c.twoPass << "/"
              << c.twoPassEnabled << " nrbitrate " << c.audioBitrate << "/" << c.audioBitrateEnabled << " quality "
              << c.quality << " '" << c.qualityText << "'/" << c.qualityEnabled << " fpsMode " << c.fpsMode << " fps "
              << c.fps << "/" << c.fpsEnabled;
}

// The controls with the window's rules: spinners clamp, radio groups clamp the index and run
// their click rule only when another item becomes selected.
struct FakeControls : PresetControls {
    explicit FakeControls(char separator) : s(separator) {}
    Shown s;

    // An index below zero clears the selection to -1 and runs no rule, and indexes above 1 clamp
    // to 1, so 5 becomes 1. The click rule runs only when the resulting index differs from the
    // current one.
    static int radio(int current, int index, const auto& click) {
        if (index < 0) return -1;
        index = std::min(index, 1);
        if (index != current) click(index);
        return index;
    }

    void set_bitrate_text(const std::string& text) override { s.bitrate = text; }
    // Spinner ranges: width and height 32 to 1280, audio bitrate 16 to 320, quality 1 to 10.
    void set_width_position(int p) override { s.width = std::clamp(p, 32, 1280); }
    void set_height_mode_index(int i) override {
        s.heightMode = radio(s.heightMode, i, [&](int now) { s.heightEnabled = now == 1; });
    }
    void set_height_position(int p) override { s.height = std::clamp(p, 32, 1280); }
    // Bitrate mode (index 0) enables the audio bitrate and two-pass controls and disables quality;
    // any other mode does the reverse and also unticks two-pass.
    void set_audio_mode_index(int i) override {
        s.audioMode = radio(s.audioMode, i, [&](int now) {
            s.audioBitrateEnabled = s.twoPassEnabled = now == 0;
            s.qualityEnabled = now != 0;
            if (now != 0) s.twoPass = false;
        });
    }
    int audio_mode_index() const override { return s.audioMode; }
    void set_two_pass_checked(bool checked) override { s.twoPass = checked; }
    void set_two_pass_enabled(bool enabled) override { s.twoPassEnabled = enabled; }
    void set_audio_bitrate_position(int p) override { s.audioBitrate = std::clamp(p, 16, 320); }
    void set_quality_position(int p) override { s.quality = std::clamp(p, 1, 10); }
    int quality_position() const override { return s.quality; }
    void set_quality_text(const std::string& text) override { s.qualityText = text; }
    void set_fps_mode_index(int i) override {
        s.fpsMode = radio(s.fpsMode, i, [&](int now) { s.fpsEnabled = now == 1; });
    }
    void set_fps_text(const std::string& text) override { s.fps = text; }
    void set_fps_enabled(bool enabled) override { s.fpsEnabled = enabled; }
};

SettingsStore store_of(const std::string& text) {
    SettingsStore store;
    store.assign_text(text);
    return store;
}

Notice error(const std::string& text) { return {Notice::Kind::Error, text}; }
Notice warning(Tool tool) { return {Notice::Kind::Warning, ToolWarning(tool)}; }

// The report when no tool path key resolves: one warning per tool, in this order.
const std::vector<Notice> kNoToolFound = {warning(Tool::VirtualDub), warning(Tool::Nero), warning(Tool::MP4Box)};

class SettingsLoading : public testing::Test {
protected:
    // The bundled files exist so that paths stored relative to the program folder resolve to them.
    void SetUp() override {
        for (const char* name : {"VirtualDub.exe", "NeroAACEnc.exe", "MP4Box.exe"}) program.write(std::string("tools/") + name);
        bundled = {program / "tools/VirtualDub.exe", program / "tools/NeroAACEnc.exe", program / "tools/MP4Box.exe"};
    }

    TempFolder program;
    ToolPaths bundled;
};

TEST_F(SettingsLoading, TheWrittenExampleFileLoadsBackToTheDefaults) {
    for (const char separator : {',', '.'}) {
        SCOPED_TRACE(std::string("separator ") + separator);
        std::filesystem::remove(program / "rendavo.ini");
        const Shown defaults(separator);

        SettingsStore store;
        ToolPaths fields;
        WriteToolPaths(store, program.path(), bundled, fields);
        WritePresets(store, program.path(), defaults.presets());
        // Quality 0.2 is written as sign, mantissa and exponent with the given separator, for
        // example +0,2e+0 under a comma. Paths inside the program folder lose the folder prefix.
        EXPECT_EQ(program.read("rendavo.ini"),
                  "virtualdubpath=/tools/VirtualDub.exe\r\nneropath=/tools/NeroAACEnc.exe\r\n"
                  "mp4boxpath=/tools/MP4Box.exe\r\nbitrate=176\r\nwidth=320\r\nheight=240\r\nheightfixed=0\r\n"
                  "nrqualmode=1\r\nnrquality=+0" + std::string(1, separator) + "2e+0\r\nnrbitrate=64\r\n"
                  "nr2pass=0\r\nconvertfps=0\r\nfps=19\r\n");

        // Every control that a key sets starts away from its default.
        FakeControls window(separator);
        window.s.bitrate = "999";
        window.s.width = 640;
        window.s.height = 480;
        // Mode changes go through the setters so their click rules run and the enabled flags also
        // move away from the defaults.
        window.set_audio_mode_index(0);
        window.s.twoPass = true;
        window.s.audioBitrate = 128;
        window.s.quality = 7;
        window.s.qualityText = "junk";
        window.set_fps_mode_index(1);
        window.s.fps = "25";

        SettingsStore loaded;
        const auto result = LoadSettingsAtStart(program.path(), loaded, window, separator);
        EXPECT_EQ(window.s, defaults);
        EXPECT_EQ(result.paths, bundled);
        EXPECT_EQ(result.notices, std::vector<Notice>{});
        EXPECT_EQ(loaded.lines(), store.lines());
    }
}

// Each case applies one store to fresh controls and patches the defaults with what should change.
// No case stores tool paths, so every case also reports the three tool warnings.
TEST_F(SettingsLoading, KeysFollowTheWindowsRules) {
    struct Case {
        const char* name;
        std::string text;
        char separator;
        void (*expect)(Shown&);
    };
    // Integers are shown in plain decimal, so 0176 becomes 176. heightfixed and convertfps pick
    // their second item only for a trimmed 1, so 01 leaves the first. nrqualmode goes through the
    // radio clamp, so 5 becomes 1 and -1 clears the selection. Quality is read with the given
    // separator and its whole tenths become the position: 0.25 gives 2, 1 gives 10, and 1e+300
    // clamps to 10. The text then shows the position as a value, so position 10 shows as 1.
    const Case cases[] = {
        {"stored numbers show in plain decimal", "bitrate=0176\nfps=+25\nwidth= 640 \n", ',',
         [](Shown& c) { c.bitrate = "176"; c.fps = "25"; c.width = 640; }},
        {"heightfixed 1 selects Pixels", "heightfixed= 1 \n", ',',
         [](Shown& c) { c.heightMode = 1; c.heightEnabled = true; }},
        {"heightfixed 01 leaves Automatic", "heightfixed=01\n", ',', [](Shown&) {}},
        {"convertfps 1 enables the fps edit", "convertfps=1\n", ',',
         [](Shown& c) { c.fpsMode = 1; c.fpsEnabled = true; }},
        {"convertfps 00 selects No change", "convertfps=00\n", ',', [](Shown&) {}},
        {"nrqualmode 5 selects Quality", "nrqualmode=5\n", ',', [](Shown&) {}},
        {"nrqualmode -1 selects nothing and runs no rule", "nrqualmode=-1\n", ',',
         [](Shown& c) { c.audioMode = -1; }},
        {"bitrate mode enables two-pass and ticks it", "nrqualmode=0\nnr2pass=1\n", ',',
         [](Shown& c) {
             // Bitrate mode's click rule enables two-pass and the audio bitrate and disables
             // quality, then nr2pass ticks the box.
             c.audioMode = 0;
             c.twoPass = c.twoPassEnabled = c.audioBitrateEnabled = true;
             c.qualityEnabled = false;
         }},
        {"nr2pass ticks the box that quality mode disabled", "nrqualmode=1\nnr2pass=1\n", ',',
         [](Shown& c) { c.twoPass = true; }},
        {"quality is truncated to tenths", "nrquality=+0,25e+0\n", ',', [](Shown&) {}},
        {"quality 1 reads back as position 10", "nrquality=+1e+0\n", '.',
         [](Shown& c) { c.quality = 10; c.qualityText = "1"; }},
        {"quality 0.7 under a point", "nrquality=+0.7e+0\n", '.',
         [](Shown& c) { c.quality = 7; c.qualityText = "0.7"; }},
        {"an out-of-range quality ends at the spinner's end", "nrquality=+1e+300\n", '.',
         [](Shown& c) { c.quality = 10; c.qualityText = "1"; }},
        {"spinners clamp", "width=5000\nheight=1\nnrbitrate=17\n", ',',
         [](Shown& c) { c.width = 1280; c.height = 32; c.audioBitrate = 17; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeControls window(c.separator);
        Shown expected(c.separator);
        c.expect(expected);
        // ApplySettings takes the store directly, with no file involved.
        const auto result = ApplySettings(store_of(c.text), program.path(), window, c.separator);
        EXPECT_EQ(window.s, expected);
        EXPECT_EQ(result.notices, kNoToolFound);
    }
}

// A missing key or a bad value costs only its own control; the tool paths behind it still load.
TEST_F(SettingsLoading, MissingKeysAndBadValuesDoNotStopTheLoading) {
    // With only the three path keys, every control keeps its start value and all paths resolve
    // with no notices.
    const SettingsStore paths_only = store_of("virtualdubpath=/tools/VirtualDub.exe\r\nneropath=/tools/NeroAACEnc.exe\r\n"
                                              "mp4boxpath=/tools/MP4Box.exe\r\n");
    FakeControls window(',');
    auto result = ApplySettings(paths_only, program.path(), window, ',');
    EXPECT_EQ(window.s, Shown(','));
    EXPECT_EQ(result.paths, bundled);
    EXPECT_EQ(result.notices, std::vector<Notice>{});

    // Each unparseable value gives one error quoting its text and leaves its control alone. Under
    // a comma, +0.5e+0 is invalid, and an empty fps fails as an integer. The missing neropath adds
    // the Nero warning between the bitrate and quality errors, so notices follow the loader's key
    // order, not the file's.
    const SettingsStore bad = store_of("bitrate=17x6\nvirtualdubpath=/tools/VirtualDub.exe\nmp4boxpath=/tools/MP4Box.exe\n"
                                       "nrquality=+0.5e+0\nnrbitrate=128\nconvertfps=yes\nfps=\nwidth=480\n");
    Shown expected(',');
    expected.audioBitrate = 128;
    expected.width = 480;
    result = ApplySettings(bad, program.path(), window, ',');
    EXPECT_EQ(window.s, expected);
    EXPECT_EQ(result.paths, (ToolPaths{bundled.virtualdub, "", bundled.mp4box}));
    EXPECT_EQ(result.notices, (std::vector<Notice>{
                                  error("'17x6' is not a valid integer value"),
                                  warning(Tool::Nero),
                                  error("'+0.5e+0' is not a valid floating point value"),
                                  error("'yes' is not a valid integer value"),
                                  error("'' is not a valid integer value"),
                              }));
}

// With no file, or a folder where the file should be, loading gives empty paths and no notices,
// leaves the store empty and leaves the controls untouched.
TEST_F(SettingsLoading, WithoutAFileNothingIsLoadedOrReported) {
    FakeControls window(',');
    SettingsStore store;
    auto result = LoadSettingsAtStart(program.path(), store, window, ',');
    EXPECT_EQ(result.notices, std::vector<Notice>{});
    EXPECT_EQ(result.paths, ToolPaths{});
    EXPECT_TRUE(store.lines().empty());

    std::filesystem::create_directories(program / "rendavo.ini");
    result = LoadSettingsAtStart(program.path(), store, window, ',');
    EXPECT_EQ(result.notices, std::vector<Notice>{});
    EXPECT_EQ(window.s, Shown(','));
}

// Records each box as one line of kind, text and button; question always answers yes and the file
// choosers always return nothing.
class RecordingDialogs : public Dialogs {
public:
    std::vector<std::string> shown;
    void message(MsgKind kind, const std::string& text, MsgButton button) override {
        shown.push_back((kind == MsgKind::Warning ? "warning: " : "other: ") + text +
                        (button == MsgButton::Ok ? " [OK]" : " [Yes]"));
    }
    bool question(const std::string& text) override {
        shown.push_back("question: " + text);
        return true;
    }
    void default_error(const std::string& text) override { shown.push_back("error box: " + text); }
    std::optional<std::string> open_file(const std::vector<FileFilter>&, const std::string&) override { return {}; }
    std::vector<std::string> open_files(const std::vector<FileFilter>&, const std::string&) override { return {}; }
    std::optional<std::string> save_file(const std::vector<FileFilter>&, const std::string&) override { return {}; }
};

// Errors go to the default error box with their text unchanged, and tool warnings become warning
// boxes with an OK button.
TEST(ShowNotices, WarningsGoToWarningBoxesAndErrorsToTheDefaultErrorBox) {
    RecordingDialogs dialogs;
    ShowNotices({error("'x' is not a valid integer value"), warning(Tool::MP4Box)}, dialogs);
    EXPECT_EQ(dialogs.shown, (std::vector<std::string>{
                                 "error box: 'x' is not a valid integer value",
                                 "warning: Please, press on the Settings button and set up the path to mp4box.exe [OK]",
                             }));
}

} // namespace
