/*
 * Captures each tab of the main window at 774 by 695 under myStyle and saves the picture in the
 * build's screenshots folder. It then samples two pixels to check that the page is grey and the
 * card on it is white. initTestCase builds one window, environment and modal driver that every
 * data row shares, so a row only has to switch tabs. cleanupTestCase destroys them in the reverse
 * of the order they were made. The Settings row first fills in a folder and opens both slide-out
 * panels, and it waits for the power panel to reach its full height before the grab.
 */
#include "AppTestSupport.h"

#include "gui/mainwindow/VexLogger.h"
#include "gui/mainwindow/myStyle.h"

#include <QDir>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The window as the user sees it at its initial size: every tab is drawn with
// the common look. The pictures land in <build>/screenshots for the manual.
class TestScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tabsShowCommonLook_data();
    void tabsShowCommonLook();

private:
    std::unique_ptr<TestEnvironment> pEnv;
    std::unique_ptr<ModalDriver> pDriver;
    std::unique_ptr<VexLogger> pWindow;
};

void TestScreens::initTestCase()
{
    // The style is installed before any widget exists, so the window and every tab are built with
    // it.
    QApplication::setStyle(new myStyle);
    pEnv.reset(new TestEnvironment);
    pDriver.reset(new ModalDriver);
    pWindow.reset(new VexLogger(nullptr));
    // A fixed size keeps every picture the same size from run to run.
    pWindow->resize(774, 695);
    pWindow->show();
    // Grabbing before the window is exposed could give an empty or half-drawn image.
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
    QDir().mkpath(QStringLiteral(VEX_BINARY_DIR "/screenshots"));
}

void TestScreens::cleanupTestCase()
{
    // The window goes first, before the driver and environment that were in place while it was
    // built.
    pWindow.reset();
    pDriver.reset();
    pEnv.reset();
}

void TestScreens::tabsShowCommonLook_data()
{
    // Each row gives the tab index, the objectName of the white card on that tab and the name of
    // its picture file.
    QTest::addColumn<int>("iTab");
    QTest::addColumn<QString>("strCard");
    QTest::addColumn<QString>("strFile");
    QTest::newRow("capture") << int(TAB_CAPTURE) << "fmAnalogCh"
                             << "capture.png";
    QTest::newRow("files") << int(TAB_FILES) << "fmFileMenu"
                           << "files.png";
    QTest::newRow("settings") << int(TAB_SETTINGS) << "fmFileOptions"
                              << "settings.png";
    QTest::newRow("about") << int(TAB_ABOUT) << "fmAbout"
                           << "about.png";
}

void TestScreens::tabsShowCommonLook()
{
    QFETCH(int, iTab);
    QFETCH(QString, strCard);
    QFETCH(QString, strFile);

    auto *pTabs = pWindow->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    pTabs->setCurrentIndex(iTab);
    if (iTab == TAB_SETTINGS) {
        // A plain folder name reads better in the manual than the test's temporary HOME.
        const QString strShown = QDir::tempPath() + QStringLiteral("/VexLogger Logs");
        // The folder is created so the field names a directory that exists.
        QDir().mkpath(strShown);
        pWindow->findChild<QLineEdit *>(QStringLiteral("leWorkingDir"))->setText(strShown);
        // click() toggles a checkable button, so only unchecked buttons are clicked and both
        // panels end up open whatever state they started in.
        for (const char *pszPanel : { "btnFileOptions", "btnPowerOptions" }) {
            auto *pButton = pWindow->findChild<QToolButton *>(QLatin1String(pszPanel));
            if (!pButton->isChecked())
                pButton->click();
        }
        auto *pArea = pWindow->findChild<QWidget *>(QStringLiteral("saPowerOptions"));
        auto *pContent = pWindow->findChild<QWidget *>(QStringLiteral("saPowerOptionsContent"));
        // Polls until the slide has finished, when the scroll area's height equals its content's
        // layout size hint.
        QTRY_COMPARE(pArea->height(), pContent->layout()->sizeHint().height());
    }
    const QImage img = pWindow->grab().toImage();
    // save() returns false on failure, which fails the row instead of leaving a missing picture.
    QVERIFY(img.save(QStringLiteral(VEX_BINARY_DIR "/screenshots/") + strFile));

    // Grey page around a white card.
    QWidget *pPage = pTabs->currentWidget();
    // The grab covers the whole window, so the page point is mapped into window coordinates; on a
    // 400 px tall page the sample is page point (4, 396).
    const QPoint ptPage = pPage->mapTo(pWindow.get(), QPoint(4, pPage->height() - 4));
    QCOMPARE(QColor(img.pixel(ptPage)), QColor(217, 217, 217));
    auto *pCard = pWindow->findChild<QWidget *>(strCard);
    // The card is sampled at its horizontal middle, 4 px below its top edge.
    const QPoint ptCard = pCard->mapTo(pWindow.get(), QPoint(pCard->width() / 2, 4));
    QCOMPARE(QColor(img.pixel(ptCard)), QColor(Qt::white));
}

QTEST_MAIN(TestScreens)
#include "tst_gui_screens.moc"
