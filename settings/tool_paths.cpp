/*
 * Maps each Tool to its settings key and its missing-path warning, gives indexed access to the
 * three path fields, and converts paths between their stored form and the form the program uses.
 * ResolveToolPath tries the stored text as it is and then under appdir. StoredToolPath drops
 * appdir from paths inside the program folder. WriteToolPaths checks all entered paths before it
 * changes anything, then handles one tool at a time.
 */
#include "settings/tool_paths.h"

#include "platform/errors.h"
#include "platform/files.h"
#include "settings/keys.h"
#include "settings/program_folder.h"
#include "settings/store.h"

std::string_view ToolKey(Tool tool) {
    switch (tool) {
    case Tool::VirtualDub: return settings_keys::virtualdubpath;
    case Tool::Nero: return settings_keys::neropath;
    case Tool::MP4Box: return settings_keys::mp4boxpath;
    }
    // Reached only for a value outside the three enumerators, which then gets an empty key.
    return {};
}

std::string ToolWarning(Tool tool) {
    const char* name = "";
    switch (tool) {
    case Tool::VirtualDub: name = "virtualdub.exe"; break;
    case Tool::Nero: name = "NeroAACEnc.exe"; break;
    case Tool::MP4Box: name = "mp4box.exe"; break;
    }
    return std::string("Please, press on the Settings button and set up the path to ") + name;
}

std::string& ToolPaths::operator[](Tool tool) {
    switch (tool) {
    case Tool::Nero: return nero;
    case Tool::MP4Box: return mp4box;
    case Tool::VirtualDub: break;
    }
    // VirtualDub, and any value outside the enum, both land here, so a reference to a member is
    // always returned.
    return virtualdub;
}

// Reuses the non-const switch; only a reference is taken, nothing is written through it.
const std::string& ToolPaths::operator[](Tool tool) const { return const_cast<ToolPaths&>(*this)[tool]; }

std::optional<std::string> ResolveToolPath(std::string_view stored, const std::string& appdir) {
    std::string path(stored);
    if (file_exists(path)) return path;
    // Example: appdir "/opt/r" with "tools/x" gives "/opt/r/tools/x", and "/tools/x" gets no
    // second slash; an empty stored text becomes appdir itself.
    if (!path.empty() && path.front() != '/') path.insert(0, "/");
    path.insert(0, appdir);
    if (file_exists(path)) return path;
    return std::nullopt;
}

std::string StoredToolPath(std::string_view entered, const std::string& appdir) {
    const std::string prefix = appdir + "/";
    // The prefix includes the slash, so "/opt/rx/a" does not match appdir "/opt/r";
    // "/opt/r/tools/x" keeps "/tools/x" from substr(appdir.size()).
    if (entered.substr(0, prefix.size()) == prefix) return std::string(entered.substr(appdir.size()));
    return std::string(entered);
}

// Every entered path is checked for control characters before any field or key changes, so a
// refused path leaves fields and store as they were.
void WriteToolPaths(SettingsStore& store, const std::string& appdir, const ToolPaths& entered, ToolPaths& fields) {
    // A line break inside a path would end its line in rendavo.ini: the path would come back
    // cut short and its tail would read as a line of its own.
    for (const Tool tool : kTools)
        for (const char c : entered[tool])
            if (static_cast<unsigned char>(c) < 32) throw RendavoError("Tool paths must not contain control characters");
    // Computed once; each tool's pass saves to the same file.
    const std::string file = SettingsSavePath(appdir);
    for (const Tool tool : kTools) {
        fields[tool] = entered[tool];
        store.set(ToolKey(tool), StoredToolPath(entered[tool], appdir));
        store.save(file);
    }
}
