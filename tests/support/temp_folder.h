#pragma once
// What the tests share for files: a scratch folder per test, whole-file reads and writes, and a
// shell command's output.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Creates the file, and its missing folders, with `bytes` in it.
inline void write_file(const std::string& path, std::string_view bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const std::string& path, const void* data, std::size_t size) {
    write_file(path, std::string_view(static_cast<const char*>(data), size));
}

// What a /bin/sh command wrote to its standard output.
inline std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// A fresh folder under the system's temporary folder, removed with everything in it afterwards,
// also when a test took its rights away.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "rdvo-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Creates the file (and its folders) with `bytes` in it; returns its full path.
    std::string write(const std::string& name, std::string_view bytes = {}) const {
        const std::string full = *this / name;
        write_file(full, bytes);
        return full;
    }
    std::string read(const std::string& name) const { return read_file(*this / name); }

private:
    std::string path_;
};
