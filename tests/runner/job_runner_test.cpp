/*
 * Drives JobRunner end to end with small shell scripts standing in for the three outside tools,
 * inside a temporary folder and under a Qt event loop. RunnerTest wires a QueueModel, a FakeHost
 * that points at the scripts and schedules delayed calls with QTimer, a real ProcessLauncher, and
 * RecordingEvents that collect progress and summaries, while a queue observer turns each status
 * change into text such as "a running pass 1". Every fake tool appends its name, working directory
 * and arguments to a shared log and its pid to a ready file; run() polls that file and fires a
 * hook once the n-th tool has started, which is how tests abort, stop or edit the queue mid-run.
 * Afterwards they check the log, the files left in the output and working folders, the summaries,
 * and that no tool process outlives the run.
 */
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

#include "fake_tools.h"
#include "runner/files.h"
#include "runner/folder_lock.h"
#include "runner/job_runner.h"

namespace {

namespace fs = std::filesystem;

// Answers the runner's settings from plain fields that a test can change between runs; set_tools
// points the three tool paths at the scripts it writes.
class FakeHost : public RunnerHost {
public:
    std::string virtualdub_path() const override { return vd; }
    std::string nero_path() const override { return nero; }
    std::string mp4box_path() const override { return mp4box; }
    std::string program_folder() const override { return "/opt/rendavo"; }
    bool delete_intermediate_checked() const override { return cleanup; }
    // The delayed action fires only while run() spins the event loop, since QTimer delivers it
    // from there.
    void call_later(int ms, std::function<void()> action) override { QTimer::singleShot(ms, &context, std::move(action)); }

