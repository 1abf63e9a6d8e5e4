#include "runner/files.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"

bool file_exists(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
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

void change_folder(const std::string& path) {
    if (::chdir(path.c_str()) != 0) throw io_error_from_errno(errno);
}

void create_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) throw io_error_from_errno(errno);
}

void deleteintermedfiles(const std::string& workdir, unsigned char removefolder) {
    bool found = false;
    for (const char* name : kIntermediateFiles) {
        const std::string path = workdir + name;
        if (file_exists(path)) {
            ::unlink(path.c_str());
            found = true;
        }
    }
    if (found && removefolder == 1) ::rmdir(workdir.c_str());
}
