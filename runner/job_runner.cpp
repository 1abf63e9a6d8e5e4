/*
 * Runs the queued jobs one at a time, and keeps the state of one running job in job_. For each job
 * it copies the job, opens its log, then makes and locks the working folder rdvo under the output
 * folder. It then writes the two scripts and launches the video tool. The audio encoder starts
 * when the video tool reports the WAV complete, or after the video tool ends, and the multiplexer
 * starts once both are done. Each step starts a process and returns at once; the launcher's ended
 * and progress callbacks (tool_ended, tool_progress) start the next step. A failure or an abort
 * stops every running tool, and the job ends only when the last one has reported its end.
 */
#include "runner/job_runner.h"

#include <cstring>
#include <ctime>
#include <exception>
#include <map>
#include <set>
#include <sstream>

#include "platform/command_line.h"
#include "platform/errors.h"
#include "jobs/queue.h"
#include "platform/files.h"
#include "runner/commands.h"
#include "runner/files.h"
#include "runner/folder_lock.h"

namespace {

// How often a job waiting for its working folder looks again.
constexpr int kLockRetryMs = 250;

// For example, signal 9 gives "SIGKILL"; a number with no abbreviation gives its digits alone,
// without "SIG".
std::string signal_text(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    return abbrev != nullptr ? "SIG" + std::string(abbrev) : std::to_string(sig);
}

// Reasons then read like "x ended with exit code 1: <last error line>"; an empty line leaves the
// reason as it was.
std::string with_tool_line(std::string reason, const std::string& line) {
    if (!line.empty()) reason += ": " + line;
    return reason;
}

// Opening, the writer and the close all sit inside the try, so a failing close also fails the job;
// any exception becomes a RendavoError naming the path, and write_scripts turns it into the job's
// failure reason.
void write_script(const std::string& path, const std::function<void(TextFile&)>& write) {
    try {
        TextFile file(path);
        write(file);
        file.close();
    } catch (const std::exception& e) {
        throw RendavoError("Cannot write " + path + ": " + e.what());
    }
}

// The command line as a user would type it into a shell, for the log.
std::string shown_command(const std::vector<std::string>& args) {
    // Every argument is put in double quotes, even one without spaces: {"x.exe", "a b"} becomes
    // "x.exe" "a b".
    std::string text;
    for (const auto& arg : args) {
        if (!text.empty()) text += ' ';
        text += '"' + arg + '"';
    }
    return text;
}

// Only for the log line of a tool's end; the reason the user reads is built separately in
// tool_ended.
std::string result_text(const LaunchResult& result) {
    switch (result.outcome) {
    case LaunchResult::Outcome::NotStarted:
        return "not started: " + result.start_error;
    case LaunchResult::Outcome::Exited:
        return "exit status " + std::to_string(result.exit_code);
    case LaunchResult::Outcome::Signaled:
        return "ended by signal " + signal_text(result.signal);
    case LaunchResult::Outcome::Stopped:
        return "stopped";
    }
    return {};
}

} // namespace

// The one running job; tools holds the launcher id of each stage while it runs and is emptied by
// tool_ended, and done collects the finished stages that next_step reads.
struct JobRunner::ActiveJob {
    std::uint64_t id = 0;
    Tjobsrec job;
    std::string outdir;
    std::string workdir;
    std::unique_ptr<JobLog> log;
    JobProgressMeter meter;
    std::map<Stage, Launcher::Id> tools; // running now
    std::set<Stage> done;
    std::optional<std::string> failure; // the first, while the other tools are being stopped
    std::set<int> tool_pids;             // for the clean-up of their temporary names
    // Held from a successful try_lock in take_folder until clean_up releases it.
    FolderLock lock;
};

JobRunner::JobRunner(QueueModel& queue, RunnerHost& host, Launcher& launcher, RunnerEvents& events,
                     ScriptWriters writers, std::string log_folder)
    : queue_(queue), host_(host), launcher_(launcher), events_(events), writers_(std::move(writers)),
      log_folder_(std::move(log_folder)) {}

// Defined here rather than in the header because unique_ptr<ActiveJob> needs ActiveJob complete
// where it is destroyed.
JobRunner::~JobRunner() = default;