    QObject context; // pending calls go with the host
    bool cleanup = false;
    std::string vd, nero, mp4box;
};

// Keeps every report in arrival order; tests check summaries.size() to see that the end of a run
// was told exactly once, or not at all.
class RecordingEvents : public RunnerEvents {
public:
    void run_progress(const RunProgress& p) override { progress.push_back(p); }
    void run_ended(const RunSummary& s) override { summaries.push_back(s); }
    std::vector<RunProgress> progress;
    std::vector<RunSummary> summaries;
};

// The fake scripts name their job, so a tool can show which job it ran for.
ScriptWriters fake_writers() {
    // Stands in for the program's own script writers: the first fills the script the video tool
    // receives as its second argument, the second fills input.avs.
    return {
        [](TextFile& f, const Tjobsrec& job, const std::string& workdir, const std::string& appdir) {
            // writeln ends the line with "\r\n", as the input.avs check further down shows, which
            // is why kVideoWork strips '\r' before logging this line.
            f.writeln("video " + job.infile + " " + workdir + " " + appdir);
        },
        [](TextFile& f, const Tjobsrec& job, const std::string& appdir) { f.writeln("avs " + job.infile + " " + appdir); },
    };
}

// Every tool appends "<name>|<folder>|<arg>|<arg>..." to the log and its pid to `ready`.
std::string record(const std::string& log, const std::string& ready) {
    // The record line's fields are separated by '|', which tools_run and the tests split on; $$ is
    // the script's own pid, and because it is written to ready after the log line, a tool counted
    // as started in run() already has its log line.
    return "{ printf '%s|%s' \"$(basename \"$0\")\" \"$PWD\"; for a in \"$@\"; do printf '|%s' \"$a\"; done; echo; } >> '" +
           log + "'\necho $$ >> '" + ready + "'\n";
}

// The fake video tool lists the working folder into the log, logs the script's first line, reports
// two steps on the descriptor named in RENDAVO_PROGRESS_FD, then writes input.wav, input.avi and
// codec as the outputs a real run would leave.
const std::string kVideoWork =
    "dir=$(dirname \"$2\")\necho \"files $(ls \"$dir\" | tr '\\n' ' ')\" >> \"$LOG\"\n"
    "head -n 1 \"$2\" | tr -d '\\r' >> \"$LOG\"\n"
    "echo 'step pass1 5 10' >&$RENDAVO_PROGRESS_FD\necho 'step pass2 10 10' >&$RENDAVO_PROGRESS_FD\n"
    "for f in input.wav input.avi codec; do echo video > \"$dir/$f\"; done\n";
// Writes its output at whatever argument follows -of, wherever that pair falls in the list.
const std::string kAudioWork = "while [ $# -gt 0 ]; do [ \"$1\" = -of ] && echo aac > \"$2\"; shift; done\n";
// A for loop without a list walks "$@", leaving last set to the final argument, the output file.
const std::string kMuxWork = "for last; do :; done\necho mp4 > \"$last\"\n";
// A tool that hangs with a temporary name of its own beside the file it writes (the argument
// `n` names that file), as one stopped in the middle leaves it.
std::string hang(int n) {
    // The script blocks in wait on a background sleep, so ending the tool also means ending that
    // grandchild; the .tmp file named after the script's pid is the temporary the clean-up has to
    // find.
    return "dir=$(dirname \"$" + std::to_string(n) + "\")\n: > \"$dir/.tmp$$-1\"\nsleep 60 &\nwait\n";
}

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_tools(kVideoWork, kAudioWork, kMuxWork);
        queue.observe([this](const QueueModel::Event& e) {
            // Only status changes are recorded; the states array is indexed by the JobState value,
            // so its order must follow that enum.
            if (e.change != QueueModel::Change::Status) return;
            const QueuedJob& j = queue.at(e.index);
            const std::string name = fs::path(j.job.infile).stem();
            const char* states[] = {"queued", "running", "done", "failed", "aborted"};
            std::string text = name + " " + states[static_cast<int>(j.status.state)];
            if (!j.status.step.empty()) text += " " + j.status.step;
            statuses.push_back(text);
        });
    }

    // Writes the three fake tools with their work after the recording line.
    void set_tools(const std::string& video, const std::string& audio, const std::string& mux) {
        // LOG is set first so each work snippet can append to the same log, and the record line
        // comes before the work, so a tool is logged even if its work fails at once.
        const std::string prelude = "LOG='" + log() + "'\n" + record(log(), dir / "ready");
        write_tool(dir / "tools/VirtualDub.exe", prelude + video);
        write_tool(dir / "tools/NeroAACEnc.exe", prelude + audio);
        write_tool(dir / "tools/MP4Box.exe", prelude + mux);
        // Every call resets the three paths, undoing any earlier change a test made to host.vd.
        host.vd = dir / "tools/VirtualDub.exe";
        host.nero = dir / "tools/NeroAACEnc.exe";
        host.mp4box = dir / "tools/MP4Box.exe";
    }

    // Writes the input file and creates the output folder, so the job can run; quality mode 1 with
    // 0.4 produces the "-q|0.4" seen in the logged encoder arguments.
    Tjobsrec job(const std::string& name, const std::string& folder) {
        Tjobsrec j;
        j.infile = dir / ("in/" + name + ".avi");
        j.outfile = dir / (folder + "/" + name + "_rdvo.mp4");
        j.nrqualmode = 1;
        j.nrquality = "0.4";
        j.nrbitrate = "64000";
        write_file(j.infile, "source " + name);
        fs::create_directories(dir / folder);
        return j;
    }
    void add(const std::string& name, const std::string& folder = "out") { queue.add(job(name, folder)); }

    // Start, then the event loop until the run's end is told; `hooks[n]` runs once the n-th
    // tool of the run has started, from the event loop, as a click would.
    std::optional<std::string> run() {
        // The refusal is kept and returned only after the loop, so a caller can check both the
        // message and whatever the run did.
        const auto refusal = runner.start();
        std::size_t fired = 0;
        while (runner.active()) {
            // Waits at most 10 ms for events, so the ready file is polled about that often even
            // while nothing happens.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
            const std::size_t started = read_lines(dir / "ready").size();
            // fired counts hooks already considered, so each hook runs at most once, even when
            // several tools started between two polls.
            for (; fired < started; ++fired)
                if (auto hook = hooks.find(static_cast<int>(fired)); hook != hooks.end()) hook->second();
        }
        return refusal;
    }

    std::string log() const { return dir / "log"; }
    // The tools that ran, by name.
    std::vector<std::string> tools_run() const {
        std::vector<std::string> names;
        for (const auto& line : read_lines(log()))
            if (line.find(".exe|") != std::string::npos) names.push_back(line.substr(0, line.find('|')));
        return names;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        // Jobs are named by the stem of their input file, so "a" stands for in/a.avi.
        for (std::size_t i = 0; i < queue.size(); ++i) out.push_back(fs::path(queue.job(i).infile).stem());
        return out;
    }
    void expect_tools_gone() {
        // Each pid a tool wrote must disappear within about five seconds, and the test process
        // must have no unreaped child left.
        for (const auto& pid : read_lines(dir / "ready")) EXPECT_TRUE(process_goes(std::stoi(pid))) << pid;
        EXPECT_FALSE(has_unreaped_child());
    }

    TempFolder dir;
    FakeHost host;
    QueueModel queue;
    ProcessLauncher launcher;
    RecordingEvents events;
    // The runner is declared after queue, host, launcher and events, so each exists by the time it
    // is constructed; job logs go to dir/logs.
    JobRunner runner{queue, host, launcher, events, fake_writers(), dir / "logs"};
    std::map<int, std::function<void()>> hooks;
    std::vector<std::string> statuses;
};

