#pragma once
// The command line a tool is started with, and the argument vector it becomes. No shell is
// involved, so what a file name holds can never turn into an option or a second command.
#include <string>
#include <vector>

// `"<exe>" <params>`: the executable in double quotes, one blank, the parameter text as it is
// (a text that begins with a blank leaves two blanks). Nothing is cut.
std::string join_command_line(const std::string& exe, const std::string& params);

// Blanks and tabs separate arguments; a pair of double quotes groups blanks into one argument
// and is removed; there is no escape character. `""` gives an empty argument, an unpaired quote
// runs to the end. Names with double quotes never get here: Add refuses them.
std::vector<std::string> split_command_line(const std::string& command_line);

// The folder a tool runs in: its path up to and including the last '/', empty when it has none.
std::string tool_folder(const std::string& exe);

// The file name of a tool for messages: the path after its last '/'.
std::string tool_name(const std::string& exe);
