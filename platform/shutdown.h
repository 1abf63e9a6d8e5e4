#pragma once
// Handing the system the command that powers it off. The real one (PowerOff) lives in a
// library that only the application links, so no test can ever turn a machine off.
#include <string>

class SystemShutdown {
public:
    virtual ~SystemShutdown() = default;
    // Starts `command_line` without waiting and without looking at the result.
    virtual void exec(const std::string& command_line) = 0;
};

// The command line the runner hands over when the queue is done and the box is ticked.
inline constexpr const char* kShutdownCommand = "shutdown -s -f";

// Understands kShutdownCommand and asks systemd to power off; any other line is ignored.
class PowerOff final : public SystemShutdown {
public:
    void exec(const std::string& command_line) override;
};
