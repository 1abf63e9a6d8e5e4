/*
 * Answers file-system questions with stat and getcwd, and reads a whole file into a string.
 */
#include "platform/files.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

bool file_exists(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool folder_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool same_existing_file(const std::string& a, const std::string& b) {
    struct stat sa{};
    struct stat sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string absolute_path(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    std::vector<char> cwd(4096);
    // getcwd fails with ERANGE when the buffer is too short; the buffer then doubles, 4096 to 8192
    // and so on, while any other failure returns `path` unchanged.
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return path;
        cwd.resize(cwd.size() * 2);
    }
    const std::string folder(cwd.data());
    // In the root folder this avoids a double slash: "a" becomes "/a".
    return folder == "/" ? "/" + path : folder + "/" + path;
}

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    // "a/b.txt" gives "a", "/x" gives "/", "x" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Only the input stream's state decides, so a file that cannot be opened gives an empty text.
    return file ? text.str() : std::string();
}
