/*
 * Evaluates parsed statements and builds the function table that built-ins and plugins share. run
 * walks the statements in order, stores each assignment in the variable map and keeps the value of
 * the last bare expression. eval recurses over the expression tree, and call looks up functions by
 * lower-cased name. Plugins reach this object through host_, whose callbacks get `this` back as
 * their context. Every failure leaves as a ScriptError that names the script and line.
 */
#include "tools/framesrv/interpreter.h"

#include <dlfcn.h>

#include <climits>
#include <exception>
#include <optional>

#include "tools/framesrv/source.h"

namespace framesrv {
namespace {

// The host table holds plain function pointers, so the interpreter travels as the context pointer
// and is cast back here.
void host_add_function(void* context, const char* name, Function function) {
    static_cast<Interpreter*>(context)->add_function(name, function);
}

// The path goes through resolve first, so a relative path from a plugin means the same as one
// written in the script.
ClipPtr host_open_source(void* context, const std::string& path) {
    return open_source(static_cast<Interpreter*>(context)->resolve(path));
}

// Numbers are int or double; as_double widens an int so that mixed operands are computed in
// double.
bool is_number(const Value& v) { return std::holds_alternative<int>(v) || std::holds_alternative<double>(v); }
double as_double(const Value& v) { return std::holds_alternative<int>(v) ? std::get<int>(v) : std::get<double>(v); }

} // namespace

Interpreter::Interpreter(std::string script_name, std::string script_folder)
    : script_name_(std::move(script_name)), script_folder_(std::move(script_folder)) {
    // The table points back at this object, which is why copying is deleted.
    host_.context = this;
    host_.add_function = host_add_function;
    host_.open_source = host_open_source;
}

// Keys are lower-cased, so registering "Foo" after "foo" replaces it; a plugin can replace a
// built-in this way.
void Interpreter::add_function(std::string_view name, Function function) { functions_[lower_name(name)] = function; }

void Interpreter::set_variable(std::string_view name, Value value) { variables_[lower_name(name)] = std::move(value); }

const Value* Interpreter::variable(std::string_view name) const {
    auto it = variables_.find(lower_name(name));
    return it == variables_.end() ? nullptr : &it->second;
}

std::string Interpreter::resolve(const std::string& path) const {
    // Example: folder "/clips" with "a.avi" gives "/clips/a.avi"; "/x.avi", an empty path or an
    // empty folder leaves the path as written.
    if (path.empty() || path.front() == '/' || script_folder_.empty()) return path;
    return script_folder_ + "/" + path;
}

void Interpreter::load_plugin(const std::string& written) {
    // A name without '/' would make dlopen search the system's library folders; the script
    // names a file, so make sure dlopen gets a path.
    std::string path = resolve(written);
    // Example: "plug.so" with an empty script folder becomes "./plug.so".
    if (path.find('/') == std::string::npos) path = "./" + path;
    // Plugins stay loaded for the life of the process: clips they made may outlive the script.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw std::runtime_error("cannot load plugin " + path + (why ? std::string(": ") + why : std::string()));
    }
    auto init = reinterpret_cast<int (*)(const PluginHost*)>(dlsym(handle, "rendavo_plugin_init"));
    if (init == nullptr) throw std::runtime_error(path + " is not a frame-server plugin");
    // A nonzero return from the plugin's init means it refused this host table.
    if (init(&host_) != 0) throw std::runtime_error("plugin " + path + " does not fit this frame server");
}

void Interpreter::fail(int line, const std::string& what) const {
    throw ScriptError(script_name_ + ", line " + std::to_string(line) + ": " + what);
}

Value Interpreter::run(std::string_view text) {
    std::vector<Statement> statements = parse_script(text, script_name_);
    std::optional<Value> result;
    int last_line = 1;
    for (const Statement& s : statements) {
        Value value = eval(*s.expr);
        last_line = s.line;
        if (s.target.empty()) {
            result = std::move(value);
            result_line_ = s.line;
        }
        else
            variables_[s.target] = std::move(value);
    }
    if (!result) fail(last_line, "the script has no result: its last expression must be a clip");
    return std::move(*result);
}

Value Interpreter::call(const Expr& e) {
    Arguments args;
    // Arguments are evaluated left to right before the function is looked up, so an error inside
    // an argument is reported before an unknown name.
    for (std::size_t i = 0; i < e.operands.size(); ++i) {
        Value v = eval(*e.operands[i]);
        if (e.arg_names[i].empty()) {
            if (!args.named.empty()) fail(e.line, e.name + ": a positional argument follows a named one");
            args.positional.push_back(std::move(v));
        } else {
            args.named.emplace_back(e.arg_names[i], std::move(v));
        }
    }
    auto it = functions_.find(lower_name(e.name));
    if (it == functions_.end()) fail(e.line, "unknown function '" + e.name + "'");
    // A ScriptError passes through unchanged because it already carries a script and line; any
    // other exception is given this call's line.
    try {
        return it->second(args, host_);
    } catch (const ScriptError&) {
        throw;
    } catch (const std::exception& error) {
        fail(e.line, error.what());
    }
}

