/*
 * Keeps the queue's jobs in a vector in list order and reports each change through tell only after
 * the vector already holds the new state, so an observer can read the model from its callback.
 * Lines shift as jobs come and go; the id given by add does not.
 */
#include "jobs/queue_model.h"

#include <stdexcept>

// A linear scan that returns nullopt once the job with that id has been removed.
std::optional<std::size_t> QueueModel::line_of(std::uint64_t id) const {
    for (std::size_t i = 0; i < jobs_.size(); ++i)
        if (jobs_[i].id == id) return i;
    return std::nullopt;
}

bool QueueModel::add(Tjobsrec job, JobStatus status) {
    if (full()) return false;
    // next_id_ only grows, so a removed job's id is never handed out again.
    jobs_.push_back({std::move(job), std::move(status), next_id_++});
    tell({Change::Added, jobs_.size() - 1});
    return true;
}

void QueueModel::remove(std::size_t line) {
    if (line >= jobs_.size()) throw std::out_of_range("no job at that line");
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(line));
    tell({Change::Removed, line});
}

void QueueModel::move(std::size_t from, std::size_t to) {
    if (from >= jobs_.size() || to >= jobs_.size()) throw std::out_of_range("no job at that line");
    if (from == to) return;
    QueuedJob moving = std::move(jobs_[from]);
    jobs_.erase(jobs_.begin() + static_cast<std::ptrdiff_t>(from));
    jobs_.insert(jobs_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moving));
    tell({Change::Moved, to, from});
}

void QueueModel::set_status(std::size_t line, JobStatus status) {
    QueuedJob& job = jobs_.at(line);
    // An equal status sends no event.
    if (job.status == status) return;
    job.status = std::move(status);
    tell({Change::Status, line});
}

std::optional<std::size_t> QueueModel::first_queued() const {
    for (std::size_t i = 0; i < jobs_.size(); ++i)
        if (jobs_[i].status.state == JobState::Queued) return i;
    return std::nullopt;
}

std::optional<std::size_t> QueueModel::running_line() const {
    for (std::size_t i = 0; i < jobs_.size(); ++i)
        if (jobs_[i].status.state == JobState::Running) return i;
    return std::nullopt;
}

void QueueModel::set_running(bool running) {
    // Setting the flag it already has sends no event.
    if (running_ == running) return;
    running_ = running;
    tell({Change::Running});
}

void QueueModel::tell(const Event& event) const {
    // An observer may add observers of its own; index, so growth cannot invalidate the loop.
    for (std::size_t i = 0; i < observers_.size(); ++i) observers_[i](event);
}
