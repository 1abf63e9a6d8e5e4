#pragma once
// The lines the bundled tools write on their progress channel, and how far a job has come.
#include <chrono>
#include <optional>
#include <string>

struct ProgressLine {
    enum class Kind { Step, WavComplete, Note };
    Kind kind = Kind::Note;
    std::string name; // the step's name, or the note's text
    long long done = 0;
    long long total = 0;
};

// nullopt for a line the runner does not know: newer tools may say more.
std::optional<ProgressLine> parse_progress_line(const std::string& line);

// The shares of a job's work, from what its tools report. The video tool's passes carry most
// of it; the audio step runs beside the first pass and adds nothing of its own.
class JobProgressMeter {
public:
    using Clock = std::chrono::steady_clock;

    explicit JobProgressMeter(Clock::time_point start = Clock::now()) : start_(start) {}
    // A step line of any tool of the job.
    void report(const std::string& step, long long done, long long total);
    // A tool of the job has ended; its steps count as done.
    void tool_done(const std::string& tool_step);

    double fraction() const;
    // From the speed measured so far; nothing until there is enough to measure.
    std::optional<double> seconds_left(Clock::time_point now = Clock::now()) const;
    // The step the user is told about: the latest one that began.
    const std::string& step() const { return step_; }

private:
    double pass1_ = 0, pass2_ = 0, aac_ = 0, mux_ = 0;
    std::string step_;
    Clock::time_point start_;
};

// The step names as the user reads them ("pass1" is "pass 2"'s sibling "pass 1").
std::string step_caption(const std::string& step);

// "0:41", "12:05", "1:02:03".
std::string duration_text(double seconds);
