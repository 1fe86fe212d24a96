#pragma once

#include <QString>

// A desktop notification through the freedesktop notification service on the
// session bus. Where no session bus or no such service is reachable nothing
// is shown and nothing is reported: a notification is a courtesy.
class DesktopNotifier
{
public:
    // False when no service took it. Never waits for the service's answer.
    static bool notify(const QString &strSummary, const QString &strBody);
};
