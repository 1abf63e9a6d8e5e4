// How fast the window answers clicks while a tool runs. A click is posted to a button every
// 40 ms while the launcher waits for a tool; the time from posting to the button's clicked()
// is measured for 50 clicks. Goal: 50 ms median, 100 ms worst. Two tools: one that sleeps and
// one that writes progress lines to its error stream without pause.
//
//   bench_responsiveness [clicks]      exit status 1 when a goal is missed
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QEventLoop>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/launcher.h"

namespace {

constexpr double kMedianGoalMs = 50;
constexpr double kWorstGoalMs = 100;

struct Scenario {
    const char* name;
    const char* tool_body;
};

std::vector<double> measure(QPushButton& button, const std::string& tool, int clicks) {
    ProcessLauncher launcher;
    Launcher::Id id = 0;
    std::vector<double> latencies;
    QElapsedTimer clock;
    clock.start();
    qint64 posted_ns = -1;

    QObject::connect(&button, &QPushButton::clicked, [&] {
        if (posted_ns < 0) return;
        latencies.push_back(static_cast<double>(clock.nsecsElapsed() - posted_ns) / 1e6);
        posted_ns = -1;
        if (static_cast<int>(latencies.size()) == clicks) launcher.stop(id);
    });
    QTimer poster;
    QObject::connect(&poster, &QTimer::timeout, [&] {
        if (posted_ns >= 0) return; // the last click is still on its way
        const QPointF centre(button.width() / 2.0, button.height() / 2.0);
        const QPointF global = button.mapToGlobal(centre);
        posted_ns = clock.nsecsElapsed();
        QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                             Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                             Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    });
    poster.start(40);

    QEventLoop loop;
    LaunchResult result;
    ToolHandlers handlers;
    handlers.ended = [&](const LaunchResult& r) {
        result = r;
        loop.quit();
    };
    id = launcher.start({{tool}, {}}, std::move(handlers), result);
    if (id != 0) loop.exec();
    QObject::disconnect(&button, &QPushButton::clicked, nullptr, nullptr);
    if (result.outcome != LaunchResult::Outcome::Stopped)
        std::fprintf(stderr, "the tool ended before the clicks were done\n");
    return latencies;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int clicks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

    QPushButton button(QStringLiteral("Add"));
    button.resize(105, 25);
    button.show();

    char pattern[] = "/tmp/rdvo-bench-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const Scenario scenarios[] = {
        {"quiet tool", "exec sleep 600\n"},
        {"chatty tool", "i=0\nwhile :; do i=$((i+1)); echo \"frame $i of 100000\" >&2; done\n"},
    };

    bool ok = true;
    std::printf("%-12s %8s %10s %10s   goal: median <= %.0f ms, worst <= %.0f ms\n", "tool", "clicks", "median ms",
                "worst ms", kMedianGoalMs, kWorstGoalMs);
    for (const auto& s : scenarios) {
        const std::string tool = dir + "/tool.sh";
        std::ofstream(tool) << "#!/bin/sh\n" << s.tool_body;
        ::chmod(tool.c_str(), 0755);
        std::vector<double> latencies = measure(button, tool, clicks);
        if (latencies.empty()) {
            ok = false;
            continue;
        }
        std::sort(latencies.begin(), latencies.end());
        const double median = latencies[latencies.size() / 2];
        const double worst = latencies.back();
        const bool met = median <= kMedianGoalMs && worst <= kWorstGoalMs;
        ok = ok && met;
        std::printf("%-12s %8zu %10.2f %10.2f   %s\n", s.name, latencies.size(), median, worst, met ? "ok" : "MISSED");
    }
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
