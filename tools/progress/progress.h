#pragma once
// Progress reports on the channel the converter may hand a tool: an inherited pipe whose
// descriptor number is in RENDAVO_PROGRESS_FD. Without the variable, or when it names no open
// descriptor of 3 or more, nothing is reported. A report never blocks and never fails the tool.
// The lines are described in docs/progress-channel.md.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace progress {

// One step of a tool: "step <name> <done> <total>" at its start, then at most one line every
// 100 ms, and a last line with done == total from finish(). A step is used by one thread; steps
// on several threads report side by side.
class Step {
public:
    // `total` 0 means unknown.
    Step(std::string name, std::int64_t total);

    // Cheap enough to call for every frame or block: without a channel it does nothing, with
    // one it reads the monotonic clock.
    void update(std::int64_t done);
    // The last line, done == total; a total that turned out wrong is replaced by what was done.
    void finish();

private:
    std::string name_;
    std::int64_t total_;
    std::int64_t done_ = 0;
    std::chrono::steady_clock::time_point next_;

    void send(std::int64_t done, std::int64_t total);
};

// A line of its own, such as "wav-complete".
void event(std::string_view line);
// "note <text>": something for the job's log.
void note(std::string_view text);

} // namespace progress
