#pragma once
// Where the program lives and where its settings file is.
#include <string>
#include <string_view>

// The folder part of an executable's full path, without a trailing "/": "/opt/rdvo/rendavo"
// gives "/opt/rdvo", "/rendavo" gives the empty text.
std::string ProgramFolderOf(std::string_view executable_path);

// ProgramFolderOf the running executable (/proc/self/exe); the empty text if that cannot be read.
std::string ProgramFolder();

// <appdir>/rendavo.ini
std::string SettingsFilePath(const std::string& appdir);
