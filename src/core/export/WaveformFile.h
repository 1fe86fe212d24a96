#pragma once

#include "core/logfile/LogFormat.h"
#include "core/params/CtrlPanelParam.h"

#include <QList>
#include <QStringList>
#include <QtGlobal>

// Fixed words of the waveform file header.
enum : quint32
{
    VWF_HEADER_FORMAT = 15,
    VWF_FILE_KIND = 0x16178B13,
};

// Save As hands the writer the log's samples without their last 184 bytes.
constexpr qint64 VWF_DROPPED_TAIL_BYTES = 184;

// Header of a waveform file, built from a loaded log header.
struct HEADER_VWF
{
    qint32 iVersion = 0x00010736; // packVersion("1.7.54")
    qint32 iDeviceCount = 0;
    QStringList strSerialList; // plain text, not scrambled as in log files
    QList<qint64> listDeviceValue;

    HEADER_VWF() = default;
    explicit HEADER_VWF(const HEADER_LOG &log)
        : iDeviceCount(log.iDeviceCount)
        , strSerialList(log.strSerialList)
        , listDeviceValue(log.listDeviceValue)
    {
    }
};

// The control panel parameters of a waveform file.
struct CONFIG_VWF : public CtrlPanelParam
{
    CONFIG_VWF() = default;
    explicit CONFIG_VWF(const CtrlPanelParam &param)
        : CtrlPanelParam(param)
    {
    }
};
