// Bad inputs, paths, settings files, tools and queue handling, each run through the real window
// and tools. Whatever goes wrong, the user reads what it was, the input stays as it was, nothing
// is written outside the job's working folder and output, no tool is left running, and a good
// job converts afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QPushButton>

#include <random>

#include "app/JobList.h"
#include "e2e_support.h"

namespace {

using namespace e2e;

// A short small clip that every good job converts.
const Clip& good_clip() {
    // Created once, on the first call, and shared by every row and check job. The folder lives
    // until the process exits. The clip is 160x120 at 25 fps for one second, with a 300 Hz tone,
    // MPEG-4 video and PCM audio.
    static TempDir dir("rdvo-e2e-media");
    static const Clip clip = make_clip(dir / "good.avi",
                                       "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 "
                                       "-f lavfi -i sine=frequency=300:sample_rate=44100:duration=1",
                                       "-c:v mpeg4 -q:v 5 -c:a pcm_s16le");
    return clip;
}

// The same seed always gives the same bytes, so a failing case can be repeated. Each byte is the
// low 8 bits of one generator draw.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(gen() & 0xff);
    return bytes;
}

// The order matters. replace_tool and write_ini_with_tools pass paths in this order. run_gated
// expects the tools to reach their gates in this order during one job.
const char* const kToolNames[] = {"VirtualDub.exe", "NeroAACEnc.exe", "MP4Box.exe"};

// root refers to run_row's TempDir, which outlives the Case.
struct Case {
    TempDir& root;
    TestProgramFolder program;
    fs::path work;  // the user's files: the only place besides the program folder a job may touch
    std::string input;
    std::vector<std::string> outputs; // the jobs' outputs, the first one that of the job under test
    std::string skip;                 // why this case cannot be run here
    bool output_plays = false;        // the job is expected to give a playable MP4
    bool restart = false;             // the window was closed: the check job runs in a new one

    fs::path gate() const { return root / "gate"; }

    // Writes the tools to the gate folder: each waits while "<tool>.hold" exists (a minute at
    // most, so a broken test cannot hang), after writing its pid to "<tool>.waiting", then runs
    // the real tool.
    void use_gated_tools() {
        // Each script first writes its own pid to ".tmp" and then renames it to ".waiting".
        // waiting() therefore never reads a half-written pid. Because of exec, the shell's pid
        // ($$) is the tool's pid. The wait loop gives up after 3000 × 0.02 s, which is one minute.
        fs::create_directories(gate());
        for (const char* name : kToolNames) {
            const fs::path g = gate() / name;
            write_script(root / "gated" / name, "g=" + shell_quoted(g.string()) +
                                                    "\nif [ -e \"$g.hold\" ]; then echo $$ > \"$g.tmp\"; mv \"$g.tmp\" \"$g.waiting\";"
                                                    "\n  n=0; while [ -e \"$g.hold\" ] && [ $n -lt 3000 ]; do sleep 0.02; n=$((n+1)); done; fi\nexec " +
                                                    shell_quoted(program.built_tool(name).string()) + " \"$@\"\n");
        }
        // Points the settings at the wrapper scripts instead of the real tools.
        program.write_ini_with_tools(root / "gated" / "VirtualDub.exe", root / "gated" / "NeroAACEnc.exe",
                                     root / "gated" / "MP4Box.exe");
    }
    void hold(const char* tool) const { write_file(gate() / (std::string(tool) + ".hold"), ""); }
    void release(const char* tool) const { fs::remove(gate() / (std::string(tool) + ".hold")); }
    // The pid of the tool waiting at its gate.
    std::optional<pid_t> waiting(const char* tool) const {
        // Returns nothing until the tool has reached its gate, which is while its hold file
        // exists.
        const fs::path file = gate() / (std::string(tool) + ".waiting");
        if (!fs::exists(file)) return std::nullopt;
        return static_cast<pid_t>(std::atol(read_file(file).c_str()));
    }

