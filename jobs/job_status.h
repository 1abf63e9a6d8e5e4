#pragma once
// Where a queued job stands. One value per job, changed only by the queue model, which tells
// its observers; windows, the saved queue and the logs follow it.
#include <string>

enum class JobState { Queued, Running, Done, Failed, Aborted };

struct JobStatus {
    JobState state = JobState::Queued;
    std::string step;   // while running: what the job does now ("pass 2", "waiting for <folder>")
    std::string reason; // when failed: the one-line reason the failure box shows
    std::string log;    // when failed or aborted: the job's log, if one was written

    bool operator==(const JobStatus&) const = default;
};
