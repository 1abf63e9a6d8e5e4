#pragma once
// The tests' stand-in for the system shutdown: it only writes down what it was asked to start.
#include <string>
#include <vector>

#include "platform/shutdown.h"

class RecordingShutdown : public SystemShutdown {
public:
    void exec(const std::string& command_line) override { lines.push_back(command_line); }
    std::vector<std::string> lines;
};
