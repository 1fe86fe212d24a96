#include <QStringList>
#include <cstdio>

int benchLog(const QStringList &)
{
    std::fprintf(stderr, "vexlog-bench log: not available yet\n");
    return 2;
}
