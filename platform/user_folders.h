#pragma once
// The user's own folders under the XDG base-directory rules, for what an installed program
// cannot keep in its read-only program folder.
#include <string>
#include <string_view>

// $<variable> when it holds an absolute path (a relative or empty one is ignored, as the rules
// ask), otherwise <home>/<under_home>, home being $HOME or, without it, the user database's.
std::string XdgBaseFolder(const char* variable, std::string_view under_home);

// $XDG_CONFIG_HOME, default ~/.config
std::string UserConfigFolder();
// $XDG_STATE_HOME, default ~/.local/state
std::string UserStateFolder();
