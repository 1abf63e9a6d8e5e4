/*
 * Saves and loads the job queue as a line-based text file: a "rendavo-queue <version>" header,
 * then one block per job of "key=value" lines in kFields order plus state, reason and log, closed
 * by "end", and a final "end-of-queue". Writing builds the whole text, then puts it in place
 * through a temporary file that is synced and renamed, so the file at the path is either the old
 * or the complete new one. Reading loads at most about kMaxFileSize bytes, and Parser checks every
 * line strictly, throwing QueueFileError with the line number and whether the file came from a
 * newer format. A file that fails can be renamed aside to "queue.bad".
 */
#include "jobs/queue_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/files.h"
#include "platform/user_folders.h"

namespace {

constexpr std::string_view kHeader = "rendavo-queue ";
constexpr std::string_view kJobBegin = "job";
constexpr std::string_view kJobEnd = "end";
constexpr std::string_view kQueueEnd = "end-of-queue";
// Far above 101 jobs with the longest names; anything larger is not a saved queue.
constexpr std::size_t kMaxFileSize = 16u << 20;

using Member = std::variant<std::string Tjobsrec::*, std::uint16_t Tjobsrec::*, std::uint8_t Tjobsrec::*,
                            bool Tjobsrec::*>;
struct Field {
    std::string_view key;
    Member member;
};

// The record's fields in the order the file lists them.
const Field kFields[] = {
    {"infile", &Tjobsrec::infile},         {"outfile", &Tjobsrec::outfile},
    {"bitrate", &Tjobsrec::bitrate},       {"width", &Tjobsrec::width},
    {"heightfixed", &Tjobsrec::heightfixed}, {"height", &Tjobsrec::height},
    {"nrqualmode", &Tjobsrec::nrqualmode}, {"nrbitrate", &Tjobsrec::nrbitrate},
    {"nrquality", &Tjobsrec::nrquality},   {"nr2pass", &Tjobsrec::nr2pass},
    {"convertfps", &Tjobsrec::convertfps}, {"fps", &Tjobsrec::fps},
};

const std::pair<JobState, std::string_view> kStates[] = {
    {JobState::Queued, "queued"}, {JobState::Running, "running"}, {JobState::Done, "done"},
    {JobState::Failed, "failed"}, {JobState::Aborted, "aborted"},
};

std::string_view state_name(JobState state) {
    for (const auto& [value, name] : kStates)
        if (value == state) return name;
    // Reached only for a value outside kStates.
    return "queued";
}

// Control characters and "%" become %HH, so every value stays on its line whatever a file name
// holds; a blank at the end too, so that no editor can strip it unseen. UTF-8 stays as it is.
std::string escaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        // Example: "a b " is written as "a b%20" and "50%" as "50%25"; the parser refuses raw
        // control characters, so each value stays on one line.
        if (c < 0x20 || c == 0x7f || c == '%' || (c == ' ' && i + 1 == value.size())) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::vector<SavedJob> parse() {
        read_version();
        std::vector<SavedJob> jobs;
        for (;;) {
            const std::string_view line = next_line();
            if (line == kQueueEnd) break;
            if (line != kJobBegin) fail("'job' or 'end-of-queue' expected");
            // Checked only when another "job" line follows, so exactly 101 jobs still load.
            if (jobs.size() == kMaxJobs) fail("more than " + std::to_string(kMaxJobs) + " jobs");
            jobs.push_back(read_job());
        }
        // line_ still counts the "end-of-queue" line, so the stray text starts on the next one.
        if (pos_ != text_.size()) fail_at(line_ + 1, "text after 'end-of-queue'");
        return jobs;
    }

private:
    [[noreturn]] void fail_at(std::size_t line, const std::string& what) const {
        throw QueueFileError("damaged at line " + std::to_string(line) + ": " + what, false);
    }
    [[noreturn]] void fail(const std::string& what) const { fail_at(line_, what); }

    std::string_view next_line() {
        ++line_;
        // Every line, the last included, must end in '\n'; a missing final newline is "cut short".
        if (pos_ == text_.size()) fail("the file ends early");
        const auto end = text_.find('\n', pos_);
        if (end == std::string_view::npos) fail("the last line is cut short");
        const std::string_view line = text_.substr(pos_, end - pos_);
        pos_ = end + 1;
        return line;
    }

