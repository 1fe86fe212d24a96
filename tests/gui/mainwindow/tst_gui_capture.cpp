/*
 * Exercises the capture tab of VexLogger against the simulated backend: channel buttons and their
 * popups, popup placement on screen, the log prefix validator, stop limits, Reset, the rate and
 * resolution menus, the free-space code and the question asked when channels would go unrecorded.
 * init gives each test a fresh TestEnvironment; startWindow sets the simulated devices, installs a
 * ModalDriver and shows the window at the screen's origin; cleanup then destroys window, driver
 * and environment in that order. Small helpers find named children, read the colour square drawn
 * on a channel button, list visible popups and test a channel's off flag.
 */
#include "AppTestSupport.h"

#include "core/instrument/VexHwSim.h"
#include "core/logfile/LogFormat.h"
#include "core/params/CtrlPanelParam.h"
#include "core/params/ValueFormat.h"
#include "gui/channels/ChannelSetting.h"
#include "gui/mainwindow/VexLogger.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Missing widgets stop the whole run with qFatal instead of returning null, so callers can
// dereference the result directly.
template <class T> T *child(QWidget *pParent, const QString &strName)
{
    T *p = pParent->findChild<T *>(strName);
    if (!p)
        qFatal("no child %s", qPrintable(strName));
    return p;
}

QToolButton *channelButton(QWidget *pWindow, int iCh)
{
    // Zero-based channel to two-digit name: channel 0 gives "btnCh01", channel 10 gives "btnCh11".
    return child<QToolButton>(pWindow, QString("btnCh%1").arg(iCh + 1, 2, 10, QChar('0')));
}

// Colour of the channel square on a button's picture (clear of the number).
QColor squareColor(QToolButton *pButton)
{
    // Renders the icon at the 64x32 size the buttons use and samples pixel (4, 4), inside the
    // colour square.
    return pButton->icon().pixmap(64, 32).toImage().pixelColor(4, 4);
}

// Popups are their own windows, so they are found among the application's top-level widgets; a
// popup that is hidden but not yet deleted is left out.
QList<ChannelSetting *> openPopups()
{
    QList<ChannelSetting *> lst;
    for (QWidget *pWidget : QApplication::topLevelWidgets()) {
        if (auto *pPopup = qobject_cast<ChannelSetting *>(pWidget); pPopup && pPopup->isVisible())
            lst << pPopup;
    }
    return lst;
}

bool channelOn(const VexLogger &w, int iCh)
{
    // A channel counts as on when the CH_FLAG_OFF bit in its ullChFlags word is clear.
    return !(w.config()->ullChFlags[iCh] & CH_FLAG_OFF);
}

} // namespace

class TestCapture : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void missingChannelsAreGreyAndDisabled();
    void rightClickTogglesWithoutPopup();
    void leftClickPlacesPopup_data();
    void leftClickPlacesPopup();
    void popupEditsReachTheWindow();
    void prefixValidator_data();
    void prefixValidator();
    void emptyPrefixDisablesRun();
    void stopLimits_data();
    void stopLimits();
    void resetKeepsUnitsClearsLabels();
    void hoverEndsWhenMenuCloses();
    void freeSpaceCode_data();
    void freeSpaceCode();
    void rateAndBitsMenus();
    void unrecordedChannelsAsked();

private:
    // Starts the window (answering the demo notice) with iChannels on one device,
    // or in demo mode when iChannels is 0.
    void startWindow(int iChannels);

    // QtTest keeps one TestCapture object for every test function, so these are reset in cleanup
    // rather than left to the destructor; the window goes first, while its driver and environment
    // still exist.
    std::unique_ptr<TestEnvironment> pEnv;
    std::unique_ptr<ModalDriver> pDriver;
    std::unique_ptr<VexLogger> pWindow;
};

void TestCapture::init()
{
    // Runs before each test function and before each data row, so no settings carry over between
    // them.
    pEnv.reset(new TestEnvironment);
}

