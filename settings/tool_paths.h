#pragma once
// The three outside tools: where the program looks for them, and how their paths are stored.
#include <array>
#include <optional>
#include <string>
#include <string_view>

class SettingsStore;

enum class Tool { VirtualDub, Nero, MP4Box };
inline constexpr std::array<Tool, 3> kTools = {Tool::VirtualDub, Tool::Nero, Tool::MP4Box};

// virtualdubpath, neropath, mp4boxpath
std::string_view ToolKey(Tool tool);
// "Please, press on the Settings button and set up the path to ..."
std::string ToolWarning(Tool tool);

// The main window's fields virtualdubpath, neropath and mp4boxpath.
struct ToolPaths {
    std::string virtualdub;
    std::string nero;
    std::string mp4box;

    std::string& operator[](Tool tool);
    const std::string& operator[](Tool tool) const;
    bool operator==(const ToolPaths&) const = default;
};

// A stored path (already trimmed) as the program uses it: taken as it is when it names an
// existing file (a relative one counts from the current folder); otherwise put under `appdir`
// ("tools/x" and "/tools/x" both become <appdir>/tools/x) and taken when that names an
// existing file. nullopt when neither does: the field is cleared and the tool's warning shown.
std::optional<std::string> ResolveToolPath(std::string_view stored, const std::string& appdir);

// The form a path entered for a tool is stored in: inside the program folder (it begins with
// appdir + "/", letter case included) the leading appdir is dropped, so the stored value
// begins with "/" and the folder can move; any other path is stored as entered.
std::string StoredToolPath(std::string_view entered, const std::string& appdir);

// Ok of the settings window. For each tool in turn: its field takes the entered text as it is,
// its key the stored form (an empty text removes the key), and the settings file is saved
// (SettingsSavePath).
// A failing save throws at that tool: the tools handled so far, that one included, already
// have their new field and key.
void WriteToolPaths(SettingsStore& store, const std::string& appdir, const ToolPaths& entered, ToolPaths& fields);
