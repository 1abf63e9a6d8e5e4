#pragma once
// A message to the user outside the window, for when they look elsewhere.
#include <string>

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const std::string& summary, const std::string& body) = 0;
};