// A second Start while a run is active returns nullopt and does nothing; all checks come before
// any state changes, so a refused Start leaves the queue untouched.
std::optional<std::string> JobRunner::start() {
    if (active_) return std::nullopt;
    if (!file_exists(host_.virtualdub_path()))
        return std::string("Please, press on the Settings button and set up the path to virtualdub.exe");
    if (queue_.empty()) return std::string("There is no job in job list");

    // Failed and aborted lines get the default status, so first_queued finds them again in this
    // run.
    for (std::size_t line = 0; line < queue_.size(); ++line) {
        const JobState state = queue_.status(line).state;
        if (state == JobState::Failed || state == JobState::Aborted) queue_.set_status(line, {});
    }
    active_ = true;
    stop_after_ = false;
    aborting_ = false;
    finished_ = 0;
    failures_.clear();
    queue_.set_running(true);
    next_job();
    return std::nullopt;
}

// A tool's end is what finishes a running job, so this only stops the tools and tool_ended ends
// the job after the last of them.
void JobRunner::abort() {
    if (!active_ || aborting_) return;
    aborting_ = true;
    queue_.set_running(false);
    if (!job_) return;
    // A job waiting for its folder has no tool to end it, so it is ended here; its pending retry
    // sees aborting_ and does nothing.
    if (job_->tools.empty()) return job_aborted(); // it was waiting for its working folder
    for (const auto& [stage, id] : job_->tools) launcher_.stop(id);
}

void JobRunner::stop_after_running_job() {
    if (active_) stop_after_ = true;
}

// Unlike every other end, this one sends no run_ended: the tools are stopped first, then the job
// is cleaned up and its line gets the default status.
void JobRunner::end_for_exit() {
    if (!active_) return;
    launcher_.stop_all_now();
    if (job_) {
        if (job_->log) job_->log->line("outcome: ended because the program was closed");
        // Nothing of a job that did not finish may stay behind.
        clean_up(true);
        if (const auto line = job_line()) queue_.set_status(*line, {});
        job_.reset();
    }
    active_ = false;
    queue_.set_running(false);
}

// Empty when no job runs, and also when the job's log could not be opened.
std::string JobRunner::running_log() const { return job_ && job_->log ? job_->log->path() : std::string{}; }

// Returns the first match, checking every intermediate name against both the input and the output
// of each line still in the queue; write_scripts refuses the job on a match and clean_up then
// keeps the intermediates.
std::optional<std::string> JobRunner::queued_file_in(const std::string& workdir) const {
    for (const char* name : kIntermediateFiles) {
        const std::string path = workdir + name;
        for (std::size_t line = 0; line < queue_.size(); ++line)
            for (const std::string* file : {&queue_.job(line).infile, &queue_.job(line).outfile})
                if (names_same_file(path, *file)) return *file;
    }
    return std::nullopt;
}

// Looked up by id because the job's line may move while it runs; nullopt when there is no job or
// its line is gone.
std::optional<std::size_t> JobRunner::job_line() const {
    return job_ ? queue_.line_of(job_->id) : std::nullopt;
}

// Abort and the stop after the running job are checked before another job is taken, so the run
// ends as Canceled even if lines are still queued.
void JobRunner::next_job() {
    if (aborting_ || stop_after_) return end_run(RunEnd::Canceled);
    const auto line = queue_.first_queued();
    if (!line) return end_run(RunEnd::Complete);
    begin_job(*line);
}

// The status is set before the log opens and the first tell_progress, so the progress already
// reads "preparing".
void JobRunner::begin_job(std::size_t line) {
    job_ = std::make_unique<ActiveJob>();
    job_->id = queue_.at(line).id;
    // A copy: the job's line may move while it runs, and nothing of it may change meanwhile.
    job_->job = queue_.job(line);
    queue_.set_status(line, {JobState::Running, "preparing", {}, {}});
    // If the log cannot be written, its path is empty and every later write to it is dropped, so
    // the job still runs.
    job_->log = std::make_unique<JobLog>(log_folder_, job_->job, std::time(nullptr));
    job_->log->block("presets", job_presets_text(job_->job));
    tell_progress();

    job_->outdir = output_folder(job_->job.outfile);
    job_->workdir = working_folder(job_->outdir);
    take_folder();
}

