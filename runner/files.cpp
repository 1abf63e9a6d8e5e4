/*
 * File services for a job's working folder. It creates the folder for the owner alone, judges
 * whether an existing path may be used, and deletes the fixed intermediate files. It also sweeps
 * the temporary names a tool left, matched by its process id.
 */
#include "runner/files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"

void create_folder(const std::string& path) {
    // Mode 0700, before the umask, keeps other users out; an existing folder fails with EEXIST.
    if (::mkdir(path.c_str(), 0700) != 0) throw io_error_from_errno(errno);
}

bool working_folder_is_safe(const std::string& path) {
    struct stat st {};
    // lstat does not follow a final link; only "nothing there" counts as safe, and any other lstat
    // failure does not.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return false;
    // A path that is neither a link nor a folder passes this test; only folders are checked for
    // ownership.
    return !S_ISDIR(st.st_mode) || st.st_uid == ::geteuid();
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
    // rmdir fails silently if anything else, such as a lock file, is still inside.
    if (found && removefolder == 1) ::rmdir(workdir.c_str());
}

void remove_tool_temporaries(const std::string& folder, int pid) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    // For pid 1234 the marker is ".tmp1234-". "a.mp4.tmp1234-7" matches with "7". "a.tmp1234-" has
    // an empty number and is skipped. "a.tmp12345-1" does not contain the marker.
    const std::string marker = ".tmp" + std::to_string(pid) + "-";
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const auto at = name.rfind(marker);
        if (at == std::string::npos) continue;
        const std::string number = name.substr(at + marker.size());
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        found.push_back(name);
    }
    ::closedir(dir);
    // Names are gathered first and removed after closedir, so no entry is unlinked while the
    // directory is being read.
    for (const auto& name : found) ::unlinkat(AT_FDCWD, (folder + "/" + name).c_str(), 0);
}