    void read_version() {
        const std::string_view line = next_line();
        // The header must match to its final blank and be followed only by digits.
        if (line.substr(0, kHeader.size()) != kHeader) fail("not a saved Rendavo queue");
        const std::string_view number = line.substr(kHeader.size());
        if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
            fail("not a saved Rendavo queue");
        int version = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), version);
        // A number too large for int fails from_chars with an error and falls through to the
        // newer-version error below, like any version above kQueueFileVersion.
        if (ec == std::errc() && version >= 1 && version <= kQueueFileVersion) {
            version_ = version;
            return;
        }
        // Only version 0 gets here: digits that convert yet fall below 1.
        if (ec == std::errc() && version < kQueueFileVersion) fail("unknown format " + std::string(number));
        // The true flag marks the error as a newer format, not as damage; ReadQueueFile words its
        // message on it.
        throw QueueFileError("written by a newer Rendavo (format " + std::string(number) + ", this one reads format " +
                                 std::to_string(kQueueFileVersion) + ")",
                             true);
    }

    // The value of the next line, which must be "<key>=<value>".
    std::string value_of(std::string_view key) {
        const std::string_view line = next_line();
        // The key must be followed directly by '='; an empty value ("reason=") is allowed.
        if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != '=')
            fail("'" + std::string(key) + "=' expected");
        return unescaped(line.substr(key.size() + 1));
    }

    std::string unescaped(std::string_view value) const {
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const auto c = static_cast<unsigned char>(value[i]);
            if (c < 0x20 || c == 0x7f) fail("a control character that is not written as %HH");
            if (c != '%') {
                out += static_cast<char>(c);
                continue;
            }
            unsigned byte = 0;
            const char* first = value.data() + i + 1;
            // last is capped at two digits past '%', so "%4" at the end of a value leaves one
            // digit and fails.
            const char* last = value.data() + std::min(i + 3, value.size());
            const auto [end, ec] = std::from_chars(first, last, byte, 16);
            // from_chars takes no sign or blank here, and end must lie two digits on, so exactly
            // two hex digits are accepted.
            if (ec != std::errc() || end != first + 2) fail("'%' not followed by two hexadecimal digits");
            out += static_cast<char>(byte);
            i += 2;
        }
        return out;
    }

    template <typename Number>
    Number number_of(std::string_view key, unsigned max) {
        const std::string text = value_of(key);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value > max)
            fail(std::string(key) + " '" + text + "' is not a whole number from 0 to " + std::to_string(max));
        return static_cast<Number>(value);
    }

    SavedJob read_job() {
        SavedJob saved;
        // Keys must appear in exactly kFields order; a missing or moved line fails as "'<key>='
        // expected".
        for (const Field& field : kFields) {
            std::visit(
                [&](auto member) {
                    using Value = std::remove_reference_t<decltype(saved.job.*member)>;
                    // Chosen at compile time from the member's type: strings are unescaped, a bool
                    // must be 0 or 1, and other numbers are bounded by their type's maximum.
                    if constexpr (std::is_same_v<Value, std::string>)
                        saved.job.*member = value_of(field.key);
                    else if constexpr (std::is_same_v<Value, bool>)
                        saved.job.*member = number_of<unsigned>(field.key, 1) == 1;
                    else
                        saved.job.*member = number_of<Value>(field.key, std::numeric_limits<Value>::max());
                },
                field.member);
        }
        saved.status.state = state_of(value_of("state"));
        saved.status.reason = value_of("reason");
        // Version 1 files have no log line.
        if (version_ >= 2) saved.status.log = value_of("log");
        if (next_line() != kJobEnd) fail("'end' expected");
        // Nothing runs at start: the job that was running when the program ended starts over.
        if (saved.status.state == JobState::Running) saved.status.state = JobState::Queued;
        return saved;
    }

    JobState state_of(const std::string& name) const {
        for (const auto& [value, known] : kStates)
            if (name == known) return value;
        // fail never returns, so the function needs no return after it.
        fail("unknown state '" + name + "'");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 0;
    int version_ = 0;
};

