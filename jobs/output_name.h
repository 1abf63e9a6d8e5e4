#pragma once
// The output name the input chooser proposes beside a chosen input file.
#include <optional>
#include <string>

// "<base>_rdvo.mp4" for "<base>.<ext>", or "<base><n>_rdvo.mp4" with the smallest n = 1, 2, ...
// that names no existing file (a folder of that name does not count). Nothing when the file
// name itself has no dot: a dot in a folder name is not an extension.
std::optional<std::string> propose_output_name(const std::string& input);
