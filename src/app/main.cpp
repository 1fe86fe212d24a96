#include "gui/mainwindow/EnvSettingsGui.h"
#include "gui/mainwindow/SingleInstance.h"
#include "gui/mainwindow/VexLogger.h"
#include "gui/mainwindow/myStyle.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

const char *const USAGE
    = "Usage: vexlogger [FILE.LOG...]\n"
      "Records the samples of oscilloscopes to .LOG files, shows them in viewer windows and\n"
      "converts and exports them. Without an instrument it runs in demo mode with a\n"
      "simulated one.\n"
      "\n"
      "Each FILE.LOG opens in a viewer window. When the program is already running,\n"
      "the files open in that copy and this command ends at once.\n"
      "\n"
      "Options:\n"
      "  -h, --help     Show this help and exit.\n"
      "  -v, --version  Show the version and exit.\n";

// --help and --version are answered before anything needs a display. Returns
// true when one of them was answered.
bool answerInfoOption(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("vexlogger %s\n", VEX_VERSION);
            return true;
        }
    }
    return false;
}

// The files named on the command line, absolute; the toolkit has already
// taken its own options out of argv.
QStringList fileArguments(int argc, char *argv[])
{
    QStringList slFiles;
    for (int i = 1; i < argc; ++i) {
        const QString strArg = QString::fromLocal8Bit(argv[i]);
        if (!strArg.startsWith(QLatin1Char('-')))
            slFiles << QFileInfo(strArg).absoluteFilePath();
    }
    return slFiles;
}

} // namespace

int main(int argc, char *argv[])
{
    if (answerInfoOption(argc, argv))
        return 0;
    // Scale with the screen's pixel ratio. This toolkit version warns at every start about
    // the older QT_DEVICE_PIXEL_RATIO=auto; the attribute is its replacement.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    const QStringList slFiles = fileArguments(argc, argv);
    // A copy already running takes the files: no second window, no second
    // claim on the instruments.
    if (SingleInstance::handOver(slFiles))
        return 0;
    // From here on later copies hand their files to this one; those that come
    // during start-up wait for the window with this copy's own.
    SingleInstance instance;
    QStringList slPending = slFiles;
    VexLogger *pReady = nullptr;
    QObject::connect(
        &instance, &SingleInstance::sig_FilesReceived, [&slPending, &pReady](const QStringList &slNew) {
            if (pReady)
                pReady->openHandedFiles(slNew);
            else
                slPending += slNew;
        });
    instance.listen();

    QApplication::setStyle(new myStyle);
    // One family everywhere, menus, tool tips and the toolkit's own dialogs included.
    QApplication::setFont(QFont(QStringLiteral("Arial"), 10));
    QApplication::setWheelScrollLines(1);
    installEnvSettingsMessages();

    QSplashScreen splash(QPixmap(QStringLiteral(":/App/res/AP/Startup.png")));
    splash.setFont(QFont(QStringLiteral("Arial"), 10));
    splash.show();
    splash.raise();

    int iExitCode = 0;
    {
        VexLogger w(&splash);
        // A failed start-up has already told the user; end without the event loop.
        if (!w.isStarted())
            return 0;
        w.show();
        w.raise();
        splash.finish(&w);
        pReady = &w;
        QTimer::singleShot(0, &w, [&w, slPending] { w.openHandedFiles(slPending); });
        iExitCode = app.exec();
        pReady = nullptr;
    }
    return iExitCode;
}
