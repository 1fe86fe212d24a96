#pragma once

// Writes a log segment the way the logging writer does: header and
// descriptor first, the samples appended after them, then finalised.

#include "core/logfile/LogFormat.h"
#include "core/logfile/VexFileHandler.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// w describes samples (its listDataLen their size); without fFinalise the
// segment is left as the writer leaves one it is still appending to.
inline bool writeLogSegment(const QString &strPath, const HEADER_LOG &header, const CONFIG_LOG &config,
    WAVE_DATA &w, const QByteArray &samples, bool fFinalise = true)
{
    VexFileHandler handler;
    if (!handler.createLogSegment(strPath, header, config, w))
        return false;
    QFile f(strPath);
    if (!f.open(QIODevice::Append) || f.write(samples) != samples.size() || !f.flush())
        return false;
    f.close();
    return !fFinalise || handler.finalizeLogSegment(strPath, header, config, w);
}