void TestCapture::cleanup()
{
    pWindow.reset();
    pDriver.reset();
    pEnv.reset();
}

void TestCapture::startWindow(int iChannels)
{
    // Zero, or any value below one, skips setDevices, so the window starts in demo mode.
    if (iChannels > 0) {
        SIM_DEVICE dev;
        dev.iModel = 554;
        dev.strSerial = "AB12345678";
        dev.iChannels = iChannels;
        VexHwSim::setDevices({ dev });
    }
    pDriver.reset(new ModalDriver);
    pWindow.reset(new VexLogger(nullptr));
    QVERIFY(pWindow->isStarted());
    // Placing the window at the origin makes popup positions computable from the button's global
    // position.
    pWindow->move(0, 0);
    pWindow->show();
    // Clicks and geometry checks need a window that is actually mapped on screen.
    QVERIFY(QTest::qWaitForWindowExposed(pWindow.get()));
}

void TestCapture::missingChannelsAreGreyAndDisabled()
{
    startWindow(8);
    QCOMPARE(pWindow->config()->iChannelNum, 8);
    for (int i = 0; i < 16; ++i) {
        QToolButton *pButton = channelButton(pWindow.get(), i);
        QCOMPARE(pButton->isEnabled(), i < 8);
        QCOMPARE(pButton->iconSize(), QSize(64, 32));
        // Buttons for channels the instrument lacks show a dark grey square instead of the
        // channel's colour.
        const QColor expected = i < 8 ? ChannelColor(i) : QColor(Qt::darkGray);
        QCOMPARE(squareColor(pButton), expected);
    }
}

void TestCapture::rightClickTogglesWithoutPopup()
{
    startWindow(8);
    QToolButton *pButton = channelButton(pWindow.get(), 2);
    QVERIFY(channelOn(*pWindow, 2));

    QCOMPARE(pButton->toolTip(),
        QString("CH 3: on, DC coupling, full bandwidth\nLeft click: settings, right click: on/off"));
    QTest::mouseClick(pButton, Qt::RightButton);
    QVERIFY(!channelOn(*pWindow, 2));
    // An off channel's square is drawn fully transparent.
    QCOMPARE(squareColor(pButton).alpha(), 0);
    QVERIFY(pButton->toolTip().startsWith("CH 3: off,"));
    QCOMPARE(channelButton(pWindow.get(), 10)->toolTip(),
        QString("CH 11: not present on the connected instruments"));
    QTest::mouseClick(pButton, Qt::RightButton);
    QVERIFY(channelOn(*pWindow, 2));
    QCOMPARE(squareColor(pButton), ChannelColor(2));
    QCoreApplication::processEvents();
    QVERIFY(openPopups().isEmpty());

    // A channel the instruments do not have stays as it is.
    const quint64 ullBefore = pWindow->config()->ullChFlags[10];
    // Only a press is sent, to a disabled button; the channel's flags must not change.
    QTest::mousePress(channelButton(pWindow.get(), 10), Qt::RightButton);
    QCOMPARE(pWindow->config()->ullChFlags[10], ullBefore);

    // An open popup follows a right click on its channel.
    QTest::mouseClick(pButton, Qt::LeftButton);
    QTRY_COMPARE(openPopups().size(), 1);
    QCheckBox *pOnOff = child<QCheckBox>(openPopups().first(), "ckOnOff");
    QVERIFY(pOnOff->isChecked());
    QTest::mouseClick(pButton, Qt::RightButton);
    QVERIFY(!pOnOff->isChecked());
}

