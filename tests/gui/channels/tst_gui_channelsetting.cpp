/*
 * Drives the per-channel settings popup through its child widgets by object name and checks both
 * what it shows and what it sends through sig_CtrlParamChanged. Each test builds a CtrlPanelParam
 * with makeParam, opens a ChannelSetting on one channel and attaches a Recorder. The Recorder
 * copies every emitted parameter block, its change mask and the scale and offset button texts at
 * the instant of emission. Menu choices are made by triggering QActions by index. Entries that
 * open a modal input dialog are answered by a polling timer, which must be armed before the
 * trigger because trigger blocks until the dialog ends.
 */
#include "core/params/CtrlPanelParam.h"
#include "gui/channels/ChannelSetting.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

namespace {

// 1-2-5 scales from 1 mV to 10 V per division (probe factor 1), offset limits
// of +-10 divisions, four channels on one device.
CtrlPanelParam makeParam(int iChannel)
{
    CtrlPanelParam p;
    // Thirteen scales result: 1000, 2000 and 5000 times 1, 10, 100 and 1000 give twelve values up
    // to 5000000, then 10000000 closes the list. Index 6 is therefore 100000 (100 mV) and index 9
    // is 1000000 (1 V), the entries the tests pick by number.
    const qint64 steps[] = { 1000, 2000, 5000 };
    for (qint64 decade = 1; decade <= 1000; decade *= 10)
        for (qint64 s : steps)
            p.lstVoltDiv << s * decade;
    p.lstVoltDiv << 10000000;
    // Each scale gets its own limit pair and a zero aux entry, so the three offset lists stay as
    // long as lstVoltDiv; for example, 1000 gives +10000 and -10000.
    for (qint64 v : p.lstVoltDiv) {
        p.lstOffsetMax << 10 * v;
        p.lstOffsetMin << -10 * v;
        p.lstOffsetAux << 0;
    }
    p.SetChannelCount(1, 4);
    // Set to the same index each test passes to the ChannelSetting constructor.
    p.iCurrentChannel = iChannel;
    return p;
}

// What the popup sent, with the button texts as they were at the moment of sending.
struct Recorder
{
    // One entry per emission, in order. An empty list means the popup sent nothing, and {0} means
    // it sent once with no change bits.
    QList<int> masks;
    // Copy of the block taken at emit time, so later edits by the popup do not alter what the test
    // checks.
    CtrlPanelParam last;
    QString strVoltDivAtEmit;
    QString strVoltOfsAtEmit;

    // The popup is the connection context, so the slot is disconnected when the popup is
    // destroyed; the Recorder must still outlive every emission because the lambda captures this.
    void attach(ChannelSetting *pPopup)
    {
        QObject::connect(pPopup, &ChannelSetting::sig_CtrlParamChanged, pPopup,
            [this, pPopup](CtrlPanelParam *p, int iMask) {
                masks << iMask;
                last = *p;
                // Reading the button texts inside the slot shows whether the popup refreshed them
                // before emitting rather than after.
                strVoltDivAtEmit = pPopup->findChild<QPushButton *>("bnVoltDiv")->text();
                strVoltOfsAtEmit = pPopup->findChild<QPushButton *>("bnVoltOfs")->text();
            });
    }
};

// Looks a child up by object name and aborts the whole run with qFatal when it is missing, rather
// than handing back null.
template <class T> T *child(QWidget *pPopup, const char *name)
{
    T *p = pPopup->findChild<T *>(name);
    if (!p)
        qFatal("no child %s", name);
    return p;
}

// Returns the action at position iIndex of the named button's menu, with separators counted as
// entries; QList::value yields nullptr for an index past the end.
QAction *menuEntry(QWidget *pPopup, const char *button, int iIndex)
{
    QMenu *pMenu = child<QPushButton>(pPopup, button)->menu();
    const QList<QAction *> actions = pMenu->actions();
    return actions.value(iIndex);
}

// Answers the next modal input dialog with a text, then OK (or Cancel).
void answerInputDialog(const QString &strText, bool fAccept)
{
    // The timer has no parent and deletes itself once it has answered. It polls every 5 ms because
    // the dialog only appears after the caller's trigger() enters the dialog's own event loop.
    auto *pTimer = new QTimer;
    pTimer->setInterval(5);
    QObject::connect(pTimer, &QTimer::timeout, [pTimer, strText, fAccept]() {
        QWidget *pDlg = QApplication::activeModalWidget();
        // Ticks before the dialog opens just keep polling.
        if (!pDlg)
            return;
        pTimer->stop();
        pTimer->deleteLater();
        // The text is set even when the dialog is then cancelled.
        pDlg->findChild<QLineEdit *>("edInput")->setText(strText);
        pDlg->findChild<QPushButton *>(fAccept ? "bnOK" : "bnCancel")->click();
    });
    pTimer->start();
}

} // namespace

