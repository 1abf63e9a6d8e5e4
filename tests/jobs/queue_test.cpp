/*
 * Exercises the job queue's admission checks, the round trip between the conversion controls and a
 * stored job record, the QueueModel list with its observers, and the helpers that turn typed or
 * dropped names into files. Most tests are tables run through one call each, with the row's names
 * streamed into the failure message. Every job built here starts from defaults() and changes only
 * the fields under test. The disk-based tests work in a fixed folder under the test temp
 * directory, which they remove before and after use.
 */
#include "jobs/queue.h"
#include "jobs/queue_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/errors.h"

namespace {

namespace fs = std::filesystem;

// Baseline controls that convert without error; with qualityTenths 2 the stored quality becomes
// "0.2", as MakeJob.CopiesEveryPreset confirms.
JobControls defaults() {
    JobControls c;
    c.infile = "/v/a.avi";
    c.outfile = "/v/a_rdvo.mp4";
    c.bitrate = "176";
    c.width = "320";
    c.heightMode = 0;
    c.height = "240";
    c.audioMode = 1;
    c.audioBitrateKbps = 64;
    c.qualityTenths = 2;
    c.twoPass = false;
    c.fpsMode = 0;
    c.fps = "19";
    return c;
}

// count is how many jobs are already listed; an empty expected means the job is accepted.
struct AddCase {
    const char* infile;
    const char* outfile;
    std::size_t count;
    std::optional<QueueMessage> expected;
};

// Row order shows the precedence: an empty input is reported even when the list is also full, so
// the name checks run before the size check. A count of 100 is accepted and 101 is refused.
// Quotes, tabs and newlines in either name are refused. "." parts and doubled separators are
// ignored when the two names are compared. Relative names are compared the same way. Non-ASCII
// names pass.
TEST(CheckAdd, RefusesWhatMustNotBeQueued) {
    const QueueMessage inputEmpty{MsgKind::Error, "Input file name is empty", MsgButton::Yes};
    const QueueMessage outputEmpty{MsgKind::Error, "Output file name is empty", MsgButton::Yes};
    // The list limit appears in the warning text itself, so changing kMaxJobs also changes this
    // message.
    const QueueMessage full{MsgKind::Warning, "The job list is full (101 jobs)", MsgButton::Ok};
    const QueueMessage unsafe{MsgKind::Error, "File name must not contain double quotes or control characters",
                              MsgButton::Ok};
    const QueueMessage same{MsgKind::Error, "Output file must differ from input file", MsgButton::Ok};
    const AddCase cases[] = {
        {"", "", 0, inputEmpty},
        {"", "/v/b.mp4", 0, inputEmpty},
        {"/v/a.avi", "", 0, outputEmpty},
        {"/v/a.avi", "/v/b.mp4", 100, std::nullopt},
        {"/v/a.avi", "/v/b.mp4", 101, full},
        {"", "", 101, inputEmpty},
        {"/v/a\".avi", "/v/b.mp4", 0, unsafe},
        {"/v/a.avi", "/v/b\" /x.mp4", 0, unsafe},
        {"/v/a\tb.avi", "/v/b.mp4", 0, unsafe},
        {"/v/a.avi", "/v/b\n.mp4", 0, unsafe},
        {"/v/a.avi", "/v/a.avi", 0, same},
        {"/v/a.avi", "/v/./a.avi", 0, same},
        {"/v/a.avi", "//v//a.avi", 0, same},
        {"v/a.avi", "./v/a.avi", 0, same},
        {"/v/a.avi", "/v/../v/a.avi", 0, std::nullopt}, // neither exists, so only the texts are compared
        {"/v/\u0412\u0438\u0434\u0435\u043e.avi", "/v/\u0412\u0438\u0434\u0435\u043e_rdvo.mp4", 0, std::nullopt},
    };
    // Streams both names so that a failing row can be identified among the others.
    for (const auto& c : cases)
        EXPECT_EQ(check_add(c.infile, c.outfile, c.count), c.expected) << c.infile << " -> " << c.outfile;
}

// Builds real files so that names differing in text can still resolve to one file: a symbolic
// link, a hard link and a ".." path through an existing folder must all be refused. A different
// existing file and an output that does not exist yet must be accepted.
TEST(CheckAdd, RefusesAnOutputThatIsTheInputOnDisk) {
    const fs::path dir = fs::path(testing::TempDir()) / "rendavo_same_file";
    // Clears leftovers from an earlier run first; create_symlink and create_hard_link throw when
    // the link name already exists.
    fs::remove_all(dir);
    // "sub" must exist for "sub/../clip.avi" to resolve to clip.avi on disk.
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "clip.avi") << "x";
    std::ofstream(dir / "other.avi") << "y";
    fs::create_symlink(dir / "clip.avi", dir / "link.mp4");
    fs::create_hard_link(dir / "clip.avi", dir / "hard.mp4");

