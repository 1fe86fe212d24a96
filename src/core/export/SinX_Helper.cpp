/*
 * Frees the owned interpolation buffer with array delete on destruction.
 */
#include "core/export/SinX_Helper.h"

SinX_Helper::~SinX_Helper()
{
    delete[] pSinXBuffer;
}
