/*
 * Checks the saved job queue at each level: QueueFileText and ParseQueueFile turn jobs into text
 * and back, WriteQueueFile and ReadQueueFile add the file on disk, and SetQueueFileAside and
 * QueueFilePath place it. The text is a header line, then each job as 'job', one key=value line
 * per field in a fixed order and 'end', then 'end-of-queue'. Values are percent-encoded, so names
 * holding line breaks or '%' still keep one field per line. Bad text raises QueueFileError naming
 * the line, with newer_version() telling a later format from damage, while disk failures raise
 * InOutError.
 */
#include "jobs/queue_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "tests/settings/environment_variable.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Fields go in the order the text writes them: infile, outfile, bitrate, width, heightfixed,
// height, nrqualmode, nrbitrate, nrquality, nr2pass, convertfps, fps. The log is left empty.
SavedJob job(std::string infile, std::string outfile, JobState state = JobState::Queued, std::string reason = "") {
    SavedJob saved;
    saved.job = {std::move(infile), std::move(outfile), 176, "320", 0, "240", 1, "64000", "0.2", false, 0, "19"};
    saved.status.state = state;
    saved.status.reason = std::move(reason);
    return saved;
}

// Sorted, because directory_iterator gives no fixed order.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(QueueFile, EveryNameAndPresetComesBackAsItWasSaved) {
    SavedJob presets = job("/v/a.avi", "/v/a_rdvo.mp4", JobState::Done);
    // Every preset field at another value, with bitrate at 65535, the highest the parser accepts.
    presets.job = {"/v/a.avi", "/v/a_rdvo.mp4", 65535, "1280", 1, "720", 0, "320000", "1", true, 1, "25"};
    SavedJob logged = job("/v/b.avi", "/v/b_rdvo.mp4", JobState::Failed, "MP4Box.exe: no audio");
    logged.status.log = "/home/u/.local/state/rendavo/logs/2026-12-17 09-41-07 отпуск 100%.log";
    // Names with blanks at their ends, non-ASCII text, a 4000-character name, a long run of one
    // repeated byte, '%', quotes, backslashes and control characters. Also lines that look like
    // the format's own markers, and empty names.
    const std::vector<SavedJob> saved = {
        presets,
        logged,
        job("/home/u/My Videos/holiday 2024.avi", "/home/u/My Videos/holiday 2024_rdvo.mp4"),
        job("/home/u/Видео/отпуск.mpg", "/home/u/Видео/отпуск_rdvo.mp4", JobState::Failed,
            "VirtualDub.exe: не удалось открыть файл"),
        job("/v/trailing blank .avi ", "/v/  two leading and trailing  ", JobState::Aborted),
        job("/v/" + std::string(4000, 'x') + ".avi", "/v/" + std::string(1300, '\xd0') + ".mp4"),
        job("/v/100%25 sure%.avi", "/v/a=b;c\\d \"e\" 'f'.mp4"),
        job("/v/line\nbreak\r.avi", "/v/tab\there\x7f\x01.mp4", JobState::Failed, "two\nlines"),
        job("/v/job\nend\nend-of-queue.avi", "/v/rendavo-queue 1.mp4"),
        job("", ""),
    };
    TempFolder state;
    const std::string path = state / "rendavo/queue";
    WriteQueueFile(path, saved);
    EXPECT_EQ(ReadQueueFile(path), saved);
    // The text stays line-based whatever the names hold: every line ends where the format says.
    const std::string text = state.read("rendavo/queue");
    // Each job takes 17 lines: 'job', 12 fields, state, reason, log and 'end'. With the header and
    // the trailer, 10 jobs make 2 + 170 = 172 newlines, so any line break inside a name must have
    // been encoded.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 + 17 * static_cast<long>(saved.size()));
}

TEST(QueueFile, AJobThatWasRunningComesBackQueuedWithoutItsStep) {
    SavedJob running = job("/v/a.avi", "/v/a_rdvo.mp4", JobState::Running);
    running.status.step = "pass 2";
    // Text and back again, without touching disk.
    const auto read = ParseQueueFile(QueueFileText({running, job("/v/b.avi", "/v/b_rdvo.mp4")}));
    ASSERT_EQ(read.size(), 2u);
    // The status equals a default-built JobStatus, so both the running state and the step are
    // gone, while the job's own fields are kept.
    EXPECT_EQ(read[0].status, JobStatus{});
    EXPECT_EQ(read[0].job, running.job);
}

