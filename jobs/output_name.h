#pragma once
// The output name proposed beside an input file: by the input chooser, for a typed input and
// for every file of a drop.
#include <functional>
#include <optional>
#include <string>

// Whether a proposal is already promised elsewhere (a listed job's output, an earlier proposal
// of the same drop).
using TakenName = std::function<bool(const std::string&)>;

// "<base>_rdvo.mp4" for "<base>.<ext>", or "<base><n>_rdvo.mp4" with the smallest n = 1, 2, ...
// that names no existing file (a folder of that name does not count) and is not `taken`.
// Nothing when the file name itself has no dot: a dot in a folder name is not an extension.
std::optional<std::string> propose_output_name(const std::string& input, const TakenName& taken = {});
