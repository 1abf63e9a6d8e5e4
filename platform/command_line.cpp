/*
 * Builds the command line a tool is started with, splits it back into the argument vector, and
 * cuts a tool path into its folder and file name at the last '/'.
 */
#include "platform/command_line.h"

std::string join_command_line(const std::string& exe, const std::string& params) {
    return "\"" + exe + "\" " + params;
}

std::vector<std::string> split_command_line(const std::string& command_line) {
    std::vector<std::string> args;
    std::string current;
    bool in_argument = false; // also true for a quoted empty argument
    bool quoted = false;
    // For `a "b c" ""` the loop gives a, then b c with its blank kept, then an empty argument; a
    // quote inside a word joins both parts, so ab"c d" gives abc d.
    for (const char c : command_line) {
        if (c == '"') {
            quoted = !quoted;
            in_argument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_argument) args.push_back(std::move(current));
            current.clear();
            in_argument = false;
        } else {
            current += c;
            in_argument = true;
        }
    }
    if (in_argument) args.push_back(std::move(current));
    return args;
}

std::string tool_folder(const std::string& exe) {
    const auto slash = exe.rfind('/');
    // The trailing '/' is kept: /usr/bin/x gives /usr/bin/.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string tool_name(const std::string& exe) {
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? exe : exe.substr(slash + 1);
}
