#pragma once
// Notifications through the desktop's notification service (org.freedesktop.Notifications on
// the session bus). Without a session bus or a service nothing is shown and nothing fails.
#include "platform/notifier.h"

class DesktopNotifier : public Notifier {
public:
    void notify(const std::string& summary, const std::string& body) override;
};
