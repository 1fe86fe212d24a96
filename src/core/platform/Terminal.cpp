/*
 * Asks the C runtime whether the stream's descriptor is a terminal, using the underscore names on
 * Windows and the POSIX ones elsewhere.
 */
#include "core/platform/Terminal.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

bool isTerminal(std::FILE *pStream)
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(pStream)) != 0;
#else
    return isatty(fileno(pStream)) != 0;
#endif
}
