/*
 * Keeps the settings file as a list of lines and edits the lines in place. load reads the whole
 * file and splits it with assign_text. find, value and set each act on the first line whose key
 * matches ignoring ASCII case. save joins every line with CR LF through text(). Lines with other
 * keys or with no '=' pass through unchanged, and any later line with a duplicate key is neither
 * read nor changed.
 */
#include "settings/store.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/errors.h"
#include "platform/textfile.h"

namespace {

// Only A to Z are folded, so letters beyond ASCII must match exactly.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool line_has_key(std::string_view line, std::string_view key) {
    const auto eq = line.find('=');
    // A line without '=' never matches any key.
    return eq != std::string_view::npos && same_ignoring_case(line.substr(0, eq), key);
}

} // namespace

std::vector<std::string>::const_iterator SettingsStore::find_line(std::string_view key) const {
    for (auto it = lines_.begin(); it != lines_.end(); ++it)
        if (line_has_key(*it, key)) return it;
    return lines_.end();
}

std::optional<std::string> SettingsStore::find(std::string_view key) const {
    const auto it = find_line(key);
    if (it == lines_.end()) return std::nullopt;
    // The value is everything after the first '=', spaces and further '=' included: "fps= 25=x"
    // gives " 25=x".
    return it->substr(it->find('=') + 1);
}

std::string SettingsStore::value(std::string_view key) const { return find(key).value_or(std::string()); }

void SettingsStore::set(std::string_view key, std::string_view value) {
    const auto found = find_line(key);
    if (value.empty()) {
        if (found != lines_.end()) lines_.erase(found);
        return;
    }
    // The new line carries the caller's spelling of the key, replacing the old line's letter case.
    std::string line = std::string(key) + "=" + std::string(value);
    if (found == lines_.end())
        lines_.push_back(std::move(line));
    else
        lines_[static_cast<std::size_t>(found - lines_.begin())] = std::move(line);
}

void SettingsStore::assign_text(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A trailing line end adds no empty line: "a\n" gives just "a".
    while (start < text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        // A CR directly followed by LF ends one line, not two: "a\r\nb" gives "a", "b", while
        // "a\n\rb" gives "a", "", "b".
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    lines_ = std::move(lines);
}

std::string SettingsStore::text() const {
    std::string out;
    for (const auto& line : lines_) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void SettingsStore::load(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    // The errno code is kept, with a message that names the path.
    if (!file) throw InOutError(io_error_from_errno(errno).code(), "Cannot open file " + path);
    std::string bytes;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.append(chunk, got);
    // A read error after some chunks also reports "Cannot open file", and the lines stay unchanged
    // because assign_text is not reached.
    if (std::ferror(file.get())) throw InOutError(io_error_from_errno(errno).code(), "Cannot open file " + path);
    assign_text(bytes);
}

void SettingsStore::save(const std::string& path) const {
    std::optional<TextFile> file;
    try {
        // Only a failure to open is rewrapped as "Cannot create file"; a failed write or close
        // below raises TextFile's own error.
        file.emplace(path);
    } catch (const InOutError& e) {
        throw InOutError(e.code(), "Cannot create file " + path);
    }
    file->write(text());
    file->close();
}
