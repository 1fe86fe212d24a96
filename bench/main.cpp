/*
 * Runs one benchmark command picked by the first command-line word: log, verify, export, view or
 * fft, each handed the remaining arguments. Only "view" builds a QGuiApplication, because it
 * draws; every other command uses a QCoreApplication. A missing or unknown command prints the
 * usage text to stderr and exits with 2, while "--help" or "-h" prints it to stdout and exits with
 * 0.
 */
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <memory>

int benchLog(const QStringList &args);
int benchExport(const QStringList &args);
int benchVerify(const QStringList &args);
int benchView(const QStringList &args);
int benchFft(const QStringList &args);

// True when either help flag appears anywhere in args, not only in first place.
bool wantsHelp(const QStringList &args)
{
    return args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"));
}

int main(int argc, char **argv)
{
    // Drawing needs the GUI application; without a display it draws offscreen.
    const bool fView = argc > 1 && QByteArray(argv[1]) == "view";
    // The platform is chosen when the QGuiApplication is built, so it must be set before that; a
    // platform the caller already set is kept.
    if (fView && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> pApp(
        fView ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv));
    QStringList args = pApp->arguments();
    // Drops the program name and then takes the command, so each bench function sees only its own
    // options.
    args.removeFirst();
    const QString cmd = args.isEmpty() ? QString() : args.takeFirst();
    if (cmd == QLatin1String("log"))
        return benchLog(args);
    if (cmd == QLatin1String("verify"))
        return benchVerify(args);
    if (cmd == QLatin1String("export"))
        return benchExport(args);
    if (cmd == QLatin1String("view"))
        return benchView(args);
    if (cmd == QLatin1String("fft"))
        return benchFft(args);
    const bool fHelp = cmd == QLatin1String("--help") || cmd == QLatin1String("-h");
    std::fprintf(fHelp ? stdout : stderr,
        "usage: vexlog-bench log --dir DIR --bytes N [--channels N] [--bits 8|12|16]"
        " [--paced SECONDS --rate SPS] [--segment-bytes N] [--stack N]\n"
        "       vexlog-bench verify --log FILE...\n"
        "       vexlog-bench export --log FILE [--format csv|txt|vwf|hdf5] [--keep]\n"
        "       vexlog-bench view --log FILE [--cache warm|cold] [--views N]\n"
        "       vexlog-bench fft --log FILE [--samples N] [--channel N] [--window hann|flattop|rectangular]\n"
        "       vexlog-bench COMMAND --help\n");
    // 2 marks a usage error, so scripts can tell it apart from a failed benchmark.
    return fHelp ? 0 : 2;
}