Value Interpreter::eval(const Expr& e) {
    switch (e.kind) {
    case Expr::Kind::literal: return e.literal;
    case Expr::Kind::variable: {
        auto it = variables_.find(lower_name(e.name));
        if (it == variables_.end()) fail(e.line, "unknown variable '" + e.name + "'");
        return it->second;
    }
    case Expr::Kind::call: return call(e);
    // Only the chosen branch is evaluated.
    case Expr::Kind::conditional: {
        Value cond = eval(*e.operands[0]);
        if (!std::holds_alternative<bool>(cond))
            fail(e.line, std::string("the condition of '? :' must be a bool, not ") + type_name(cond));
        return eval(*e.operands[std::get<bool>(cond) ? 1 : 2]);
    }
    case Expr::Kind::unary: {
        Value v = eval(*e.operands[0]);
        // '!' takes only a bool and '+' only a number; anything else reaches the failure below.
        if (e.name == "!" && std::holds_alternative<bool>(v)) return !std::get<bool>(v);
        if (e.name == "+" && is_number(v)) return v;
        if (e.name == "-") {
            if (const double* d = std::get_if<double>(&v)) return -*d;
            if (const int* i = std::get_if<int>(&v)) {
                // -(-2147483648) does not fit in an int.
                if (*i == INT_MIN) fail(e.line, "integer overflow");
                return -*i;
            }
        }
        fail(e.line, "cannot apply '" + e.name + "' to " + type_name(v));
    }
    case Expr::Kind::binary: break;
    }

    const std::string& op = e.name;
    Value left = eval(*e.operands[0]);
    if (op == "||" || op == "&&") {
        if (!std::holds_alternative<bool>(left)) fail(e.line, "'" + op + "' needs bools, not " + type_name(left));
        // Short-circuit: '||' with true or '&&' with false returns the left value without
        // evaluating the right; otherwise the result is the right operand, which must also be a
        // bool.
        if (std::get<bool>(left) == (op == "||")) return left;
        Value right = eval(*e.operands[1]);
        if (!std::holds_alternative<bool>(right)) fail(e.line, "'" + op + "' needs bools, not " + type_name(right));
        return right;
    }
    Value right = eval(*e.operands[1]);
    auto mismatch = [&]() {
        fail(e.line, "cannot apply '" + op + "' to " + type_name(left) + " and " + type_name(right));
    };

    // Both operands are reduced to one order value first. With NaN, '==' gives false, '!=' gives
    // true and every ordering gives false. Example: 1 < 2.5 compares as doubles, order -1, so
    // true. Strings compare byte by byte; bools allow only equality.
    if (op == "==" || op == "!=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
        int order = 0; // -1, 0, 1; 2 when unordered (NaN)
        if (is_number(left) && is_number(right)) {
            if (std::holds_alternative<int>(left) && std::holds_alternative<int>(right)) {
                const int a = std::get<int>(left), b = std::get<int>(right);
                order = a < b ? -1 : a > b ? 1 : 0;
            } else {
                const double a = as_double(left), b = as_double(right);
                order = a < b ? -1 : a > b ? 1 : a == b ? 0 : 2;
            }
        } else if (std::holds_alternative<std::string>(left) && std::holds_alternative<std::string>(right)) {
            const int c = std::get<std::string>(left).compare(std::get<std::string>(right));
            order = c < 0 ? -1 : c > 0 ? 1 : 0;
        } else if (std::holds_alternative<bool>(left) && std::holds_alternative<bool>(right) &&
                   (op == "==" || op == "!=" || op == "<>")) {
            order = std::get<bool>(left) == std::get<bool>(right) ? 0 : 1;
        } else {
            mismatch();
        }
        if (op == "==") return order == 0;
        if (op == "!=" || op == "<>") return order != 0;
        if (order == 2) return false;
        if (op == "<") return order < 0;
        if (op == ">") return order > 0;
        if (op == "<=") return order <= 0;
        return order >= 0;
    }

    if (op == "+" && std::holds_alternative<std::string>(left) && std::holds_alternative<std::string>(right)) {
        // Scripts join paths and names; a line that doubles a string, repeated, would otherwise
        // exhaust memory in a few dozen lines.
        constexpr std::size_t max_string = 1 << 20;
        if (std::get<std::string>(left).size() + std::get<std::string>(right).size() > max_string)
            fail(e.line, "string longer than " + std::to_string(max_string) + " bytes");
        return std::get<std::string>(left) + std::get<std::string>(right);
    }
    // Mixing a string with a number, e.g. "a" + 1, is a mismatch.
    if (!is_number(left) || !is_number(right)) mismatch();
    if (std::holds_alternative<int>(left) && std::holds_alternative<int>(right)) {
        const int a = std::get<int>(left), b = std::get<int>(right);
        int r = 0;
        bool overflow = false;
        // Int results are checked for overflow rather than wrapping; division truncates toward
        // zero, so 7 / 2 is 3 and -7 / 2 is -3.
        if (op == "+") overflow = __builtin_add_overflow(a, b, &r);
        else if (op == "-") overflow = __builtin_sub_overflow(a, b, &r);
        else if (op == "*") overflow = __builtin_mul_overflow(a, b, &r);
        else {
            if (b == 0) fail(e.line, "division by zero");
            // INT_MIN / -1 would be 2147483648, one past the int range.
            if (a == INT_MIN && b == -1) overflow = true;
            else r = a / b;
        }
        if (overflow) fail(e.line, "integer overflow");
        return r;
    }
    // Any double operand makes the whole operation double; division by zero is not checked on this
    // path.
    const double a = as_double(left), b = as_double(right);
    if (op == "+") return a + b;
    if (op == "-") return a - b;
    if (op == "*") return a * b;
    return a / b;
}

ClipPtr evaluate_script(std::string_view text, const std::string& script_name, const std::string& script_folder) {
    Interpreter interpreter(script_name, script_folder);
    add_value_functions(interpreter);
    add_file_functions(interpreter);
    Value result = interpreter.run(text);
    // The script may end on any value type; only here is a clip required, and the message uses the
    // line recorded by run.
    if (ClipPtr* clip = std::get_if<ClipPtr>(&result)) return *clip;
    throw ScriptError(script_name + ", line " + std::to_string(interpreter.result_line()) +
                      ": the script's result must be a clip, not " + type_name(result));
}

} // namespace framesrv
