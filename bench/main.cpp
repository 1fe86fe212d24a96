#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int benchLog(const QStringList &args);
int benchExport(const QStringList &args);
int benchVerify(const QStringList &args);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    const QString cmd = args.isEmpty() ? QString() : args.takeFirst();
    if (cmd == QLatin1String("log"))
        return benchLog(args);
    if (cmd == QLatin1String("verify"))
        return benchVerify(args);
    if (cmd == QLatin1String("export"))
        return benchExport(args);
    std::fprintf(stderr,
                 "usage: vexlog-bench log --dir DIR --bytes N [--channels N] [--bits 8|12|16]"
                 " [--paced SECONDS --rate SPS] [--segment-bytes N] [--stack N]\n"
                 "       vexlog-bench verify --log FILE...\n"
                 "       vexlog-bench export --log FILE [--format csv|txt]\n");
    return 2;
}
