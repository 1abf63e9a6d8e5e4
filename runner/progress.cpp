/*
 * Parses the tools' progress-channel lines and keeps a job's progress as four step shares,
 * combined with fixed weights that add up to 1. The runner feeds it step lines through report and
 * tool ends through tool_done, and reads fraction, seconds_left and step from it. The file also
 * formats step captions and durations for display.
 */
#include "runner/progress.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// How much of a job each step is, measured on typical jobs: the second pass encodes with the
// first pass's statistics and costs a little more; audio and multiplexing are quick.
constexpr double kPass1Share = 0.42;
constexpr double kPass2Share = 0.50;
constexpr double kAacShare = 0.06;
constexpr double kMuxShare = 0.02;

// A total of 0 gives 0 instead of dividing by zero; the clamp makes overshoot count as whole, so
// 150 of 100 gives 1.
double share(long long done, long long total) {
    if (total <= 0) return 0;
    return std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
}

} // namespace

// A step line needs three fields, as in "step pass1 250 1000", and later words are ignored; a note
// keeps the rest of the line without leading spaces, so "note  low disk" gives "low disk".
std::optional<ProgressLine> parse_progress_line(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) return std::nullopt;
    ProgressLine parsed;
    if (word == "step") {
        parsed.kind = ProgressLine::Kind::Step;
        if (!(in >> parsed.name >> parsed.done >> parsed.total)) return std::nullopt;
        if (parsed.done < 0 || parsed.total < 0) return std::nullopt;
        return parsed;
    }
    if (word == "wav-complete") {
        parsed.kind = ProgressLine::Kind::WavComplete;
        return parsed;
    }
    if (word == "note") {
        parsed.kind = ProgressLine::Kind::Note;
        const auto text = line.find_first_not_of(' ', line.find("note") + 4);
        parsed.name = text == std::string::npos ? std::string{} : line.substr(text);
        return parsed;
    }
    return std::nullopt;
}

// Shares only grow, so a late, lower report never moves progress back; any pass2 line marks pass 1
// complete. A step name with no share, such as "audio", can still become the caption.
void JobProgressMeter::report(const std::string& step, long long done, long long total) {
    const double s = share(done, total);
    if (step == "pass1") {
        pass1_ = std::max(pass1_, s);
    } else if (step == "pass2") {
        pass1_ = 1;
        pass2_ = std::max(pass2_, s);
    } else if (step == "aac") {
        aac_ = std::max(aac_, s);
    } else if (step == "mux") {
        mux_ = std::max(mux_, s);
    }
    // The audio step runs beside the first pass, and the AAC encoder may run beside the second:
    // the passes keep their name while they run.
    const bool in_pass = step_ == "pass1" || (step_ == "pass2" && pass2_ < 1);
    const bool beside_pass = in_pass && (step == "audio" || step == "aac");
    if (!beside_pass) step_ = step;
}

// The video tool's end counts both passes whole, even if some pass lines never arrived.
void JobProgressMeter::tool_done(const std::string& tool_step) {
    if (tool_step == "video") {
        pass1_ = pass2_ = 1;
    } else if (tool_step == "aac") {
        aac_ = 1;
    } else if (tool_step == "mux") {
        mux_ = 1;
    }
}

// For example, with pass 1 done and pass 2 half done this gives 0.42 + 0.25 = 0.67.
double JobProgressMeter::fraction() const {
    return kPass1Share * pass1_ + kPass2Share * pass2_ + kAacShare * aac_ + kMuxShare * mux_;
}

// Extrapolates at the speed so far: 0.25 done after 60 s gives 60 * 0.75 / 0.25 = 180 s left.
std::optional<double> JobProgressMeter::seconds_left(Clock::time_point now) const {
    const double f = fraction();
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (f < 0.01 || elapsed < 1) return std::nullopt;
    return elapsed * (1 - f) / f;
}

std::string step_caption(const std::string& step) {
    if (step == "pass1") return "pass 1";
    if (step == "pass2") return "pass 2";
    if (step == "aac") return "AAC";
    if (step == "mux") return "MP4";
    return step;
}

// Rounds to whole seconds and shows negative values as 0; minutes are padded only after hours, so
// 41 gives "0:41" and 3723 gives "1:02:03".
std::string duration_text(double seconds) {
    const long long total = std::llround(std::max(0.0, seconds));
    const long long h = total / 3600, m = total / 60 % 60, s = total % 60;
    std::ostringstream out;
    if (h > 0) out << h << ':' << (m < 10 ? "0" : "");
    out << m << ':' << (s < 10 ? "0" : "") << s;
    return out.str();
}
