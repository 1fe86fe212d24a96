#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A libsigrok instrument as a user names it: "DRIVER[:key=value...]", with
// or without the "sigrok:" prefix the device option of the tools uses, for
// example "rigol-ds:conn=tcp-raw/192.168.1.5/5555" or "demo".
struct SigrokDeviceAddress
{
    QString strDriver;
    QList<QPair<QString, QString>> lstOptions; // in the order given

    static constexpr const char *PREFIX = "sigrok:";

    // False for an empty driver name or an option without "=" or key.
    static bool parse(const QString &strText, SigrokDeviceAddress *pAddress);
    static bool hasPrefix(const QString &strText);
    // "sigrok:DRIVER:key=value..." as parse reads it back.
    QString text() const;
    QString option(const QString &strKey) const;
};
