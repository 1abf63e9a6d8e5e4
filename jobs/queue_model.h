#pragma once
// The job queue the program runs: up to 101 jobs in list order, each with its status, and the
// run flag. Every change goes through here and is told to the observers, so the job list, the
// runner, the saved queue and the buttons all follow one state.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "jobs/job.h"
#include "jobs/job_status.h"

struct QueuedJob {
    Tjobsrec job;
    JobStatus status;
    std::uint64_t id = 0; // stays with the job while other jobs come, go or move
};

class QueueModel {
public:
    enum class Change { Added, Removed, Moved, Status, Running };
    // `index` is the job's line after the change (before it, for Removed); `from` is the line
    // a moved job came from.
    struct Event {
        Change change;
        std::size_t index = 0;
        std::size_t from = 0;
    };
    using Observer = std::function<void(const Event&)>;

    void observe(Observer observer) { observers_.push_back(std::move(observer)); }

    std::size_t size() const { return jobs_.size(); }
    bool empty() const { return jobs_.empty(); }
    bool full() const { return jobs_.size() >= kMaxJobs; }
    const QueuedJob& at(std::size_t line) const { return jobs_.at(line); }
    const Tjobsrec& job(std::size_t line) const { return jobs_.at(line).job; }
    const JobStatus& status(std::size_t line) const { return jobs_.at(line).status; }
    std::optional<std::size_t> line_of(std::uint64_t id) const;

    // Appends a job; false when the queue is full.
    bool add(Tjobsrec job, JobStatus status = {});
    void remove(std::size_t line);
    // Moves a job to another line; the jobs between shift by one.
    void move(std::size_t from, std::size_t to);
    // The one place a job's status changes.
    void set_status(std::size_t line, JobStatus status);

    // The first job waiting to run, in list order.
    std::optional<std::size_t> first_queued() const;
    // The job whose tools run now.
    std::optional<std::size_t> running_line() const;

    // Set from the beginning of a run until it ends or is aborted.
    bool running() const { return running_; }
    void set_running(bool running);

private:
    void tell(const Event& event) const;

    std::vector<QueuedJob> jobs_;
    std::vector<Observer> observers_;
    std::uint64_t next_id_ = 1;
    bool running_ = false;
};