TEST_F(RunnerTest, RefusesToStartWithoutVideoToolOrJobs) {
    host.vd = dir / "tools/missing.exe";
    add("a");
    // The missing video tool is reported even while a job is queued; the empty queue is reported
    // next.
    EXPECT_EQ(run(), "Please, press on the Settings button and set up the path to virtualdub.exe");
    host.vd = dir / "tools/VirtualDub.exe";
    queue.remove(0);
    EXPECT_EQ(run(), "There is no job in job list");
    EXPECT_FALSE(queue.running());
    EXPECT_TRUE(tools_run().empty());
    EXPECT_TRUE(events.summaries.empty());
}

// Three jobs share out/rdvo; each gives four statuses, and the log holds five lines per job: three
// tool records plus the file list and script line from kVideoWork, fifteen in all.
TEST_F(RunnerTest, ThreeJobsIntoOneFolderWithCleanUp) {
    host.cleanup = true;
    for (const char* name : {"a", "b", "c"}) add(name);
    EXPECT_EQ(run(), std::nullopt);

    ASSERT_EQ(events.summaries.size(), 1u);
    EXPECT_EQ(events.summaries[0].end, RunEnd::Complete);
    EXPECT_EQ(events.summaries[0].jobs_run, 3u);
    EXPECT_TRUE(events.summaries[0].failures.empty());
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.running());
    EXPECT_FALSE(fs::exists(dir / "out/rdvo"));
    const std::vector<std::string> one_job = {"preparing", "pass 1", "pass 2", "done"};
    std::vector<std::string> expected;
    for (const char* name : {"a", "b", "c"})
        for (const auto& s : one_job) expected.push_back(std::string(name) + (s == "done" ? " done" : " running " + s));
    EXPECT_EQ(statuses, expected);

    const std::string work = dir / "out/rdvo/";
    const std::string tools = dir / "tools";
    const auto log_lines = read_lines(log());
    ASSERT_EQ(log_lines.size(), 15u);
    for (int i = 0; i < 3; ++i) {
        const std::string name = std::string(1, static_cast<char>('a' + i));
        const auto at = static_cast<std::size_t>(i) * 5;
        EXPECT_EQ(log_lines[at], "VirtualDub.exe|" + tools + "|/s|" + work + "vdscript.vcf|/x");
        // Only the lock and the two scripts are present when each video tool starts, so with
        // clean-up on the previous job's outputs are gone before the next job begins in the shared
        // folder.
        EXPECT_EQ(log_lines[at + 1], "files input.avs rendavo.lock vdscript.vcf ") << "nothing left from the job before";
        EXPECT_EQ(log_lines[at + 2], "video " + dir / ("in/" + name + ".avi") + " " + work + " /opt/rendavo");
        EXPECT_EQ(log_lines[at + 3], "NeroAACEnc.exe|" + tools + "|-q|0.4|-if|" + work + "input.wav|-of|" + work +
                                         "output_aac.mp4");
        EXPECT_EQ(log_lines[at + 4], "MP4Box.exe|" + tools + "|-add|" + work + "input.avi#video|-add|" + work +
                                         "output_aac.mp4|" + dir / ("out/" + name + "_rdvo.mp4"));
        EXPECT_EQ(read_file(dir / ("out/" + name + "_rdvo.mp4")), "mp4\n");
    }
    ASSERT_FALSE(events.progress.empty());
    const RunProgress& last = events.progress.back();
    EXPECT_EQ(last.job_number, 3u);
    EXPECT_EQ(last.jobs_in_run, 3u);
    // The last report belongs to the third job and counts the two finished jobs as well, so the
    // run fraction passes two thirds.
    EXPECT_GT(last.run_fraction, 2.0 / 3);
    expect_tools_gone();
}

// Without clean-up each output folder keeps its own rdvo with every intermediate file, and each
// input.avs names that folder's own job.
TEST_F(RunnerTest, TwoFoldersWithoutCleanUpKeepTheirOwnFiles) {
    add("a", "one");
    add("b", "two");
    run();
    for (const auto& [folder, name] : {std::pair{"one", "a"}, std::pair{"two", "b"}}) {
        const std::string work = dir / (std::string(folder) + "/rdvo/");
        for (const char* file : kIntermediateFiles) EXPECT_TRUE(fs::exists(work + file)) << work << file;
        EXPECT_EQ(read_file(work + "input.avs"), "avs " + dir / ("in/" + std::string(name) + ".avi") + " /opt/rendavo\r\n");
    }
}

