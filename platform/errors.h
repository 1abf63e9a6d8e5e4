#pragma once
// Errors that end the handler that is running and are shown in the default error box.
#include <stdexcept>
#include <string>

// A failure the user sees as one text: a conversion error, a refused job, a file error.
class RendavoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that does not convert to a number.
class ConvertError : public RendavoError {
public:
    using RendavoError::RendavoError;
};

// A failed file or folder operation, with the code and text the user sees.
class InOutError : public RendavoError {
public:
    explicit InOutError(int code);
    InOutError(int code, const std::string& text);
    int code() const { return code_; }
    static std::string text_for(int code);

private:
    int code_;
};

// Codes of text-file faults that have no errno of their own.
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kDiskFull = 101;

// The error for a failed system call: errno values map onto the codes the user knows
// ("File not found" is 2, ...); any other becomes "I/O error <errno>".
InOutError io_error_from_errno(int err);

// The default error box's text: the message, with a full stop added when its last
// character sorts after '.'.
std::string default_error_text(const std::string& message);
