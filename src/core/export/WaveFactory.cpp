/*
 * Creates the WaveBase subclass that reads a channel, picked by the channel's type code. It falls
 * back to an empty channel for anything it cannot place.
 */
#include "core/export/WaveFactory.h"

#include "core/export/FFTWave.h"
#include "core/export/KR9Wave.h"
#include "core/export/KR9WaveRoll.h"
#include "core/export/MathWave.h"
#include "core/export/STD_Wave_16Bit.h"
#include "core/export/STD_Wave_Empty.h"
#include "core/logfile/FrameFormat.h"

WaveBase *createWave(const WAVE_DATA *pWave, qint32 iChannel)
{
    // A null record or an out-of-range channel gives an empty channel object, not null.
    if (!pWave || iChannel < 0 || iChannel >= pWave->listChannelType.size())
        return new STD_Wave_Empty();
    const qint32 iType = pWave->listChannelType.at(iChannel);
    if (iType == 1 || iType == 2)
        return new STD_Wave_16Bit(pWave, iChannel);
    if (iType == 84)
        return new MathWave(pWave, iChannel);
    if (iType == 85)
        return new FFTWave(pWave, iChannel);
    // For frame types, the record's roll flag picks between the two frame readers.
    if (FrameFormat::isFrameType(iType)) {
        if (pWave->uFlags & WAVE_FLAG_ROLL)
            return new KR9WaveRoll(pWave, iChannel);
        // Triggered records of 86 to 93 have no frame layout: KR9Wave makes them empty.
        return new KR9Wave(pWave, iChannel);
    }
    // Unknown type codes also give an empty channel, so the caller always gets an object to
    // delete.
    return new STD_Wave_Empty();
}