TEST_F(RunnerTest, AddMoveAndDeleteDuringARun) {
    for (const char* name : {"a", "b", "c"}) add(name);
    // Runs once job a's first tool has started: removing b, adding d and moving it before c change
    // which jobs the runner picks next, giving nine tool runs for a, d and c.
    hooks[0] = [&] {
        EXPECT_TRUE(queue.running());
        queue.remove(1); // b
        add("d");
        queue.move(2, 1); // d before c
        // A start during a run returns no refusal, and only one summary follows.
        EXPECT_EQ(runner.start(), std::nullopt) << "a second run cannot begin inside the first";
    };
    run();
    EXPECT_EQ(events.summaries.size(), 1u);
    EXPECT_EQ(tools_run().size(), 9u);
    EXPECT_FALSE(fs::exists(dir / "out/b_rdvo.mp4"));
    std::vector<std::string> order;
    for (const auto& s : statuses)
        if (s.ends_with(" done")) order.push_back(s.substr(0, 1));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "d", "c"}));
}

TEST_F(RunnerTest, AFailedJobIsMarkedAndTheQueueGoesOn) {
    struct Case {
        const char* name;
        std::string video, audio, mux;
        std::string nero_path; // empty: the fake
        std::function<void(const std::string& folder)> prepare_folder;
        std::string reason; // $W is the working folder
        std::size_t tools;  // of the failing job
    };
    // The prepare functions break out2 before the run: rdvo as a plain file, input.avs as a
    // folder, or the output folder removed altogether.
    const auto rdvo_is_a_file = [](const std::string& folder) { write_file(folder + "/rdvo", "in the way"); };
    const auto script_is_a_folder = [](const std::string& folder) { fs::create_directories(folder + "/rdvo/input.avs"); };
    const auto no_folder = [](const std::string& folder) { fs::remove_all(folder); };
    // Only job b's tools fail: its script names b.avi, its other files lie in out2.
    const std::vector<Case> cases = {
        {"exit code", "grep -q b.avi \"$2\" && { echo 'cannot open input file' >&2; exit 1; }\n" + kVideoWork,
         kAudioWork, kMuxWork, "", nullptr, "VirtualDub.exe ended with exit code 1: cannot open input file", 1},
        {"killed", kVideoWork, "case \"$6\" in */out2/*) kill -KILL $$;; esac\n" + kAudioWork, kMuxWork, "", nullptr,
         "NeroAACEnc.exe was ended by signal SIGKILL", 2},
        {"writes nothing", "grep -q b.avi \"$2\" && exit 0\n" + kVideoWork, kAudioWork, kMuxWork, "", nullptr,
         "VirtualDub.exe did not write $Winput.wav", 1},
        {"no output file", kVideoWork, kAudioWork,
         "case \"$5\" in */out2/*) echo done >&2; exit 0;; esac\n" + kMuxWork, "", nullptr,
         "MP4Box.exe did not write " + dir / "out2/b_rdvo.mp4" + ": done", 3},
        {"output folder missing", kVideoWork, kAudioWork, kMuxWork, "", no_folder,
         "Cannot use the output folder " + dir / "out2" + ": File not found", 0},
        {"working folder blocked", kVideoWork, kAudioWork, kMuxWork, "", rdvo_is_a_file,
         "Cannot create the working folder " + dir / "out2/rdvo" + ": I/O error 17", 0},
        {"script not writable", kVideoWork, kAudioWork, kMuxWork, "", script_is_a_folder,
         "Cannot write $Winput.avs: File access denied", 0},
    };
    // Only b lies in out2 and only its script names b.avi, so each case fails b alone; tools
    // counts b's tools that ran, 0 meaning it failed before the video tool.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(log());
        fs::remove(dir / "ready");
        fs::remove_all(dir / "out");
        // Every case starts from an empty log, ready file and output folders, so the counts below
        // cover only this run.
        fs::remove_all(dir / "out2");
        statuses.clear();
        events.summaries.clear();
        set_tools(c.video, c.audio, c.mux);
        add("a");
        add("b", "out2");
        add("c");
        // Runs after add because job() creates the output folders.
        if (c.prepare_folder) c.prepare_folder(dir / "out2");
        run();

        std::string reason = c.reason;
        // $W becomes b's working folder with its trailing '/', as the runner writes it in the
        // reason.
        if (const auto w = reason.find("$W"); w != std::string::npos) reason.replace(w, 2, dir / "out2/rdvo/");
        ASSERT_EQ(events.summaries.size(), 1u);
        const RunSummary& summary = events.summaries[0];
        EXPECT_EQ(summary.end, RunEnd::Complete);
        EXPECT_EQ(summary.jobs_run, 3u);
        ASSERT_EQ(summary.failures.size(), 1u);
        EXPECT_EQ(summary.failures[0].infile, dir / "in/b.avi");
        EXPECT_EQ(summary.failures[0].reason, reason);
        EXPECT_TRUE(fs::exists(summary.failures[0].log));
        // Six is the three tools each for a and c.
        EXPECT_EQ(tools_run().size(), 6 + c.tools) << "a and c ran whole, b stopped at its failure";
        EXPECT_EQ(lines(), std::vector<std::string>{"b"}) << "the failed job keeps its line";
        EXPECT_EQ(queue.status(0).state, JobState::Failed);
        EXPECT_EQ(queue.status(0).reason, reason);
        EXPECT_TRUE(fs::exists(dir / "out/c_rdvo.mp4"));
        expect_tools_gone();
        // Removing the failed b leaves the queue empty for the next case.
        queue.remove(0);
    }
}

