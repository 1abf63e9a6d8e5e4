#pragma once
// The video tool's script language: statements `VirtualDub.<object>.<Method>(<args>);`, each
// ended by ';', with `//` comments, integer literals (decimal, 0x hexadecimal, negative) and
// string literals whose escapes \\, \" and \xNN spell bytes.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace videotool {

using Value = std::variant<std::int64_t, std::string>;

struct Statement {
    int line = 0;                // where the statement begins, counted from 1
    std::string name;            // "VirtualDub.audio.SetSource"
    std::vector<Value> args;
};

// A script that cannot be read or run; `line` is 0 when the fault belongs to no line.
class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& what);
    int line() const { return line_; }

private:
    int line_;
};

// Reads the whole script. Only the grammar is checked here; which statements exist is
// check_statement's business, so a typo and an unknown command fail the same way.
std::vector<Statement> parse_script(std::string_view text);

// Throws ScriptError naming the statement's line when the tool does not know the statement
// or its arguments have the wrong number or types.
void check_statement(const Statement& statement);

} // namespace videotool
