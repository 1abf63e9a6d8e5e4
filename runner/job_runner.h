#pragma once
// Start and Abort of the main window: runs the queue from its head, one job after another,
// each through its working folder, two scripts and three tools.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "jobs/job.h"
#include "platform/dialogs.h"
#include "platform/launcher.h"
#include "platform/shutdown.h"
#include "platform/textfile.h"

// The script writers, passed in so that the runner can be exercised without the real scripts.
struct ScriptWriters {
    // Writes vdscript.vcf: (file, head job, workdir, appdir).
    std::function<void(TextFile&, const Tjobsrec&, const std::string&, const std::string&)> vdscript;
    // Writes input.avs: (file, head job, appdir).
    std::function<void(TextFile&, const Tjobsrec&, const std::string&)> avs;
};

// What the main window offers the runner. Everything is read at the moment it is needed: the
// tool paths when their step starts, the check boxes after each job and after the queue.
class RunnerHost {
public:
    virtual ~RunnerHost() = default;

    // The queue: the number of lines of the job list, job 0, and its advance.
    virtual int job_count() const = 0;
    virtual const Tjobsrec& head_job() const = 0;
    virtual void advance_queue() = 0;

    // Named apart from the window's own fields (`running`, `appdir`) so it can implement this.
    virtual bool is_running() const = 0;
    virtual void set_running(bool running) = 0;
    // The running job's folders, kept after the run.
    virtual void set_folders(const std::string& outdir, const std::string& workdir) = 0;

    virtual void enable_start(bool enabled) = 0;  // Button3
    virtual void enable_abort(bool enabled) = 0;  // Button7
    virtual void enable_delete(bool enabled) = 0; // Button6
    virtual bool delete_intermediate_checked() const = 0; // CheckBox3
    virtual bool shutdown_checked() const = 0;            // CheckBox1

    virtual std::string virtualdub_path() const = 0;
    virtual std::string nero_path() const = 0;
    virtual std::string mp4box_path() const = 0;
    virtual std::string program_folder() const = 0; // appdir

    virtual Dialogs& dialogs() = 0;
    virtual Launcher& launcher() = 0;
    virtual SystemShutdown& system_shutdown() = 0;
};

class JobRunner {
public:
    JobRunner(RunnerHost& host, ScriptWriters writers);

    // Start: runs the queue until it is empty, a job fails, or the run is aborted. Returns at
    // once when a run is already in progress.
    void start();
    // Abort: the running tool is stopped, the run ends after this job's clean-up.
    void abort();
    // The main window is closing: like abort, but the run ends without a message and without
    // a shutdown, so the program can quit with no tool left behind.
    void end_for_exit();

    // True from the beginning to the end of start(). Add must not enable Start while this
    // holds, or a second run could begin inside the first.
    bool active() const { return active_; }

private:
    std::optional<std::string> run_head_job();
    std::optional<std::string> prepare(const Tjobsrec& job);
    // Runs one tool; nullopt when it did its work or the run was aborted, else the reason.
    std::optional<std::string> run_tool(const std::string& exe, const std::string& params,
                                        const std::string& result_a, const std::string& result_b = {});
    void finish_after_failure(const std::string& text);

    RunnerHost& host_;
    ScriptWriters writers_;
    bool active_ = false;
    bool exiting_ = false;
    std::string workdir_;
};

// The writers of the program's own scripts.
ScriptWriters program_script_writers();