void TestCapture::leftClickPlacesPopup_data()
{
    QTest::addColumn<QPoint>("windowPos");
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("fitsBelow");
    QTest::addColumn<bool>("fitsRight");

    // The window position and channel are chosen so the popup either fits below and to the right
    // of the button or is pushed in from an edge; the booleans are checked against the real screen
    // before placement is compared.
    QTest::newRow("below the button") << QPoint(0, 0) << 0 << true << true;
    QTest::newRow("up to the screen's bottom") << QPoint(0, 400) << 1 << false << true;
    QTest::newRow("in from the right edge") << QPoint(600, 0) << 3 << true << false;
}

void TestCapture::leftClickPlacesPopup()
{
    QFETCH(QPoint, windowPos);
    QFETCH(int, channel);
    QFETCH(bool, fitsBelow);
    QFETCH(bool, fitsRight);

    startWindow(0);
    pWindow->move(windowPos);
    QTRY_COMPARE(pWindow->pos(), windowPos);
    QToolButton *pButton = channelButton(pWindow.get(), channel);
    QTest::mouseClick(pButton, Qt::LeftButton);
    QTRY_COMPARE(openPopups().size(), 1);
    ChannelSetting *pPopup = openPopups().first();

    QCOMPARE(pPopup->channel(), channel);
    QCOMPARE(pWindow->config()->iCurrentChannel, channel);
    const QRect rcScreen = QGuiApplication::primaryScreen()->geometry();
    const QPoint ptButton = pButton->mapToGlobal(QPoint(0, 0));
    QCOMPARE(pPopup->height() + ptButton.y() <= rcScreen.height(), fitsBelow);
    QCOMPARE(pPopup->width() + ptButton.x() <= rcScreen.width(), fitsRight);
    // Below the button when it fits, otherwise flush with the screen's bottom; e.g. with a
    // 768-pixel-high screen and a 300-pixel popup, a button at y 500 fails (800 > 768) and y
    // becomes 468.
    const int y = fitsBelow ? ptButton.y() + pButton->height() : rcScreen.height() - pPopup->height();
    // Left-aligned with the button when it fits, otherwise flush with the screen's right edge.
    const int x = fitsRight ? ptButton.x() : rcScreen.width() - pPopup->width();
    QCOMPARE(pPopup->pos(), QPoint(x, y));

    // Opening another popup closes the first.
    QPointer<ChannelSetting> pFirst = pPopup;
    // Clicks channel 1 when the first popup was channel 0, otherwise channel 0, so a different
    // channel is always opened.
    QTest::mouseClick(channelButton(pWindow.get(), channel == 0 ? 1 : 0), Qt::LeftButton);
    // QPointer becomes null only when the popup is deleted, so this checks deletion, not just
    // hiding.
    QTRY_VERIFY(pFirst.isNull());
    QCOMPARE(openPopups().size(), 1);

    // Going back to the main window takes the focus away and closes it.
    QPointer<ChannelSetting> pSecond = openPopups().first();
    // The new popup must first take focus; activating the main window then makes it lose focus and
    // be deleted.
    QTRY_VERIFY(QApplication::activeWindow() == pSecond);
    pWindow->activateWindow();
    QTRY_VERIFY(pSecond.isNull());
}

void TestCapture::popupEditsReachTheWindow()
{
    startWindow(0);
    QToolButton *pButton = channelButton(pWindow.get(), 1);
    QTest::mouseClick(pButton, Qt::LeftButton);
    QTRY_COMPARE(openPopups().size(), 1);
    ChannelSetting *pPopup = openPopups().first();

    QMenu *pCoupling = child<QPushButton>(pPopup, "bnCoupling")->menu();
    pCoupling->actions().at(1)->trigger(); // AC
    QVERIFY(pWindow->config()->ullChFlags[1] & CH_FLAG_AC);
    // Crops the coupling mark from the rendered icon and compares it with the AC image; both are
    // converted to one format so QImage equality compares pixels, not storage formats.
    const QImage imgMark = pButton->icon().pixmap(64, 32).toImage().copy(40, 17, 22, 14);
    QCOMPARE(imgMark.convertToFormat(QImage::Format_ARGB32_Premultiplied),
        QImage(":/ChButton/res/ChBtn/CH_AC.png").convertToFormat(QImage::Format_ARGB32_Premultiplied));

    child<QCheckBox>(pPopup, "ckOnOff")->click();
    QVERIFY(!channelOn(*pWindow, 1));
    QCOMPARE(squareColor(pButton).alpha(), 0);
}

