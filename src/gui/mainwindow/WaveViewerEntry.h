#pragma once

#include "logging/WAVE_DATA.h"
#include "platform/VexDisplay.h"

class QWidget;

// One waveform viewer window and what the viewer library asks the host about it.
struct WAVE_VIEWER_ENTRY
{
    QWidget *pDlg = nullptr;
    qint32 iValue = 0;
    WAVE_DATA wave;
    DISPLAY_RECORD display;
};
