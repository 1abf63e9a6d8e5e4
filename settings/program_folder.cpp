/*
 * Finds the program folder from the running executable and chooses the settings file to read and
 * the one to save to. Both choices rest on ProgramSettingsWritable. While the program folder's
 * rendavo.ini can be written, it serves both purposes. Otherwise reads prefer the user's file if
 * it exists, and saves go to the user's file.
 */
#include "settings/program_folder.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/user_folders.h"

std::string ProgramFolderOf(std::string_view executable_path) {
    const auto slash = executable_path.rfind('/');
    // A bare file name with no slash gives the empty text.
    if (slash == std::string_view::npos) return std::string();
    return std::string(executable_path.substr(0, slash));
}

std::string ProgramFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::string();
    return ProgramFolderOf(exe.string());
}

std::string SettingsFilePath(const std::string& appdir) { return appdir + "/rendavo.ini"; }

std::string UserSettingsFilePath() { return UserConfigFolder() + "/rendavo/rendavo.ini"; }

bool ProgramSettingsWritable(const std::string& appdir) {
    const std::string file = SettingsFilePath(appdir);
    // An existing file decides by its own write permission, not by the folder's.
    if (::access(file.c_str(), F_OK) == 0) return ::access(file.c_str(), W_OK) == 0;
    // An empty appdir, as from "/rendavo", stands for the root folder.
    return ::access(appdir.empty() ? "/" : appdir.c_str(), W_OK) == 0;
}

std::string SettingsReadPath(const std::string& appdir) {
    if (!ProgramSettingsWritable(appdir)) {
        std::string user = UserSettingsFilePath();
        if (file_exists(user)) return user;
    }
    return SettingsFilePath(appdir);
}

std::string SettingsSavePath(const std::string& appdir) {
    if (ProgramSettingsWritable(appdir)) return SettingsFilePath(appdir);
    std::string user = UserSettingsFilePath();
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(user).parent_path(), ignored);
    return user;
}
