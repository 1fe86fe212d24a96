/*
 * Drives the Settings tab's working-directory field and its chooser button, and the About tab's
 * labels, and checks what reaches the stored "Working Directory" setting. init gives each test
 * function a fresh TestEnvironment and a temporary folder with an empty "logs" subfolder and an
 * empty "data.LOG" file; cleanup drops both. Every test builds its own window, so nothing a row
 * types or stores is seen by the next row. typedDirectory types a path key by key and checks the
 * red marking, when the value is stored, and the Run button. chooser checks that a dialog choice
 * is stored at once and shown by a new window.
 */
#include "AppTestSupport.h"

#include "core/instrument/VexHwCtrl.h"
#include "core/settings/EnvSettings.h"
#include "gui/mainwindow/VexLogger.h"
#include "gui/mainwindow/myStyle.h"

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Passed to readEnvSetting with the key; the tests only compare stored values before and after an
// action, never against this text.
static const QString s_strNone = QStringLiteral("<none>");

// Reads the setting again on each call, so a test can take a value before an action and compare
// after it.
static QString storedWorkingDir()
{
    QString strValue;
    readEnvSetting(QStringLiteral("Working Directory"), strValue, s_strNone);
    return strValue;
}

class TestSettingsTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void typedDirectory_data();
    void typedDirectory();
    void chooser_data();
    void chooser();
    void aboutShowsVersionAndModels();

private:
    std::unique_ptr<TestEnvironment> pEnv;
    std::unique_ptr<QTemporaryDir> pWork;
};

void TestSettingsTab::initTestCase()
{
    // Installed once, before any window in this file is built.
    QApplication::setStyle(new myStyle);
}

