/*
 * Tests ProcessLauncher by writing small shell tools into temporary folders, running them, and
 * checking what each tool saw and how its end was reported. The run helper builds the command by
 * joining the path and parameter text and splitting it again, then turns a local event loop until
 * the ended handler quits it, so the checks that follow see a finished result. WhenFileReady rides
 * on that same loop to stop a tool once the tool has written its process ids. Several tests end
 * with has_unreaped_child, so the launcher must collect every child it started, including stopped
 * ones.
 */
#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <QEventLoop>

#include "fake_tools.h"
#include "platform/command_line.h"
#include "platform/launcher.h"

namespace {

using Outcome = LaunchResult::Outcome;

// Starts the tool as the runner does, `"<exe>" <params>` split into its arguments, in the
// tool's folder, and waits in an event loop for its end; `progress` gets its progress lines.
LaunchResult run(ProcessLauncher& launcher, const std::string& exe, const std::string& params,
                 std::vector<std::string>* progress = nullptr, Launcher::Id* id = nullptr) {
    QEventLoop loop;
    LaunchResult result;
    ToolHandlers handlers;
    handlers.ended = [&](const LaunchResult& r) {
        result = r;
        loop.quit();
    };
    if (progress != nullptr) handlers.progress = [progress](const std::string& line) { progress->push_back(line); };
    // Joining and then splitting means quoting and runs of spaces in params are handled as they
    // would be in real parameter text; the first test expects exactly five arguments from its
    // padded, quoted string.
    const Launcher::Id started =
        launcher.start({split_command_line(join_command_line(exe, params)), tool_folder(exe)}, std::move(handlers), result);
    // The id is stored before the loop starts, so an action fired inside the loop can already stop
    // this tool.
    if (id != nullptr) *id = started;
    // A start that returns 0 skips the loop, so the NotStarted outcome and start_error that the
    // tests expect must arrive through the result passed to start.
    if (started != 0) loop.exec();
    return result;
}

// Calls `action` once `pid_file` holds `lines` lines, checking on every turn of the event loop
// that waits for the tool (so it runs only while a tool is being waited for).
class WhenFileReady {
public:
    // Checks every 10 ms; the timer is stopped before action_ runs, so the action fires at most
    // once, even if it turns the event loop itself.
    WhenFileReady(std::string pid_file, std::size_t lines, std::function<void()> action)
        : file_(std::move(pid_file)), lines_(lines), action_(std::move(action)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (read_lines(file_).size() >= lines_) {
                timer_.stop();
                action_();
            }
        });
        timer_.start(10);
    }

private:
    std::string file_;
    std::size_t lines_;
    std::function<void()> action_;
    QTimer timer_;
};

TEST(ProcessLauncher, RunsTheToolInItsFolderWithItsArgumentsAlone) {
    TempFolder dir;
    const std::string tool = dir / "my tools/rec tool.sh";
    const std::string log = dir / "log";
    // Nine lines, in order: the working folder, each argument in brackets, the target of standard
    // input, the process group (the third field once everything up to ') ' is cut from /proc
    // stat), and the pid, so 1 + 5 + 3 = 9.
    write_tool(tool, "{ pwd; for a in \"$@\"; do echo \"[$a]\"; done\n"
                     "  readlink /proc/$$/fd/0\n"
                     "  sed 's/.*) //' /proc/$$/stat | cut -d' ' -f3\n"
                     "  echo $$; } > '" + log + "'\n");
    ProcessLauncher launcher;
    // Leading and doubled spaces must vanish, while the quoted argument keeps its space, semicolon
    // and $(x) as plain text, which shows that no shell expands the arguments.
    const LaunchResult result = run(launcher, tool, "  -q 0.4  -if \"/a b/in;$(x).wav\" /x");
    ASSERT_EQ(result.outcome, Outcome::Exited);
    EXPECT_EQ(result.exit_code, 0);
    const auto lines = read_lines(log);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], dir / "my tools");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 6),
              (std::vector<std::string>{"[-q]", "[0.4]", "[-if]", "[/a b/in;$(x).wav]", "[/x]"}));
    EXPECT_EQ(lines[6], "/dev/null");
    EXPECT_EQ(lines[7], lines[8]) << "the tool leads a process group of its own";
    EXPECT_FALSE(has_unreaped_child());
}

