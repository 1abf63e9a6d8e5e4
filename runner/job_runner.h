#pragma once
// Start, Abort and the run of the queue: for each queued job a working folder, two scripts and
// the three tools, one after another. A state machine driven by the tools' ends: a step starts
// a tool and returns to the event loop; the tool's end starts the next step. It knows no
// window: the queue model carries the jobs' status, RunnerEvents the progress and the end.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job.h"
#include "jobs/queue_model.h"
#include "platform/launcher.h"
#include "platform/textfile.h"
#include "runner/job_log.h"
#include "runner/progress.h"

// The script writers, passed in so that the runner can be exercised without the real scripts.
struct ScriptWriters {
    // Writes vdscript.vcf: (file, job, workdir, appdir).
    std::function<void(TextFile&, const Tjobsrec&, const std::string&, const std::string&)> vdscript;
    // Writes input.avs: (file, job, appdir).
    std::function<void(TextFile&, const Tjobsrec&, const std::string&)> avs;
};

// What the runner reads from the settings and the window's check boxes, at the moment it needs
// it: the tool paths when their step starts, the clean-up box after each job.
class RunnerHost {
public:
    virtual ~RunnerHost() = default;
    virtual std::string virtualdub_path() const = 0;
    virtual std::string nero_path() const = 0;
    virtual std::string mp4box_path() const = 0;
    virtual std::string program_folder() const = 0; // appdir
    virtual bool delete_intermediate_checked() const = 0;
    // Calls `action` from the event loop after `ms` milliseconds.
    virtual void call_later(int ms, std::function<void()> action) = 0;
};

struct RunProgress {
    std::size_t job_number = 0;  // the running job among the jobs of this run, from 1
    std::size_t jobs_in_run = 0; // finished, running and still queued
    std::string step;            // as the user reads it: "pass 2"
    double job_fraction = 0;     // 0 to 1
    double run_fraction = 0;     // 0 to 1
    std::optional<double> seconds_left; // of the running job
};

struct JobFailure {
    std::string infile;
    std::string reason;
    std::string log; // empty when no log could be written
};

enum class RunEnd {
    Complete, // no job left to run
    Canceled, // Abort, or the stop after the running job
    Closed,   // the program is quitting
};

struct RunSummary {
    RunEnd end = RunEnd::Complete;
    std::size_t jobs_run = 0;
    std::vector<JobFailure> failures;
};

class RunnerEvents {
public:
    virtual ~RunnerEvents() = default;
    virtual void run_progress(const RunProgress& progress) = 0;
    virtual void run_ended(const RunSummary& summary) = 0;
};

class JobRunner {
public:
    JobRunner(QueueModel& queue, RunnerHost& host, Launcher& launcher, RunnerEvents& events, ScriptWriters writers,
              std::string log_folder = default_log_folder());
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Start: the reason shown in an error box when the run cannot begin; otherwise the run has
    // begun and goes on from the event loop. Failed and aborted jobs are queued again.
    std::optional<std::string> start();
    // Abort: the running tool ends at once; the job keeps its place; the run ends.
    void abort();
    // The run ends after the running job, as if the queue were empty.
    void stop_after_running_job();
    bool stopping_after_running_job() const { return stop_after_; }
    // The program is quitting: the tools end now, the running job's files go, the job is
    // queued again; no event follows.
    void end_for_exit();

    // From Start until the end of the run is told.
    bool active() const { return active_; }
    // The log of the running job, empty when there is none.
    std::string running_log() const;
    bool has_job() const { return job_ != nullptr; }
    // How far the run has come; only while has_job().
    RunProgress progress() const;

private:
    enum class Stage { Video, Audio, Mux };
    struct ActiveJob;

    void next_job();
    void begin_job(std::size_t line);
    std::optional<std::string> prepare_folder();
    void take_folder();
    std::optional<std::string> write_scripts();
    // Removes the tools' temporary names, and with `intermediates` the job's files and its
    // emptied working folder; lets the folder go.
    void clean_up(bool intermediates);
    void ExecAndWait(Stage stage);
    void tool_ended(Stage stage, const std::string& exe, const LaunchResult& result,
                    std::chrono::steady_clock::time_point started);
    void tool_progress(const std::string& line);
    void job_done();
    void job_failed(const std::string& reason);
    void job_aborted();
    void end_run(RunEnd end);
    void set_step(const std::string& step);
    void tell_progress();
    std::optional<std::size_t> job_line() const;
    // A queued job's input or output that lies among the intermediate files of `workdir`.
    std::optional<std::string> queued_file_in(const std::string& workdir) const;
    void remove_tool_temporaries();

    QueueModel& queue_;
    RunnerHost& host_;
    Launcher& launcher_;
    RunnerEvents& events_;
    ScriptWriters writers_;
    std::string log_folder_;

    std::unique_ptr<ActiveJob> job_;
    bool active_ = false;
    bool stop_after_ = false;
    bool aborting_ = false;
    std::uint64_t wait_number_ = 0; // tells a stale retry of the folder lock from the current one
    std::size_t finished_ = 0;
    std::vector<JobFailure> failures_;
};

// The writers of the program's own scripts.
ScriptWriters program_script_writers();
