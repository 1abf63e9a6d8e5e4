/*
 * Resolves the XDG config and state folders. An absolute environment value wins; otherwise the
 * folder is built under the home folder, which comes from HOME or the password database.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace {

std::string home_folder() {
    // An empty HOME counts as unset and falls through to the user database entry.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) return user->pw_dir;
    return std::string();
}

} // namespace

std::string XdgBaseFolder(const char* variable, std::string_view under_home) {
    // value[0] == '/' rejects both an empty and a relative value in one test.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
    return home_folder() + "/" + std::string(under_home);
}

std::string UserConfigFolder() { return XdgBaseFolder("XDG_CONFIG_HOME", ".config"); }

std::string UserStateFolder() { return XdgBaseFolder("XDG_STATE_HOME", ".local/state"); }
