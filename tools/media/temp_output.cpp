#include "tools/media/temp_output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/media/media.h"

namespace media {

std::string file_url(const std::string& path) { return "file:" + path; }

TempOutput::TempOutput(std::string final_path) : final_path_(std::move(final_path)) {
    // Created under a fresh name with the mode a plainly created file gets, so the
    // process-wide umask is never touched (tools write several results from several threads).
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = final_path_.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : final_path_.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            folder + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat info {};
            ::fstat(fd, &info);
            fd_ = fd;
            device_ = info.st_dev;
            inode_ = info.st_ino;
            temp_path_ = candidate;
            return;
        }
        if (errno != EEXIST) break;
    }
    throw MediaError("cannot write " + final_path_ + ": " + std::strerror(errno));
}

TempOutput::~TempOutput() {
    if (!committed_) ::unlink(temp_path_.c_str());
    ::close(fd_);
}

void TempOutput::commit() {
    // The file was written by name; had anyone put something else under that name meanwhile,
    // that is not what this tool wrote.
    struct stat info {};
    if (::lstat(temp_path_.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != device_ ||
        info.st_ino != inode_)
        throw MediaError("cannot write " + final_path_ + ": its temporary file " + temp_path_ + " was replaced");
    if (std::rename(temp_path_.c_str(), final_path_.c_str()) != 0)
        throw MediaError("cannot write " + final_path_ + ": " + std::strerror(errno));
    committed_ = true;
}

} // namespace media
