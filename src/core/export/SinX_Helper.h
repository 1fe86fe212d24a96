#pragma once

#include <QtGlobal>

// Interpolation buffer for waveform display. Nothing fills it in this program,
// but the class keeps ownership of whatever a display would put there.
class SinX_Helper
{
public:
    SinX_Helper() = default;
    virtual ~SinX_Helper();

    SinX_Helper(const SinX_Helper &) = delete;
    SinX_Helper &operator=(const SinX_Helper &) = delete;

protected:
    double *pSinXBuffer = nullptr; // owned, array delete
    qint64 iSinXCount = 0;
};
