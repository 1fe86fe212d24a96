#pragma once

#include "core/logfile/WAVE_DATA.h"
#include "core/platform/VexDisplay.h"

class QWidget;

// One waveform viewer window and what the viewer library asks the host about it.
struct WAVE_VIEWER_ENTRY
{
    QWidget *pDlg = nullptr;
    qint32 iValue = 0;
    WAVE_DATA wave;
    DISPLAY_RECORD display;
};
