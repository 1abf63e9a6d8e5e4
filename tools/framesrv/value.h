#pragma once
// The values a frame-server script computes with, and the arguments a function receives.
// Header-only, because plugins use it without linking the frame server.
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tools/framesrv/clip.h"

namespace framesrv {

// Integers are 32-bit, as scripts expect; arithmetic that leaves that range is an error.
using Value = std::variant<bool, int, double, std::string, ClipPtr>;

// Type name of a value for messages: "bool", "int", "float", "string", "clip".
inline const char* type_name(const Value& value) {
    static const char* const names[] = {"bool", "int", "float", "string", "clip"};
    return names[value.index()];
}

struct Arguments {
    std::vector<Value> positional;
    // Names are lower case: script names are case-insensitive.
    std::vector<std::pair<std::string, Value>> named;
};

// Matches a call's arguments to a function's parameter list, positional arguments first, and
// reads them typed. Every mismatch throws std::runtime_error "<function>: <what>".
class ArgReader {
public:
    ArgReader(const Arguments& args, std::string function, std::vector<std::string_view> parameters)
        : function_(std::move(function)), parameters_(std::move(parameters)), values_(parameters_.size()) {
        if (args.positional.size() > parameters_.size())
            fail("takes at most " + std::to_string(parameters_.size()) + " arguments");
        for (std::size_t i = 0; i < args.positional.size(); ++i) values_[i] = &args.positional[i];
        for (const auto& [name, value] : args.named) {
            std::size_t i = index_of(name);
            if (i == parameters_.size()) fail("unknown argument '" + name + "'");
            if (values_[i] != nullptr) fail("argument '" + name + "' given twice");
            values_[i] = &value;
        }
    }

    bool has(std::string_view name) const { return values_[index_of_known(name)] != nullptr; }

    ClipPtr clip(std::string_view name) const { return get<ClipPtr>(name, "a clip"); }
    int integer(std::string_view name) const { return get<int>(name, "an int"); }
    int integer(std::string_view name, int fallback) const { return has(name) ? integer(name) : fallback; }
    std::string text(std::string_view name) const { return get<std::string>(name, "a string"); }
    // Accepts an int too: scripts write 4 where a float is meant.
    double number(std::string_view name) const {
        const Value& value = required(name);
        if (const int* i = std::get_if<int>(&value)) return *i;
        if (const double* d = std::get_if<double>(&value)) return *d;
        fail("argument '" + std::string(name) + "' must be a number, not " + type_name(value));
    }

    [[noreturn]] void fail(const std::string& what) const { throw std::runtime_error(function_ + ": " + what); }

private:
    std::size_t index_of(std::string_view name) const {
        std::size_t i = 0;
        while (i < parameters_.size() && parameters_[i] != name) ++i;
        return i;
    }
    std::size_t index_of_known(std::string_view name) const {
        std::size_t i = index_of(name);
        if (i == parameters_.size()) fail("internal: no parameter '" + std::string(name) + "'");
        return i;
    }
    const Value& required(std::string_view name) const {
        const Value* value = values_[index_of_known(name)];
        if (value == nullptr) fail("argument '" + std::string(name) + "' is missing");
        return *value;
    }
    template <typename T>
    T get(std::string_view name, const char* expected) const {
        const Value& value = required(name);
        if (const T* typed = std::get_if<T>(&value)) return *typed;
        fail("argument '" + std::string(name) + "' must be " + expected + ", not " + type_name(value));
    }

    std::string function_;
    std::vector<std::string_view> parameters_;
    std::vector<const Value*> values_;
};

} // namespace framesrv