TEST(ProcessLauncher, ReportsHowTheToolEnded) {
    TempFolder dir;
    write_file(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    std::filesystem::create_directories(dir / "folder");
    // code is checked against exit_code, or against signal when the outcome is Signaled; last_line
    // is the last non-empty error line with its surrounding spaces trimmed.
    struct Case {
        const char* name;
        std::string body; // empty: use `exe` as it is
        std::string exe;
        Outcome outcome;
        int code;
        std::string last_line;
    };
    const Case cases[] = {
        {"success", "echo working >&2\nexit 0\n", "", Outcome::Exited, 0, "working"},
        {"exit code and last non-empty line", "echo first >&2\necho '  cannot open input file ' >&2\necho >&2\nexit 3\n",
         "", Outcome::Exited, 3, "cannot open input file"},
        {"line without line end", "printf 'one\\nno end' >&2\nexit 1\n", "", Outcome::Exited, 1, "no end"},
        {"killed by a signal", "echo dying >&2\nkill -KILL $$\n", "", Outcome::Signaled, SIGKILL, "dying"},
        {"missing file", "", dir / "no-such-tool", Outcome::NotStarted, 0, ""},
        {"no run permission", "", dir / "not-executable", Outcome::NotStarted, 0, ""},
        {"a folder", "", dir / "folder", Outcome::NotStarted, 0, ""},
        {"empty path", "", "", Outcome::NotStarted, 0, ""},
    };
    ProcessLauncher launcher;
    for (const auto& c : cases) {
        std::string exe = c.exe;
        if (!c.body.empty()) {
            exe = dir / "tool.sh";
            write_tool(exe, c.body);
        }
        const LaunchResult result = run(launcher, exe, "");
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(c.outcome == Outcome::Signaled ? result.signal : result.exit_code, c.code) << c.name;
        EXPECT_EQ(result.last_error_line, c.last_line) << c.name;
        if (c.outcome == Outcome::NotStarted) {
            EXPECT_FALSE(result.start_error.empty()) << c.name;
        }
    }
    EXPECT_FALSE(has_unreaped_child());
}

TEST(ProcessLauncher, HandlesWindowEventsWhileTheToolRuns) {
    TempFolder dir;
    const std::string flag = dir / "flag";
    // The tool ends well only when the posted event was handled while it was still running.
    write_tool(dir / "tool.sh", "i=0\nwhile [ ! -e '" + flag + "' ]; do\n"
                                "  i=$((i+1)); [ $i -gt 600 ] && exit 7\n  sleep 0.05\ndone\nexit 0\n");
    // A zero-delay single shot fires only when an event loop turns, here the loop inside run, so
    // exit 0 shows the thread stayed free while the tool ran.
    QTimer::singleShot(0, [&] { write_file(flag, ""); });
    ProcessLauncher launcher;
    const LaunchResult result = run(launcher, dir / "tool.sh", "");
    EXPECT_EQ(result.outcome, Outcome::Exited);
    EXPECT_EQ(result.exit_code, 0);
}

TEST(ProcessLauncher, DrainsAChattyErrorStream) {
    TempFolder dir;
    // Far more than a pipe holds: a launcher that did not read would never see the tool end.
    write_tool(dir / "tool.sh", "head -c 3000000 /dev/zero | tr '\\0' 'x' >&2\necho >&2\necho done >&2\n");
    ProcessLauncher launcher;
    const LaunchResult result = run(launcher, dir / "tool.sh", "");
    EXPECT_EQ(result.outcome, Outcome::Exited);
    EXPECT_EQ(result.last_error_line, "done");
}

TEST(ProcessLauncher, StopEndsTheToolAndItsProcessGroup) {
    struct Case {
        const char* name;
        const char* trap; // a tool that ignores SIGTERM still goes, by SIGKILL
    };
    for (const Case c : {Case{"obeys SIGTERM", ""}, Case{"ignores SIGTERM", "trap '' TERM\n"}}) {
        TempFolder dir;
        const std::string pids = dir / "pids";
        // The tool starts a background sleep and records its pid, then its own; two lines mean
        // both processes exist, and the sleep shares the tool's process group, so it shows whether
        // stop reaches the whole group.
        write_tool(dir / "tool.sh", std::string(c.trap) + "sleep 60 &\necho $! > '" + pids + "'\necho $$ >> '" + pids +
                                        "'\nwhile :; do sleep 1; done\n");
        ProcessLauncher launcher;
        Launcher::Id id = 0;
        WhenFileReady stop(pids, 2, [&] { launcher.stop(id); });
        const LaunchResult result = run(launcher, dir / "tool.sh", "", nullptr, &id);
        EXPECT_EQ(result.outcome, Outcome::Stopped) << c.name;
        const auto lines = read_lines(pids);
        ASSERT_EQ(lines.size(), 2u) << c.name;
        for (const auto& pid : lines) EXPECT_TRUE(process_goes(std::stoi(pid))) << c.name << " pid " << pid;
        EXPECT_FALSE(has_unreaped_child()) << c.name;
    }
}

TEST(ProcessLauncher, StopOfAnEndedToolDoesNothing) {
    TempFolder dir;
    write_tool(dir / "tool.sh", "exit 0\n");
    ProcessLauncher launcher;
    Launcher::Id id = 0;
    EXPECT_EQ(run(launcher, dir / "tool.sh", "", nullptr, &id).outcome, Outcome::Exited);
    launcher.stop(id);
    EXPECT_EQ(run(launcher, dir / "tool.sh", "").outcome, Outcome::Exited);
}

TEST(ProcessLauncher, ProgressComesOnItsOwnChannel) {
    TempFolder dir;
    write_tool(dir / "tool.sh", "echo \"step pass1 0 10\" >&$RENDAVO_PROGRESS_FD\n"
                                "printf 'step pass1 10 10\\nwav-complete' >&$RENDAVO_PROGRESS_FD\n");
    ProcessLauncher launcher;
    std::vector<std::string> lines;
    const LaunchResult result = run(launcher, dir / "tool.sh", "", &lines);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(lines, (std::vector<std::string>{"step pass1 0 10", "step pass1 10 10"}))
        << "a line without its end is not a report";
}

TEST(ProcessLauncher, StopAllNowEndsEveryToolBeforeItReturns) {
    TempFolder dir;
    const std::string pids = dir / "pids";
    // Each tool ignores SIGTERM and appends its pid to the shared file, so ending them takes more
    // than SIGTERM.
    write_tool(dir / "tool.sh", "trap '' TERM\necho $$ >> '" + pids + "'\nwhile :; do sleep 1; done\n");
    ProcessLauncher launcher;
    bool ended = false;
    LaunchResult unused;
    for (int i = 0; i < 2; ++i) {
        ToolHandlers handlers;
        handlers.ended = [&](const LaunchResult&) { ended = true; };
        ASSERT_NE(launcher.start({{dir / "tool.sh"}, {}}, std::move(handlers), unused), 0);
    }
    while (read_lines(pids).size() < 2) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    launcher.stop_all_now();
    // Checked right after the call, with no loop turn in between, so the killing and reaping must
    // finish inside stop_all_now.
    for (const auto& pid : read_lines(pids)) EXPECT_TRUE(process_gone(std::stoi(pid)));
    EXPECT_FALSE(has_unreaped_child());
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended) << "no handler runs after the program let its tools go";
}

} // namespace