// A failed job keeps its intermediate files even with clean-up on; the next start runs it again,
// and its success then removes rdvo.
TEST_F(RunnerTest, StartRunsFailedJobsAgainAndKeepsTheirFilesUntilThen) {
    set_tools(kVideoWork, "exit 2\n", kMuxWork);
    host.cleanup = true;
    add("a");
    run();
    ASSERT_EQ(queue.status(0).state, JobState::Failed);
    EXPECT_TRUE(fs::exists(dir / "out/rdvo/input.wav")) << "a failure keeps the intermediate files";
    const std::string log_text = read_file(events.summaries[0].failures[0].log);
    // Each fragment must appear somewhere in the failed job's log: the input line, a section
    // marker, both script names, the encoder's exit status and the outcome.
    for (const char* part : {"input: ", "--- ", "vdscript.vcf", "input.avs", "\"" , "NeroAACEnc.exe: exit status 2",
                             "outcome: failed: NeroAACEnc.exe ended with exit code 2"})
        EXPECT_NE(log_text.find(part), std::string::npos) << part;

    set_tools(kVideoWork, kAudioWork, kMuxWork);
    run();
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(events.summaries.back().failures.empty());
    EXPECT_FALSE(fs::exists(dir / "out/rdvo"));
}

// The parameter is the step at which the tool hangs and the run is stopped: 0 the video tool, 1
// the audio encoder, 2 the multiplexer.
class StopTest : public RunnerTest, public ::testing::WithParamInterface<int> {};

TEST_P(StopTest, AbortDuringAStepEndsTheToolAndTheRun) {
    const int step = GetParam();
    // hang receives each tool's own argument position: the script for the video tool, input.wav
    // for the encoder, the output file for the multiplexer, so at step 2 the temporary lies in the
    // output folder.
    set_tools(step == 0 ? hang(2) : kVideoWork, step == 1 ? hang(4) : kAudioWork, step == 2 ? hang(6) : kMuxWork);
    host.cleanup = true;
    add("a");
    add("b");
    // An older output must survive because the multiplexer never replaced it, and the stranger's
    // file matches the temporary pattern with another pid, so the clean-up must leave it.
    write_file(queue.job(0).outfile, "old output");
    write_file(dir / "out/unrelated.tmp999-1", "not ours");
    // Fires once the hanging tool has started; the queue must stop counting as running as soon as
    // abort returns.
    hooks[step] = [&] {
        runner.abort();
        EXPECT_FALSE(queue.running());
    };
    run();

    const std::vector<std::string> all{"VirtualDub.exe", "NeroAACEnc.exe", "MP4Box.exe"};
    EXPECT_EQ(tools_run(), std::vector<std::string>(all.begin(), all.begin() + step + 1)) << "no later tool starts";
    expect_tools_gone();
    ASSERT_EQ(events.summaries.size(), 1u);
    EXPECT_EQ(events.summaries[0].end, RunEnd::Canceled);
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(queue.status(0).state, JobState::Aborted);
    // Job a is marked Aborted while b was never started and stays Queued.
    EXPECT_EQ(queue.status(1).state, JobState::Queued);
    EXPECT_FALSE(fs::exists(dir / "out/rdvo")) << "the clean-up runs after an abort too, temporaries included";
    EXPECT_EQ(read_file(dir / "out/a_rdvo.mp4"), "old output");
    EXPECT_EQ(read_file(dir / "out/unrelated.tmp999-1"), "not ours");
}