void TestSettingsTab::init()
{
    pEnv.reset(new TestEnvironment);
    pWork.reset(new QTemporaryDir);
    // "logs" is the writable folder the usable rows end at; "data.LOG" exists but is a file, so
    // its path must be refused like a missing folder.
    QDir(pWork->path()).mkdir(QStringLiteral("logs"));
    QFile file(pWork->filePath(QStringLiteral("data.LOG")));
    // Opening for writing creates the file; it closes when file leaves scope and stays empty.
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void TestSettingsTab::cleanup()
{
    // The temporary folder is removed before the environment is dropped.
    pWork.reset();
    pEnv.reset();
}

void TestSettingsTab::typedDirectory_data()
{
    QTest::addColumn<QString>("strName");
    // fUsable says whether the final path is accepted and stored, strRunTip is Run's expected
    // tooltip afterwards (empty when usable), and fByEnter picks Return or a focus-out event to
    // commit.
    QTest::addColumn<bool>("fUsable");
    QTest::addColumn<QString>("strRunTip");
    QTest::addColumn<bool>("fByEnter");
    // A file and a missing folder give the same message, so a file counts as a directory that does
    // not exist.
    QTest::newRow("a file") << "data.LOG" << false << "Error: Directory does not exist." << true;
    QTest::newRow("missing folder") << "nowhere" << false << "Error: Directory does not exist." << false;
    QTest::newRow("writable folder, Enter") << "logs" << true << QString() << true;
    QTest::newRow("writable folder, focus leaves") << "logs" << true << QString() << false;
}

void TestSettingsTab::typedDirectory()
{
    QFETCH(QString, strName);
    QFETCH(bool, fUsable);
    QFETCH(QString, strRunTip);
    QFETCH(bool, fByEnter);

    ModalDriver driver;
    VexLogger w(nullptr);
    w.show();
    const QString strBefore = storedWorkingDir();
    auto *pTabs = w.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    pTabs->setCurrentIndex(TAB_SETTINGS);
    auto *pEdit = w.findChild<QLineEdit *>(QStringLiteral("leWorkingDir"));
    // Native separators as the field shows them; on Windows "<tmp>/logs" becomes "<tmp>\logs".
    const QString strPath = QDir::toNativeSeparators(pWork->filePath(strName));
    const auto isRed
        = [pEdit] { return pEdit->styleSheet().contains(QStringLiteral("color: rgb(255, 0, 0);")); };
    // Typed key by key: the field passes through the usable parent folder,
    // which must not be stored, and is red while it names nothing usable.
    pEdit->clear();
    const QString strParent = QDir::toNativeSeparators(pWork->path());
    // The parent folder followed by a separator is itself usable, so the field is not red yet.
    QTest::keyClicks(pEdit, strParent + QDir::separator());
    QVERIFY(!isRed());
    // Two more characters, "lo" of "logs" or "da" of "data.LOG", name nothing that exists, so the
    // field must turn red.
    QTest::keyClicks(pEdit, strName.left(2));
    QVERIFY(isRed());
    QTest::keyClicks(pEdit, strName.mid(2));
    QCOMPARE(pEdit->text(), strPath);
    QCOMPARE(isRed(), !fUsable);
    // Nothing is stored while typing, not even the usable parent folder the field passed through.
    QCOMPARE(storedWorkingDir(), strBefore);

    if (fByEnter) {
        QTest::keyClick(pEdit, Qt::Key_Return);
    } else {
        // A synthetic focus-out event stands for tabbing away without needing another widget to
        // take focus.
        QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(pEdit, &focusOut);
    }
    // An unusable path leaves the earlier stored value untouched.
    QCOMPARE(storedWorkingDir(), fUsable ? strPath : strBefore);
    // Back on Capture, Run says why it cannot start.
    pTabs->setCurrentIndex(TAB_CAPTURE);
    auto *pRun = w.findChild<QToolButton *>(QStringLiteral("btnRun"));
    QCOMPARE(pRun->toolTip(), strRunTip);
    // Run is enabled exactly when the path was usable.
    QCOMPARE(pRun->isEnabled(), fUsable);
}

void TestSettingsTab::chooser_data()
{
    QTest::addColumn<bool>("fChoose");
    QTest::newRow("folder chosen") << true;
    QTest::newRow("cancelled") << false;
}

void TestSettingsTab::chooser()
{
    QFETCH(bool, fChoose);
    const QString strTarget = QDir::toNativeSeparators(pWork->filePath(QStringLiteral("logs")));
    QString strShown;
    {
        // The handler answers every modal: anything that is not a QFileDialog is closed, and the
        // file dialog is either pointed at "logs" and accepted or rejected. The inner scope
        // destroys this window and driver before a second window reads the setting.
        ModalDriver driver([&](QWidget *pModal) {
            auto *pDialog = qobject_cast<QFileDialog *>(pModal);
            if (!pDialog) {
                pModal->close();
                return;
            }
            if (fChoose) {
                pDialog->setDirectory(strTarget);
                QMetaObject::invokeMethod(pDialog, "accept");
            } else {
                pDialog->reject();
            }
        });
        VexLogger w(nullptr);
        w.show();
        strShown = w.findChild<QLineEdit *>(QStringLiteral("leWorkingDir"))->text();
        const QString strBefore = storedWorkingDir();
        w.findChild<QToolButton *>(QStringLiteral("btnWorkingDir"))->click();
        // The dialog must have been seen under its title, not merely skipped.
        QVERIFY(driver.titles().contains(QStringLiteral("Select Working Directory")));
        QCOMPARE(
            w.findChild<QLineEdit *>(QStringLiteral("leWorkingDir"))->text(), fChoose ? strTarget : strShown);
        // Stored at once, not only at close.
        QCOMPARE(storedWorkingDir(), fChoose ? strTarget : strBefore);
    }
    // A fresh window after the first is gone; after a cancel it must still show what the first
    // window showed.
    ModalDriver driver;
    VexLogger again(nullptr);
    QCOMPARE(
        again.findChild<QLineEdit *>(QStringLiteral("leWorkingDir"))->text(), fChoose ? strTarget : strShown);
}

void TestSettingsTab::aboutShowsVersionAndModels()
{
    ModalDriver driver;
    VexLogger w(nullptr);
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lbVersion"))->text(), QStringLiteral("1.1.1"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lbApp"))->text(), QStringLiteral("Norvane VEX Logger"));

    const QStringList slLines
        = w.findChild<QLabel *>(QStringLiteral("lbSupportModelList"))->text().split(QStringLiteral("\r\n"));
    // The model list is two lines separated by CRLF, one per series.
    QCOMPARE(slLines.size(), 2);
    // Every model the library accepts is listed, in its series.
    const QList<QPair<QString, QList<int>>> lstSeries
        = { { "Pell900", { 554, 553, 550, 551, 552 } }, { "Lumo900", { 504, 500, 503, 502 } } };
    int iListed = 0;
    for (int i = 0; i < 2; ++i) {
        QStringList slNames;
        for (int iModel : lstSeries[i].second) {
            // Each listed number must be one the library accepts.
            QVERIFY(VexHwCtrl::supportedModels().contains(iModel));
            slNames << VexHwCtrl::modelName(iModel);
            ++iListed;
        }
        // For the first series the expected line is "Pell900 Series (" plus five model names
        // joined by ", " and then ")".
        QCOMPARE(slLines[i],
            lstSeries[i].first + QStringLiteral(" Series (") + slNames.join(QStringLiteral(", ")) + ")");
    }
    // The nine models counted above must equal the supported set's size, so a supported model
    // missing from the label fails.
    QCOMPARE(iListed, VexHwCtrl::supportedModels().size());
}

QTEST_MAIN(TestSettingsTab)
#include "tst_gui_settingstab.moc"
