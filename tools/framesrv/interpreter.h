#pragma once
// Evaluation of frame-server scripts: variables, the function table and the plugins.
#include <map>
#include <string>
#include <string_view>

#include "tools/framesrv/parser.h"
#include "tools/framesrv/plugin.h"
#include "tools/framesrv/value.h"

namespace framesrv {

class Interpreter {
public:
    // `script_name` names the script in messages; relative paths in the script are taken from
    // `script_folder` ("" for the current folder).
    Interpreter(std::string script_name, std::string script_folder);
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    void add_function(std::string_view name, Function function);
    void set_variable(std::string_view name, Value value);
    // nullptr when the script has not set it.
    const Value* variable(std::string_view name) const;

    // Runs every statement of `text`; returns the value of the last bare expression.
    // Throws ScriptError "<script>, line <n>: <what>".
    Value run(std::string_view text);
    // The line of the statement whose value run() returned.
    int result_line() const { return result_line_; }

    // A path written in the script, made absolute against the script's folder.
    std::string resolve(const std::string& path) const;
    // Loads a plugin file and adds its functions; throws std::runtime_error.
    void load_plugin(const std::string& path);

private:
    Value eval(const Expr& e);
    Value call(const Expr& e);
    [[noreturn]] void fail(int line, const std::string& what) const;

    std::string script_name_;
    std::string script_folder_;
    PluginHost host_;
    std::map<std::string, Function> functions_;
    std::map<std::string, Value> variables_;
    int result_line_ = 0;
};

// Functions that compute on values only: isRGB, isYUY2, ConvertToYV12, width, height, float,
// round, floor, LanczosResize.
void add_value_functions(Interpreter& interpreter);
// Functions that open files: LoadPlugin, DirectShowSource.
void add_file_functions(Interpreter& interpreter);

// Runs a script's text with every built-in function; the result must be a clip.
ClipPtr evaluate_script(std::string_view text, const std::string& script_name, const std::string& script_folder);

} // namespace framesrv
