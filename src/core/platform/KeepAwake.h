#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

// Keeps the computer from sleeping while a run logs: holds a logind "sleep"
// inhibitor lock on the system bus. Where no bus or no logind answers, it
// quietly does nothing; a run never depends on it.
class KeepAwake
{
public:
    KeepAwake(); // the system bus
    explicit KeepAwake(const QDBusConnection &bus, int iTimeoutMs = 2000);
    ~KeepAwake();
    KeepAwake(const KeepAwake &) = delete;
    KeepAwake &operator=(const KeepAwake &) = delete;

    // true: take the lock (if not held); false: let the system sleep again.
    // Returns whether the lock is held afterwards.
    bool setPreventSleep(bool fPrevent);
    void release();
    bool isHeld() const { return m_fd.isValid(); }

private:
    QDBusConnection m_bus;
    int m_iTimeoutMs;
    QDBusUnixFileDescriptor m_fd;
};
