#include "runner/files.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"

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
