#pragma once

#include <QString>

// A channel's name wherever it is shown or exported: its label, else "CH n"
// (iNumber counted from 1).
inline QString ChannelName(int iNumber, const QString &strLabel = QString())
{
    return strLabel.isEmpty() ? QStringLiteral("CH %1").arg(iNumber) : strLabel;
}
