#include "tools/progress/progress.h"

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace progress {
namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);

// The channel's descriptor, or -1. Found once; the descriptor is kept from the tool's own
// children, made non-blocking so that a reader that falls behind costs reports rather than
// time, and a reader that went away costs nothing (SIGPIPE ignored, errors dropped).
int channel() {
    static const int fd = [] {
        const char* text = std::getenv("RENDAVO_PROGRESS_FD");
        if (text == nullptr || *text == '\0') return -1;
        int value = -1;
        const char* end = text + std::char_traits<char>::length(text);
        const auto [stop, error] = std::from_chars(text, end, value);
        // 0 to 2 are the tool's standard streams, which stay as they are.
        if (error != std::errc() || stop != end || value < 3) return -1;
        const int descriptor_flags = ::fcntl(value, F_GETFD);
        if (descriptor_flags < 0) return -1;
        ::fcntl(value, F_SETFD, descriptor_flags | FD_CLOEXEC);
        const int status_flags = ::fcntl(value, F_GETFL);
        if (status_flags >= 0) ::fcntl(value, F_SETFL, status_flags | O_NONBLOCK);
        std::signal(SIGPIPE, SIG_IGN);
        return value;
    }();
    return fd;
}

// One write() per line: lines from several threads never mix, as each is shorter than PIPE_BUF.
void write_line(std::string line) {
    const int fd = channel();
    if (fd < 0) return;
    constexpr std::size_t kMax = 500; // well below PIPE_BUF (4096 on Linux, 512 at the least)
    if (line.size() > kMax) line.resize(kMax);
    line += '\n';
    [[maybe_unused]] const ssize_t ignored = ::write(fd, line.data(), line.size());
}

} // namespace

Step::Step(std::string name, std::int64_t total) : name_(std::move(name)), total_(total < 0 ? 0 : total) {
    if (channel() < 0) return;
    send(0, total_);
    next_ = std::chrono::steady_clock::now() + kInterval;
}

void Step::update(std::int64_t done) {
    done_ = done;
    if (channel() < 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return;
    next_ = now + kInterval;
    // An estimated total may be passed; the line must not claim more than all of it.
    send(total_ > 0 && done > total_ ? total_ : done, total_);
}

void Step::finish() {
    if (channel() < 0) return;
    send(done_, done_);
}

void Step::send(std::int64_t done, std::int64_t total) {
    write_line("step " + name_ + " " + std::to_string(done) + " " + std::to_string(total));
}

void event(std::string_view line) { write_line(std::string(line)); }

void note(std::string_view text) {
    std::string line = "note " + std::string(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    write_line(std::move(line));
}

} // namespace progress
