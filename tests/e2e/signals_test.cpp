// The program signalled in the middle of a job: SIGTERM, SIGINT and SIGHUP end it like a close
// during the run; after SIGKILL the tool still dies, by its parent-death signal.
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "e2e_support.h"

// posix_spawn is handed the test's own environment, so a QT_QPA_PLATFORM set for the suite reaches
// the child as well.
extern char** environ;

namespace e2e {
namespace {

// Collects the direct children of every thread of pid from /proc; a process that is already gone
// yields an empty list, since the error code keeps the iterator from throwing.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::istringstream list(read_file(task.path() / "children"));
        for (pid_t child; list >> child;) out.push_back(child);
    }
    return out;
}

// Polls every 20 ms; true as soon as the process is gone, false once the limit has passed without
// that.
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!process_gone(pid)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(Signals, TheProgramEndsItsToolAndItsJobOnEachSignal) {
    TempDir dir;
    // Sixty seconds of full-size MPEG-2, so the job is still in its first pass when the signal
    // comes.
    const Clip clip = make_clip(dir / "long.mpg", "-f lavfi -i testsrc2=size=720x576:rate=25:duration=60",
                                "-c:v mpeg2video -q:v 4 -an");
    ASSERT_TRUE(clip.ok) << clip.log;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        // Each signal gets its own output folder, so what one run leaves cannot hide or fail
        // another run's check.
        const fs::path out = dir / ("out-" + std::string(sigabbrev_np(sig))) / "long.mp4";
        fs::create_directories(out.parent_path());
        std::vector<std::string> args{QUIT_CHILD, clip.path.string(), out.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t program = 0;
        ASSERT_EQ(posix_spawn(&program, QUIT_CHILD, nullptr, nullptr, argv.data(), environ), 0);

        std::vector<pid_t> tools;
        // Up to 1500 tries of 20 ms, about 30 s, for the job to start its tool.
        for (int i = 0; i < 1500 && tools.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            tools = children_of(program);
        }
        ASSERT_FALSE(tools.empty()) << "no tool started";
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // into the first pass
        ::kill(program, sig);

        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        // Checked only after the program has been reaped, so each tool must end on its own within
        // 3 s of its parent's end.
        for (const pid_t tool : tools) EXPECT_TRUE(gone_within(tool, std::chrono::seconds(3))) << "tool " << tool;
        if (sig == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status));
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(fs::exists(out.parent_path() / "rdvo")) << "nothing of the job is left";
        EXPECT_FALSE(fs::exists(out));
    }
}

} // namespace
} // namespace e2e
