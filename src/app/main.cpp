#include "gui/mainwindow/EnvSettingsGui.h"
#include "gui/mainwindow/VexLogger.h"
#include "gui/mainwindow/myStyle.h"

#include <QApplication>
#include <QFont>
#include <QPixmap>
#include <QSplashScreen>
#include <QTimer>

int main(int argc, char *argv[])
{
    // Scale with the screen's pixel ratio. This toolkit version warns at every start about
    // the older QT_DEVICE_PIXEL_RATIO=auto; the attribute is its replacement.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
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
        // Logs named on the command line open once the window is up; the
        // toolkit has already taken its own options out of argv.
        for (int i = 1; i < argc; ++i) {
            const QString strArg = QString::fromLocal8Bit(argv[i]);
            if (!strArg.startsWith(QLatin1Char('-')))
                QTimer::singleShot(0, &w, [&w, strArg] { w.openLogInViewer(strArg); });
        }
        iExitCode = app.exec();
    }
    return iExitCode;
}