void TestCapture::prefixValidator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");

    QTest::newRow("allowed characters") << "Run-2_b"
                                        << "Run-2_b";
    // ':' to '@' and '[' to '^' lie between '9' and '_': refused, so "9-_" is no range.
    QTest::newRow("punctuation") << "a:b@c[d^e"
                                 << "abcde";
    QTest::newRow("blanks and separators") << "a b/c\\d.e"
                                           << "abcde";
    // A non-ASCII letter is dropped while the ASCII letters around it are kept.
    QTest::newRow("non-ASCII letters") << QString::fromUtf8("m\xc3\xa9sure") << "msure";
}

void TestCapture::prefixValidator()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);

    startWindow(0);
    QLineEdit *pEdit = child<QLineEdit>(pWindow.get(), "leRecName");
    pEdit->clear();
    // Each character is sent as a separate key event carrying its text, so the validator filters
    // it as typed input, which setText would bypass.
    for (const QChar c : typed)
        QTest::sendKeyEvent(QTest::Click, pEdit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    QCOMPARE(pEdit->text(), shown);
    // The base path joins the working directory and the filtered prefix with "/", cleans it and
    // converts it to native separators.
    QCOMPARE(pWindow->logBasePath(),
        QDir::toNativeSeparators(
            QDir::cleanPath(child<QLineEdit>(pWindow.get(), "leWorkingDir")->text() + "/" + shown)));
}

void TestCapture::emptyPrefixDisablesRun()
{
    startWindow(0);
    QLineEdit *pEdit = child<QLineEdit>(pWindow.get(), "leRecName");
    QToolButton *pRun = child<QToolButton>(pWindow.get(), "btnRun");
    QCOMPARE(pEdit->text(), QString("untitled"));
    QVERIFY(pRun->isEnabled());

    pEdit->selectAll();
    // With the prefix empty, Run is disabled and a placeholder prompts for a name; one typed
    // character enables it again.
    QTest::keyClick(pEdit, Qt::Key_Backspace);
    QVERIFY(!pRun->isEnabled());
    QCOMPARE(pEdit->placeholderText(), QString("Please enter a valid log filename"));
    QTest::keyClicks(pEdit, "x");
    QVERIFY(pRun->isEnabled());
}

void TestCapture::stopLimits_data()
{
    QTest::addColumn<bool>("tickTime");
    QTest::addColumn<int>("timeValue");
    QTest::addColumn<int>("timeUnit");
    QTest::addColumn<bool>("tickSize");
    QTest::addColumn<double>("sizeValue");
    QTest::addColumn<int>("sizeUnit");
    QTest::addColumn<qint64>("timeMs");
    QTest::addColumn<qint64>("sizeBytes");

    // Unit indices follow the row names: 2 h is 2 × 3600000 = 7200000 ms, and 1.5 at size unit 2
    // is 1.5 × 10^9 bytes, so sizes use powers of 1000.
    QTest::newRow("2 hr, 1.5 GB") << true << 2 << 2 << true << 1.5 << 2 << qint64(7200000)
                                  << qint64(1500000000);
    // Unit 0 is seconds and kB: 90 × 1000 = 90000 ms and 2.5 × 1000 = 2500 bytes.
    QTest::newRow("90 sec, 2.5 kB") << true << 90 << 0 << true << 2.5 << 0 << qint64(90000) << qint64(2500);
    // Unit 3 is days and unit 1 MB: 3 × 86400000 = 259200000 ms and 0.125 × 10^6 = 125000 bytes.
    QTest::newRow("3 day, 0.125 MB") << true << 3 << 3 << true << 0.125 << 1 << qint64(259200000)
                                     << qint64(125000);
    // Values set without ticking the boxes give no limit, so both results are 0.
    QTest::newRow("values set, not ticked") << false << 5 << 1 << false << 7.0 << 1 << qint64(0) << qint64(0);
}

