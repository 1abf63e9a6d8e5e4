#pragma once
// The checks and conversions behind Add, Delete and select. The jobs themselves live in the
// queue model (queue_model.h), which the job list follows.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "jobs/job.h"
#include "platform/dialogs.h"

// A box the window shows instead of doing what was asked.
struct QueueMessage {
    MsgKind kind;
    std::string text;
    MsgButton button;

    bool operator==(const QueueMessage&) const = default;
};

// What Add reads from the preset controls, as they show it.
struct JobControls {
    std::string infile;        // input box, already trimmed
    std::string outfile;       // output box, already trimmed
    std::string bitrate;       // free text of the average bitrate box
    std::string width;         // text of the width box
    int heightMode = 0;        // item index of the height group (-1 for none)
    std::string height;        // text of the height box
    int audioMode = 0;         // item index of the audio group
    int audioBitrateKbps = 0;  // position of the audio bitrate spinner
    int qualityTenths = 0;     // position of the quality spinner
    bool twoPass = false;
    int fpsMode = 0;           // item index of the frame-rate group
    std::string fps;           // free text of the frame-rate box
};

// The warning that refuses any job beyond the 101st.
QueueMessage queue_full_message();

// Why Add must not queue the trimmed names into a queue of `count` jobs, or nothing when it
// may go on to convert the presets. Checked in the order the user would fix them: empty
// names, a full queue, names the scripts cannot carry, an output that would destroy the input.
std::optional<QueueMessage> check_add(const std::string& infile, const std::string& outfile, std::size_t count);

// check_add, then the checks against the jobs already in the list: no input or output of the
// new job or of a listed one may lie in the working folder ("rdvo") beside the other's output,
// which a job's clean-up empties, and no two jobs may write one output.
std::optional<QueueMessage> check_add_to_list(const std::string& infile, const std::string& outfile,
                                              const std::vector<Tjobsrec>& listed);

// A typed or pasted name as Add takes it: blanks belong to Linux file names, so the name stays
// as typed, unless it names no file while its trimmed form does (a stray blank from pasting).
// A name of blanks only is empty.
std::string typed_name(const std::string& typed);

// The files a drop or a multiple choice adds, in order: a file as it is, a folder as the
// ".avi" and ".mpg" files directly inside it (any case of the extension), sorted by name.
std::vector<std::string> files_to_add(const std::vector<std::string>& names);

// Whether two names point at one file: the same text once "." parts and repeated "/" are
// dropped, or, when both exist, the same file on disk (links included).
bool names_same_file(const std::string& a, const std::string& b);

// The job record for the controls; the first field that does not convert throws its
// ConvertError. Nothing is written anywhere, so a failed Add leaves no half-filled slot.
Tjobsrec make_job(const JobControls& controls, char decimal_separator);

// The quality box's text for a spinner position: one tenth of it, shortest form, with the
// locale's separator ("0,2", "1").
std::string quality_text(int tenths, char decimal_separator);

// Why the selected line (-1 for none) cannot be deleted, or nothing; `selected_runs` tells that
// its job's tools are running.
std::optional<QueueMessage> check_delete(int selected, bool selected_runs);

// What select puts back into the controls from a queued job.
struct JobView {
    std::string bitrate;        // unsigned 16-bit value as decimal text
    int audioBitrateKbps = 0;   // nrbitrate / 1000, rounded half to even
    int qualityTenths = 0;      // ten times nrquality, truncated
    std::string qualityText;    // nrquality with the locale's separator
};

// Throws ConvertError for a stored text that does not convert (Add never stores one).
JobView job_view(const Tjobsrec& job, char decimal_separator);
