#pragma once

// Makes every write beyond a size fail for as long as it lives, as a full disk
// would, so tests can check that a failed rewrite leaves the old file intact.

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t uBytes)
    {
        pOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        fActive = getrlimit(RLIMIT_FSIZE, &old) == 0;
        if (fActive) {
            rlimit limit = old;
            limit.rlim_cur = uBytes;
            fActive = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
    }
    ~FileSizeLimit()
    {
        if (fActive)
            setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, pOldHandler);
    }
    bool isActive() const { return fActive; }

private:
    rlimit old {};
    bool fActive = false;
    void (*pOldHandler)(int) = nullptr;
};
#else
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long long) { }
    bool isActive() const { return false; }
};
#endif
