#include <QStringList>
#include <cstdio>

int benchExport(const QStringList &)
{
    std::fprintf(stderr, "vexlog-bench export: not available yet\n");
    return 2;
}