TEST_P(StopTest, ClosingDuringAStepEndsTheToolAndLeavesNothing) {
    const int step = GetParam();
    set_tools(step == 0 ? hang(2) : kVideoWork, step == 1 ? hang(4) : kAudioWork, step == 2 ? hang(6) : kMuxWork);
    add("a");
    // host.cleanup stays false here, yet the working folder is still removed, and the job returns
    // to Queued with no summary told.
    hooks[step] = [&] { runner.end_for_exit(); };
    run();
    EXPECT_TRUE(events.summaries.empty()) << "nothing is told to a window that is going";
    EXPECT_FALSE(queue.running());
    EXPECT_EQ(queue.status(0).state, JobState::Queued) << "it runs again after a restart";
    expect_tools_gone();
    EXPECT_FALSE(fs::exists(dir / "out/rdvo"));
}

INSTANTIATE_TEST_SUITE_P(EachStep, StopTest, ::testing::Values(0, 1, 2));

// A video tool that says its WAV is complete, then works on until the audio encoder has
// written its file (or five seconds have passed).
const std::string kVideoBesideAudio =
    "dir=$(dirname \"$2\")\necho video > \"$dir/input.wav\"\necho wav-complete >&$RENDAVO_PROGRESS_FD\n"
    "i=0; while [ ! -e \"$dir/output_aac.mp4\" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done\n"
    "echo pass2-end >> \"$LOG\"\nfor f in input.avi codec; do echo video > \"$dir/$f\"; done\n";

// kVideoBesideAudio waits up to 100 rounds of 0.05 s for output_aac.mp4; the log order shows the
// encoder started after wav-complete and before the video tool finished, and the multiplexer
// started only after both.
TEST_F(RunnerTest, TheAudioEncoderRunsBesideTheSecondPass) {
    set_tools(kVideoBesideAudio, kAudioWork, kMuxWork);
    add("a");
    run();
    ASSERT_EQ(events.summaries.size(), 1u);
    EXPECT_TRUE(events.summaries[0].failures.empty());
    std::vector<std::string> order;
    for (const auto& line : read_lines(log()))
        if (line.find(".exe|") != std::string::npos || line == "pass2-end") order.push_back(line.substr(0, line.find('|')));
    EXPECT_EQ(order, (std::vector<std::string>{"VirtualDub.exe", "NeroAACEnc.exe", "pass2-end", "MP4Box.exe"}));
}

// Both tools run at the same time in each case; the multiplexer never starts, and the reason is
// that of the tool that failed first.
TEST_F(RunnerTest, WhileBothRunAFailureOrAnAbortEndsBoth) {
    struct Case {
        const char* name;
        std::string video, audio;
        bool abort;
        std::string reason; // of the tool that failed first
    };
    const std::string hang_audio = "sleep 60 &\nwait\n";
    const std::vector<Case> cases = {
        {"the audio encoder fails", kVideoBesideAudio, "echo 'bad wav' >&2\nexit 4\n", false,
         "NeroAACEnc.exe ended with exit code 4: bad wav"},
        {"the video tool fails", "echo wav-complete >&$RENDAVO_PROGRESS_FD\nsleep 0.5\necho 'pass 2 broke' >&2\nexit 3\n",
         hang_audio, false, "VirtualDub.exe ended with exit code 3: pass 2 broke"},
        {"abort", "echo wav-complete >&$RENDAVO_PROGRESS_FD\nsleep 60 &\nwait\n", hang_audio, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "ready");
        fs::remove(log());
        events.summaries.clear();
        hooks.clear();
        set_tools(c.video, c.audio, kMuxWork);
        add("a");
        // hooks[1] fires once the encoder has started, so both tools are running when abort comes.
        if (c.abort) hooks[1] = [&] { runner.abort(); };
        run();
        EXPECT_EQ(tools_run(), (std::vector<std::string>{"VirtualDub.exe", "NeroAACEnc.exe"}));
        expect_tools_gone();
        ASSERT_EQ(events.summaries.size(), 1u);
        if (c.abort) {
            EXPECT_EQ(events.summaries[0].end, RunEnd::Canceled);
        } else {
            ASSERT_EQ(events.summaries[0].failures.size(), 1u);
            EXPECT_EQ(events.summaries[0].failures[0].reason, c.reason);
        }
        queue.remove(0);
    }
}

