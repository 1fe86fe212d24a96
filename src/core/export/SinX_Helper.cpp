#include "files/SinX_Helper.h"

SinX_Helper::~SinX_Helper()
{
    delete[] pSinXBuffer;
}