// Each private slot is a QtTest case; a slot ending in _data supplies the rows for the case of the
// same name.
class TestChannelSetting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void construction();
    void menuEntries();
    void menuMasks_data();
    void menuMasks();
    void inputDialogs_data();
    void inputDialogs();
    void currentProbeScale();
    void stepsRefreshBeforeEmit();
    void labelEmitsOnce_data();
    void labelEmitsOnce();
    void panes_data();
    void panes();
    void unknownScaleKeepsControls();
    void onOffAndLock();
    void closing();
    void forceCloseWaitsForDialog();

private:
    // Serves as HOME and working directory for the whole run, and is removed with the test object.
    QTemporaryDir tmpHome;
};

// Switches QStandardPaths to its test locations and points HOME and the current directory at the
// temporary directory, so anything resolved from them during the run lands there.
void TestChannelSetting::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(tmpHome.isValid());
    qputenv("HOME", tmpHome.path().toLocal8Bit());
    QDir::setCurrent(tmpHome.path());
}

void TestChannelSetting::construction()
{
    CtrlPanelParam p = makeParam(2);
    // The label is stored as UTF-8 bytes, and the line edit must decode them back to the micro
    // sign.
    p.SetChannelLabel(2, QString::fromUtf8("Pump \xce\xbc"));
    ChannelSetting popup(&p, 2);
    QLineEdit *pLabel = child<QLineEdit>(&popup, "enLabelName");
    // The placeholder numbers channels from one, so index 2 reads CH 3.
    QCOMPARE(pLabel->placeholderText(), QString("CH 3"));
    QCOMPARE(pLabel->text(), QString::fromUtf8("Pump \xce\xbc"));
    QCOMPARE(pLabel->styleSheet(), QString("background-color: #00ff00"));
    QCOMPARE(popup.accessibleName(), QString("ChannelSetting"));
    QVERIFY(popup.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(popup.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(child<QPushButton>(&popup, "bnLabelColor")->isHidden());
    QVERIFY(child<QLabel>(&popup, "lbLabelColor")->isHidden());
    // Channel 3 starts at 100 mV x 10 = 1 V/div, offset 2 divisions, DC, full bandwidth, 10x.
    QCOMPARE(child<QPushButton>(&popup, "bnVoltDiv")->text(), QString("1 V"));
    // The offset text is two lines joined by CRLF: divisions with two decimals, then the same
    // offset in volts (2 div x 1 V/div) followed by a trailing space.
    QCOMPARE(child<QPushButton>(&popup, "bnVoltOfs")->text(), QString("+2.00 Div\r\n+2 V "));
    QCOMPARE(child<QPushButton>(&popup, "bnCoupling")->text(), QString("DC"));
    QCOMPARE(child<QPushButton>(&popup, "bnBWL")->text(), QString("Full BW"));
    QCOMPARE(child<QPushButton>(&popup, "bnProbe")->text(), QString("10x"));
    QVERIFY(child<QCheckBox>(&popup, "ckOnOff")->isChecked());
}

void TestChannelSetting::menuEntries()
{
    CtrlPanelParam p = makeParam(0);
    ChannelSetting popup(&p, 0);
    QStringList texts;
    for (QAction *pAction : child<QPushButton>(&popup, "bnVoltOfs")->menu()->actions())
        texts << pAction->text();
    // Channel 0 is also at 1 V/div, so each preset's voltage equals its division count. Nine
    // presets run +4 to -4, index 9 is a separator and index 10, the last, is Customize.
    QCOMPARE(texts.first(), QString("+4 Div (+4 V)"));
    QCOMPARE(texts.at(4), QString("+0 Div (+0 V)"));
    QCOMPARE(texts.at(8), QString("-4 Div (-4 V)"));
    QVERIFY(child<QPushButton>(&popup, "bnVoltOfs")->menu()->actions().at(9)->isSeparator());
    QCOMPARE(texts.last(), QString("Customize..."));

    // Scale entries carry the probe factor: 1 mV x 10 reads 10 mV.
    QMenu *pVoltDiv = child<QPushButton>(&popup, "bnVoltDiv")->menu();
    QCOMPARE(pVoltDiv->actions().size(), p.lstVoltDiv.size());
    QCOMPARE(pVoltDiv->actions().first()->text(), QString("10 mV"));
    // Each scale entry's data is its index in lstVoltDiv, so the 10 V entry carries 12.
    QCOMPARE(pVoltDiv->actions().last()->data().toInt(), p.lstVoltDiv.size() - 1);
}

void TestChannelSetting::menuMasks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("entry");
    QTest::addColumn<quint32>("modeFlags");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("text");

    // Coupling and bandwidth rows carry the apply bit unless uModeFlags holds 0x10. In these rows,
    // probe (0x110) and offset (0x20) changes are sent without it.
    const int apply = PARAM_CHANGE_APPLY;
    QTest::newRow("coupling AC") << "bnCoupling" << 1 << 0u << (0x100 | apply) << "AC";
    QTest::newRow("coupling AC, no apply bit") << "bnCoupling" << 1 << 0x10u << 0x100 << "AC";
    QTest::newRow("bandwidth 20 MHz") << "bnBWL" << 2 << 0u << (0x100 | apply) << "20 MHz";
    QTest::newRow("probe 1x") << "bnProbe" << 0 << 0u << 0x110 << "1x";
    QTest::newRow("probe 100x") << "bnProbe" << 2 << 0u << 0x110 << "100x";
    // Entry 6 is 100 mV at factor 1: the scale already set, so nothing changed.
    QTest::newRow("scale unchanged") << "bnVoltDiv" << 6 << 0u << 0 << "1 V";
    // Entry 7 is 200 mV, shown as 2 V through the 10x probe.
    QTest::newRow("scale 2 V") << "bnVoltDiv" << 7 << 0u << (0x10 | apply) << "2 V";
    // Entry 7 of the offset menu is the eighth preset, -3 divisions, which at 1 V/div reads -3 V.
    QTest::newRow("offset -3 div") << "bnVoltOfs" << 7 << 0u << 0x20 << "-3.00 Div\r\n-3 V ";
}

void TestChannelSetting::menuMasks()
{
    QFETCH(QString, button);
    QFETCH(int, entry);
    QFETCH(quint32, modeFlags);
    QFETCH(int, mask);
    QFETCH(QString, text);

    // Channel 1 is used, so the flags checked below come from index 1 of ullChFlags.
    CtrlPanelParam p = makeParam(1);
    p.uModeFlags = modeFlags;
    ChannelSetting popup(&p, 1);
    Recorder rec;
    rec.attach(&popup);
    QAction *pAction = menuEntry(&popup, button.toLatin1(), entry);
    QVERIFY(pAction);
    pAction->trigger();

    // Exactly one emission per triggered entry, even when nothing changed.
    QCOMPARE(rec.masks, QList<int> { mask });
    QCOMPARE(child<QPushButton>(&popup, button.toLatin1())->text(), text);
    // Coupling sits in bits 4-7, where AC reads 1, and the bandwidth limit sits in bits 0-3, where
    // 20 MHz reads 2.
    const quint64 f = rec.last.ullChFlags[1];
    if (button == "bnCoupling")
        QCOMPARE(f & 0xF0, quint64(0x10));
    if (button == "bnBWL")
        QCOMPARE(f & 0xF, quint64(2));
    // Every row leaves the bits above the low byte at exactly 0x1000, so none of these menus
    // touches them.
    QCOMPARE(f & ~quint64(0xFF), quint64(0x1000));
}

void TestChannelSetting::inputDialogs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QList<int>>("masks");
    QTest::addColumn<QString>("text");

    // Entry 3 opens the custom voltage-probe dialog and entry 4 the current-probe dialog; an
    // accepted 2.5 is shown as 2x on the button.
    QTest::newRow("voltage probe 2.5x shows 2x")
        << "bnProbe" << 3 << "2.5" << true << QList<int> { 0x110 } << "2x";
    QTest::newRow("voltage probe cancelled") << "bnProbe" << 3 << "50" << false << QList<int> {} << "10x";
    QTest::newRow("current probe 100 mV/A")
        << "bnProbe" << 4 << "100" << true << QList<int> { 0x110 } << "100mV/A";
    // The custom offset is accepted far beyond the +-10 division limits set by makeParam, and its
    // volts follow the 1 V/div scale.
    QTest::newRow("custom offset beyond limits")
        << "bnVoltOfs" << 10 << "-120.5" << true << QList<int> { 0x20 } << "-120.50 Div\r\n-120.5 V ";
    // Cancelling sends nothing and leaves channel 1's starting offset of -2 divisions on the
    // button.
    QTest::newRow("custom offset cancelled")
        << "bnVoltOfs" << 10 << "3" << false << QList<int> {} << "-2.00 Div\r\n-2 V ";
}

