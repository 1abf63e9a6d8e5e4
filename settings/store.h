#pragma once
// The lines of rendavo.ini in file order. Lines the program does not understand (other keys,
// no "=" at all) are kept where they are, so every save writes them back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SettingsStore {
public:
    // The first line whose text before its first "=" equals `key`, ignoring ASCII letter case
    // (the text before "=" is not trimmed); its value is everything after that "=".
    std::optional<std::string> find(std::string_view key) const;
    // find(), with a missing key read as the empty text.
    std::string value(std::string_view key) const;

    // A non-empty value replaces the first matching line in place, or is appended as the last
    // line; an empty value removes the first matching line. No other line is touched.
    void set(std::string_view key, std::string_view value);

    // Replaces every line by the lines of `text`: CR LF, a lone CR and a lone LF each end a
    // line, a last line without an end still counts, and a byte 0 ends the text.
    void assign_text(std::string_view text);
    // Every line followed by CR LF.
    std::string text() const;

    // InOutError "Cannot open file <path>" when the file cannot be read; the lines stay as
    // they were then.
    void load(const std::string& path);
    // Creates or empties the file and writes text(): InOutError "Cannot create file <path>"
    // when it cannot be created, the file error when a write fails.
    void save(const std::string& path) const;

    const std::vector<std::string>& lines() const { return lines_; }

private:
    std::vector<std::string>::const_iterator find_line(std::string_view key) const;

    std::vector<std::string> lines_;
};