    const std::string in = (dir / "clip.avi").string();
    EXPECT_TRUE(check_add(in, (dir / "link.mp4").string(), 0).has_value());
    EXPECT_TRUE(check_add(in, (dir / "hard.mp4").string(), 0).has_value());
    EXPECT_TRUE(check_add(in, (dir / "sub/../clip.avi").string(), 0).has_value());
    EXPECT_FALSE(check_add(in, (dir / "other.avi").string(), 0).has_value());
    EXPECT_FALSE(check_add(in, (dir / "new.mp4").string(), 0).has_value());
    fs::remove_all(dir);
}

// Numeric texts are stored in canonical form: leading zeros, a "+" sign and a leading blank are
// dropped ("0176" becomes 176, " 25" becomes "25"). The audio rate is given in kbps and stored as
// bits per second in text form (320 becomes "320000").
TEST(MakeJob, CopiesEveryPreset) {
    JobControls c = defaults();
    c.bitrate = "0176";
    c.width = "0320";
    c.heightMode = 1;
    c.height = "+1280";
    c.audioMode = 0;
    c.audioBitrateKbps = 320;
    c.twoPass = true;
    c.fpsMode = 1;
    c.fps = " 25";
    const Tjobsrec job = make_job(c, '.');
    EXPECT_EQ(job.infile, "/v/a.avi");
    EXPECT_EQ(job.outfile, "/v/a_rdvo.mp4");
    EXPECT_EQ(job.bitrate, 176);
    EXPECT_EQ(job.width, "320");
    EXPECT_EQ(job.heightfixed, 1);
    EXPECT_EQ(job.height, "1280");
    EXPECT_EQ(job.nrqualmode, 0);
    EXPECT_EQ(job.nrbitrate, "320000");
    EXPECT_EQ(job.nrquality, "0.2");
    EXPECT_TRUE(job.nr2pass);
    EXPECT_EQ(job.convertfps, 1);
    EXPECT_EQ(job.fps, "25");
}

// The bitrate is kept only in its low 16 bits: 70000 - 65536 = 4464, -1 wraps to 65535 and 65536
// becomes 0. "$10" is read as hexadecimal 16. job_view shows the stored number, not the typed
// text.
TEST(MakeJob, KeepsTheLowBitsOfOutOfRangeValues) {
    const std::pair<const char*, std::uint16_t> bitrates[] = {
        {"70000", 4464}, {"-1", 65535}, {"65535", 65535}, {"65536", 0}, {"$10", 16}};
    for (const auto& [text, stored] : bitrates) {
        JobControls c = defaults();
        c.bitrate = text;
        EXPECT_EQ(make_job(c, '.').bitrate, stored) << text;
        EXPECT_EQ(job_view(make_job(c, '.'), '.').bitrate, std::to_string(stored)) << text;
    }
    // A mode of -1 means no choice is made; the test expects it to be stored as 255, the low byte
    // of -1.
    JobControls none = defaults();
    none.heightMode = -1;
    none.audioMode = -1;
    EXPECT_EQ(make_job(none, '.').heightfixed, 255);
    EXPECT_EQ(make_job(none, '.').nrqualmode, 255);
}