TEST(QueueFile, TheTextIsTheDocumentedFormat) {
    SavedJob failed = job("/v/a b .avi", "/v/100%.mp4", JobState::Failed, "no\naudio");
    failed.status.log = "/l/a.log";
    // '%' is written as %25 and the newline in the reason as %0A, while inner spaces stay plain;
    // nr2pass false is written as 0.
    EXPECT_EQ(QueueFileText({failed}),
              "rendavo-queue 2\n"
              "job\ninfile=/v/a b .avi\noutfile=/v/100%25.mp4\nbitrate=176\nwidth=320\nheightfixed=0\nheight=240\n"
              "nrqualmode=1\nnrbitrate=64000\nnrquality=0.2\nnr2pass=0\nconvertfps=0\nfps=19\n"
              "state=failed\nreason=no%0Aaudio\nlog=/l/a.log\nend\n"
              "end-of-queue\n");
    // A trailing space, unlike the inner spaces above, is written as %20.
    EXPECT_EQ(QueueFileText({job("/v/a.avi ", "b")}).find("infile=/v/a.avi%20\n") != std::string::npos, true);
    // An empty queue is only the header and the trailer.
    EXPECT_EQ(QueueFileText({}), "rendavo-queue 2\nend-of-queue\n");
}

// A queue saved before logs were kept: its jobs come back, with no log to open.
TEST(QueueFile, AFormatOneFileIsReadWithoutLogs) {
    const auto read = ParseQueueFile(
        "rendavo-queue 1\n"
        "job\ninfile=/v/a b .avi\noutfile=/v/100%25.mp4\nbitrate=176\nwidth=320\nheightfixed=0\nheight=240\n"
        "nrqualmode=1\nnrbitrate=64000\nnrquality=0.2\nnr2pass=0\nconvertfps=0\nfps=19\n"
        "state=failed\nreason=no%0Aaudio\nend\n"
        "end-of-queue\n");
    // Format 1 has no log= line, so its job reads back with an empty log.
    EXPECT_EQ(read, std::vector<SavedJob>{job("/v/a b .avi", "/v/100%.mp4", JobState::Failed, "no\naudio")});
}

