#pragma once
// A result file written under a temporary name in its own folder and renamed to its final
// name only when complete, so a failed run never leaves a half-written file under that name.
#include <string>

namespace videotool {

class OutputFile {
public:
    // Reserves a fresh temporary name beside `final_path` (the file exists, empty).
    explicit OutputFile(std::string final_path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();

    const std::string& temp_path() const { return temp_path_; }
    const std::string& final_path() const { return final_path_; }

    // Renames the temporary file over the final name.
    void commit();

private:
    std::string final_path_;
    std::string temp_path_;
    bool committed_ = false;
};

} // namespace videotool
