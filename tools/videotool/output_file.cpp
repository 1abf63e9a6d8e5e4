/*
 * Gives a result file a temporary name beside its final path. The destructor deletes that file
 * unless commit renamed it over the final name.
 */
#include "tools/videotool/output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace videotool {

OutputFile::OutputFile(std::string final_path) : final_path_(std::move(final_path)) {
    std::string pattern = final_path_ + ".tmp-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkstemp needs a writable, zero-terminated buffer, which the string's contents are copied
    // into.
    const int fd = mkstemp(buffer.data());
    if (fd < 0) throw std::runtime_error("cannot create " + final_path_ + ": " + std::strerror(errno));
    // mkstemp's 0600 would make the renamed result unreadable to others where a plainly
    // created file would not be.
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so the old mask is restored at once.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    // Only the name is kept; whatever writes the output reopens temp_path.
    close(fd);
    temp_path_ = buffer.data();
}

OutputFile::~OutputFile() {
    // A commit that threw leaves committed_ false, so the temporary file is still removed.
    if (!committed_) std::remove(temp_path_.c_str());
}

void OutputFile::commit() {
    if (std::rename(temp_path_.c_str(), final_path_.c_str()) != 0)
        throw std::runtime_error("cannot write " + final_path_ + ": " + std::strerror(errno));
    committed_ = true;
}

} // namespace videotool