void TestChannelSetting::inputDialogs()
{
    QFETCH(QString, button);
    QFETCH(int, entry);
    QFETCH(QString, input);
    QFETCH(bool, accept);
    QFETCH(QList<int>, masks);
    QFETCH(QString, text);

    CtrlPanelParam p = makeParam(1);
    ChannelSetting popup(&p, 1);
    Recorder rec;
    rec.attach(&popup);
    // Armed first, because the trigger below does not return until the dialog is answered.
    answerInputDialog(input, accept);
    menuEntry(&popup, button.toLatin1(), entry)->trigger();

    QCOMPARE(rec.masks, masks);
    QCOMPARE(child<QPushButton>(&popup, button.toLatin1())->text(), text);
}

void TestChannelSetting::currentProbeScale()
{
    CtrlPanelParam p = makeParam(0);
    ChannelSetting popup(&p, 0);
    Recorder rec;
    rec.attach(&popup);
    answerInputDialog("100", true);
    menuEntry(&popup, "bnProbe", 4)->trigger();
    // A current probe of 100 mV/A is stored as probe type 1 with factor 10.
    QCOMPARE(rec.last.iChProbeType[0], 1);
    QCOMPARE(rec.last.dbChProbe[0], 10.0);

    // 100 mV at factor 10 is 1 A/div; the entry for 1 V reads 10 A.
    QCOMPARE(child<QPushButton>(&popup, "bnVoltDiv")->text(), QString("1 A"));
    QAction *pOneVolt = menuEntry(&popup, "bnVoltDiv", 9);
    QCOMPARE(pOneVolt->text(), QString("10 A"));
    pOneVolt->trigger();
    QCOMPARE(child<QPushButton>(&popup, "bnVoltDiv")->text(), QString("10 A"));
    // The stored scale includes the probe factor: list entry 9, 1000000, times 10 gives 10000000.
    QCOMPARE(rec.last.llChVoltDiv[0], qint64(10000000));
    // The offset presets switch their units to amperes as well.
    QCOMPARE(menuEntry(&popup, "bnVoltOfs", 4)->text(), QString("+0 Div (+0 A)"));
}

