#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.setWindowTitle(QObject::tr("Norvane VEX Logger"));
    w.resize(774, 695);
    w.show();
    return app.exec();
}