// A file descriptor, closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, so that a late write failure is seen; false with errno set when it is.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// Creates the missing folders of `folder`, each readable by the user only: the saved queue
// names the user's files.
void make_folders(const std::string& folder) {
    struct stat st{};
    // The recursion climbs to the first folder that exists; folder_of returning its own input ends
    // it at the root.
    if (folder.empty() || ::stat(folder.c_str(), &st) == 0) return;
    make_folders(folder_of(folder) == folder ? std::string() : folder_of(folder));
    // EEXIST is accepted when another process has created the folder in the meantime.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw io_error_from_errno(errno);
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t done = ::write(fd, text.data(), text.size());
        // write may take only part of the text or be interrupted; the loop retries until
        // everything is written, and a result of 0 counts as failure.
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

// The temporary file: written, flushed to disk and renamed over `path`; removed on any failure.
void replace_file(const std::string& path, std::string_view text) {
    std::string temporary = path + ".XXXXXX";
    // mkostemp fills in the XXXXXX, so the temporary lies in the same folder as `path` and the
    // rename stays within one file system.
    Descriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) throw io_error_from_errno(errno);
    if (!write_all(file.get(), text) || ::fsync(file.get()) != 0 || !file.close() ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        // errno is saved before unlink, which could overwrite it.
        const int err = errno;
        ::unlink(temporary.c_str());
        throw io_error_from_errno(err);
    }
    // The rename itself is on disk only once the folder is.
    Descriptor folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure to sync the folder is not reported; the new file is already in place.
    if (folder.get() >= 0) ::fsync(folder.get());
}

} // namespace

std::string QueueFilePath() { return UserStateFolder() + "/rendavo/queue"; }

std::string QueueFileText(const std::vector<SavedJob>& jobs) {
    // Always written in the current version, so a log line follows every job.
    std::string out = std::string(kHeader) + std::to_string(kQueueFileVersion) + "\n";
    const auto line = [&out](std::string_view key, std::string_view value) {
        out.append(key).append("=").append(value).append("\n");
    };
    for (const SavedJob& saved : jobs) {
        out.append(kJobBegin).append("\n");
        for (const Field& field : kFields) {
            std::visit(
                [&](auto member) {
                    const auto& value = saved.job.*member;
                    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::string>)
                        line(field.key, escaped(value));
                    else
                        line(field.key, std::to_string(static_cast<unsigned>(value)));
                },
                field.member);
        }
        line("state", state_name(saved.status.state));
        line("reason", escaped(saved.status.reason));
        line("log", escaped(saved.status.log));
        out.append(kJobEnd).append("\n");
    }
    return out.append(kQueueEnd).append("\n");
}

// A Parser is single-use: it keeps its position and line count in its members.
std::vector<SavedJob> ParseQueueFile(std::string_view text) { return Parser(text).parse(); }

void WriteQueueFile(const std::string& path, const std::vector<SavedJob>& jobs) {
    try {
        make_folders(folder_of(path));
        replace_file(path, QueueFileText(jobs));
    } catch (const InOutError& e) {
        // Keeps the error code and adds the path to the message.
        throw InOutError(e.code(), "Cannot save the queue to " + path + ": " + e.what());
    }
}

std::vector<SavedJob> ReadQueueFile(const std::string& path) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        // No saved queue yet means an empty queue, not an error.
        if (errno == ENOENT) return {};
        const InOutError e = io_error_from_errno(errno);
        throw InOutError(e.code(), "Cannot read the saved queue " + path + ": " + e.what());
    }
    std::string text;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const InOutError e = io_error_from_errno(errno);
            throw InOutError(e.code(), "Cannot read the saved queue " + path + ": " + e.what());
        }
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
        // Checked after each chunk, so at most one more chunk than kMaxFileSize is held before the
        // read gives up.
        if (text.size() > kMaxFileSize)
            throw QueueFileError("The saved queue " + path + " is damaged: larger than any saved queue", false);
    }
    try {
        return ParseQueueFile(text);
    } catch (const QueueFileError& e) {
        throw QueueFileError("The saved queue " + path + (e.newer_version() ? " was " : " is ") + e.what(),
                             e.newer_version());
    }
}

std::string SetQueueFileAside(const std::string& path) {
    const std::string aside = folder_of(path) + "/queue.bad";
    // rename replaces a "queue.bad" left by an earlier failure.
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        const InOutError e = io_error_from_errno(errno);
        throw InOutError(e.code(), "Cannot rename " + path + " to " + aside + ": " + e.what());
    }
    return aside;
}
