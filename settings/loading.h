#pragma once
// Reading rendavo.ini at start into the main window's preset controls and tool-path fields.
#include <string>
#include <vector>

#include "settings/tool_paths.h"

class Dialogs;
class SettingsStore;

// The preset controls of the main window, as the loading sets them. The window applies its own
// rules, exactly as for the user: a spinner keeps its position inside its range and its edit
// shows it; a radio group given an index above its last item selects the last, below 0 selects
// none, and runs its click rule only when another item becomes selected.
class PresetControls {
public:
    virtual ~PresetControls() = default;
    virtual void set_bitrate_text(const std::string& text) = 0; // Edit3
    virtual void set_width_position(int position) = 0;          // UpDown1
    virtual void set_height_mode_index(int index) = 0;          // RadioGroup1
    virtual void set_height_position(int position) = 0;         // UpDown2
    virtual void set_audio_mode_index(int index) = 0;           // RadioGroup2
    virtual int audio_mode_index() const = 0;                   // -1 when none is selected
    virtual void set_two_pass_checked(bool checked) = 0;        // CheckBox2
    virtual void set_two_pass_enabled(bool enabled) = 0;
    virtual void set_audio_bitrate_position(int position) = 0;  // UpDown3
    virtual void set_quality_position(int position) = 0;        // UpDown4
    virtual int quality_position() const = 0;
    virtual void set_quality_text(const std::string& text) = 0; // Edit7
    virtual void set_fps_mode_index(int index) = 0;             // RadioGroup3
    virtual void set_fps_text(const std::string& text) = 0;     // Edit8
    virtual void set_fps_enabled(bool enabled) = 0;
};

// One message the loading has for the user, in the order it arose.
struct Notice {
    enum class Kind { Warning, Error } kind; // Error goes to the default error box
    std::string text;
    bool operator==(const Notice&) const = default;
};

struct LoadedSettings {
    ToolPaths paths;             // resolved, or empty where the tool was not found
    std::vector<Notice> notices; // to show before the main window appears
};

// Applies a loaded store to the controls key by key and resolves the tool paths. A key that is
// missing leaves its control alone; a value that does not convert is reported and leaves its
// control alone, and the loading goes on, so one bad value cannot make the program forget the
// tool paths at every start.
LoadedSettings ApplySettings(const SettingsStore& store, const std::string& appdir, PresetControls& controls,
                             char decimal_separator);

// The loading at start: when the settings file (SettingsReadPath: <appdir>/rendavo.ini, or the
// user's own file for a read-only program folder) is a file, load it into `store` and apply it.
// No file: nothing changes and nothing is reported (the tool paths stay empty). A file that
// cannot be read: "Cannot open file <path>" and nothing is applied.
LoadedSettings LoadSettingsAtStart(const std::string& appdir, SettingsStore& store, PresetControls& controls,
                                   char decimal_separator);

// Warnings as warning boxes with OK, errors in the default error box, in order.
void ShowNotices(const std::vector<Notice>& notices, Dialogs& dialogs);