// Texts that are no saved queue of this format, each with the error the user reads.
TEST(QueueFile, ADamagedFileOrANewerFormatIsRefusedByLine) {
    const std::string good = QueueFileText({job("/v/a.avi", "/v/a_rdvo.mp4")});
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string header = "rendavo-queue 2\n", trailer = "end-of-queue\n";
    // The 17 lines of the job alone, repeated below to build a queue one job over the limit.
    const std::string one_job = good.substr(header.size(), good.size() - header.size() - trailer.size());
    std::string full = header;
    // i runs from 0 to kMaxJobs inclusive, giving kMaxJobs + 1 jobs.
    for (std::size_t i = 0; i <= kMaxJobs; ++i) full += one_job;
    full += trailer;

    struct Case {
        std::string text;
        bool newer;
        std::string error;
    };
    const Case cases[] = {
        {"", false, "damaged at line 1: the file ends early"},
        {"rendavo-queue 1", false, "damaged at line 1: the last line is cut short"},
        {"[queue]\n", false, "damaged at line 1: not a saved Rendavo queue"},
        {"rendavo-queue one\n", false, "damaged at line 1: not a saved Rendavo queue"},
        {"rendavo-queue 0\nend-of-queue\n", false, "damaged at line 1: unknown format 0"},
        {"rendavo-queue 3\nanything at all\n", true, "written by a newer Rendavo (format 3, this one reads format 2)"},
        {"rendavo-queue 99999999999999999999\n", true,
         "written by a newer Rendavo (format 99999999999999999999, this one reads format 2)"},
        {good.substr(0, good.size() - 13), false, "damaged at line 19: the file ends early"},
        {good.substr(0, good.size() - 1), false, "damaged at line 19: the last line is cut short"},
        {good + "job\n", false, "damaged at line 20: text after 'end-of-queue'"},
        {replaced("rendavo-queue 2\n", "rendavo-queue 2\r\n"), false, "damaged at line 1: not a saved Rendavo queue"},
        {replaced("job\n", "jobs\n"), false, "damaged at line 2: 'job' or 'end-of-queue' expected"},
        {replaced("bitrate=176\n", ""), false, "damaged at line 5: 'bitrate=' expected"},
        {replaced("width=320\n", "WIDTH=320\n"), false, "damaged at line 6: 'width=' expected"},
        {replaced("bitrate=176", "bitrate=65536"), false,
         "damaged at line 5: bitrate '65536' is not a whole number from 0 to 65535"},
        {replaced("heightfixed=0", "heightfixed=-1"), false,
         "damaged at line 7: heightfixed '-1' is not a whole number from 0 to 255"},
        {replaced("nr2pass=0", "nr2pass=yes"), false, "damaged at line 12: nr2pass 'yes' is not a whole number from 0 to 1"},
        {replaced("convertfps=0", "convertfps="), false,
         "damaged at line 13: convertfps '' is not a whole number from 0 to 255"},
        {replaced("infile=/v/a.avi", "infile=/v/a%2.avi"), false,
         "damaged at line 3: '%' not followed by two hexadecimal digits"},
        {replaced("infile=/v/a.avi", "infile=/v/a.avi%"), false,
         "damaged at line 3: '%' not followed by two hexadecimal digits"},
        {replaced("outfile=/v/a_rdvo.mp4", "outfile=/v/a\r.mp4"), false,
         "damaged at line 4: a control character that is not written as %HH"},
        {replaced("state=queued", "state=paused"), false, "damaged at line 15: unknown state 'paused'"},
        {replaced("reason=\nlog=\nend\n", "reason=\nend\n"), false, "damaged at line 17: 'log=' expected"},
        {replaced("log=\nend\n", "log=\nstep=\nend\n"), false, "damaged at line 18: 'end' expected"},
        {full, false, "damaged at line 1719: more than 101 jobs"},
    };
    for (const auto& c : cases) {
        // The first 60 characters identify the case when it fails.
        SCOPED_TRACE(c.text.substr(0, 60));
        try {
            // A case that parses without an exception is a failure; each QueueFileError has its
            // message and its newer flag checked.
            ParseQueueFile(c.text);
            ADD_FAILURE() << "read without an error";
        } catch (const QueueFileError& e) {
            EXPECT_EQ(e.what(), c.error);
            EXPECT_EQ(e.newer_version(), c.newer);
        }
    }
}

std::string read_error(const std::string& path) {
    try {
        ReadQueueFile(path);
    } catch (const QueueFileError& e) {
        return e.what();
    }
    return "read without an error";
}

// A missing file is an empty queue, not an error. Read errors put "The saved queue <path>" before
// the parser's message. 17u << 20 newlines make a 17 MiB file, refused as a QueueFileError; a
// folder in the file's place gives InOutError instead.
TEST(QueueFile, ReadingNamesTheFileAndAMissingFileIsAnEmptyQueue) {
    TempFolder state;
    EXPECT_EQ(ReadQueueFile(state / "queue"), std::vector<SavedJob>{});

    state.write("queue", "rendavo-queue 3\n");
    EXPECT_EQ(read_error(state / "queue"),
              "The saved queue " + state / "queue" + " was written by a newer Rendavo (format 3, this one reads format 2)");
    state.write("queue", "rendavo-queue 1\nend\n");
    EXPECT_EQ(read_error(state / "queue"),
              "The saved queue " + state / "queue" + " is damaged at line 2: 'job' or 'end-of-queue' expected");
    state.write("queue", std::string(17u << 20, '\n'));
    EXPECT_THROW(ReadQueueFile(state / "queue"), QueueFileError);

    fs::create_directories(state / "folder");
    EXPECT_THROW(ReadQueueFile(state / "folder"), InOutError);
}