// Fields are converted in the order bitrate, width, height, fps, and the first failure is thrown.
// The first row has both a bad bitrate and a bad fps, and only the bitrate is named. Trailing
// blanks, commas and values past 2147483647 are refused. An empty text is refused too.
TEST(MakeJob, ReportsTheFirstFieldThatDoesNotConvert) {
    struct Case {
        const char* bitrate;
        const char* width;
        const char* height;
        const char* fps;
        const char* message;
    };
    const Case cases[] = {
        {"17x6", "320", "240", "x", "'17x6' is not a valid integer value"},
        {"", "320", "240", "19", "'' is not a valid integer value"},
        {"176 ", "320", "240", "19", "'176 ' is not a valid integer value"},
        {"176", "32a", "240", "19", "'32a' is not a valid integer value"},
        {"176", "320", "", "19", "'' is not a valid integer value"},
        {"176", "320", "240", "2,5", "'2,5' is not a valid integer value"},
        {"2147483648", "320", "240", "19", "'2147483648' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        JobControls controls = defaults();
        controls.bitrate = c.bitrate;
        controls.width = c.width;
        controls.height = c.height;
        controls.fps = c.fps;
        try {
            make_job(controls, '.');
            // Reached only when make_job returns instead of throwing ConvertError.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const ConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The job always stores quality with a '.', whatever the locale separator: tenths 1 to 9 give
// "0.1" to "0.9", and 10 gives "1". job_view must read back the same tenths. quality_text shows
// the value with the given separator.
TEST(Quality, RoundTripsThroughTheJobUnderBothSeparators) {
    for (const char separator : {'.', ','}) {
        for (int tenths = 1; tenths <= 10; ++tenths) {
            JobControls c = defaults();
            c.qualityTenths = tenths;
            const Tjobsrec job = make_job(c, separator);
            const std::string stored = tenths == 10 ? "1" : "0." + std::to_string(tenths);
            EXPECT_EQ(job.nrquality, stored) << separator << tenths;
            const JobView view = job_view(job, separator);
            EXPECT_EQ(view.qualityTenths, tenths) << separator << tenths;
            EXPECT_EQ(view.qualityText, quality_text(tenths, separator));
        }
    }
    // With a comma separator, only the shown text changes: 2 tenths display as "0,2".
    EXPECT_EQ(quality_text(2, ','), "0,2");
    EXPECT_EQ(quality_text(1, ','), "0,1");
    EXPECT_EQ(quality_text(10, ','), "1");
}

// The stored bits-per-second text is divided by 1000, and an exact half is rounded to even: 64500
// gives 64, 65500 gives 66, and 64501 gives 65.
TEST(JobView, RoundsTheAudioBitrateHalfToEven) {
    const std::pair<const char*, int> cases[] = {
        {"64000", 64}, {"64500", 64}, {"65500", 66}, {"64499", 64}, {"64501", 65}, {"0", 0}};
    for (const auto& [stored, kbps] : cases) {
        Tjobsrec job = make_job(defaults(), '.');
        job.nrbitrate = stored;
        EXPECT_EQ(job_view(job, '.').audioBitrateKbps, kbps) << stored;
    }
}

// A line of -1 means nothing is checked, and that warning wins whatever the second argument is.
// With a line chosen, the second argument alone decides whether the delete is refused.
TEST(CheckDelete, NeedsASelectionAndSparesTheRunningJob) {
    const QueueMessage none{MsgKind::Warning, "You have not checked an item to delete", MsgButton::Ok};
    const QueueMessage runningJob{MsgKind::Warning, "You may not delete currently running job", MsgButton::Ok};
    EXPECT_EQ(check_delete(-1, false), none);
    EXPECT_EQ(check_delete(-1, true), none);
    EXPECT_EQ(check_delete(0, true), runningJob);
    EXPECT_EQ(check_delete(0, false), std::nullopt);
    EXPECT_EQ(check_delete(2, true), runningJob);
}

// The model against a plain list: after every operation each line holds the job the list says,
// observers heard exactly the changes, and statuses travel with their jobs.
TEST(QueueModel, OperationSequencesKeepLinesJobsAndObserversInStep) {
    // Each op is two characters, except a move, which takes three. All line numbers are single
    // digits.
    struct Case {
        const char* ops; // a<name> add, r<line> remove, m<from><to> move, s<line> mark failed
        const char* lines;
        const char* failed; // names whose status is failed
    };
    const Case cases[] = {
        {"aaabac", "abc", ""},         {"aaabacr1", "ac", ""},       {"aaabacr0r0r0", "", ""},
        {"aaabacm02", "bca", ""},      {"aaabacm20", "cab", ""},     {"aaabacs1m10", "bac", "b"},
        {"aaabs0acr0", "bc", ""},      {"aaabacs2m21r0", "cb", "c"}, {"aam00", "a", ""},
    };
    for (const auto& c : cases) {
        QueueModel model;
        // Rebuilt only from the events, so it proves the events alone describe every change.
        std::string shadow; // what the observers rebuild, one letter a line
        // An Added handler reads model.job(e.index), so the job must already be in place when
        // observers are told.
        model.observe([&](const QueueModel::Event& e) {
            switch (e.change) {
            case QueueModel::Change::Added: shadow.insert(e.index, 1, model.job(e.index).infile[0]); break;
            case QueueModel::Change::Removed: shadow.erase(e.index, 1); break;
            // e.from is the old line and e.index the final one. Erase-then-insert reproduces the
            // move: "abc" with 0 moved to 2 gives "bc", then "bca".
            case QueueModel::Change::Moved: {
                const char moved = shadow[e.from];
                shadow.erase(e.from, 1);
                shadow.insert(e.index, 1, moved);
                break;
            }
            // Other changes, such as a status update, do not alter which job sits on which line.
            default: break;
            }
        });
        // The loop steps two characters per op. A move reads one more, hence the extra increment
        // below.
        for (const char* op = c.ops; *op != '\0'; op += 2) {
            const auto digit = [](char d) { return static_cast<std::size_t>(d - '0'); };
            if (op[0] == 'a') {
                Tjobsrec job;
                job.infile = std::string(1, op[1]);
                EXPECT_TRUE(model.add(job));
            } else if (op[0] == 'r') {
                model.remove(digit(op[1]));
            } else if (op[0] == 's') {
                model.set_status(digit(op[1]), {JobState::Failed, {}, "bad", {}});
            } else {
                model.move(digit(op[1]), digit(op[2]));
                ++op;
            }
        }
        std::string lines, failed;
        for (std::size_t i = 0; i < model.size(); ++i) {
            lines += model.job(i).infile;
            if (model.status(i).state == JobState::Failed) failed += model.job(i).infile;
            // Each line's id must map back to that same line after removals and moves.
            EXPECT_EQ(model.line_of(model.at(i).id), i);
        }
        EXPECT_EQ(lines, c.lines) << c.ops;
        EXPECT_EQ(shadow, c.lines) << c.ops;
        EXPECT_EQ(failed, c.failed) << c.ops;
    }
}

TEST(QueueModel, HoldsAtMost101JobsAndFindsTheNextToRun) {
    QueueModel model;
    for (std::size_t i = 0; i < kMaxJobs; ++i) EXPECT_TRUE(model.add({}));
    EXPECT_FALSE(model.add({}));
    EXPECT_EQ(model.size(), kMaxJobs);
    model.set_status(0, {JobState::Failed, {}, "bad", {}});
    model.set_status(1, {JobState::Running, "pass 1", {}, {}});
    EXPECT_EQ(model.first_queued(), 2u);
    EXPECT_EQ(model.running_line(), 1u);
}

} // namespace

namespace {

// A list entry carrying only the two names that check_add_to_list compares.
Tjobsrec listed(const char* in, const char* out) {
    Tjobsrec job;
    job.infile = in;
    job.outfile = out;
    return job;
}

// The working folder is "rdvo" beside an output. A name anywhere below such a folder, reached
// through "." parts or not, is refused, whether the folder belongs to the new job or to a listed
// one. Only a whole "rdvo" component counts, so "rdvo2" passes. An output matching a listed output
// after normalisation gives a warning quoting the name as typed.
TEST(CheckAddToList, KeepsWorkingFoldersAndOutputsApart) {
    const QueueMessage working{MsgKind::Error, "Input and output files must not be inside a working folder (rdvo)",
                               MsgButton::Ok};
    const std::vector<Tjobsrec> list = {listed("/d/rdvo/queued.avi", "/e/q.mp4"), listed("/f/a.avi", "/f/a.mp4")};
    struct Case {
        const char* infile;
        const char* outfile;
        std::optional<QueueMessage> expected;
    } const cases[] = {
        {"/c/a.avi", "/c/a.mp4", std::nullopt},
        // Its own working folder, also below it and through "." parts.
        {"/c/rdvo/a.avi", "/c/a.mp4", working},
        {"/c/rdvo/sub/a.avi", "/c/a.mp4", working},
        {"/c/./rdvo/a.avi", "/c//a.mp4", working},
        {"/c/rdvo2/a.avi", "/c/a.mp4", std::nullopt},
        // A listed job's working folder: its output would be emptied by that job's clean-up.
        {"/c/a.avi", "/f/rdvo/a.mp4", working},
        {"/e/rdvo/x.avi", "/c/x.mp4", working},
        // The new job's working folder would empty a listed job's input.
        {"/c/b.avi", "/d/b.mp4", working},
        {"/c/a.avi", "/f/./a.mp4", QueueMessage{MsgKind::Warning, "Another job in the list writes /f/./a.mp4", MsgButton::Ok}},
        {"/c/a.avi", "/f/b.mp4", std::nullopt},
        // The checks of check_add come first.
        {"/c/a.avi", "/c/a.avi", QueueMessage{MsgKind::Error, "Output file must differ from input file", MsgButton::Ok}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check_add_to_list(c.infile, c.outfile, list), c.expected) << c.infile << " -> " << c.outfile;
}

// Gives each test a fresh, empty folder. touch creates any parent folders, so nested names can be
// written in one call.
class FilesOnDisk : public testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    void touch(const std::string& name) const {
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name) << "x";
    }
    // A fixed name, so SetUp must clear whatever an interrupted run left behind.
    fs::path dir_ = fs::path(testing::TempDir()) / "rendavo_queue_files";
};

// The alias is a directory link into out/rdvo, the working folder of out/clip.mp4. The check must
// follow the link and refuse the input, while an input beside the output passes.
TEST_F(FilesOnDisk, WorkingFolderReachedThroughALink) {
    touch("out/rdvo/clip.avi");
    fs::create_directory_symlink(dir_ / "out" / "rdvo", dir_ / "alias");
    EXPECT_TRUE(check_add_to_list(at("alias/clip.avi"), at("out/clip.mp4"), {}).has_value());
    EXPECT_FALSE(check_add_to_list(at("out/clip2.avi"), at("out/clip.mp4"), {}).has_value());
}

// Blanks and tabs around a typed name are dropped only when the trimmed name exists on disk. A
// name that exists as typed ("b.avi "), or one where neither form exists, is kept unchanged. An
// all-blank name becomes empty.
TEST_F(FilesOnDisk, TypedNamesKeepTheirBlanksUnlessOnlyTheTrimmedFileExists) {
    touch("a.avi");
    touch("b.avi ");
    const std::pair<std::string, std::string> cases[] = {
        {at("a.avi"), at("a.avi")},
        {at("a.avi") + " ", at("a.avi")},           // pasted with a stray blank
        {"  " + at("a.avi") + "\t", at("a.avi")},
        {at("b.avi "), at("b.avi ")},               // the file's name ends in a blank
        {at("b.avi"), at("b.avi")},                 // no such file: as typed
        {at("new.mp4 "), at("new.mp4 ")},
        {" \t ", ""},
        {"", ""},
    };
    for (const auto& [typed, taken] : cases) EXPECT_EQ(typed_name(typed), taken) << '"' << typed << '"';
}

// A folder is replaced in place by its own video files, sorted by name. The match accepts an
// upper-case extension and skips a text file, a subfolder's contents and a folder named like a
// video. A plain file, and even a missing one, passes through in its given position.
TEST_F(FilesOnDisk, FoldersAddTheirVideosSortedAndNotRecursively) {
    for (const char* name : {"f/b.mpg", "f/a.AVI", "f/c.avi", "f/notes.txt", "f/sub/d.avi", "single.mkv"}) touch(name);
    fs::create_directory(dir_ / "f" / "dir.avi");
    EXPECT_EQ(files_to_add({at("single.mkv"), at("f"), at("missing.avi")}),
              (std::vector<std::string>{at("single.mkv"), at("f/a.AVI"), at("f/b.mpg"), at("f/c.avi"), at("missing.avi")}));
}

} // namespace