TEST_F(RunnerTest, StopAfterTheRunningJob) {
    add("a");
    add("b");
    // Fires once job a's second tool has started: a still finishes and leaves the queue, b stays
    // queued, and the run ends Canceled.
    hooks[1] = [&] { runner.stop_after_running_job(); };
    run();
    ASSERT_EQ(events.summaries.size(), 1u);
    EXPECT_EQ(events.summaries[0].end, RunEnd::Canceled);
    EXPECT_EQ(lines(), std::vector<std::string>{"b"});
    EXPECT_EQ(queue.status(0).state, JobState::Queued);
    EXPECT_TRUE(fs::exists(dir / "out/a_rdvo.mp4"));
}

TEST_F(RunnerTest, AnExistingOutputStaysUntilTheMultiplexerReplacesIt) {
    // The multiplexer copies what is at its output path into seen before overwriting it, showing
    // the old file was still in place when it started.
    set_tools(kVideoWork, kAudioWork, "for last; do :; done\ncat \"$last\" > \"$(dirname \"$last\")/seen\"\n" + kMuxWork);
    add("a");
    write_file(dir / "out/a_rdvo.mp4", "old output");
    run();
    EXPECT_EQ(read_file(dir / "out/seen"), "old output");
    EXPECT_EQ(read_file(dir / "out/a_rdvo.mp4"), "mp4\n");
}

TEST_F(RunnerTest, TheProgramsOwnScriptsFailTheJobWithoutACodecTemplate) {
    // appdir holds no xvid.res.
    JobRunner real{queue, host, launcher, events, program_script_writers(), dir / "logs"};
    add("a");
    real.start();
    ASSERT_EQ(events.summaries.size(), 1u);
    ASSERT_EQ(events.summaries[0].failures.size(), 1u);
    EXPECT_EQ(events.summaries[0].failures[0].reason,
              "Cannot write " + dir / "out/rdvo/vdscript.vcf" + ": File not found");
    // The failed write leaves an empty vdscript.vcf behind.
    EXPECT_EQ(read_file(dir / "out/rdvo/vdscript.vcf"), "");
    EXPECT_TRUE(tools_run().empty());
}

