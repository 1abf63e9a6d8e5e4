#pragma once
// The helpers the script tests share.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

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
    const std::string in = folder / "b64.txt";
    const std::string out = folder / "b64.bin";
    write_file(in, text.data(), text.size());
    const std::string command = "base64 -d '" + in + "' > '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << "base64 -d refused: " << text.substr(0, 80);
    const std::string bytes = read_file(out);
    return {bytes.begin(), bytes.end()};
}
