// What progress costs the program: a tool writes progress lines on its channel, and each line
// goes the way the window's does — read from the pipe by a socket notifier, parsed, put into a
// job's meter, shown in a progress bar, a status line and the window title. The program's own
// CPU time (getrusage) is compared with the wall time. Two tools: one at the bundled tools'
// rate (ten lines a second, as their reports are limited to one per 100 ms) and one that writes
// as fast as a shell can, which gives the cost of one line. Goal: under 1 % of a core at the
// tools' rate.
//
//   bench_progress [seconds]      exit status 1 when the goal is missed
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/launcher.h"
#include "runner/progress.h"

namespace {

constexpr double kGoalShareOfCore = 0.01;

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Measured {
    long lines = 0;
    double wall = 0;
    double cpu = 0;
};

Measured measure(const std::string& tool, QWidget& window, QProgressBar& bar, QLabel& status) {
    ProcessLauncher launcher;
    JobProgressMeter meter;
    Measured m;
    QEventLoop loop;
    ToolHandlers handlers;
    handlers.progress = [&](const std::string& text) {
        ++m.lines;
        const auto line = parse_progress_line(text);
        if (!line || line->kind != ProgressLine::Kind::Step) return;
        meter.report(line->name, line->done, line->total);
        bar.setValue(static_cast<int>(meter.fraction() * 1000));
        const auto left = meter.seconds_left();
        status.setText(QString::fromStdString("1/1 \u00b7 " + step_caption(meter.step()) +
                                              (left ? " \u00b7 " + duration_text(*left) + " left" : "")));
        window.setWindowTitle(QStringLiteral("%1% \u00b7 Rendavo v.0.1.3").arg(static_cast<int>(meter.fraction() * 100)));
    };
    handlers.ended = [&](const LaunchResult&) { loop.quit(); };
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    LaunchResult not_started;
    if (launcher.start({{tool}, {}}, std::move(handlers), not_started) == 0) return m;
    loop.exec();
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpu = cpu_seconds() - cpu_before;
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    QWidget window;
    window.resize(529, 486);
    QProgressBar bar(&window);
    bar.setGeometry(416, 416, 105, 14);
    bar.setRange(0, 1000);
    QLabel status(&window);
    status.setGeometry(416, 432, 105, 28);
    status.setWordWrap(true);
    window.show();

    char pattern[] = "/tmp/rdvo-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string frames = std::to_string(seconds * 25);
    struct Scenario {
        const char* name;
        std::string body;
    };
    const Scenario scenarios[] = {
        {"tools' rate", "i=0\nwhile [ $i -lt " + std::to_string(seconds * 10) + " ]; do i=$((i+1)); "
                        "echo \"step pass1 $i " + std::to_string(seconds * 10) + "\" >&$RENDAVO_PROGRESS_FD; "
                        "sleep 0.1; done\n"},
        {"flood", "end=$(($(date +%s) + " + std::to_string(seconds) + "))\ni=0\n"
                  "while [ $(date +%s) -lt $end ]; do j=0; while [ $j -lt 200 ]; do i=$((i+1)); j=$((j+1)); "
                  "echo \"step pass2 $i 100000000\"; done; done >&$RENDAVO_PROGRESS_FD\n"},
    };
    bool ok = true;
    std::printf("%-12s %9s %10s %8s %8s %12s %14s\n", "tool", "lines", "lines/s", "wall s", "cpu s", "share", "us per line");
    for (const auto& s : scenarios) {
        const std::string tool = dir + "/tool.sh";
        std::ofstream(tool) << "#!/bin/sh\n" << s.body;
        ::chmod(tool.c_str(), 0755);
        const Measured m = measure(tool, window, bar, status);
        if (m.lines == 0 || m.wall <= 0) {
            ok = false;
            continue;
        }
        const double share = m.cpu / m.wall;
        std::printf("%-12s %9ld %10.0f %8.2f %8.3f %11.2f%% %14.1f\n", s.name, m.lines, m.lines / m.wall, m.wall, m.cpu,
                    share * 100, m.cpu / static_cast<double>(m.lines) * 1e6);
        if (std::string(s.name) == "tools' rate" && share > kGoalShareOfCore) ok = false;
    }
    std::printf("goal: under %.0f%% of a core at the tools' rate: %s\n", kGoalShareOfCore * 100, ok ? "ok" : "MISSED");
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