    // One tool replaced by a script; the other two are the real ones.
    void replace_tool(const char* tool, const std::string& body) {
        // paths follows kToolNames order. Only the named tool's entry points into root/fake.
        fs::create_directories(root / "fake");
        write_script(root / "fake" / tool, body);
        fs::path paths[3];
        for (int i = 0; i < 3; ++i)
            paths[i] = std::string(kToolNames[i]) == tool ? root / "fake" / tool : program.built_tool(kToolNames[i]);
        program.write_ini_with_tools(paths[0], paths[1], paths[2]);
    }

    void copy_good_input(const std::string& name) {
        // Creates the parent folders, so a name may contain folders, such as "rdvo/input.avi".
        input = (work / name).string();
        fs::create_directories(fs::path(input).parent_path());
        fs::copy_file(good_clip().path, input);
    }
    void input_bytes(const std::string& name, const std::string& bytes) {
        input = (work / name).string();
        write_file(input, bytes);
    }
    void input_clip(const std::string& name, const std::string& inputs, const std::string& outputs_options) {
        // When ffmpeg fails, skip is set and run_row reports the case as not run, without failing.
        const Clip clip = make_clip(work / name, inputs, outputs_options);
        input = clip.path.string();
        if (!clip.ok) skip = "ffmpeg could not make " + name + ": " + clip.log;
    }
    // Inserting at the front makes this the output of the job under test. Outputs that were pushed
    // to the back before stay behind it.
    void output(const std::string& path) { outputs.insert(outputs.begin(), path); }
};

// The tools' own paths, as the settings window would set them back.
ToolPaths built_tools() {
    const fs::path tools = built_program_folder() / "tools";
    return {(tools / "VirtualDub.exe").string(), (tools / "NeroAACEnc.exe").string(), (tools / "MP4Box.exe").string()};
}

void add_and_start(Case& c, Session& s) {
    s.type_and_add(c.input, c.outputs.front());
    s.start();
}

// Runs `at_tool` once each gated tool waits at its gate, then lets that tool go on.
void run_gated(Case& c, Session& s, const std::function<void(const char*, pid_t)>& at_tool) {
    // All three tools are held before the start, so each one stops at its gate. At each tick, the
    // callback handles every tool that is already waiting, in order. It returns false while the
    // next tool has not arrived and true once all three have passed.
    for (const char* tool : kToolNames) c.hold(tool);
    std::size_t next = 0;
    EveryTick tick(10, [&] {
        while (next < std::size(kToolNames)) {
            const auto pid = c.waiting(kToolNames[next]);
            if (!pid) return false;
            at_tool(kToolNames[next], *pid);
            c.release(kToolNames[next]);
            ++next;
        }
        return true;
    });
    s.start();
    // Removing every hold file afterwards leaves no gate closed for the good job that run_row runs
    // next.
    for (const char* tool : kToolNames) c.release(tool);
}

struct Row {
    const char* name;
    std::function<void(Case&)> prepare;
    // Parts of the boxes' texts the user sees, from the window's creation to the run's end, in order.
    std::vector<std::string> expected;
    // Rows that only add one job and start it keep this default. The others replace it.
    std::function<void(Case&, Session&)> act = add_and_start;
    // What the user does to set things right before the next job, besides deleting what is queued.
    std::function<void(Case&, Session&)> repair = [](Case&, Session&) {};
};

const std::string kComplete = "Information: Jobs are complete";
const std::string kOneFailed = "Error: 1 of 1 jobs failed\n\nJob failed: ";
const std::string kCanceled = "Information: Canceled by user";

