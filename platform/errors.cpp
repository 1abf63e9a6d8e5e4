/*
 * Turns error codes into the texts the user sees, and adds the full stop the default error box
 * shows.
 */
#include "platform/errors.h"

#include <cerrno>

InOutError::InOutError(int code) : RendavoError(text_for(code)), code_(code) {}

InOutError::InOutError(int code, const std::string& text) : RendavoError(text), code_(code) {}

std::string InOutError::text_for(int code) {
    switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    // Any other code, including an errno passed through by io_error_from_errno, reads "I/O error
    // <code>".
    default: return "I/O error " + std::to_string(code);
    }
}

InOutError io_error_from_errno(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return InOutError(2);
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return InOutError(3);
    case EMFILE:
    case ENFILE: return InOutError(4);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return InOutError(5);
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return InOutError(kDiskFull);
    // The errno itself becomes the code, so code() still tells it apart from the mapped ones.
    default: return InOutError(err, "I/O error " + std::to_string(err));
    }
}

std::string default_error_text(const std::string& message) {
    // The cast makes bytes above 127 sort high, so a text ending in a letter, digit or non-ASCII
    // byte gets a full stop, while "Done." and "Failed!" stay as they are ('!' sorts before '.').
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}
