#include "runner/job_runner.h"

#include <cstring>
#include <exception>
#include <unistd.h>

#include "platform/command_line.h"
#include "platform/errors.h"
#include "runner/commands.h"
#include "runner/files.h"

namespace {

// Tools have no windows here; the value only keeps the launcher's signature.
constexpr std::uint16_t kShowMinimized = 2;

std::string signal_text(int sig) {
    const char* abbrev = sigabbrev_np(sig);
    return abbrev != nullptr ? "SIG" + std::string(abbrev) : std::to_string(sig);
}

std::string with_tool_line(std::string reason, const std::string& line) {
    if (!line.empty()) reason += ": " + line;
    return reason;
}

void write_script(const std::string& path, const std::function<void(TextFile&)>& write) {
    try {
        TextFile file(path);
        write(file);
        file.close();
    } catch (const std::exception& e) {
        throw RendavoError("Cannot write " + path + ": " + e.what());
    }
}

class Flag {
public:
    explicit Flag(bool& flag) : flag_(flag) { flag_ = true; }
    ~Flag() { flag_ = false; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

private:
    bool& flag_;
};

} // namespace

JobRunner::JobRunner(RunnerHost& host, ScriptWriters writers) : host_(host), writers_(std::move(writers)) {}

void JobRunner::start() {
    if (active_) return;
    const Flag active(active_);
    exiting_ = false;

    if (!file_exists(host_.virtualdub_path())) {
        host_.dialogs().message(MsgKind::Error,
                                "Please, press on the Settings button and set up the path to virtualdub.exe",
                                MsgButton::Ok);
        return;
    }
    if (host_.job_count() == 0) {
        host_.dialogs().message(MsgKind::Error, "There is no job in job list", MsgButton::Ok);
        return;
    }

    host_.set_running(true);
    while (host_.job_count() > 0) {
        host_.enable_abort(true);
        if (host_.job_count() == 1) host_.enable_delete(false);
        host_.enable_start(false);

        const std::optional<std::string> failure = run_head_job();
        if (host_.delete_intermediate_checked()) deleteintermedfiles(workdir_, 1);
        if (failure) {
            finish_after_failure(*failure);
            return;
        }
        if (!host_.is_running()) break;
        host_.advance_queue();
    }

    const bool jobs_left = host_.job_count() > 0;
    if (exiting_) {
        host_.enable_abort(false);
        return;
    }
    if (host_.shutdown_checked()) {
        // The program is about to be closed by the system; the window stays as it is.
        host_.system_shutdown().exec(kShutdownCommand);
        return;
    }
    if (host_.is_running()) {
        host_.dialogs().message(MsgKind::Information, "Jobs are complete", MsgButton::Ok);
    } else {
        host_.dialogs().message(MsgKind::Information, "Canceled by user", MsgButton::Ok);
        if (jobs_left) host_.enable_start(true);
    }
    host_.set_running(false);
    host_.enable_abort(false);
    if (host_.job_count() > 0) host_.enable_delete(true);
}

void JobRunner::abort() {
    host_.set_running(false);
    if (host_.job_count() > 0) host_.enable_delete(true);
    host_.launcher().stop();
}

void JobRunner::end_for_exit() {
    exiting_ = true;
    abort();
}

std::optional<std::string> JobRunner::run_head_job() {
    // Line 0 cannot change while the job runs, and after an Abort nothing of it is read; a
    // copy keeps it so even when Delete removes the line right after the Abort.
    const Tjobsrec job = host_.head_job();
    const std::string prefix = "Job failed: " + job.infile + "\n";

    if (auto failure = prepare(job)) return prefix + *failure;

    if (!host_.is_running()) return std::nullopt;
    if (auto failure = run_tool(host_.virtualdub_path(), video_tool_params(workdir_), workdir_ + "input.wav",
                                workdir_ + "input.avi"))
        return prefix + *failure;

    if (!host_.is_running()) return std::nullopt;
    if (auto failure = run_tool(host_.nero_path(), audio_encoder_params(job, workdir_), workdir_ + "output_aac.mp4"))
        return prefix + *failure;

    if (!host_.is_running()) return std::nullopt;
    if (file_exists(job.outfile)) {
        // Add refuses such jobs already; this guards the deletion itself.
        if (same_existing_file(job.outfile, job.infile)) return prefix + "Output file must differ from input file";
        ::unlink(job.outfile.c_str());
    }
    if (auto failure = run_tool(host_.mp4box_path(), multiplexer_params(job, workdir_), job.outfile))
        return prefix + *failure;
    return std::nullopt;
}

std::optional<std::string> JobRunner::prepare(const Tjobsrec& job) {
    const std::string outdir = output_folder(job.outfile);
    // Set before anything can fail, so the clean-up after a failure works on this job's
    // folder and never on the one an earlier job left behind.
    workdir_ = working_folder(outdir);
    host_.set_folders(outdir, workdir_);
    try {
        try {
            change_folder(outdir);
        } catch (const InOutError& e) {
            return "Cannot change into the output folder " + outdir + ": " + e.what();
        }
        deleteintermedfiles(workdir_, 0);
        if (!folder_exists(outdir + "/rdvo")) {
            try {
                create_folder("rdvo");
            } catch (const InOutError& e) {
                return "Cannot create the working folder " + outdir + "/rdvo: " + e.what();
            }
        }
        const std::string appdir = host_.program_folder();
        write_script(workdir_ + "vdscript.vcf",
                     [&](TextFile& file) { writers_.vdscript(file, job, workdir_, appdir); });
        write_script(workdir_ + "input.avs", [&](TextFile& file) { writers_.avs(file, job, appdir); });
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::optional<std::string> JobRunner::run_tool(const std::string& exe, const std::string& params,
                                               const std::string& result_a, const std::string& result_b) {
    const LaunchResult result = host_.launcher().ExecAndWait(exe, params, kShowMinimized);
    const std::string name = tool_name(exe);
    switch (result.outcome) {
    case LaunchResult::Outcome::NotStarted:
        return "Can not run " + exe;
    case LaunchResult::Outcome::Stopped:
        // Stopped without an Abort: the application is quitting under the run.
        if (host_.is_running()) end_for_exit();
        return std::nullopt;
    case LaunchResult::Outcome::Signaled:
        return with_tool_line(name + " was ended by signal " + signal_text(result.signal), result.last_error_line);
    case LaunchResult::Outcome::Exited:
        if (result.exit_code != 0)
            return with_tool_line(name + " ended with exit code " + std::to_string(result.exit_code),
                                  result.last_error_line);
        break;
    }
    for (const std::string* path : {&result_a, &result_b}) {
        if (!path->empty() && !file_exists(*path))
            return with_tool_line(name + " did not write " + *path, result.last_error_line);
    }
    return std::nullopt;
}

void JobRunner::finish_after_failure(const std::string& text) {
    // No shutdown follows, so the report stays on screen.
    host_.dialogs().message(MsgKind::Error, text, MsgButton::Ok);
    host_.set_running(false);
    host_.enable_start(true);
    host_.enable_abort(false);
    host_.enable_delete(true);
}
