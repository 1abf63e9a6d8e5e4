#pragma once
// A log per job under the user's state folder: the presets, both scripts, every command line,
// each tool's whole error stream with its exit status and duration, and the outcome.
#include <cstddef>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "jobs/job.h"

// $XDG_STATE_HOME/rendavo/logs, or ~/.local/state/rendavo/logs.
std::string default_log_folder();

class JobLog {
public:
    // Opens "<folder>/<date time> <input's file name>.log", making the folders, and keeps the
    // newest `keep` logs of the folder. A log that cannot be written is no reason to fail a job:
    // then path() is empty and nothing is written.
    JobLog(const std::string& folder, const Tjobsrec& job, std::time_t now, std::size_t keep = 100);

    const std::string& path() const { return path_; }
    void line(const std::string& text);
    // A titled block, such as a script, copied as it is.
    void block(const std::string& title, const std::string& text);
    void bytes(const char* data, std::size_t size);

private:
    std::string path_;
    std::ofstream out_;
};

// The presets of a job, one "name: value" line each.
std::string job_presets_text(const Tjobsrec& job);
