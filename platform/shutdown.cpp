#include "platform/shutdown.h"

#include <QProcess>
#include <QStringList>

void PowerOff::exec(const std::string& command_line) {
    if (command_line != kShutdownCommand) return;
    // Detached, so no child of ours is left to reap; "-f" (close programs without asking) is
    // what poweroff does anyway.
    QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
}
