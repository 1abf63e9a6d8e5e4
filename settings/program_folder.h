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

// The user's own settings file: <XDG config folder>/rendavo/rendavo.ini.
std::string UserSettingsFilePath();

// An installed program folder is read-only: its rendavo.ini then holds the defaults, and the
// user's settings live in the user's file. The program folder's file counts as writable while
// it can be written, or, when it is missing, while the folder can; as long as it does, the
// user's file is never looked at.
bool ProgramSettingsWritable(const std::string& appdir);

// The file the settings are read from at start: the program folder's while it is writable;
// otherwise the user's file when it exists, else the program folder's defaults.
std::string SettingsReadPath(const std::string& appdir);

// The file a save goes to: the program folder's while it is writable, otherwise the user's file,
// whose folder is created here (a failure shows when the save cannot create the file).
std::string SettingsSavePath(const std::string& appdir);