// The second write over the first leaves only 'queue' in the folder, so no temporary or backup
// stays behind; the three missing folders are made on the way.
TEST(QueueFile, AWriteReplacesTheFileWholeAndLeavesNothingElse) {
    TempFolder state;
    const std::string path = state / "a/b/rendavo/queue";
    WriteQueueFile(path, {job("/v/a.avi", "/v/a_rdvo.mp4")});
    WriteQueueFile(path, {job("/v/b.avi", "/v/b_rdvo.mp4"), job("/v/c.avi", "/v/c_rdvo.mp4")});

    EXPECT_EQ(ReadQueueFile(path), (std::vector<SavedJob>{job("/v/b.avi", "/v/b_rdvo.mp4"), job("/v/c.avi", "/v/c_rdvo.mp4")}));
    EXPECT_EQ(names_in(state / "a/b/rendavo"), std::vector<std::string>{"queue"});
    // It names the user's files: the folders made for it and the file are the user's alone.
    for (const std::string& made : {state / "a", state / "a/b", state / "a/b/rendavo"})
        EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
    // Folders made for the file get owner read, write and search only (0700), and the file gets
    // 0600.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(QueueFile, AFailedWriteKeepsTheOldFileAndRemovesItsTemporary) {
    TempFolder state;
    const std::string path = state / "rendavo/queue";
    WriteQueueFile(path, {job("/v/a.avi", "/v/a_rdvo.mp4")});
    const std::string before = state.read("rendavo/queue");

    // A folder where the file should be: the rename fails after the temporary is written.
    const std::string blocked = state / "rendavo/blocked";
    // A non-empty folder at the target makes the final rename fail after the temporary exists; the
    // listing afterwards shows the temporary was removed.
    fs::create_directories(blocked + "/inside");
    try {
        WriteQueueFile(blocked, {job("/v/b.avi", "/v/b_rdvo.mp4")});
        FAIL() << "the write did not fail";
    } catch (const InOutError& e) {
        // The message names the target path and the system's reason.
        EXPECT_EQ(e.what(), "Cannot save the queue to " + blocked + ": File access denied");
    }
    EXPECT_EQ(names_in(state / "rendavo"), (std::vector<std::string>{"blocked", "queue"}));
    EXPECT_EQ(state.read("rendavo/queue"), before);

    // A file where a folder should be.
    const std::string under_file = path + "/queue";
    // A path under the existing queue file fails, and the queue file stays as it was.
    EXPECT_THROW(WriteQueueFile(under_file, {}), InOutError);
    EXPECT_EQ(state.read("rendavo/queue"), before);
}

TEST(QueueFile, ABadFileIsSetAsideAsQueueBad) {
    TempFolder state;
    state.write("rendavo/queue.bad", "older");
    state.write("rendavo/queue", "rendavo-queue 1\ngarbage\n");
    // The queue is renamed to queue.bad, replacing the older file there, and the new path is
    // returned.
    EXPECT_EQ(SetQueueFileAside(state / "rendavo/queue"), state / "rendavo/queue.bad");
    EXPECT_EQ(names_in(state / "rendavo"), std::vector<std::string>{"queue.bad"});
    EXPECT_EQ(state.read("rendavo/queue.bad"), "rendavo-queue 1\ngarbage\n");
    // With no queue left to move, setting it aside fails with InOutError.
    EXPECT_THROW(SetQueueFileAside(state / "rendavo/queue"), InOutError);
}

TEST(QueueFile, ItsPlaceFollowsXdgStateHome) {
    EnvironmentVariable home("HOME", "/home/u");
    EnvironmentVariable state("XDG_STATE_HOME", "/x/state");
    // When XDG_STATE_HOME is set, the queue is rendavo/queue under it; when it is unset, the queue
    // goes under HOME/.local/state.
    EXPECT_EQ(QueueFilePath(), "/x/state/rendavo/queue");
    EnvironmentVariable unset("XDG_STATE_HOME", std::nullopt);
    EXPECT_EQ(QueueFilePath(), "/home/u/.local/state/rendavo/queue");
}

} // namespace
