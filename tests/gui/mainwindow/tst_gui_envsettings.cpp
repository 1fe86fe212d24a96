/*
 * Checks that when the configuration file in the working directory names a document folder that
 * cannot exist, because its parent is a plain file, documentFolder falls back to the writable
 * Documents location and shows one warning. initTestCase points HOME and the working directory at
 * temporary folders and installs the settings messages before resetting the state. A zero-interval
 * timer fires inside the modal box's loop, records the box's title, text and icon, and clicks its
 * first button so the call can return. cleanupTestCase restores the old directory and passes
 * nullptr to setEnvMessageHook.
 */
#include "core/settings/EnvSettings.h"
#include "gui/mainwindow/EnvSettingsGui.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The settings store's notices as the program shows them.
class TestGuiEnvSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void unreachableFolderNotice();

private:
    QTemporaryDir home;
    QTemporaryDir cwd;
    QString strOldCwd;
};

void TestGuiEnvSettings::initTestCase()
{
    QVERIFY(home.isValid() && cwd.isValid());
    QStandardPaths::setTestModeEnabled(true);
    qputenv("HOME", QFile::encodeName(home.path()));
    qunsetenv("XDG_CONFIG_HOME");
    strOldCwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd.path()));
    installEnvSettingsMessages();
    resetEnvSettingsState();
}

void TestGuiEnvSettings::cleanupTestCase()
{
    QDir::setCurrent(strOldCwd);
    setEnvMessageHook(nullptr);
}

void TestGuiEnvSettings::unreachableFolderNotice()
{
    QFile blocker(cwd.filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFile config(cwd.filePath("EnvConfig.ztr"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("[DocumentFolder]\r\n%1;\r\n").arg(cwd.filePath("blocker/sub")).toUtf8());
    config.close();

    int iShown = 0;
    QString strTitle, strText;
    int iIcon = -1;
    QTimer timer;
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, [&]() {
        if (QMessageBox *pBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++iShown;
            strTitle = pBox->windowTitle();
            strText = pBox->text().trimmed();
            iIcon = pBox->icon();
            pBox->buttons().value(0)->click();
        }
    });
    timer.start();
    const QString strDocs
        = QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    // Called twice while the timer runs; the count of 1 checked below shows the second call does
    // not raise the notice again.
    QCOMPARE(documentFolder(), strDocs);
    QCOMPARE(documentFolder(), strDocs);
    timer.stop();

    QCOMPARE(iShown, 1);
    QCOMPARE(strTitle, QString("Config File Read Failed"));
    QCOMPARE(strText, QString("The document folder named in the configuration file cannot be reached."));
    QCOMPARE(iIcon, int(QMessageBox::Warning));
}

QTEST_MAIN(TestGuiEnvSettings)
#include "tst_gui_envsettings.moc"