void TestCapture::stopLimits()
{
    QFETCH(bool, tickTime);
    QFETCH(int, timeValue);
    QFETCH(int, timeUnit);
    QFETCH(bool, tickSize);
    QFETCH(double, sizeValue);
    QFETCH(int, sizeUnit);
    QFETCH(qint64, timeMs);
    QFETCH(qint64, sizeBytes);

    startWindow(0);
    QCheckBox *pTime = child<QCheckBox>(pWindow.get(), "ckTime");
    QCheckBox *pSize = child<QCheckBox>(pWindow.get(), "ckStorage");
    QSpinBox *pTimeValue = child<QSpinBox>(pWindow.get(), "spTime");
    QVERIFY(!pTimeValue->isEnabled());
    if (tickTime)
        pTime->click();
    if (tickSize)
        pSize->click();
    QCOMPARE(pTimeValue->isEnabled(), tickTime);
    QCOMPARE(child<QComboBox>(pWindow.get(), "cbStorageUnit")->isEnabled(), tickSize);
    pTimeValue->setValue(timeValue);
    child<QComboBox>(pWindow.get(), "cbTimeUnit")->setCurrentIndex(timeUnit);
    child<QDoubleSpinBox>(pWindow.get(), "spStorage")->setValue(sizeValue);
    child<QComboBox>(pWindow.get(), "cbStorageUnit")->setCurrentIndex(sizeUnit);

    QCOMPARE(pWindow->timeLimitMs(), timeMs);
    QCOMPARE(pWindow->sizeLimitBytes(), sizeBytes);
    // The config keeps the tick state and the raw value separately, so the value stays stored even
    // when the limit is off.
    QCOMPARE(pWindow->config()->fTimeLimit, tickTime);
    QCOMPARE(pWindow->config()->iTimeValue, qint64(timeValue));
    QCOMPARE(pWindow->config()->iStorageUnit, sizeUnit);
}

