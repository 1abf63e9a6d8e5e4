/*
 * Implements the end-to-end helpers: temporary folders, shell quoting, a file digest, folder
 * listings, clips made with ffmpeg, measurements read with ffprobe and ffmpeg, child processes
 * read from /proc, per-test program folders, and a Session that drives TForm1 by clicking its
 * buttons. A Session builds the window over its own ScriptedDialogs and RecordingShutdown. form_
 * is declared after both, so it is built after them and destroyed before them. A test sets
 * presets, adds jobs, then calls start, which pumps the event loop until runActive is false.
 * take_messages then reports the boxes ScriptedDialogs recorded since the previous call.
 */
#include "e2e_support.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/JobList.h"
#include "app/RadioGroup.h"
#include "app/Spinner.h"

namespace e2e {

fs::path built_program_folder() { return PROGRAM_DIR; }

TempDir::TempDir(const std::string& prefix) {
    // mkdtemp rewrites the trailing six X characters in place, so the pattern must be a writable
    // string, and path_ is read back from it only after the call succeeds.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // A run leaves the process in its last output folder; step out before it goes.
    if (::chdir(fs::temp_directory_path().c_str()) != 0) std::perror("chdir");
    // Tests make folders read-only; give the rights back so everything can go.
    std::error_code ec;
    // Every call here takes an error_code so that a failure never throws out of the destructor.
    // The symlink check matters because is_directory follows links: without it, rights would be
    // added to a linked folder outside the temporary tree.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator never visits the root itself, so the root gets its rights back separately
    // before remove_all.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // Each single quote closes the quoting, adds an escaped quote and reopens it, so it's
        // becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    // A command ended by a signal has no exit status, so it reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_script(const fs::path& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    // The permissions call replaces all bits rather than adding to them: the owner gets rwx, the
    // group r-x and others nothing.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::optional<std::uint64_t> checksum(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // FNV-1a starts from its offset basis, then for each byte XORs the byte in and multiplies by
    // the prime, wrapping modulo 2^64. A readable empty file returns the basis unchanged.
    std::uint64_t hash = 1469598103934665603ULL;
    char buffer[65536];
    // The last short chunk makes read fail while gcount still counts its bytes, so those bytes are
    // hashed too; the next pass reads nothing and the loop ends.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash ^= static_cast<unsigned char>(buffer[i]);
            hash *= 1099511628211ULL;
        }
    }
    return hash;
}

std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> paths;
    std::error_code ec;
    // A missing or unreadable root gives an empty set instead of throwing.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        paths.insert(fs::relative(it->path(), root, ec).string());
    return paths;
}

Clip make_clip(const fs::path& path, const std::string& inputs, const std::string& outputs) {
    Clip clip;
    clip.path = path;
    fs::create_directories(path.parent_path());
    // ffmpeg's stderr is merged into the captured text. With -v error a good run prints nothing,
    // so ok needs an empty log as well as a non-empty file.
    clip.log = capture("ffmpeg -nostdin -v error -y " + inputs + " " + outputs + " " + shell_quoted(path.string()) +
                       " 2>&1");
    clip.ok = fs::exists(path) && fs::file_size(path) > 0 && clip.log.empty();
    return clip;
}

