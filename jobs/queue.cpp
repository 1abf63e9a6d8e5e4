#include "jobs/queue.h"

#include <cmath>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "scripts/safe_text.h"
#include "scripts/text.h"

namespace {

std::string decimal(int value) { return std::to_string(value); }

std::string separator_text(char decimal_separator) { return std::string(1, decimal_separator); }

// Drops "." parts and repeated separators; ".." stays, since it may cross a link.
std::string lexical_form(const std::string& name) {
    std::string out = !name.empty() && name.front() == '/' ? "/" : "";
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (!part.empty() && part != ".") {
            if (!out.empty() && out.back() != '/') out += '/';
            out += part;
        }
        start = end + 1;
    }
    return out;
}

} // namespace

bool names_same_file(const std::string& a, const std::string& b) {
    if (lexical_form(a) == lexical_form(b)) return true;
    return same_existing_file(a, b);
}

std::optional<QueueMessage> check_add(const std::string& infile, const std::string& outfile, std::size_t count) {
    if (infile.empty()) return QueueMessage{MsgKind::Error, "Input file name is empty", MsgButton::Yes};
    if (outfile.empty()) return QueueMessage{MsgKind::Error, "Output file name is empty", MsgButton::Yes};
    if (count >= kMaxJobs)
        return QueueMessage{MsgKind::Warning, "The job list is full (" + std::to_string(kMaxJobs) + " jobs)",
                            MsgButton::Ok};
    if (!IsScriptSafe(infile) || !IsScriptSafe(outfile))
        return QueueMessage{MsgKind::Error, "File name must not contain double quotes or control characters",
                            MsgButton::Ok};
    if (names_same_file(infile, outfile))
        return QueueMessage{MsgKind::Error, "Output file must differ from input file", MsgButton::Ok};
    return std::nullopt;
}

std::string quality_text(int tenths, char decimal_separator) {
    return FloatToStrGeneral(tenths * 0.1, decimal_separator);
}

Tjobsrec make_job(const JobControls& c, char decimal_separator) {
    Tjobsrec job;
    job.infile = c.infile;
    job.outfile = c.outfile;
    // Out-of-range bitrates are not refused: the record keeps the low 16 bits.
    job.bitrate = static_cast<std::uint16_t>(StrToInt(c.bitrate));
    job.width = decimal(StrToInt(c.width));
    job.heightfixed = static_cast<std::uint8_t>(c.heightMode);
    job.height = decimal(StrToInt(c.height));
    job.nrqualmode = static_cast<std::uint8_t>(c.audioMode);
    job.nrbitrate = decimal(c.audioBitrateKbps * 1000);
    // The record always carries '.', whatever the locale shows.
    job.nrquality = strreplace(separator_text(decimal_separator), ".", quality_text(c.qualityTenths, decimal_separator));
    job.nr2pass = c.twoPass;
    job.convertfps = static_cast<std::uint8_t>(c.fpsMode);
    job.fps = decimal(StrToInt(c.fps));
    return job;
}

std::optional<QueueMessage> check_delete(int selected, bool selected_runs) {
    if (selected < 0) return QueueMessage{MsgKind::Warning, "You have not checked an item to delete", MsgButton::Ok};
    if (selected_runs)
        return QueueMessage{MsgKind::Warning, "You may not delete currently running job", MsgButton::Ok};
    return std::nullopt;
}

JobView job_view(const Tjobsrec& job, char decimal_separator) {
    JobView view;
    view.bitrate = std::to_string(job.bitrate);
    // nearbyint rounds half to even in the default rounding mode: 64500 gives 64.
    view.audioBitrateKbps = static_cast<int>(std::nearbyint(StrToInt(job.nrbitrate) * 0.001));
    view.qualityText = strreplace(".", separator_text(decimal_separator), job.nrquality);
    // The exponent form reads back exactly the tenths that Add wrote.
    view.qualityTenths =
        static_cast<int>(std::trunc(StrToFloat("+" + view.qualityText + "e+0", decimal_separator) * 10));
    return view;
}
