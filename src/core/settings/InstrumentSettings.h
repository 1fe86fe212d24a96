#pragma once

#include <QString>
#include <QStringList>

// Settings of the instrument backends, kept in UserEnv_VEX.ztr and handed
// to the instrument library before it looks for instruments.
struct InstrumentSettings
{
    // libsigrok connection strings such as "rigol-ds:conn=tcp-raw/HOST/5555".
    QStringList slSigrokConnections;
    bool fSigrokDemo = false; // list libsigrok's own demo driver

    static InstrumentSettings read();
    bool write() const;

    // Connection strings of a text that separates them by ";" or line breaks.
    static QStringList splitConnections(const QString &strText);
    // One line per connection, as the Settings tab shows them.
    QString connectionsText() const;
};
