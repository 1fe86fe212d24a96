/*
 * The destructor deletes every calibration entry the list owns.
 */
#include "core/export/WaveCal.h"

WaveCal::~WaveCal()
{
    qDeleteAll(listCalEntry);
}
