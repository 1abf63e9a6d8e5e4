#pragma once
// Writing a tool's result under a temporary name beside its final path, so that a failed or
// interrupted run never leaves a half-written file under the name the next step reads.
#include <string>

namespace media {

// libav treats "name:rest" in a plain path as a protocol ("concat:", "http:", ...), so a file
// name could make it open something else entirely; the "file:" prefix pins it to a local file.
std::string file_url(const std::string& path);

class TempOutput {
public:
    // Creates an empty, exclusively created file beside `final_path`. Throws MediaError
    // "cannot write <final_path>: <reason>" when the folder does not take it.
    explicit TempOutput(std::string final_path);
    // Removes the temporary file unless it was committed.
    ~TempOutput();
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    const std::string& path() const { return temp_path_; }
    // Renames the temporary file to the final path, replacing a file there. Throws MediaError.
    void commit();

private:
    std::string final_path_;
    std::string temp_path_;
    bool committed_ = false;
};

} // namespace media
