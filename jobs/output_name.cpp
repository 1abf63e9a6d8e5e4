/*
 * Replaces the input's extension with "_rdvo.mp4", then counts n = 1, 2, ... into the name until
 * it is neither an existing file nor `taken`.
 */
#include "jobs/output_name.h"

#include "platform/files.h"

std::optional<std::string> propose_output_name(const std::string& input, const TakenName& taken) {
    const std::size_t mark = input.find_last_of("./");
    // The last '.' or '/' decides: "/v.d/clip" ends at '/', so it has no extension.
    if (mark == std::string::npos || input[mark] != '.') return std::nullopt;
    const std::string base = input.substr(0, mark);
    std::string proposal = base + "_rdvo.mp4";
    const auto in_use = [&](const std::string& name) { return file_exists(name) || (taken && taken(name)); };
    for (long n = 1; in_use(proposal); ++n) proposal = base + std::to_string(n) + "_rdvo.mp4";
    return proposal;
}
