#pragma once
// The saved queue: every job's names, presets and status, kept between sessions in a small
// versioned text file (its format is in docs/queue-file.md).
#include <string>
#include <string_view>
#include <vector>

#include "jobs/job.h"
#include "jobs/job_status.h"
#include "platform/errors.h"

struct SavedJob {
    Tjobsrec job;
    JobStatus status;

    bool operator==(const SavedJob&) const = default;
};

// A saved queue this program cannot take back: damaged, or written in a newer format. The
// caller sets the file aside (SetQueueFileAside) and starts with an empty queue.
class QueueFileError : public RendavoError {
public:
    QueueFileError(const std::string& text, bool newer_version) : RendavoError(text), newer_version_(newer_version) {}
    bool newer_version() const { return newer_version_; }

private:
    bool newer_version_;
};

// The format this program writes. It reads this one and format 1, which kept no log names.
inline constexpr int kQueueFileVersion = 2;

// $XDG_STATE_HOME/rendavo/queue, by default ~/.local/state/rendavo/queue.
std::string QueueFilePath();

// The file's text for these jobs. A status's step is not kept: it only means something while
// the job runs.
std::string QueueFileText(const std::vector<SavedJob>& jobs);

// The jobs of a file's text. A job saved while it ran comes back queued. QueueFileError, naming
// the line, for a text that is not a saved queue of this format; one of a newer format says so.
std::vector<SavedJob> ParseQueueFile(std::string_view text);

// Replaces the file at `path` in one step, so that a crash or a full disk leaves the old queue
// or the new one, never a mix: the text goes to a temporary file in the same folder, which is
// flushed to disk and renamed over `path`. Missing folders are created, readable by the user
// only. InOutError "Cannot save the queue to <path>: <why>" on failure, the old file untouched.
void WriteQueueFile(const std::string& path, const std::vector<SavedJob>& jobs);

// The jobs saved at `path`; none when there is no file. QueueFileError as ParseQueueFile, its
// text beginning with the path; InOutError when the file cannot be read.
std::vector<SavedJob> ReadQueueFile(const std::string& path);

// Moves a file that could not be read to queue.bad beside it (replacing an older one), so the
// next start begins empty and the file stays there to be looked at. Returns the new name;
// InOutError when the rename fails.
std::string SetQueueFileAside(const std::string& path);