namespace {

// Each line is split at its first '='; lines without one are dropped, and a repeated key keeps its
// last value.
std::map<std::string, std::string> key_values(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// ffprobe gives rates as fractions: "25/1" is 25 and "30000/1001" is about 29.97. A zero
// denominator such as "0/0", or text that does not parse, gives 0.
double ratio(const std::string& text) {
    const auto slash = text.find('/');
    try {
        if (slash == std::string::npos) return std::stod(text);
        const double den = std::stod(text.substr(slash + 1));
        return den == 0 ? 0 : std::stod(text.substr(0, slash)) / den;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace

MediaFacts probe(const fs::path& file) {
    MediaFacts facts;
    const std::string name = shell_quoted(file.string());
    // -count_frames decodes the whole stream, so nb_read_frames counts real frames rather than a
    // header value. nw=1 drops the section wrappers and leaves key=value lines.
    const auto video = key_values(capture("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                          "stream=codec_name,width,height,nb_read_frames,avg_frame_rate "
                                          "-of default=nw=1 " + name));
    // No codec_name means no video stream. Once it is present, at() throws if ffprobe left out any
    // of the other keys.
    if (video.count("codec_name") != 0) {
        VideoFacts v;
        v.codec = video.at("codec_name");
        v.width = std::atoi(video.at("width").c_str());
        v.height = std::atoi(video.at("height").c_str());
        v.frames = std::atol(video.at("nb_read_frames").c_str());
        v.fps = ratio(video.at("avg_frame_rate"));
        std::istringstream sizes(
            capture("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 " + name));
        double bytes = 0;
        for (std::string line; std::getline(sizes, line);) bytes += std::atof(line.c_str());
        // The rate is total packet bits over the stream's duration: 125000 bytes over 50 frames at
        // 25 fps (2 s) gives 500 kbit/s.
        if (v.frames > 0 && v.fps > 0) v.kbps = bytes * 8 / (static_cast<double>(v.frames) / v.fps) / 1000;
        facts.video = v;
    }
    const std::string audio = capture("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name "
                                      "-of default=nw=1:nk=1 " + name);
    if (!audio.empty()) {
        // nk=1 prints the value alone; only the first line is kept.
        facts.audio_codec = audio.substr(0, audio.find('\n'));
        // The first audio stream is decoded to mono 16-bit samples at 48 kHz and only the byte
        // count is kept. At 2 bytes per sample, 192000 bytes make 2 s.
        const std::string bytes = capture("ffmpeg -nostdin -v error -i " + name +
                                          " -map 0:a:0 -f s16le -ac 1 -ar 48000 - 2>/dev/null | wc -c");
        facts.audio_seconds = std::atof(bytes.c_str()) / (2.0 * 48000);
        std::istringstream sizes(
            capture("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 " + name));
        double packet_bytes = 0;
        for (std::string line; std::getline(sizes, line);) packet_bytes += std::atof(line.c_str());
        // When nothing decodes, audio_kbps stays 0 instead of dividing by zero.
        if (facts.audio_seconds > 0) facts.audio_kbps = packet_bytes * 8 / facts.audio_seconds / 1000;
    }
    // A decode to the null muxer reads every stream; its captured stderr is empty exactly when
    // ffmpeg reported no error.
    facts.decode_errors = capture("ffmpeg -nostdin -v error -i " + name + " -f null - 2>&1");
    return facts;
}

std::map<pid_t, std::string> child_processes() {
    std::map<pid_t, std::string> children;
    std::error_code ec;
    // Each thread's children file lists the direct children it started. comm holds the program
    // name with a trailing newline, which is stripped.
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::istringstream pids(read_file(task.path() / "children"));
        for (pid_t pid = 0; pids >> pid;) {
            std::string comm = read_file("/proc/" + std::to_string(pid) + "/comm");
            while (!comm.empty() && comm.back() == '\n') comm.pop_back();
            children[pid] = comm;
        }
    }
    return children;
}

bool process_gone(pid_t pid) {
    // Signal 0 sends nothing and only tests whether the pid can be signalled. A zombie still
    // passes that test, so its state is read as well.
    if (::kill(pid, 0) != 0) return true;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The name in stat is in parentheses and may itself contain ')', so the last one is searched.
    // The state letter follows it after one space. An unreadable stat also counts as gone.
    const auto close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 2, 1, "Z") == 0;
}

TestProgramFolder::TestProgramFolder(const fs::path& where) : path_(where) {
    const fs::path built = built_program_folder();
    fs::create_directories(path_);
    // tools and utils are links that share the built binaries; xvid.res and rendavo.ini are
    // copies, so a test's edits stay in its own folder.
    fs::create_directory_symlink(built / "tools", path_ / "tools");
    fs::create_directory_symlink(built / "utils", path_ / "utils");
    fs::copy_file(built / "xvid.res", path_ / "xvid.res");
    fs::copy_file(built / "rendavo.ini", path_ / "rendavo.ini");
}

void TestProgramFolder::write_ini_with_tools(const fs::path& virtualdub, const fs::path& nero, const fs::path& mp4box,
                                         const std::string& extra) {
    // Lines end in CRLF, and extra is appended after the last one as given.
    write_file(path_ / "rendavo.ini", "virtualdubpath=" + virtualdub.string() + "\r\nneropath=" + nero.string() +
                                          "\r\nmp4boxpath=" + mp4box.string() + "\r\n" + extra);
}

fs::path TestProgramFolder::built_tool(const std::string& name) const { return built_program_folder() / "tools" / name; }

Session::Session(const fs::path& program_folder)
    : form_(std::make_unique<TForm1>(dialogs_, shutdown_, program_folder.string(), '.')) {
    form_->show();
}

Session::~Session() = default;

void Session::choose_and_add(const fs::path& input) {
    // The answer is queued before the click so the chooser that Button1 opens can take it.
    dialogs_.answer(input.string());
    form_->Button1->click();
    form_->Button5->click();
}

void Session::type_and_add(const std::string& input, const std::string& output) {
    form_->Edit1->setText(QString::fromStdString(input));
    form_->Edit2->setText(QString::fromStdString(output));
    form_->Button5->click();
}

void Session::delete_line(int line) {
    form_->ListBox1->setCurrentRow(line);
    form_->Button6->click();
}

void Session::start() {
    form_->Button3->click();
    // The run goes on from the event loop; a test acts as the user does meanwhile.
    while (form_->runActive()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

std::vector<std::string> Session::take_messages() {
    std::vector<std::string> out;
    // seen_ moves past boxes of every kind, so each box is reported at most once and boxes of
    // other kinds are dropped.
    for (; seen_ < dialogs_.shown.size(); ++seen_) {
        const auto& box = dialogs_.shown[seen_];
        if (box.kind == ScriptedDialogs::Kind::DefaultError) {
            out.push_back("Error box: " + box.text);
        } else if (box.kind == ScriptedDialogs::Kind::Message) {
            const char* kind = box.msgKind == MsgKind::Error     ? "Error: "
                               : box.msgKind == MsgKind::Warning ? "Warning: "
                                                                 : "Information: ";
            out.push_back(kind + box.text);
        }
    }
    return out;
}

void Session::set_presets(const Presets& p) {
    TForm1& f = *form_;
    // Bitrate, width and the three radio groups are set on every call. The control behind an
    // optional is written only when it holds a value, so for example UpDown2 keeps its old
    // position when fixed_height is empty.
    f.Edit3->setText(QString::fromStdString(p.bitrate));
    f.UpDown1->setPosition(p.width);
    f.RadioGroup1->setItemIndex(p.fixed_height ? 1 : 0);
    if (p.fixed_height) f.UpDown2->setPosition(*p.fixed_height);
    f.RadioGroup3->setItemIndex(p.fps ? 1 : 0);
    if (p.fps) f.Edit8->setText(QString::fromStdString(*p.fps));
    // Index 0 selects bitrate mode when audio_kbps is set; otherwise index 1 selects quality mode.
    f.RadioGroup2->setItemIndex(p.audio_kbps ? 0 : 1);
    if (p.audio_kbps) {
        f.UpDown3->setPosition(*p.audio_kbps);
        f.CheckBox2->setChecked(p.two_pass_audio);
    } else {
        f.UpDown4->setPosition(p.quality_tenths);
        f.UpDown4Click();
    }
}

EveryTick::EveryTick(int ms, std::function<bool()> action)
    : timer_(std::make_unique<QTimer>()), action_(std::move(action)) {
    // The lambda captures this; the timer belongs to this object and dies with it. done_ makes
    // every later timeout do nothing once the action has returned true.
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        if (done_) return;
        if (action_()) {
            done_ = true;
            timer_->stop();
        }
    });
    timer_->start(ms);
}

EveryTick::~EveryTick() = default;

} // namespace e2e
