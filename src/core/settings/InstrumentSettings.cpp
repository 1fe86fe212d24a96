/*
 * Loads and stores the libsigrok connection list and the demo switch as two entries of
 * UserEnv_VEX.ztr. The list is written as newline-separated text and split back into strings on
 * reading.
 */
#include "core/settings/InstrumentSettings.h"

#include "core/settings/EnvSettings.h"

#include <QRegularExpression>

namespace {
const char *const KEY_SIGROK_CONNECTIONS = "Sigrok_Connections";
const char *const KEY_SIGROK_DEMO = "Sigrok_Demo";
} // namespace

InstrumentSettings InstrumentSettings::read()
{
    InstrumentSettings settings;
    QString strValue;
    readUserEnvSetting(QLatin1String(KEY_SIGROK_CONNECTIONS), strValue, QString());
    settings.slSigrokConnections = splitConnections(strValue);
    readUserEnvSetting(QLatin1String(KEY_SIGROK_DEMO), strValue, QStringLiteral("0"));
    // Only exactly "1", with surrounding spaces ignored, turns the demo on; a missing key reads as
    // "0".
    settings.fSigrokDemo = strValue.trimmed() == QLatin1String("1");
    return settings;
}

bool InstrumentSettings::write() const
{
    // A value of the settings file ends at ";": one connection per line.
    const bool fConnections = writeUserEnvSetting(QLatin1String(KEY_SIGROK_CONNECTIONS), connectionsText());
    // Written even when the connections write failed; the result reports both writes.
    const bool fDemo = writeUserEnvSetting(
        QLatin1String(KEY_SIGROK_DEMO), fSigrokDemo ? QStringLiteral("1") : QStringLiteral("0"));
    return fConnections && fDemo;
}

QStringList InstrumentSettings::splitConnections(const QString &strText)
{
    QStringList sl;
    // Runs of ";", CR and LF count as one separator. For example, "a; b\r\n\r\na" gives "a" and
    // "b": parts are trimmed, empty ones are dropped, and a repeat is kept only at its first
    // position.
    for (const QString &strPart : strText.split(QRegularExpression(QStringLiteral("[;\\r\\n]+")))) {
        const QString strConnection = strPart.trimmed();
        if (!strConnection.isEmpty() && !sl.contains(strConnection))
            sl << strConnection;
    }
    return sl;
}

QString InstrumentSettings::connectionsText() const
{
    // Joined with newlines rather than ";", which would end the stored value early.
    return slSigrokConnections.join(QLatin1Char('\n'));
}
