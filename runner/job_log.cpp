/*
 * Writes one append-only log per job into a log folder, named by local date and time and the
 * input's file name. Once its file is open, it deletes all but the newest keep logs. If the folder
 * or file cannot be made, the object stays closed and every write call does nothing.
 * job_presets_text formats the job's settings for such a log.
 */
#include "runner/job_log.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Zero-padded year-first fields make the text sort by time, which keep_newest relies on.
std::string date_time(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &local);
    return text;
}

// The input's file name, cut so that the log's name stays within the file-name limit.
std::string log_name(const Tjobsrec& job, std::time_t now) {
    // With no '/' rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    std::string base = job.infile.substr(job.infile.rfind('/') + 1);
    if (base.size() > 200) base.resize(200);
    // A cut may split a UTF-8 character; drop its leading bytes.
    while (!base.empty() && (static_cast<unsigned char>(base.back()) & 0xC0) == 0x80) base.pop_back();
    if (!base.empty() && (static_cast<unsigned char>(base.back()) & 0x80) != 0) base.pop_back();
    return date_time(now) + " " + base + ".log";
}

void keep_newest(const fs::path& folder, std::size_t keep) {
    std::error_code ec;
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".log" && entry.is_regular_file(ec)) logs.push_back(entry.path());
    if (logs.size() <= keep) return;
    // The names begin with the date and time, so their order is their age.
    std::sort(logs.begin(), logs.end());
    // Deletes the oldest: with 12 logs and keep 10, i runs 0 and 1. Errors are ignored, so a file
    // that cannot be removed stays.
    for (std::size_t i = 0; i + keep < logs.size(); ++i) fs::remove(logs[i], ec);
}

} // namespace

std::string default_log_folder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/rendavo/logs";
    const char* home = std::getenv("HOME");
    // Without HOME the path starts at "/.local/state/...".
    return std::string(home != nullptr ? home : "") + "/.local/state/rendavo/logs";
}

JobLog::JobLog(const std::string& folder, const Tjobsrec& job, std::time_t now, std::size_t keep) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Without a folder, out_ stays closed and path_ stays empty; every write below then returns at
    // once.
    if (ec) return;
    const fs::path path = fs::path(folder) / log_name(job, now);
    // Append mode makes a second job with the same name in the same second add to that file, not
    // replace it.
    out_.open(path, std::ios::binary | std::ios::app);
    if (!out_) return;
    path_ = path.string();
    // The pruning runs after the open, so the new log counts among the newest kept.
    keep_newest(folder, keep);
}

void JobLog::line(const std::string& text) {
    // Each line is flushed, so a crash keeps everything written so far.
    if (out_) out_ << text << '\n' << std::flush;
}

void JobLog::block(const std::string& title, const std::string& text) {
    if (!out_) return;
    out_ << "--- " << title << '\n' << text;
    // A closing newline is added only when missing, so the "---" always starts its own line.
    if (!text.empty() && text.back() != '\n') out_ << '\n';
    out_ << "---\n" << std::flush;
}

void JobLog::bytes(const char* data, std::size_t size) {
    // Raw tool output is written unflushed; the next line or block call flushes it.
    if (out_) out_.write(data, static_cast<std::streamsize>(size));
}

std::string job_presets_text(const Tjobsrec& job) {
    std::string text;
    text += "input: " + job.infile + "\n";
    text += "output: " + job.outfile + "\n";
    text += "video bitrate: " + std::to_string(job.bitrate) + " kbit/s\n";
    text += "width: " + job.width + "\n";
    // A zero heightfixed prints "automatic" and ignores the height text.
    text += job.heightfixed != 0 ? "height: " + job.height + "\n" : std::string("height: automatic\n");
    text += job.nrqualmode != 0 ? "audio quality: " + job.nrquality + "\n"
                                : "audio bitrate: " + job.nrbitrate + " bit/s" + (job.nr2pass ? ", two passes" : "") + "\n";
    text += job.convertfps != 0 ? "frame rate: " + job.fps + " fps\n" : std::string("frame rate: unchanged\n");
    return text;
}
