/*
 * Takes a logind sleep inhibitor over D-Bus and keeps the descriptor the reply returns. Whether
 * the lock is held is tracked only by whether m_fd is valid, so isHeld(), release() and the
 * destructor all work on that one member.
 */
#include "core/platform/KeepAwake.h"

#include <QDBusMessage>
#include <QDBusReply>

namespace {

const char *const LOGIN_SERVICE = "org.freedesktop.login1";
const char *const LOGIN_PATH = "/org/freedesktop/login1";
const char *const LOGIN_MANAGER = "org.freedesktop.login1.Manager";

} // namespace

// Uses the system bus with the default timeout declared in the header.
KeepAwake::KeepAwake()
    : KeepAwake(QDBusConnection::systemBus())
{
}

KeepAwake::KeepAwake(const QDBusConnection &bus, int iTimeoutMs)
    : m_bus(bus)
    , m_iTimeoutMs(iTimeoutMs)
{
}

KeepAwake::~KeepAwake()
{
    release();
}

bool KeepAwake::setPreventSleep(bool fPrevent)
{
    if (!fPrevent) {
        release();
        return false;
    }
    if (isHeld())
        return true;
    // The reply carries a file descriptor, so the call is skipped on a bus that cannot pass one
    // and could never deliver the lock.
    if (!m_bus.isConnected()
        || !(m_bus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return false;

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(LOGIN_SERVICE),
        QLatin1String(LOGIN_PATH), QLatin1String(LOGIN_MANAGER), QStringLiteral("Inhibit"));
    // The Inhibit arguments, in order, are what to inhibit, who asks, why, and the mode; "block"
    // holds sleep off rather than only delaying it.
    call << QStringLiteral("sleep") << QStringLiteral("Norvane VEX Logger")
         << QStringLiteral("Logging in progress") << QStringLiteral("block");
    // Blocks the caller for at most m_iTimeoutMs; an error reply or a timeout leaves m_fd empty,
    // and the result is then false.
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call, QDBus::Block, m_iTimeoutMs);
    if (reply.isValid() && reply.value().isValid())
        m_fd = reply.value(); // the lock lasts as long as this descriptor stays open
    return isHeld();
}

void KeepAwake::release()
{
    // Assigning an empty descriptor drops this object's copy, which ends the lock; when nothing is
    // held, this changes nothing.
    m_fd = QDBusUnixFileDescriptor();
}
