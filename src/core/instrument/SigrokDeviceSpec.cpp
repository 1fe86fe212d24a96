/*
 * Parses and prints a driver spec: an optional prefix, a driver name, then ":key=value" options
 * kept in their given order. parse trims the text, drops the prefix, splits on ":" and rejoins
 * values that themselves hold ":". text() always writes the prefix back, and option() looks up a
 * single key.
 */
#include "core/instrument/SigrokDeviceSpec.h"

bool SigrokDeviceSpec::hasPrefix(const QString &strText)
{
    return strText.trimmed().startsWith(QLatin1String(PREFIX), Qt::CaseInsensitive);
}

bool SigrokDeviceSpec::parse(const QString &strText, SigrokDeviceSpec *pSpec)
{
    QString str = strText.trimmed();
    // The prefix is optional and matched case-insensitively; without it, the whole text is read as
    // driver and options.
    if (hasPrefix(str))
        str = str.mid(int(qstrlen(PREFIX)));
    // Values may hold ":" themselves (serial parameters, IPv6): a part
    // without "=" continues the value before it.
    const QStringList slParts = str.split(QLatin1Char(':'));
    SigrokDeviceSpec spec;
    spec.strDriver = slParts.first().trimmed();
    // An empty driver, or a first part holding "=", fails. *pSpec is written only when the whole
    // text parses.
    if (spec.strDriver.isEmpty() || spec.strDriver.contains(QLatin1Char('=')))
        return false;
    for (int i = 1; i < slParts.size(); ++i) {
        const int iEq = slParts[i].indexOf(QLatin1Char('='));
        if (iEq < 0) {
            // A part without "=" before any option fails. Otherwise it is glued to the last value
            // untrimmed, so "drv:conn=host:5555" gives the single option conn = "host:5555".
            if (spec.lstOptions.isEmpty())
                return false;
            spec.lstOptions.last().second += QLatin1Char(':') + slParts[i];
            continue;
        }
        const QString strKey = slParts[i].left(iEq).trimmed();
        if (strKey.isEmpty())
            return false;
        // Duplicate keys are all kept, and option() returns the first of them.
        spec.lstOptions.append({ strKey, slParts[i].mid(iEq + 1).trimmed() });
    }
    *pSpec = spec;
    return true;
}

QString SigrokDeviceSpec::text() const
{
    QString str = QLatin1String(PREFIX) + strDriver;
    for (const auto &option : lstOptions)
        str += QLatin1Char(':') + option.first + QLatin1Char('=') + option.second;
    return str;
}

QString SigrokDeviceSpec::option(const QString &strKey) const
{
    for (const auto &option : lstOptions) {
        // The match is exact and case-sensitive; a key that is not there gives a null QString.
        if (option.first == strKey)
            return option.second;
    }
    return QString();
}