void TestChannelSetting::stepsRefreshBeforeEmit()
{
    CtrlPanelParam p = makeParam(0);
    ChannelSetting popup(&p, 0);
    Recorder rec;
    rec.attach(&popup);

    // bnVDivL moves channel 0 one list step up, from 1 V to 2 V, and bnVDivS moves two steps down,
    // through 1 V to 500 mV. The texts captured at emission prove the button was updated first.
    child<QToolButton>(&popup, "bnVDivL")->click();
    QCOMPARE(rec.masks.last(), 0x10 | PARAM_CHANGE_APPLY);
    QCOMPARE(rec.strVoltDivAtEmit, QString("2 V"));
    child<QToolButton>(&popup, "bnVDivS")->click();
    child<QToolButton>(&popup, "bnVDivS")->click();
    QCOMPARE(rec.strVoltDivAtEmit, QString("500 mV"));

    // Wheel over the offset button: 0.1 division per notch, shown before the emit.
    QPushButton *pOfs = child<QPushButton>(&popup, "bnVoltOfs");
    // An angle delta of 120 is one standard wheel notch upward.
    QWheelEvent wheel(QPointF(5, 5), pOfs->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pOfs, &wheel);
    QCOMPARE(rec.masks.last(), 0x20);
    // The offset starts at 1.0 division on channel 0, so one notch gives 1.1; at 500 mV/div that
    // is 550 mV.
    QCOMPARE(rec.last.dbChOffset[0], 1.1);
    QCOMPARE(rec.strVoltOfsAtEmit, QString("+1.10 Div\r\n+550 mV "));
}

