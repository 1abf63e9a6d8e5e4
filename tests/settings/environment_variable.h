/*
 * Saves the variable's value at construction and puts it back at destruction, removing it when
 * none was set; objects in one scope therefore restore in reverse order.
 */
#pragma once
// Sets (or, with nullopt, removes) an environment variable for one scope.
#include <cstdlib>
#include <optional>
#include <string>

class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        set(value);
    }
    ~EnvironmentVariable() { set(saved_); }

private:
    void set(const std::optional<std::string>& value) {
        if (value)
            ::setenv(name_, value->c_str(), 1);
        else
            ::unsetenv(name_);
    }

    // Kept as given, so the name must outlive the object.
    const char* name_;
    std::optional<std::string> saved_;
};