void TestCapture::resetKeepsUnitsClearsLabels()
{
    startWindow(0);
    QComboBox *pTimeUnit = child<QComboBox>(pWindow.get(), "cbTimeUnit");
    QComboBox *pSizeUnit = child<QComboBox>(pWindow.get(), "cbStorageUnit");
    QLineEdit *pPrefix = child<QLineEdit>(pWindow.get(), "leRecName");
    child<QCheckBox>(pWindow.get(), "ckTime")->click();
    child<QCheckBox>(pWindow.get(), "ckStorage")->click();
    child<QSpinBox>(pWindow.get(), "spTime")->setValue(12);
    child<QDoubleSpinBox>(pWindow.get(), "spStorage")->setValue(3.5);
    pTimeUnit->setCurrentIndex(1);
    pSizeUnit->setCurrentIndex(1);
    pPrefix->setText("bench7");
    QTest::mouseClick(channelButton(pWindow.get(), 0), Qt::RightButton);
    QVERIFY(!channelOn(*pWindow, 0));
    // Changes a label on a copy of the config and passes it to the window's slot by name with
    // PARAM_CHANGE_LABEL, as an edit from the popup would.
    CtrlPanelParam labelled = *pWindow->config();
    labelled.SetChannelLabel(1, "Pressure");
    QMetaObject::invokeMethod(pWindow.get(), "on_AnalogChSettingChanged", Q_ARG(CtrlPanelParam *, &labelled),
        Q_ARG(int, PARAM_CHANGE_LABEL));
    QCOMPARE(pWindow->config()->ChannelLabel(1), QString("Pressure"));

    // Cancel changes nothing.
    pDriver.reset(
        new ModalDriver([](QWidget *pModal) { pModal->findChild<QPushButton *>("btnReject")->click(); }));
    child<QToolButton>(pWindow.get(), "btnReset")->click();
    QCOMPARE(pDriver->titles(), QStringList { "Reset Default Settings" });
    QCOMPARE(
        pDriver->lstSeen.first().strText, QString("The current settings will be reset to their defaults."));
    QCOMPARE(pPrefix->text(), QString("bench7"));
    QVERIFY(!channelOn(*pWindow, 0));
    QCOMPARE(pWindow->config()->ChannelLabel(1), QString("Pressure"));

    // The default driver lets Reset proceed: prefix, label, ticks and values return to defaults,
    // while the chosen time and size units are kept.
    pDriver.reset(new ModalDriver);
    child<QToolButton>(pWindow.get(), "btnReset")->click();
    QCOMPARE(pPrefix->text(), QString("untitled"));
    QCOMPARE(pWindow->config()->ChannelLabel(1), QString());
    QVERIFY(!child<QCheckBox>(pWindow.get(), "ckTime")->isChecked());
    QVERIFY(!child<QCheckBox>(pWindow.get(), "ckStorage")->isChecked());
    QVERIFY(!child<QSpinBox>(pWindow.get(), "spTime")->isEnabled());
    QCOMPARE(child<QSpinBox>(pWindow.get(), "spTime")->value(), 0);
    QCOMPARE(child<QDoubleSpinBox>(pWindow.get(), "spStorage")->value(), 0.0);
    QCOMPARE(pTimeUnit->currentIndex(), 1);
    QCOMPARE(pSizeUnit->currentIndex(), 1);
    QCOMPARE(pWindow->config()->iTimeUnit, 1);
    QVERIFY(channelOn(*pWindow, 0));
    QCOMPARE(squareColor(channelButton(pWindow.get(), 0)), ChannelColor(0));
    QVERIFY(pWindow->config()->uModeFlags & PARAM_MODE_ROLL);
}

void TestCapture::hoverEndsWhenMenuCloses()
{
    // The menu takes the mouse while open: the button that opened it never
    // hears that the mouse left and would keep its hover look.
    startWindow(0);
    auto *pBits = child<QPushButton>(pWindow.get(), "btnADCBits");
    auto *pRate = child<QPushButton>(pWindow.get(), "btnAnalogSampleRate");
    // The cursor sits over the rate button and both buttons are marked under the mouse; once the
    // bits menu hides, only the bits button should lose that state.
    QCursor::setPos(pRate->mapToGlobal(pRate->rect().center()));
    pBits->setAttribute(Qt::WA_UnderMouse, true);
    pRate->setAttribute(Qt::WA_UnderMouse, true);
    pBits->menu()->popup(pBits->mapToGlobal(QPoint(0, pBits->height())));
    QTRY_VERIFY(pBits->menu()->isVisible());
    pBits->menu()->hide();
    QTRY_VERIFY(!pBits->underMouse());
    QVERIFY(pRate->underMouse()); // still under the cursor
}

void TestCapture::freeSpaceCode_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("code");

    // Traced from the rows: code 1 up to and including 50 GiB, code 0 one block above, and 1 for
    // zero bytes.
    const qint64 gib = 1024LL * 1024 * 1024;
    // 49.9 × gib is computed in double and truncated to whole bytes.
    QTest::newRow("49.9 GiB") << qint64(49.9 * gib) << 1;
    QTest::newRow("exactly 50 GiB") << 50 * gib << 1;
    QTest::newRow("50 GiB and a block") << 50 * gib + 4096 << 0;
    QTest::newRow("nothing") << qint64(0) << 1;
}

void TestCapture::freeSpaceCode()
{
    QFETCH(qint64, bytes);
    QFETCH(int, code);
    QCOMPARE(VexLogger::freeSpaceCode(bytes), code);
}

