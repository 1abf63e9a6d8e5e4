#pragma once
// Small shell scripts that stand in for the outside tools.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

inline std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An executable /bin/sh script with `body` after the interpreter line.
inline void write_tool(const std::string& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// A process is gone once it no longer exists or is a zombie that someone else has to reap
// (a tool's grandchild is handed to whatever reaps orphans here).
inline bool process_gone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

// A signalled process takes a moment to die; its parent's return does not wait for that.
inline bool process_goes(pid_t pid) {
    for (int i = 0; i < 500 && !process_gone(pid); ++i) ::usleep(10000);
    return process_gone(pid);
}

// Our own unreaped children: a non-empty answer means a zombie was left behind.
inline bool has_unreaped_child() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}