void TestChannelSetting::labelEmitsOnce_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<int>>("masks");
    QTest::addColumn<int>("storedBytes");

    // The typed label is compared with the stored one, so retyping Motor emits nothing.
    QTest::newRow("new label") << "Supply" << QList<int> { 0x200 } << 6;
    QTest::newRow("same as stored") << "Motor" << QList<int> {} << 5;
    // 31 three-byte characters: cut to 21 whole characters (63 bytes), still one change.
    QTest::newRow("cut to 63 bytes") << QString(31, QChar(0x20AC)) << QList<int> { 0x200 } << 63;
}

void TestChannelSetting::labelEmitsOnce()
{
    QFETCH(QString, typed);
    QFETCH(QList<int>, masks);
    QFETCH(int, storedBytes);

    CtrlPanelParam p = makeParam(0);
    p.SetChannelLabel(0, "Motor");
    ChannelSetting popup(&p, 0);
    // Shown so the line edit can take focus.
    popup.show();
    Recorder rec;
    rec.attach(&popup);
    QLineEdit *pEdit = child<QLineEdit>(&popup, "enLabelName");
    pEdit->setFocus();
    // Return and the loss of focus that follows both end the edit; the expected lists allow only
    // one emission between them.
    pEdit->setText(typed);
    QTest::keyClick(pEdit, Qt::Key_Return);
    pEdit->clearFocus();

    QCOMPARE(rec.masks, masks);
    // qstrlen counts the bytes of the stored C string, not characters.
    QCOMPARE(int(qstrlen(popup.ctrlParam().szChLabel[0])), storedBytes);
}

void TestChannelSetting::panes_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("visible");
    QTest::addColumn<QString>("click");
    QTest::addColumn<quint32>("pane");

    // Layouts 0 and the unknown 12 show no pane buttons. The 3x1 and 1x4 layouts use the _2
    // variants of the third and fourth buttons.
    QTest::newRow("1x1") << 0 << QStringList {} << QString() << 0u;
    // Each pane is one bit of uChPane: the first is 1, the second 2, the third 4 and the fourth 8.
    QTest::newRow("1x2") << 2 << QStringList { "bnDisplayPos1", "bnDisplayPos2" } << "bnDisplayPos2" << 2u;
    QTest::newRow("2x2") << 3
                         << QStringList { "bnDisplayPos1", "bnDisplayPos2", "bnDisplayPos3", "bnDisplayPos4" }
                         << "bnDisplayPos4" << 8u;
    QTest::newRow("3x1") << 4 << QStringList { "bnDisplayPos1", "bnDisplayPos2", "bnDisplayPos3_2" }
                         << "bnDisplayPos3_2" << 4u;
    QTest::newRow("1x4") << 7
                         << QStringList { "bnDisplayPos1", "bnDisplayPos2", "bnDisplayPos3_2",
                                "bnDisplayPos4_2" }
                         << "bnDisplayPos4_2" << 8u;
    QTest::newRow("unknown layout") << 12 << QStringList {} << QString() << 0u;
}

