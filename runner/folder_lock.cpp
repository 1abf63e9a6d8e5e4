#include "runner/folder_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.h"

bool FolderLock::try_lock(const std::string& workdir) {
    if (held()) return true;
    const std::string path = workdir + kFileName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw io_error_from_errno(errno);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return false;
        throw io_error_from_errno(err);
    }
    // The holder before us may have removed the file after we opened it: a lock on a file that
    // is no longer there protects nothing.
    struct stat held_file {}, named_file {};
    if (::fstat(fd, &held_file) != 0 || ::lstat(path.c_str(), &named_file) != 0 ||
        held_file.st_ino != named_file.st_ino || held_file.st_dev != named_file.st_dev) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

void FolderLock::remove_file() {
    if (held()) ::unlink(path_.c_str());
}

void FolderLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}
