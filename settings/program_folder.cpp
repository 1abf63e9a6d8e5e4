#include "settings/program_folder.h"

#include <filesystem>
#include <system_error>

std::string ProgramFolderOf(std::string_view executable_path) {
    const auto slash = executable_path.rfind('/');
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
