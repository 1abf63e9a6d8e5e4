#pragma once
// The frame-server language's syntax: text in, statements out. Kept apart from file reading and
// from evaluation so that any bytes can be fed to it directly.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/framesrv/value.h"

namespace framesrv {

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    enum class Kind { literal, variable, call, unary, binary, conditional };
    Kind kind = Kind::literal;
    int line = 0;
    Value literal;                       // literal
    std::string name;                    // variable or function as written; operator for unary/binary
    std::vector<ExprPtr> operands;       // call arguments, or the operands in source order
    std::vector<std::string> arg_names;  // call: lower-case name of each argument, "" when positional
};

struct Statement {
    int line = 0;
    std::string target; // lower-case variable of `name = expression`; empty for a bare expression
    ExprPtr expr;
};

// Parses a whole script. Throws ScriptError "<script_name>, line <n>: <what was expected>".
std::vector<Statement> parse_script(std::string_view text, const std::string& script_name);

// Lower-cases ASCII letters: names in scripts are case-insensitive.
std::string lower_name(std::string_view name);

} // namespace framesrv