// The clean-up and the tools never reach through the working folder into files that are not
// the job's own.
TEST_F(RunnerTest, AWorkingFolderThatIsNotTheUsersOwnFailsTheJobAndTouchesNothing) {
    struct Case {
        const char* name;
        std::function<void()> plant; // makes out/rdvo
        std::string reason;
    };
    const std::string rdvo = dir / "out/rdvo";
    // Files the clean-up would delete if it followed a link from out/rdvo into elsewhere.
    const auto victims = [&] {
        for (const char* file : {"input.wav", "codec", "input.avi"}) write_file(dir / ("elsewhere/" + std::string(file)), "keep me");
    };
    const std::vector<Case> cases = {
        {"a link to another folder", [&] { victims(); fs::create_directory_symlink(dir / "elsewhere", rdvo); },
         "The working folder " + rdvo + " is a link or belongs to another user"},
        {"a dangling link", [&] { fs::create_directory_symlink(dir / "nowhere", rdvo); },
         "The working folder " + rdvo + " is a link or belongs to another user"},
        {"another user's folder", [&] {
             fs::create_directories(rdvo);
             if (::geteuid() == 0) {
                 // Only root can hand the folder to another uid; otherwise this case is skipped
                 // below.
                 EXPECT_EQ(::chown(rdvo.c_str(), 12345, 12345), 0);
             }
         },
         "The working folder " + rdvo + " is a link or belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's folder" && ::geteuid() != 0) continue; // cannot give a folder away
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "elsewhere");
        fs::remove(log());
        events.summaries.clear();
        add("a");
        c.plant();
        run();
        ASSERT_EQ(events.summaries.size(), 1u);
        ASSERT_EQ(events.summaries[0].failures.size(), 1u);
        EXPECT_EQ(events.summaries[0].failures[0].reason, c.reason);
        EXPECT_TRUE(tools_run().empty());
        for (const char* file : {"input.wav", "codec", "input.avi"}) {
            // The dangling-link and other-user cases create no elsewhere, so the files are only
            // checked where it exists.
            if (fs::exists(dir / "elsewhere")) {
                EXPECT_EQ(read_file(dir / ("elsewhere/" + std::string(file))), "keep me");
            }
        }
        queue.remove(0);
    }
    // A new working folder is the user's alone.
    fs::remove_all(dir / "out");
    host.cleanup = false;
    add("a");
    run();
    // A working folder the runner creates itself has owner read, write and execute only, with no
    // group or other bits.
    EXPECT_EQ(fs::status(rdvo).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(RunnerTest, AQueuedJobsFileInTheWorkingFolderIsNeverDeleted) {
    host.cleanup = true;
    fs::create_directories(dir / "out/rdvo");
    Tjobsrec inside = job("a", "out");
    // The input carries the same name as an intermediate file inside the working folder, with
    // clean-up on, so deleting it would destroy the user's clip.
    inside.infile = dir / "out/rdvo/input.avi";
    write_file(inside.infile, "a user's clip");
    queue.add(inside);
    run();
    ASSERT_EQ(events.summaries.size(), 1u);
    ASSERT_EQ(events.summaries[0].failures.size(), 1u);
    EXPECT_EQ(events.summaries[0].failures[0].reason,
              "Input and output files must not be inside a working folder (rdvo): " + inside.infile);
    EXPECT_EQ(read_file(inside.infile), "a user's clip");
    EXPECT_TRUE(tools_run().empty());
}

// Another program converting into the same folder holds its lock: the job waits for it, and
// Abort ends the wait without touching that program's files.
TEST_F(RunnerTest, AJobWaitsForAWorkingFolderAnotherProgramUses) {
    host.cleanup = true;
    fs::create_directories(dir / "out/rdvo");
    write_file(dir / "out/rdvo/input.wav", "the other program's");
    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "aborted while waiting" : "waits, then runs");
        statuses.clear();
        events.summaries.clear();
        FolderLock other;
        // The other lock takes the same working folder path, trailing '/' included, that the
        // runner would use.
        ASSERT_TRUE(other.try_lock(dir / "out/rdvo/"));
        add("a");
        QTimer later;
        later.setSingleShot(true);
        // Runs from the processEvents call inside run() after 600 ms, while the job should still
        // be waiting on the lock.
        QObject::connect(&later, &QTimer::timeout, [&] {
            EXPECT_EQ(statuses.back(), "a running waiting for " + dir / "out/rdvo");
            EXPECT_EQ(read_file(dir / "out/rdvo/input.wav"), "the other program's");
            if (abort) {
                runner.abort();
            } else {
                other.release();
            }
        });
        later.start(600);
        run();
        ASSERT_EQ(events.summaries.size(), 1u);
        if (abort) {
            EXPECT_EQ(events.summaries[0].end, RunEnd::Canceled);
            EXPECT_EQ(queue.status(0).state, JobState::Aborted);
            EXPECT_EQ(read_file(dir / "out/rdvo/input.wav"), "the other program's");
            EXPECT_TRUE(tools_run().empty());
            queue.remove(0);
        } else {
            EXPECT_EQ(events.summaries[0].end, RunEnd::Complete);
            EXPECT_TRUE(events.summaries[0].failures.empty());
            EXPECT_TRUE(fs::exists(dir / "out/a_rdvo.mp4"));
            // After the lock is released the job runs, and the clean-up removes the whole folder,
            // the lock file included.
            EXPECT_FALSE(fs::exists(dir / "out/rdvo")) << "the lock file goes with the folder";
        }
    }
}

TEST(JobLogs, OnlyTheNewestAreKept) {
    TempFolder dir;
    Tjobsrec job;
    job.infile = "/v/clip.avi";
    // Five logs for one input, with times 60 apart; only three files remain, matching the last
    // argument.
    for (int i = 0; i < 5; ++i) JobLog(dir.path(), job, 1700000000 + i * 60, 3);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 3u);
    EXPECT_TRUE(names[0].ends_with(" clip.avi.log"));
}

// Every intermediate file is removed in each case; the folder goes only when removefolder is
// non-zero, at least one file was there, and nothing else is left in it.
TEST(DeleteIntermediateFiles, RemovesTheFolderOnlyWhenAskedAndSomethingWasThere) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        unsigned char removefolder;
        bool folder_stays;
    };
    const Case cases[] = {
        {"all six, remove", {"codec", "input.avi", "input.avs", "output_aac.mp4", "vdscript.vcf", "input.wav"}, 1, false},
        {"one, keep folder", {"codec"}, 0, true},
        {"none, empty folder stays", {}, 1, true},
        {"a stranger's file keeps it", {"input.wav", "notes.txt"}, 1, true},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        const std::string work = dir / "rdvo/";
        fs::create_directories(work);
        for (const auto& f : c.files) write_file(work + f, "x");
        deleteintermedfiles(work, c.removefolder);
        EXPECT_EQ(fs::exists(work), c.folder_stays) << c.name;
        for (const char* f : kIntermediateFiles) EXPECT_FALSE(fs::exists(work + f)) << c.name << " " << f;
        // Only the stranger's-file case has two files and keeps its folder, so only there
        // notes.txt must still exist.
        if (c.folder_stays && c.files.size() == 2) {
            EXPECT_TRUE(fs::exists(work + "notes.txt"));
        }
    }
}

} // namespace
