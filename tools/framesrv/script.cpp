/*
 * Reads a script file whole and evaluates its text with its path and folder, and turns a failure
 * to open or read it into a ScriptError naming the path.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/framesrv/interpreter.h"

namespace framesrv {

ClipPtr open_script(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw ScriptError(path + ": cannot read the script: " + std::strerror(errno));
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) throw ScriptError(path + ": cannot read the script");
    const std::size_t slash = path.rfind('/');
    // For example, "a/b.avs" gives "a", "/b.avs" gives "/", and "b.avs" gives an empty folder.
    const std::string folder = slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
    return evaluate_script(text.str(), path, folder);
}

} // namespace framesrv
