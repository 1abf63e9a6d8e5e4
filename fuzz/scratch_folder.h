#pragma once
// The media readers take file names, so the fuzz targets that drive them write each input to a
// folder of their own, in memory when /dev/shm is there, removed when the fuzzer exits.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/rendavo-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `size` bytes to `name` in the folder and returns its path. Each write gets a
    // modification time of its own, so nothing that recognises a file by its name, size and
    // time takes one input for the one before it.
    std::string write(const std::string& name, const std::uint8_t* data, std::size_t size) {
        const std::filesystem::path file = path_ / name;
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
            if (!out) std::abort();
        }
        ++writes_;
        const timespec times[2] = {{writes_, 0}, {writes_, 0}};
        if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) std::abort();
        return file.string();
    }

private:
    std::filesystem::path path_;
    long writes_ = 0;
};
