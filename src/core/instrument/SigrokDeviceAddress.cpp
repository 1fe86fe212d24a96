/*
 * Parses, prints and looks up sigrok device addresses: an optional case-insensitive prefix, a
 * driver name, then colon-separated key=value options kept in the order given.
 */
#include "core/instrument/SigrokDeviceAddress.h"

bool SigrokDeviceAddress::hasPrefix(const QString &strText)
{
    return strText.trimmed().startsWith(QLatin1String(PREFIX), Qt::CaseInsensitive);
}

bool SigrokDeviceAddress::parse(const QString &strText, SigrokDeviceAddress *pAddress)
{
    QString str = strText.trimmed();
    if (hasPrefix(str))
        str = str.mid(int(qstrlen(PREFIX)));
    // Values may hold ":" themselves (serial parameters, IPv6): a part
    // without "=" continues the value before it.
    const QStringList slParts = str.split(QLatin1Char(':'));
    SigrokDeviceAddress address;
    address.strDriver = slParts.first().trimmed();
    if (address.strDriver.isEmpty() || address.strDriver.contains(QLatin1Char('=')))
        return false;
    for (int i = 1; i < slParts.size(); ++i) {
        const int iEq = slParts[i].indexOf(QLatin1Char('='));
        // For "drv:a=1:2:b=3", the part "2" joins a's value as "1:2". Such a part is appended
        // untrimmed, and one that comes right after the driver fails the parse.
        if (iEq < 0) {
            if (address.lstOptions.isEmpty())
                return false;
            address.lstOptions.last().second += QLatin1Char(':') + slParts[i];
            continue;
        }
        const QString strKey = slParts[i].left(iEq).trimmed();
        if (strKey.isEmpty())
            return false;
        address.lstOptions.append({ strKey, slParts[i].mid(iEq + 1).trimmed() });
    }
    *pAddress = address;
    return true;
}

QString SigrokDeviceAddress::text() const
{
    QString str = QLatin1String(PREFIX) + strDriver;
    for (const auto &option : lstOptions)
        str += QLatin1Char(':') + option.first + QLatin1Char('=') + option.second;
    return str;
}

QString SigrokDeviceAddress::option(const QString &strKey) const
{
    for (const auto &option : lstOptions) {
        // Matches keys exactly and case-sensitively. With duplicate keys the first one wins, and
        // an absent key gives a null string.
        if (option.first == strKey)
            return option.second;
    }
    return QString();
}
