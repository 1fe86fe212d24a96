/*
 * Sends one call to the freedesktop notification service's Notify method on the session bus, and
 * only after checking that the bus is connected and the service registered.
 */
#include "core/platform/DesktopNotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {
const char *const kService = "org.freedesktop.Notifications";
const char *const kPath = "/org/freedesktop/Notifications";
constexpr int kShowMs = 10000;
} // namespace

bool DesktopNotifier::notify(const QString &strSummary, const QString &strBody)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *pBus = bus.isConnected() ? bus.interface() : nullptr;
    if (!pBus || !pBus->isServiceRegistered(QLatin1String(kService)).value())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(kService), QLatin1String(kPath), QLatin1String(kService), QStringLiteral("Notify"));
    // In order: application name, 0 to replace no earlier notification, no icon, summary, body, no
    // actions, no hints, and a 10-second expiry.
    call << QCoreApplication::applicationName() << 0u << QString() << strSummary << strBody << QStringList()
         << QVariantMap() << kShowMs;
    // Queued without waiting for a reply: true means sent, not shown.
    return bus.send(call);
}