// An empty output folder stands for the current folder, hence the test of ".".
std::optional<std::string> JobRunner::prepare_folder() {
    const ActiveJob& job = *job_;
    if (!folder_exists(job.outdir.empty() ? "." : job.outdir))
        return "Cannot use the output folder " + job.outdir + ": " + InOutError::text_for(2);
    const std::string rdvo = job.outdir + "/rdvo";
    // Whoever could plant a link or a folder of their own here would make the clean-up delete,
    // and the tools overwrite, files elsewhere.
    if (!working_folder_is_safe(rdvo)) return "The working folder " + rdvo + " is a link or belongs to another user";
    // Created only after the safety check, so an existing link is never used.
    if (!folder_exists(rdvo)) {
        try {
            create_folder(rdvo);
        } catch (const InOutError& e) {
            return "Cannot create the working folder " + rdvo + ": " + e.what();
        }
    }
    return std::nullopt;
}

// Each retry runs prepare_folder again, so a folder that disappeared while waiting is made anew.
void JobRunner::take_folder() {
    if (auto failure = prepare_folder()) return job_failed(*failure);
    bool taken = false;
    try {
        taken = job_->lock.try_lock(job_->workdir);
    } catch (const InOutError& e) {
        return job_failed("Cannot lock the working folder " + job_->workdir + ": " + e.what());
    }
    if (!taken) {
        // Another program converts into this folder: go on when it is done with it.
        set_step("waiting for " + job_->outdir + "/rdvo");
        tell_progress();
        // Only the newest wait acts. For example, job A waits with number 3, is aborted, and a new
        // run's job B waits with 4; when A's retry fires, 3 differs from 4 and it does nothing.
        const std::uint64_t wait = ++wait_number_;
        host_.call_later(kLockRetryMs, [this, wait] {
            if (job_ && wait == wait_number_ && !aborting_) take_folder();
        });
        return;
    }
    // The scripts are written only once the folder is locked, so another program never sees them
    // half written.
    if (auto failure = write_scripts()) return job_failed(*failure);
    ExecAndWait(Stage::Video);
}

