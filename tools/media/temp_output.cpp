#include "tools/media/temp_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "tools/media/media.h"

namespace media {

std::string file_url(const std::string& path) { return "file:" + path; }

TempOutput::TempOutput(std::string final_path) : final_path_(std::move(final_path)) {
    // Created exclusively under a fresh name, with the mode a plainly created file gets, so no
    // other file is ever overwritten and the process-wide umask is never touched (tools write
    // several results from several threads).
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = final_path_ + ".tmp" + std::to_string(getpid()) + "-" +
                                      std::to_string(counter.fetch_add(1));
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temp_path_ = candidate;
            return;
        }
        if (errno != EEXIST) break;
    }
    throw MediaError("cannot write " + final_path_ + ": " + std::strerror(errno));
}

TempOutput::~TempOutput() {
    if (!committed_) std::remove(temp_path_.c_str());
}

void TempOutput::commit() {
    if (std::rename(temp_path_.c_str(), final_path_.c_str()) != 0)
        throw MediaError("cannot write " + final_path_ + ": " + std::strerror(errno));
    committed_ = true;
}

} // namespace media