void TestChannelSetting::panes()
{
    QFETCH(int, layout);
    QFETCH(QStringList, visible);
    QFETCH(QString, click);
    QFETCH(quint32, pane);

    CtrlPanelParam p = makeParam(0);
    p.iDisplayLayout = layout;
    // Starts channel 0 in the first pane, so bnDisplayPos1 begins checked.
    p.uChPane[0] = 1;
    ChannelSetting popup(&p, 0);
    // Shown because isVisible is true only for widgets whose window is shown.
    popup.show();
    QStringList shown;
    for (QToolButton *pButton : popup.findChildren<QToolButton *>(QRegularExpression("^bnDisplayPos")))
        if (pButton->isVisible())
            shown << pButton->objectName();
    // Both lists are sorted so the comparison ignores the order findChildren returns.
    shown.sort();
    visible.sort();
    QCOMPARE(shown, visible);
    QCOMPARE(child<QLabel>(&popup, "lbDisplayPos")->isVisible(), !visible.isEmpty());
    if (click.isEmpty())
        return;

    QToolButton *pFirst = child<QToolButton>(&popup, "bnDisplayPos1");
    QVERIFY(pFirst->isChecked());
    QVERIFY(!pFirst->icon().isNull());
    Recorder rec;
    rec.attach(&popup);
    QToolButton *pButton = child<QToolButton>(&popup, click.toLatin1());
    pButton->click();
    // A pane change sends 0x100 without the apply bit.
    QCOMPARE(rec.masks, QList<int> { 0x100 });
    QCOMPARE(rec.last.uChPane[0], pane);
    QVERIFY(pButton->isChecked());
    QVERIFY(!pFirst->isChecked());
    // A second click on the same pane keeps it checked rather than toggling it off.
    pButton->click();
    QVERIFY(pButton->isChecked());
}

void TestChannelSetting::unknownScaleKeepsControls()
{
    CtrlPanelParam p = makeParam(0);
    // 1234567 matches no entry of lstVoltDiv. The AC coupling bit and bandwidth code 1 are added
    // to the existing flags.
    p.llChVoltDiv[0] = 1234567;
    p.ullChFlags[0] |= 0x10 | 0x1;
    p.iDisplayLayout = 3;
    ChannelSetting popup(&p, 0);
    QCOMPARE(child<QPushButton>(&popup, "bnCoupling")->text(), QString("AC"));
    QCOMPARE(child<QPushButton>(&popup, "bnBWL")->text(), QString("100 MHz"));
    QCOMPARE(child<QPushButton>(&popup, "bnProbe")->text(), QString("10x"));
    // With no matching scale, the scale button is blank and the offset reads 1.00 in Scale units,
    // while coupling, bandwidth and probe still follow the flags.
    QCOMPARE(child<QPushButton>(&popup, "bnVoltDiv")->text(), QString());
    QCOMPARE(child<QPushButton>(&popup, "bnVoltOfs")->text(), QString("+1.00 Scale"));
    // In the 2x2 layout, the first pane button gets no icon while the scale is unknown.
    QVERIFY(child<QToolButton>(&popup, "bnDisplayPos1")->icon().isNull());
}

