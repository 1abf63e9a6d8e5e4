// The video tool reads whatever script it is pointed at: any bytes give statements or a
// ScriptError, and what was parsed, written back out, parses to the same statements.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "tools/videotool/script.h"

namespace {

// Aborting turns a broken property into a crash that the fuzzer reports together with the input
// that caused it.
void require(bool condition) {
    if (!condition) std::abort();
}

// Writes a value back as script text: integers in decimal, strings quoted, with '"' and '\'
// backslashed and every byte below 0x20 or from 0x7f up as \x and two lowercase hex digits (a tab
// becomes \x09), so any parsed string can be written and read again.
std::string literal(const videotool::Value& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return std::to_string(*number);
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : std::get<std::string>(value)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// One statement per line, so a statement's line is its index + 1.
std::string written(const std::vector<videotool::Statement>& statements) {
    std::string text;
    for (const auto& s : statements) {
        text += s.name + "(";
        for (std::size_t i = 0; i < s.args.size(); ++i) text += (i > 0 ? "," : "") + literal(s.args[i]);
        // The "\r\n" ending checks that a carriage return before the newline adds no line of its
        // own: the reparse below still expects line i + 1.
        text += ");\r\n";
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<videotool::Statement> statements;
    try {
        statements = videotool::parse_script(text);
    } catch (const videotool::ScriptError& error) {
        require(error.line() >= 1);
        return 0;
    }

    // Parsed lines start at 1 and never go back, and a statement that check_statement refuses must
    // be blamed on its own line.
    int previous = 1;
    for (const auto& s : statements) {
        require(s.line >= previous);
        previous = s.line;
        try {
            videotool::check_statement(s);
        } catch (const videotool::ScriptError& error) {
            require(error.line() == s.line);
        }
    }

    // This parse is outside the try, so a ScriptError here ends the run uncaught and is reported
    // like a failed require.
    const std::vector<videotool::Statement> again = videotool::parse_script(written(statements));
    require(again.size() == statements.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        require(again[i].name == statements[i].name);
        require(again[i].args == statements[i].args);
        require(again[i].line == static_cast<int>(i) + 1);
    }
    return 0;
}
