#include "files/WaveCal.h"

WaveCal::~WaveCal()
{
    qDeleteAll(listCalEntry);
}