// Any exception, from the checks, the clean-up or the writers, becomes the job's failure reason.
std::optional<std::string> JobRunner::write_scripts() {
    ActiveJob& job = *job_;
    try {
        // This check comes first because deleteintermedfiles would otherwise delete a queued job's
        // input or output.
        if (const auto kept = queued_file_in(job.workdir))
            return "Input and output files must not be inside a working folder (rdvo): " + *kept;
        // Clears files left by an earlier job in this folder, such as a failed one, before new
        // ones are written.
        deleteintermedfiles(job.workdir, 0);
        const std::string appdir = host_.program_folder();
        const std::string vdscript = job.workdir + "vdscript.vcf";
        const std::string avs = job.workdir + "input.avs";
        write_script(vdscript, [&](TextFile& file) { writers_.vdscript(file, job.job, job.workdir, appdir); });
        write_script(avs, [&](TextFile& file) { writers_.avs(file, job.job, appdir); });
        // The log gets the scripts as read back from disk, which is exactly what the tools will
        // read.
        job.log->block(vdscript, file_text(vdscript));
        job.log->block(avs, file_text(avs));
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// Despite its name, this returns as soon as the tool has started; its end arrives later through
// the ended handler, which calls tool_ended.
void JobRunner::ExecAndWait(Stage stage) {
    ActiveJob& job = *job_;
    std::string exe;
    std::vector<std::string> args;
    switch (stage) {
    case Stage::Video:
        exe = host_.virtualdub_path();
        args = video_tool_args(exe, job.workdir);
        break;
    case Stage::Audio:
        exe = host_.nero_path();
        args = audio_encoder_args(exe, job.job, job.workdir);
        break;
    case Stage::Mux:
        exe = host_.mp4box_path();
        args = multiplexer_args(exe, job.job, job.workdir);
        break;
    }
    job.log->line("$ " + shown_command(args));
    const auto started = std::chrono::steady_clock::now();
    ToolHandlers handlers;
    handlers.progress = [this](const std::string& line) { tool_progress(line); };
    // The tool's error stream goes into the log byte for byte, as it arrives.
    handlers.error_output = [log = job.log.get()](const char* data, std::size_t size) { log->bytes(data, size); };
    handlers.ended = [this, stage, exe, started](const LaunchResult& result) { tool_ended(stage, exe, result, started); };
    LaunchResult not_started;
    const Launcher::Id id = launcher_.start({args, tool_folder(exe)}, std::move(handlers), not_started);
    // Id 0 means the tool did not start. fail_job then ends the job at once if no other tool runs,
    // or else stops the others first.
    if (id == 0) {
        job.log->line("not started: " + not_started.start_error);
        return fail_job("Can not run " + exe);
    }
    job.tools[stage] = id;
    // The pid is kept after the tool ends, because clean_up removes temporary names by pid.
    job.tool_pids.insert(launcher_.pid(id));
}

void JobRunner::tool_ended(Stage stage, const std::string& exe, const LaunchResult& result,
                           std::chrono::steady_clock::time_point started) {
    ActiveJob& job = *job_;
    // Erased first, so that tools.empty() below counts only the tools still running.
    job.tools.erase(stage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ostringstream ended;
    ended << tool_name(exe) << ": " << result_text(result) << " after " << seconds << " s";
    job.log->line(ended.str());
    // While stopping, each end only waits for the last tool. A recorded failure then wins over an
    // abort, and a Stopped end with neither one ends the job as aborted.
    if (aborting_ || job.failure || result.outcome == LaunchResult::Outcome::Stopped) {
        // The job ends once none of its tools runs any more.
        if (!job.tools.empty()) return;
        if (job.failure) return job_failed(*job.failure);
        return job_aborted();
    }

    const std::string name = tool_name(exe);
    // Either a signal or a non-zero exit fails the job, with the tool's last error line appended.
    if (result.outcome == LaunchResult::Outcome::Signaled)
        return fail_job(with_tool_line(name + " was ended by signal " + signal_text(result.signal), result.last_error_line));
    if (result.exit_code != 0)
        return fail_job(with_tool_line(name + " ended with exit code " + std::to_string(result.exit_code),
                                       result.last_error_line));
    std::vector<std::string> results;
    switch (stage) {
    case Stage::Video:
        results = {job.workdir + "input.wav", job.workdir + "input.avi"};
        break;
    case Stage::Audio:
        results = {job.workdir + "output_aac.mp4"};
        break;
    case Stage::Mux:
        results = {job.job.outfile};
        break;
    }
    // A zero exit without the expected files still fails, so the next stage never starts on
    // missing input.
    for (const auto& path : results)
        if (!file_exists(path)) return fail_job(with_tool_line(name + " did not write " + path, result.last_error_line));

    job.done.insert(stage);
    // These are the names that JobProgressMeter::tool_done knows.
    job.meter.tool_done(stage == Stage::Video ? "video" : stage == Stage::Audio ? "aac" : "mux");
    next_step();
}

// The audio encoder may already run beside the video tool's second pass; the multiplexer needs
// both results.
void JobRunner::next_step() {
    // Either order works. If the audio encoder ends first, this returns at the video check; the
    // video tool's end then finds audio done and starts the multiplexer. If the video tool ends
    // first while audio runs, this waits for audio's end.
    ActiveJob& job = *job_;
    if (!job.done.contains(Stage::Video)) return;
    if (!job.done.contains(Stage::Audio)) {
        if (!job.tools.contains(Stage::Audio)) ExecAndWait(Stage::Audio);
        return;
    }
    if (!job.done.contains(Stage::Mux)) return ExecAndWait(Stage::Mux);
    job_done();
}

// With tools still running, the job fails only from tool_ended once the last of them has ended.
void JobRunner::fail_job(const std::string& reason) {
    ActiveJob& job = *job_;
    // The reason of the tool that failed first is the one the user reads.
    if (!job.failure) job.failure = reason;
    if (job.tools.empty()) return job_failed(*job.failure);
    for (const auto& [stage, id] : job.tools) launcher_.stop(id);
}

// Does nothing when no job runs, and ignores lines that parse_progress_line rejects.
void JobRunner::tool_progress(const std::string& text) {
    if (!job_) return;
    const auto line = parse_progress_line(text);
    if (!line) return;
    switch (line->kind) {
    case ProgressLine::Kind::Step: {
        const std::string before = job_->meter.step();
        job_->meter.report(line->name, line->done, line->total);
        // The status is rewritten only when the step changes, but the progress event goes out on
        // every step line.
        if (job_->meter.step() != before) set_step(step_caption(job_->meter.step()));
        tell_progress();
        break;
    }
    case ProgressLine::Kind::WavComplete:
        job_->log->line("the WAV is complete");
        // The audio encoder needs nothing more of the video tool: it runs beside the passes.
        if (!aborting_ && !job_->failure && !job_->tools.contains(Stage::Audio) && !job_->done.contains(Stage::Audio))
            ExecAndWait(Stage::Audio);
        break;
    case ProgressLine::Kind::Note:
        job_->log->line("note: " + line->name);
        break;
    }
}

void JobRunner::set_step(const std::string& step) {
    if (const auto line = job_line()) queue_.set_status(*line, {JobState::Running, step, {}, {}});
}

void JobRunner::tell_progress() { events_.run_progress(progress()); }

// Needs a job, since it reads job_->meter. The total counts jobs queued now, so jobs added mid-run
// raise it. For example, with 2 finished, 3 queued and the job half done, this is job 3 of 6 and
// run_fraction is (2+0.5)/6, about 0.417.
RunProgress JobRunner::progress() const {
    RunProgress progress;
    std::size_t queued = 0;
    for (std::size_t line = 0; line < queue_.size(); ++line)
        if (queue_.status(line).state == JobState::Queued) ++queued;
    progress.job_number = finished_ + 1;
    progress.jobs_in_run = finished_ + 1 + queued;
    const auto line = job_line();
    // Once the line is gone, the caption comes from the meter instead.
    progress.step = line ? queue_.status(*line).step : step_caption(job_->meter.step());
    progress.job_fraction = job_->meter.fraction();
    progress.run_fraction =
        (static_cast<double>(finished_) + progress.job_fraction) / static_cast<double>(progress.jobs_in_run);
    progress.seconds_left = job_->meter.seconds_left();
    return progress;
}

// The leading :: calls the free function of the same name, not this member; both the working and
// the output folder are searched for each tool's pid.
void JobRunner::remove_tool_temporaries() {
    for (const int pid : job_->tool_pids) {
        ::remove_tool_temporaries(job_->workdir, pid);
        ::remove_tool_temporaries(job_->outdir, pid);
    }
}

void JobRunner::clean_up(bool intermediates) {
    remove_tool_temporaries();
    // Without the lock the folder is another program's: nothing in it is ours to delete.
    if (!job_->lock.held()) return;
    // The lock's file goes first, so that the folder can be left empty; the intermediates stay
    // when a queued job's file is among them.
    if (intermediates && !queued_file_in(job_->workdir)) {
        job_->lock.remove_file();
        deleteintermedfiles(job_->workdir, 1);
    }
    job_->lock.release();
}

// The check box is read now, at the end of each job; the line is marked Done and then removed from
// the queue.
void JobRunner::job_done() {
    clean_up(host_.delete_intermediate_checked());
    job_->log->line("outcome: done");
    ++finished_;
    if (const auto line = job_line()) {
        queue_.set_status(*line, {JobState::Done, {}, {}, {}});
        queue_.remove(*line);
    }
    job_.reset();
    next_job();
}

// Unlike an abort, a failure counts as finished and the run goes on with the next job; the
// recorded log path is empty when no log was written.
void JobRunner::job_failed(const std::string& reason) {
    clean_up(false);
    // The intermediate files stay for the log and the user; the next job in this folder
    // removes them first.
    job_->log->line("outcome: failed: " + reason);
    failures_.push_back({job_->job.infile, reason, job_->log->path()});
    ++finished_;
    if (const auto line = job_line()) queue_.set_status(*line, {JobState::Failed, {}, reason, job_->log->path()});
    job_.reset();
    next_job();
}

// An aborted job is neither counted in finished_ nor listed in failures, and the run ends instead
// of going on.
void JobRunner::job_aborted() {
    clean_up(host_.delete_intermediate_checked());
    job_->log->line("outcome: canceled by user");
    if (const auto line = job_line()) queue_.set_status(*line, {JobState::Aborted, {}, {}, job_->log->path()});
    job_.reset();
    end_run(RunEnd::Canceled);
}

void JobRunner::end_run(RunEnd end) {
    RunSummary summary;
    summary.end = end;
    summary.jobs_run = finished_;
    // Cleared after the move, because a moved-from vector is left valid but with unspecified
    // contents.
    summary.failures = std::move(failures_);
    failures_.clear();
    // The flags are reset before run_ended, so a handler can call start again.
    active_ = false;
    stop_after_ = false;
    aborting_ = false;
    queue_.set_running(false);
    events_.run_ended(summary);
}