void TestCapture::rateAndBitsMenus()
{
    startWindow(0);
    QPushButton *pRate = child<QPushButton>(pWindow.get(), "btnAnalogSampleRate");
    QPushButton *pBits = child<QPushButton>(pWindow.get(), "btnADCBits");
    const QList<qint64> lstRates = pWindow->config()->lstSampleRate;
    QVERIFY(lstRates.size() > 2);
    // The button shows the current rate with three decimals; menu entries use none.
    QCOMPARE(pRate->text(), FormatSampleRate(double(pWindow->config()->llSampleRate), 3, 4, -1, 1.0));

    // Highest rate first, each entry carrying its index in lstSampleRate.
    const QList<QAction *> rateActions = pRate->menu()->actions();
    QCOMPARE(rateActions.size(), lstRates.size());
    // lstSampleRate is ascending and the menu reversed, so the first entry is the highest rate and
    // the last carries index 0.
    QCOMPARE(rateActions.first()->text(), FormatSampleRate(double(lstRates.last()), 0, 4, -1, 1.0));
    QCOMPARE(rateActions.last()->data().toInt(), 0);
    rateActions.at(1)->trigger();
    // Action 1 is the second-highest rate, lstRates.at(size - 2).
    QCOMPARE(pWindow->config()->llSampleRate, lstRates.at(lstRates.size() - 2));
    QCOMPARE(pRate->text(), FormatSampleRate(double(lstRates.at(lstRates.size() - 2)), 3, 4, -1, 1.0));

    QStringList bitTexts;
    for (QAction *pAction : pBits->menu()->actions())
        bitTexts << pAction->text();
    QVERIFY(bitTexts.size() >= 2);
    // In demo mode the resolution menu starts at 8 bits and the button shows that as the current
    // choice.
    QCOMPARE(bitTexts.first(), QString("8 bits"));
    QCOMPARE(pBits->text(), QString("8 bits"));
    pBits->menu()->actions().at(1)->trigger();
    QCOMPARE(pBits->text(), bitTexts.at(1));
    // The chosen resolution is the action's data value, not parsed from its text.
    QCOMPARE(pWindow->config()->iAdcBits, pBits->menu()->actions().at(1)->data().toInt());
    // The rate menu always lists what can be chosen now.
    QCOMPARE(pRate->menu()->actions().size(), pWindow->config()->lstSampleRate.size());
}

void TestCapture::unrecordedChannelsAsked()
{
    startWindow(8);
    // All eight channels are on; a log records the first four.
    pDriver.reset(new ModalDriver([](QWidget *pModal) {
        const bool fNo = pModal->windowTitle() == "Channels Not Recorded";
        if (QPushButton *pButton = pModal->findChild<QPushButton *>(fNo ? "btnReject" : "btnAccept"))
            pButton->click();
        else
            pModal->close();
    }));
    child<QToolButton>(pWindow.get(), "btnRun")->click();
    QVERIFY(pDriver->titles().contains("Channels Not Recorded"));
    const QString strText = pDriver->lstSeen.last().strText;
    // With all eight channels on and at most four recorded, the message names the four left out.
    QVERIFY2(strText.startsWith("An instrument records at most 4 of its channels in a log.")
            && strText.contains("CH 5, CH 6, CH 7, CH 8"),
        qPrintable(strText));
    // Declining must stop the run before it starts: no logging message, no .LOG or .tmp file in
    // the working directory and no last log file.
    QCOMPARE(pDriver->titles().filter("Logging").size(), 0);
    const QDir dirWork(child<QLineEdit>(pWindow.get(), "leWorkingDir")->text());
    QVERIFY(dirWork.entryList({ "*.LOG", "*.tmp" }).isEmpty());
    QVERIFY(pWindow->lastLogFile().isEmpty());
}

QTEST_MAIN(TestCapture)
#include "tst_gui_capture.moc"
