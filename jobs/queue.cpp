/*
 * Implements the checks and conversions behind Add, Delete and select on plain strings, so the
 * window only shows the QueueMessage it gets back. Names are compared first by their text with "."
 * parts and repeated slashes dropped, then on disk, so links count too. check_add_to_list builds
 * on check_add and adds the working-folder and shared-output checks against the listed jobs.
 * make_job and job_view convert between the controls' text and the record's fixed forms in both
 * directions.
 */
#include "jobs/queue.h"

#include <cmath>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "text/safe_text.h"
#include "text/text.h"

namespace {

std::string decimal(int value) { return std::to_string(value); }

std::string separator_text(char decimal_separator) { return std::string(1, decimal_separator); }

// Drops "." parts and repeated separators; ".." stays, since it may cross a link.
std::string lexical_form(const std::string& name) {
    // A leading '/' is kept, so "/./x" gives "/x" and "a//./b/" gives "a/b"; the loop runs to
    // start == size so the last part is handled too.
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

// "clip.mp4" gives ".", "/x.mp4" gives "/" and "/v/x.mp4" gives "/v".
std::string parent_folder(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : name.substr(0, slash);
}

bool starts_with_folder(const std::string& name, const std::string& folder) {
    // The appended '/' keeps "/v/rdvox/a" from counting as below "/v/rdvo"; only names strictly
    // inside the folder match.
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    return name.starts_with(prefix);
}

// Whether `name` lies anywhere below the working folder beside `outfile`: by its text, or,
// through links, by the folders as they are on disk.
bool in_working_folder(const std::string& name, const std::string& outfile) {
    // For an output in the root this is "//rdvo", which lexical_form turns into "/rdvo".
    const std::string folder = parent_folder(outfile) + "/rdvo";
    if (starts_with_folder(lexical_form(name), lexical_form(folder))) return true;
    std::error_code error;
    // weakly_canonical resolves links for the part of the path that exists; any error counts as
    // not inside.
    const auto real_name = std::filesystem::weakly_canonical(name, error);
    if (error) return false;
    const auto real_folder = std::filesystem::weakly_canonical(folder, error);
    if (error) return false;
    return starts_with_folder(real_name.string(), real_folder.string());
}

// Tests both names of one job against the working folder beside `beside`'s folder.
bool touches_working_folder(const std::string& infile, const std::string& outfile, const std::string& beside) {
    return in_working_folder(infile, beside) || in_working_folder(outfile, beside);
}

} // namespace

std::string typed_name(const std::string& typed) {
    const std::string trimmed = Trim(typed);
    if (trimmed.empty()) return {};
    // Example: for " clip.avi", when only "clip.avi" exists, the trimmed name is taken; when
    // neither exists, the name stays as typed.
    if (trimmed == typed || file_exists(typed) || folder_exists(typed)) return typed;
    return file_exists(trimmed) || folder_exists(trimmed) ? trimmed : typed;
}

std::vector<std::string> files_to_add(const std::vector<std::string>& names) {
    std::vector<std::string> files;
    for (const std::string& name : names) {
        if (!folder_exists(name)) {
            files.push_back(name);
            continue;
        }
        std::vector<std::string> inside;
        std::error_code error;
        // With an error_code the constructor gives an empty range for a folder it cannot open, so
        // that folder adds nothing.
        for (const auto& entry : std::filesystem::directory_iterator(name, error)) {
            std::string ext = entry.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            // file_exists keeps folders whose names end in ".avi" or ".mpg" out of the list.
            if ((ext == ".avi" || ext == ".mpg") && file_exists(entry.path().string()))
                inside.push_back(entry.path().string());
        }
        // Sorted within each folder only; the dropped names keep their own order.
        std::sort(inside.begin(), inside.end());
        files.insert(files.end(), inside.begin(), inside.end());
    }
    return files;
}

bool names_same_file(const std::string& a, const std::string& b) {
    if (lexical_form(a) == lexical_form(b)) return true;
    return same_existing_file(a, b);
}

QueueMessage queue_full_message() {
    return {MsgKind::Warning, "The job list is full (" + std::to_string(kMaxJobs) + " jobs)", MsgButton::Ok};
}

std::optional<QueueMessage> check_add(const std::string& infile, const std::string& outfile, std::size_t count) {
    if (infile.empty()) return QueueMessage{MsgKind::Error, "Input file name is empty", MsgButton::Yes};
    if (outfile.empty()) return QueueMessage{MsgKind::Error, "Output file name is empty", MsgButton::Yes};
    // With 101 jobs listed, the next Add gets this warning.
    if (count >= kMaxJobs) return queue_full_message();
    if (!IsScriptSafe(infile) || !IsScriptSafe(outfile))
        return QueueMessage{MsgKind::Error, "File name must not contain double quotes or control characters",
                            MsgButton::Ok};
    if (names_same_file(infile, outfile))
        return QueueMessage{MsgKind::Error, "Output file must differ from input file", MsgButton::Ok};
    return std::nullopt;
}

std::optional<QueueMessage> check_add_to_list(const std::string& infile, const std::string& outfile,
                                              const std::vector<Tjobsrec>& listed) {
    if (auto refusal = check_add(infile, outfile, listed.size())) return refusal;
    // The new job is tested against its own working folder, each listed job's, and each listed job
    // against the new output's.
    bool in_working = touches_working_folder(infile, outfile, outfile);
    for (const Tjobsrec& job : listed)
        in_working = in_working || touches_working_folder(infile, outfile, job.outfile) ||
                     touches_working_folder(job.infile, job.outfile, outfile);
    if (in_working)
        return QueueMessage{MsgKind::Error, "Input and output files must not be inside a working folder (rdvo)",
                            MsgButton::Ok};
    for (const Tjobsrec& job : listed)
        if (names_same_file(outfile, job.outfile))
            return QueueMessage{MsgKind::Warning, "Another job in the list writes " + outfile, MsgButton::Ok};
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
    // Stores the converted number printed again, not the typed text; a text that StrToInt refuses
    // throws before the job is returned.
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

// No selection is reported before a running job.
std::optional<QueueMessage> check_delete(int selected, bool selected_runs) {
    if (selected < 0) return QueueMessage{MsgKind::Warning, "You have not checked an item to delete", MsgButton::Ok};
    if (selected_runs)
        return QueueMessage{MsgKind::Warning, "You may not delete currently running job", MsgButton::Ok};
    return std::nullopt;
}

JobView job_view(const Tjobsrec& job, char decimal_separator) {
    JobView view;
    // The field is unsigned 16-bit, so it prints as a number from 0 to 65535.
    view.bitrate = std::to_string(job.bitrate);
    // nearbyint rounds half to even in the default rounding mode: 64500 gives 64.
    view.audioBitrateKbps = static_cast<int>(std::nearbyint(StrToInt(job.nrbitrate) * 0.001));
    // Undoes make_job's replace so StrToFloat with the locale's separator accepts the text.
    view.qualityText = strreplace(".", separator_text(decimal_separator), job.nrquality);
    // The exponent form reads back exactly the tenths that Add wrote.
    view.qualityTenths =
        static_cast<int>(std::trunc(StrToFloat("+" + view.qualityText + "e+0", decimal_separator) * 10));
    return view;
}
