#pragma once
// A text file written for a tool: created or emptied, written, closed, every failure raised as
// the InOutError the user sees.
#include <cstdio>
#include <string>
#include <string_view>

class TextFile {
public:
    // Creates or empties the file (InOutError when it cannot).
    explicit TextFile(const std::string& path);
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();

    void write(std::string_view text);
    void writeln(std::string_view text); // the text and CR LF
    void close();                        // flushes; a late write failure surfaces here

private:
    std::FILE* file_ = nullptr;
};