std::vector<Row> rows() {
    const std::string two_seconds = "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 "
                                    "-f lavfi -i sine=sample_rate=44100:duration=2";
    // The old template is removed first because std::filesystem::copy_file with default options
    // fails when the target exists.
    const auto restore_template = [](Case& c, Session&) {
        fs::remove(c.program.path() / "xvid.res");
        fs::copy_file(built_program_folder() / "xvid.res", c.program.path() / "xvid.res");
    };
    // Puts the real tools back through the window, for rows that broke the tool paths in their
    // settings.
    const auto set_paths_again = [](Case&, Session& s) { s.form().set_tool_paths(built_tools()); };
    const std::string tool_warning = "Warning: Please, press on the Settings button and set up the path to ";

    std::vector<Row> r = {
        // Inputs
        {"missing input", [](Case& c) { c.input = (c.work / "not there.avi").string(); },
         {kOneFailed, "VirtualDub.exe", "not there.avi"}},
        {"zero-byte input", [](Case& c) { c.input_bytes("empty.avi", ""); }, {kOneFailed, "VirtualDub.exe"}},
        {"text file named .avi", [](Case& c) { c.input_bytes("notes.avi", "These are my notes, not a video.\n"); },
         {kOneFailed, "VirtualDub.exe"}},
        // The tools look at what a file holds, not at its name: a picture is a clip of one frame.
        {"PNG named .mpg",
         [](Case& c) {
             c.input_clip("picture.mpg", "-f lavfi -i testsrc2=size=64x48", "-frames:v 1 -c:v png -f image2");
             c.output_plays = true;
         },
         {kComplete}},
        {"AVI truncated at half its size",
         [two_seconds](Case& c) {
             // The clip is two seconds long, so half its size still holds frames that can be
             // converted.
             c.input_clip("cut.avi", two_seconds, "-c:v mpeg4 -q:v 5 -c:a pcm_s16le");
             fs::resize_file(c.input, fs::file_size(c.input) / 2);
             c.output_plays = true;
         },
         {kComplete}},
        {"odd picture size 718x574",
         [](Case& c) {
             c.input_clip("odd.avi", "-f lavfi -i testsrc2=size=718x574:rate=25:duration=1", "-c:v ffv1");
             c.output_plays = true;
         },
         {kComplete}},
        {"tiny picture 64x48",
         [](Case& c) {
             c.input_clip("tiny.avi", "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1", "-c:v mpeg4");
             c.output_plays = true;
         },
         {kComplete}},
        {"clip of one frame",
         [](Case& c) {
             c.input_clip("one.avi", "-f lavfi -i testsrc2=size=160x120:rate=25", "-frames:v 1 -c:v mpeg4");
             c.output_plays = true;
         },
         {kComplete}},

        // Paths
        {"spaces, Cyrillic and other UTF-8 letters",
         [](Case& c) {
             // The output is placed next to the input with an .mp4 extension, so both paths carry
             // the same letters.
             c.copy_good_input("Ünïcødé 日本 папка/клип ✓ мой.avi");
             c.output(fs::path(c.input).replace_extension(".mp4").string());
             c.output_plays = true;
         },
         {kComplete}},
        {"backslash and dollar in names",
         [](Case& c) {
             // Backslashes, "$" and backticks in both names. The job must complete, and run_row's
             // check of the work folder finds no other file created.
             c.copy_good_input("a\\b $HOME `id`.avi");
             c.output((c.work / "out $PATH\\n.mp4").string());
             c.output_plays = true;
         },
         {kComplete}},
        {"names beginning with a dash",
         [](Case& c) {
             c.copy_good_input("-i.avi");
             c.output((c.work / "-y.mp4").string());
             c.output_plays = true;
         },
         {kComplete}},
        {"output folder of 300 bytes path",
         [](Case& c) {
             c.copy_good_input("in.avi");
             fs::path folder = c.work;
             // Six folders of 50 letters each add 300 bytes of folder names, while each single
             // name stays short.
             for (int i = 0; i < 6; ++i) folder /= std::string(50, static_cast<char>('a' + i));
             fs::create_directories(folder);
             c.output((folder / "out.mp4").string());
             c.output_plays = true;
         },
         {kComplete}},
        {"output folder named with 300 bytes",
         [](Case& c) {
             c.copy_good_input("in.avi");
             // A single folder name of 300 bytes, which is longer than a file system usually
             // allows for one name. The folder is never created.
             c.output((c.work / std::string(300, 'x') / "out.mp4").string());
         },
         {kOneFailed, "output folder"}},
        {"output folder that does not exist",
         [](Case& c) {
             c.copy_good_input("in.avi");
             c.output((c.work / "no such folder" / "out.mp4").string());
         },
         {kOneFailed, "output folder", "File not found"}},
        {"output name of 255 bytes",
         [](Case& c) {
             c.copy_good_input("in.avi");
             // 251 letters plus ".mp4" give a name of exactly 255 bytes.
             c.output((c.work / (std::string(251, 'o') + ".mp4")).string());
             c.output_plays = true;
         },
         {kComplete}},
        {"input name that ends in a blank, beside one without",
         [](Case& c) {
             // Only a name that keeps its trailing blank reaches the video. The file without the
             // blank holds text that cannot be converted.
             c.copy_good_input("clip.avi ");
             write_file(c.work / "clip.avi", "another file, not a video");
             c.output_plays = true;
         },
         {kComplete}},
        {"input inside a working folder",
         [](Case& c) { c.copy_good_input("rdvo/input.avi"); },
         {"Error: Input and output files must not be inside a working folder (rdvo)"}},
        {"working folder that is a link to the user's other files",
         [](Case& c) {
             c.copy_good_input("in.avi");
             fs::create_directories(c.work / "elsewhere");
             // A link named "rdvo" points at these three files, and they must keep their contents
             // after the job is refused.
             for (const char* file : {"input.wav", "codec", "input.avi"}) write_file(c.work / "elsewhere" / file, "keep me");
             fs::create_directory_symlink(c.work / "elsewhere", c.work / "rdvo");
         },
         {kOneFailed, "is a link or belongs to another user"},
         [](Case& c, Session& s) {
             add_and_start(c, s);
             for (const char* file : {"input.wav", "codec", "input.avi"})
                 EXPECT_EQ(read_file(c.work / "elsewhere" / file), "keep me") << file;
         }},
        {"two jobs writing one output",
         [](Case& c) {
             // The second identical add is refused with a warning. The list keeps one job, and
             // that job completes.
             c.copy_good_input("in.avi");
             c.output_plays = true;
         },
         {"Warning: Another job in the list writes", kComplete},
         [](Case& c, Session& s) {
             s.type_and_add(c.input, c.outputs.front());
             s.type_and_add(c.input, c.outputs.front());
             EXPECT_EQ(s.form().jobCount(), 1U);
             s.start();
         }},
        {"an older output stays when the multiplexer fails",
         [](Case& c) {
             c.copy_good_input("in.avi");
             // Outputs are still empty here because run_row adds work/out.mp4 only after prepare.
             // The fallback names that same path.
             write_file(c.outputs.empty() ? c.work / "out.mp4" : fs::path(c.outputs.front()), "the older output");
             c.replace_tool("MP4Box.exe", "echo 'MP4Box.exe: cannot write' >&2\nexit 1\n");
         },
         {kOneFailed, "MP4Box.exe ended with exit code 1"},
         [](Case& c, Session& s) {
             add_and_start(c, s);
             EXPECT_EQ(read_file(c.outputs.front()), "the older output");
         },
         set_paths_again},
        {"read-only output folder",
         [](Case& c) {
             // The super-user ignores permission bits, so the case is only reported, not run.
             if (::geteuid() == 0) c.skip = "the super-user writes into read-only folders";
             c.copy_good_input("in.avi");
             fs::create_directories(c.work / "locked");
             // The owner may read and enter the folder but not write into it.
             fs::permissions(c.work / "locked", fs::perms::owner_read | fs::perms::owner_exec);
             c.output((c.work / "locked" / "out.mp4").string());
         },
         {kOneFailed, "File access denied"}},
        {"output on a full file system",
         [two_seconds](Case& c) {
             // Each tool runs with a file size limit of 64 KiB, so its writes fail as on a full
             // disk instead of killing it with SIGXFSZ.
             for (const char* name : kToolNames)
                 write_script(c.root / "full" / name, "trap '' XFSZ\nulimit -f 128\nexec " +
                                                          shell_quoted(c.program.built_tool(name).string()) + " \"$@\"\n");
             // The real tools run under the file size limit set by these wrappers. The clip is two
             // seconds at quality 2, which makes a larger file.
             c.program.write_ini_with_tools(c.root / "full" / "VirtualDub.exe", c.root / "full" / "NeroAACEnc.exe",
                                            c.root / "full" / "MP4Box.exe");
             c.input_clip("big.avi", two_seconds, "-c:v mpeg4 -q:v 2 -c:a pcm_s16le");
         },
         {kOneFailed, "VirtualDub.exe"}, add_and_start, set_paths_again},

        // Settings
        {"rendavo.ini of random bytes",
         [](Case& c) {
             c.copy_good_input("in.avi");
             // Settings that cannot be read leave all three tool paths unset. The three warnings
             // come while the window is built, and the error comes at Start.
             write_file(c.program.path() / "rendavo.ini", random_bytes(4096, 7));
         },
         {tool_warning + "virtualdub.exe", tool_warning, tool_warning,
          "Error: Please, press on the Settings button and set up the path to virtualdub.exe"},
         add_and_start, set_paths_again},
        {"rendavo.ini of 10 MB",
         [](Case& c) {
             c.copy_good_input("in.avi");
             std::string ini = read_file(built_program_folder() / "rendavo.ini");
             // Appends "keyN=value" lines with CRLF after the real settings until the file is at
             // least 10,000,000 bytes long.
             for (int i = 0; ini.size() < 10'000'000; ++i) ini += "key" + std::to_string(i) + "=value\r\n";
             write_file(c.program.path() / "rendavo.ini", ini);
             c.output_plays = true;
         },
         {kComplete}},
        {"rendavo.ini with a line of 100000 characters",
         [](Case& c) {
             c.copy_good_input("in.avi");
             write_file(c.program.path() / "rendavo.ini", "bitrate=" + std::string(100'000, '9') + "\r\n" +
                                                              read_file(built_program_folder() / "rendavo.ini"));
             c.output_plays = true;
         },
         {"Error box: ", kComplete}},
        // A zero byte ends the settings text: what follows it is not read.
        {"rendavo.ini with NUL bytes",
         [](Case& c) {
             c.copy_good_input("in.avi");
             using namespace std::string_literals;
             // The std::string literal keeps the embedded NUL bytes. A plain char literal would
             // end at the first one. The width is read as empty text, and the tool paths after the
             // NUL are never reached.
             write_file(c.program.path() / "rendavo.ini", "width=\0" "320\r\n\0\0=\0\r\n"s +
                                                              read_file(built_program_folder() / "rendavo.ini"));
         },
         {"Error box: '' is not a valid integer value.", tool_warning + "virtualdub.exe",
          "Error: Please, press on the Settings button and set up the path to virtualdub.exe"},
         add_and_start, set_paths_again},
        {"rendavo.ini with every key malformed",
         [](Case& c) {
             c.copy_good_input("in.avi");
             write_file(c.program.path() / "rendavo.ini",
                        "bitrate=fast\r\nwidth=wide\r\nheightfixed=maybe\r\nheight=-\r\nnrqualmode=x\r\n"
                        "nrbitrate=$zz\r\nnrquality=1,2,3\r\nnr2pass=yes\r\nconvertfps=?\r\nfps=ten\r\n"
                        "virtualdubpath=\"\"\r\nneropath=\r\nmp4boxpath=:::\r\n");
         },
         {"Error box: 'fast'", tool_warning + "virtualdub.exe",
          "Error: Please, press on the Settings button and set up the path to virtualdub.exe"},
         add_and_start, set_paths_again},
        {"missing xvid.res",
         [](Case& c) {
             c.copy_good_input("in.avi");
             fs::remove(c.program.path() / "xvid.res");
         },
         {kOneFailed, "File not found"}, add_and_start, restore_template},
        {"empty xvid.res",
         [](Case& c) {
             c.copy_good_input("in.avi");
             write_file(c.program.path() / "xvid.res", "");
         },
         {kOneFailed, "Read beyond end of file"}, add_and_start, restore_template},
        {"short xvid.res",
         [](Case& c) {
             c.copy_good_input("in.avi");
             write_file(c.program.path() / "xvid.res", read_file(built_program_folder() / "xvid.res").substr(0, 100));
         },
         {kOneFailed, "Read beyond end of file"}, add_and_start, restore_template},
        {"oversized xvid.res",
         [](Case& c) {
             c.copy_good_input("in.avi");
             // The complete template followed by 1 MiB of extra random bytes still converts.
             write_file(c.program.path() / "xvid.res",
                        read_file(built_program_folder() / "xvid.res") + random_bytes(1 << 20, 3));
             c.output_plays = true;
         },
         {kComplete}},

        // Tools
        {"tool path that is a folder",
         [](Case& c) {
             c.copy_good_input("in.avi");
             // A folder named like the tool, which the window warns about as if the path were
             // unset.
             fs::create_directories(c.root / "VirtualDub.exe");
             c.program.write_ini_with_tools(c.root / "VirtualDub.exe", c.program.built_tool("NeroAACEnc.exe"),
                                            c.program.built_tool("MP4Box.exe"));
         },
         {tool_warning + "virtualdub.exe",
          "Error: Please, press on the Settings button and set up the path to virtualdub.exe"},
         add_and_start, set_paths_again},
        {"tool without the run bit",
         [](Case& c) {
             c.copy_good_input("in.avi");
             c.replace_tool("MP4Box.exe", "exit 0\n");
             // The owner may read and write the script but not run it.
             fs::permissions(c.root / "fake" / "MP4Box.exe", fs::perms::owner_read | fs::perms::owner_write);
         },
         {kOneFailed, "Can not run ", "MP4Box.exe"}, add_and_start, set_paths_again},
        {"tool that crashes",
         [](Case& c) {
             c.copy_good_input("in.avi");
             // $$ is the script's own shell, so the tool ends itself with SIGSEGV.
             c.replace_tool("NeroAACEnc.exe", "kill -SEGV $$\n");
         },
         {kOneFailed, "NeroAACEnc.exe was ended by signal SIGSEGV"}, add_and_start, set_paths_again},
        {"tool that hangs, ended by Abort",
         [](Case& c) {
             c.copy_good_input("in.avi");
             // Because of exec, the hanging tool is the process named "sleep" that the act step
             // looks for.
             c.replace_tool("VirtualDub.exe", "exec sleep 600\n");
         },
         {kCanceled},
         [](Case& c, Session& s) {
             s.type_and_add(c.input, c.outputs.front());
             EveryTick abort(10, [&] {
                 for (const auto& [pid, name] : child_processes())
                     if (name == "sleep") return s.form().Button7->click(), true;
                 return false;
             });
             s.start();
         },
         set_paths_again},
        {"tool that writes megabytes to its error stream",
         [](Case& c) {
             c.copy_good_input("in.avi");
             // Eight million bytes of noise come before the last line. The expected report shows
             // only that last line after the exit code.
             c.replace_tool("MP4Box.exe",
                            "yes 'MP4Box.exe: noise' | head -c 8000000 >&2\necho >&2\necho 'MP4Box.exe: the last word' >&2\nexit 1\n");
         },
         {kOneFailed, "MP4Box.exe ended with exit code 1: MP4Box.exe: the last word"}, add_and_start,
         set_paths_again},

        // Queue
        {"101 jobs and one more",
         [](Case& c) { c.copy_good_input("in.avi"); },
         {"Warning: The job list is full (101 jobs)"},
         [](Case& c, Session& s) {
             // Each with an output of its own: no two jobs may write one file.
             for (int i = 0; i < 102; ++i)
                 s.type_and_add(c.input, (c.work / ("out" + std::to_string(i) + ".mp4")).string());
             // 102 adds leave 101 jobs, and the one-more add gives the full-list warning.
             EXPECT_EQ(s.form().jobCount(), 101U);
         }},
        {"Add during every step of a run",
         [](Case& c) {
             c.copy_good_input("in.avi");
             c.use_gated_tools();
             c.output((c.work / "first.mp4").string());
             for (const char* tool : kToolNames) c.outputs.push_back((c.work / ("added during " + std::string(tool) + ".mp4")).string());
             c.output_plays = true;
         },
         {kComplete},
         [](Case& c, Session& s) {
             s.type_and_add(c.input, c.outputs.front());
             std::size_t n = 1;
             run_gated(c, s, [&](const char*, pid_t) {
                 // Stops the case if a fourth tool stops at a gate, since only three added outputs
                 // exist.
                 ASSERT_LT(n, c.outputs.size());
                 s.type_and_add(c.input, c.outputs[n++]);
                 EXPECT_FALSE(s.form().Button3->isEnabled()) << "Start stays disabled during the run";
             });
             // The three jobs added during the run complete after the first, so all four outputs
             // exist.
             for (const auto& out : c.outputs) EXPECT_TRUE(fs::exists(out)) << out;
         }},
        {"Delete of every line during a run",
         [](Case& c) {
             c.copy_good_input("in.avi");
             c.use_gated_tools();
             c.output((c.work / "running.mp4").string());
             for (int i = 1; i < 4; ++i) c.outputs.push_back((c.work / ("later" + std::to_string(i) + ".mp4")).string());
             c.output_plays = true;
         },
         {"Warning: You may not delete currently running job", kComplete},
         [](Case& c, Session& s) {
             for (const auto& out : c.outputs) s.type_and_add(c.input, out);
             run_gated(c, s, [&](const char* tool, pid_t) {
                 if (std::string(tool) == "VirtualDub.exe") s.delete_line(0);
                 s.delete_line(s.form().ListBox1->count() - 1);
             });
             EXPECT_EQ(s.form().jobCount(), 0U);
             // None of the deleted jobs wrote its output. The running job completes and the list
             // ends empty.
             for (std::size_t i = 1; i < c.outputs.size(); ++i) EXPECT_FALSE(fs::exists(c.outputs[i])) << c.outputs[i];
         }},
        {"Abort twice",
         [](Case& c) {
             c.copy_good_input("in.avi");
             c.use_gated_tools();
         },
         {kCanceled},
         [](Case& c, Session& s) {
             s.type_and_add(c.input, c.outputs.front());
             pid_t tool = 0;
             c.hold("VirtualDub.exe");
             EveryTick abort(10, [&] {
                 const auto pid = c.waiting("VirtualDub.exe");
                 if (!pid) return false;
                 tool = *pid;
                 s.form().Button7->click();
                 // The second Abort click comes while the first is still in effect. The tool must
                 // still end, the job must stay queued, and Start must be enabled again.
                 s.form().Button7->click();
                 return true;
             });
             s.start();
             c.release("VirtualDub.exe");
             EXPECT_NE(tool, 0);
             EXPECT_TRUE(process_gone(tool)) << "the aborted tool is ended";
             EXPECT_EQ(s.form().jobCount(), 1U) << "the aborted job stays";
             EXPECT_TRUE(s.form().Button3->isEnabled());
         }},
    };

    for (const char* closing_at : kToolNames) {
        // The row name is chosen by comparing pointers with the kToolNames entries.
        r.push_back({closing_at == kToolNames[0] ? "closing the window during VirtualDub.exe"
                     : closing_at == kToolNames[1] ? "closing the window during NeroAACEnc.exe"
                                                   : "closing the window during MP4Box.exe",
                     [](Case& c) {
                         c.copy_good_input("in.avi");
                         c.use_gated_tools();
                         // The check job runs in a new Session, because the old window was closed.
                         c.restart = true;
                     },
                     {},
                     [closing_at](Case& c, Session& s) {
                         s.type_and_add(c.input, c.outputs.front());
                         pid_t tool = 0;
                         c.hold(closing_at);
                         EveryTick close(10, [&] {
                             const auto pid = c.waiting(closing_at);
                             if (!pid) return false;
                             tool = *pid;
                             // Closes the window while the tool is held at its gate. The tool must
                             // not outlive the window.
                             s.form().close();
                             return true;
                         });
                         s.start();
                         c.release(closing_at);
                         EXPECT_NE(tool, 0);
                         EXPECT_TRUE(process_gone(tool)) << closing_at << " outlives the window";
                     }});
    }
    return r;
}

// A path is the job's when it is its output or lies in the working folder beside an output.
bool belongs_to_jobs(const std::string& relative, const Case& c) {
    // Example: for the output work/sub/o.mp4, both work/sub/rdvo and anything under
    // "work/sub/rdvo/" belong to the job. The rfind at position 0 is a prefix test, and the "/"
    // keeps "rdvo2" from matching.
    const fs::path path = c.work / relative;
    for (const auto& out : c.outputs) {
        const fs::path o(out);
        if (path == o) return true;
        const std::string rdvo = (o.parent_path() / "rdvo").string();
        if (path.string() == rdvo || path.string().rfind(rdvo + "/", 0) == 0) return true;
        // Folders on the way to an output that the test made are listed before the run already.
    }
    return false;
}

// Joins the messages with newlines and searches for each expected part after the end of the
// previous match. This lets kOneFailed, which ends in "Job failed: ", be followed by the failing
// tool's name. An empty list of expected parts means no message may have been shown at all.
void expect_in_order(const std::vector<std::string>& shown, const std::vector<std::string>& expected) {
    std::string all;
    for (const auto& line : shown) all += line + "\n";
    std::size_t at = 0;
    for (const auto& part : expected) {
        const auto found = all.find(part, at);
        EXPECT_NE(found, std::string::npos) << "\"" << part << "\" not shown in order; shown:\n" << all;
        if (found == std::string::npos) return;
        at = found + part.size();
    }
    if (expected.empty()) {
        EXPECT_EQ(all, "");
    }
}

void run_row(const Row& row) {
    TempDir root;
    // Builds the program folder under root/program and the user's folder under root/work.
    Case c{root, TestProgramFolder(root / "program"), root / "work", {}, {}, {}, false, false};
    fs::create_directories(c.work);
    row.prepare(c);
    if (!c.skip.empty()) {
        std::cout << "Case not run here: " << row.name << ": " << c.skip << "\n";
        return;
    }
    // The default output is added only after prepare, so a row can choose its own output or
    // compute this one.
    if (c.outputs.empty()) c.output((c.work / "out.mp4").string());

    // The snapshots are taken after prepare, so the files each row creates or changes count as the
    // starting state.
    const std::set<std::string> work_before = tree(c.work);
    const std::set<std::string> program_before = tree(c.program.path());
    const auto input_sum = checksum(c.input);

    // Held by pointer so that a row with restart can replace the session with a new window.
    auto session = std::make_unique<Session>(c.program.path());
    row.act(c, *session);
    expect_in_order(session->take_messages(), row.expected);

    EXPECT_EQ(checksum(c.input), input_sum) << "the input is untouched";
    for (const auto& path : tree(c.work))
        if (work_before.count(path) == 0) {
            EXPECT_TRUE(belongs_to_jobs(path, c)) << "written: " << path;
        }
    // No file that existed before the run may have been deleted.
    for (const auto& path : work_before) EXPECT_TRUE(fs::exists(c.work / path)) << "deleted: " << path;
    // The program folder must end exactly as it began: the same paths, none added and none
    // removed.
    EXPECT_EQ(tree(c.program.path()), program_before);
    EXPECT_EQ(child_processes().size(), 0U) << "a tool outlives its job";
    if (c.output_plays) {
        const MediaFacts facts = probe(c.outputs.front());
        EXPECT_TRUE(facts.video && facts.video->codec == "mpeg4") << c.outputs.front();
        EXPECT_EQ(facts.decode_errors, "");
    }

    // Afterwards a good job converts: in the same window, or in a new one after a close.
    if (c.restart) session = std::make_unique<Session>(c.program.path());
    row.repair(c, *session);
    while (session->form().jobCount() > 0) session->delete_line(0);
    // Throws away the messages from the repair and the deletes, so the next check sees only the
    // good job's messages.
    session->take_messages();
    const fs::path again = root / "again" / "good.mp4";
    fs::create_directories(again.parent_path());
    session->type_and_add(good_clip().path.string(), again.string());
    session->start();
    // Exactly one message, and it must be the completion notice.
    EXPECT_EQ(session->take_messages(), std::vector<std::string>{kComplete}) << "a good job after it";
    EXPECT_TRUE(fs::exists(again));
}

TEST(BadInput, EachCaseIsReportedAndTheProgramStaysUsable) {
    // Checked first, since without the shared clip every row would fail for the same reason.
    ASSERT_TRUE(good_clip().ok) << good_clip().log;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        run_row(row);
    }
}

} // namespace
