#pragma once
// A temporary folder per test and the helpers the script tests share.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "rdvo-scripts-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Splits at CR LF; the text must end with one, and no bare LF or CR may occur.
inline std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t end = text.find("\r\n", begin);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text does not end with CR LF";
            break;
        }
        const std::string line = text.substr(begin, end - begin);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break in: " << line;
        lines.push_back(line);
        begin = end + 2;
    }
    return lines;
}

// Decodes with coreutils' base64, so the encoder is checked against code it does not share.
inline std::vector<std::uint8_t> DecodeBase64Independently(const std::string& text, const TempFolder& folder) {
    const std::string in = folder.file("b64.txt");
    const std::string out = folder.file("b64.bin");
    WriteAll(in, text.data(), text.size());
    const std::string command = "base64 -d '" + in + "' > '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "base64 -d refused: " << text.substr(0, 80);
    const std::string bytes = ReadAll(out);
    return {bytes.begin(), bytes.end()};
}