void TestChannelSetting::onOffAndLock()
{
    CtrlPanelParam p = makeParam(1);
    {
        // Scoped so this popup and its Recorder are gone before the lock checks reuse p.
        ChannelSetting popup(&p, 1);
        Recorder rec;
        rec.attach(&popup);
        QCheckBox *pOnOff = child<QCheckBox>(&popup, "ckOnOff");
        QVERIFY(pOnOff->isEnabled());
        // Switching the channel off sets CH_FLAG_OFF, removes it from every pane (uChPane 0) and
        // sends a mask that includes 0x100.
        pOnOff->click();
        QVERIFY(rec.last.ullChFlags[1] & CH_FLAG_OFF);
        QCOMPARE(rec.last.uChPane[1], 0u);
        QVERIFY(rec.masks.value(0) & 0x100);
    }
    // Each of these mode bits on its own disables the on/off check box, and the failure message
    // names the bit in hex.
    for (quint32 bits : { 0x10u, 0x20u, 0x80u }) {
        p.uModeFlags = bits;
        ChannelSetting popup(&p, 1);
        QVERIFY2(!child<QCheckBox>(&popup, "ckOnOff")->isEnabled(), qPrintable(QString::number(bits, 16)));
    }
}

void TestChannelSetting::closing()
{
    CtrlPanelParam p = makeParam(0);

    // Escape closes and deletes.
    QPointer<ChannelSetting> pPopup = new ChannelSetting(&p, 0);
    // The popup deletes itself on close. The QPointer turns null once the deferred deletion runs,
    // which QTRY_VERIFY waits for.
    pPopup->show();
    QTest::keyClick(pPopup, Qt::Key_Escape);
    QVERIFY(!pPopup->isVisible());
    QTRY_VERIFY(pPopup.isNull());

    // The close timer leaves the popup open while the pointer is over one of its menus.
    pPopup = new ChannelSetting(&p, 0);
    pPopup->move(100, 100);
    pPopup->show();
    QVERIFY(QTest::qWaitForWindowExposed(pPopup));
    QMenu *pMenu = child<QPushButton>(pPopup, "bnCoupling")->menu();
    pMenu->popup(QPoint(600, 500));
    QVERIFY(QTest::qWaitForWindowExposed(pMenu));
    // The close check is called only once the pointer really lies over the menu window.
    QCursor::setPos(pMenu->geometry().center());
    QTRY_COMPARE(QApplication::widgetAt(QCursor::pos()), static_cast<QWidget *>(pMenu));
    // The slot is invoked by name instead of waiting for the timer to fire.
    QMetaObject::invokeMethod(pPopup, "on_CloseTimer");
    QCoreApplication::processEvents();
    QVERIFY(!pPopup.isNull());
    QVERIFY(pPopup->isVisible());
    pMenu->hide();

    // Elsewhere it closes.
    QCursor::setPos(QPoint(1000, 20));
    QMetaObject::invokeMethod(pPopup, "on_CloseTimer");
    QTRY_VERIFY(pPopup.isNull());
}

void TestChannelSetting::forceCloseWaitsForDialog()
{
    CtrlPanelParam p = makeParam(0);
    QPointer<ChannelSetting> pPopup = new ChannelSetting(&p, 0);
    pPopup->show();
    Recorder rec;
    rec.attach(pPopup);

    // A forced close while the probe dialog runs waits for the dialog; the
    // unfinished edit is dropped and nothing is sent.
    auto *pTimer = new QTimer(this);
    pTimer->setInterval(5);
    connect(pTimer, &QTimer::timeout, this, [pTimer, pPopup]() {
        QWidget *pDlg = QApplication::activeModalWidget();
        if (!pDlg)
            return;
        pTimer->stop();
        // A forced close plus an ordinary close while the dialog is modal must leave the popup
        // visible.
        pPopup->on_ForceClose();
        pPopup->close();
        QVERIFY(pPopup->isVisible());
        // Accepting a value after the forced close must still send nothing.
        pDlg->findChild<QLineEdit *>("edInput")->setText("20");
        pDlg->findChild<QPushButton *>("bnOK")->click();
    });
    pTimer->start();
    // Blocks in the probe dialog until the timer answers it; the popup is deleted only after that.
    menuEntry(pPopup, "bnProbe", 3)->trigger();
    QVERIFY(rec.masks.isEmpty());
    QTRY_VERIFY(pPopup.isNull());
}

// QTEST_MAIN supplies main with a QApplication; the moc include is needed because the test class
// is declared in this .cpp.
QTEST_MAIN(TestChannelSetting)
#include "tst_gui_channelsetting.moc"
