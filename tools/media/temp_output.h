#pragma once
// Writing a tool's result under a temporary name beside its final path, so that a failed or
// interrupted run never leaves a half-written file under the name the next step reads, and an
// earlier file under that name stays untouched until the new one is complete.
#include <string>
#include <sys/types.h>

namespace media {

// libav treats "name:rest" in a plain path as a protocol ("concat:", "http:", ...), so a file
// name could make it open something else entirely; the "file:" prefix pins it to a local file.
std::string file_url(const std::string& path);

class TempOutput {
public:
    // Creates an empty file ".tmp<pid>-<n>" in the folder of `final_path`: exclusively and
    // without following a link, so nothing that stands there is ever written through, and
    // under a short name, so that a final name of any length that the folder takes still works.
    // Throws MediaError "cannot write <final_path>: <reason>" when the folder does not take it.
    explicit TempOutput(std::string final_path);
    // Removes the temporary file unless it was committed.
    ~TempOutput();
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    const std::string& path() const { return temp_path_; }
    // Renames the temporary file to the final path, replacing a file there (a link there is
    // replaced, not followed). Throws MediaError when the temporary file is no longer the one
    // created here, or the rename fails.
    void commit();

private:
    std::string final_path_;
    std::string temp_path_;
    int fd_ = -1; // held open, so the file's identity can be checked before the rename
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool committed_ = false;
};

} // namespace media
