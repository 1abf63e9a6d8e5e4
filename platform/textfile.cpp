/*
 * Wraps a C stdio stream opened in binary mode, so CR LF line ends are written exactly as given.
 * Every failure is raised as the error made from errno.
 */
#include "platform/textfile.h"

#include <cerrno>

#include "platform/errors.h"

TextFile::TextFile(const std::string& path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw io_error_from_errno(errno);
}

TextFile::~TextFile() {
    if (file_ != nullptr) std::fclose(file_);
}

void TextFile::write(std::string_view text) {
    if (file_ == nullptr) throw InOutError(103); // "file not open"
    // An empty text skips fwrite, so it can never fail or touch errno.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
        throw io_error_from_errno(errno);
}

void TextFile::writeln(std::string_view text) {
    write(text);
    write("\r\n");
}

void TextFile::close() {
    if (file_ == nullptr) return;
    std::FILE* file = file_;
    // The member is cleared before flushing, so a throwing close leaves nothing for the destructor
    // to close twice, and a second close returns at once.
    file_ = nullptr;
    const bool flushed = std::fflush(file) == 0;
    // errno is saved because fclose may overwrite it; when both steps fail, the flush's error is
    // the one reported.
    const int err = errno;
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed) throw io_error_from_errno(flushed ? errno : err);
}
