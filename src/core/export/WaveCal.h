#pragma once

#include <QList>
#include <QVector>

// One calibration table; iPointCount also sizes an FFT channel's frequency axis.
struct WAVE_CAL_ENTRY
{
    qint32 iPointCount = 0;
    QVector<double> vecValues;
};

// Calibration entries owned by a channel object. Nothing fills them in this
// program, so every list stays empty.
class WaveCal
{
public:
    WaveCal() = default;
    virtual ~WaveCal();

    WaveCal(const WaveCal &) = delete;
    WaveCal &operator=(const WaveCal &) = delete;

protected:
    QList<WAVE_CAL_ENTRY *> listCalEntry; // owned
};
