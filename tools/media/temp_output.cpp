#include "tools/media/temp_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tools/media/media.h"

namespace media {

std::string file_url(const std::string& path) { return "file:" + path; }

TempOutput::TempOutput(std::string final_path) : final_path_(std::move(final_path)) {
    std::string pattern = final_path_ + ".tmpXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) throw MediaError("cannot write " + final_path_ + ": " + std::strerror(errno));
    // mkstemp makes the file private; the result should get the usual permissions instead.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    temp_path_ = name.data();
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
