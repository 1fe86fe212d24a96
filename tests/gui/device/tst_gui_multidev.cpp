/*
 * Runs the multi-device selection dialog against simulated hardware. Each test loads a device list
 * into VexHwSim, opens a VexHwCtrl over it and hands the enumerated DEV_INFO array to
 * cMultiDevDlg. Each simulated device names the serials wired to its REF-IN and TRIG-IN. The
 * dialog's cable check turns those links into a stack order, a warning text or an OK state, polled
 * with QTRY because detection runs asynchronously. Other cases click table check boxes and mode
 * radio buttons to cover renumbering, per-mode selections, the saved order in the user env setting
 * and how the modal dialog ends.
 */
#include "core/instrument/VexHwCtrl.h"
#include "core/instrument/VexHwSim.h"
#include "core/settings/EnvSettings.h"
#include "gui/device/cMultiDevDlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {
// Builds one simulated device with the model defaulting to 554. strRef and strTrig name the serial
// wired to this device's REF-IN and TRIG-IN; empty means not connected.
SIM_DEVICE device(const QString &strSerial, int iModel = 554, const QString &strRef = QString(),
    const QString &strTrig = QString())
{
    SIM_DEVICE d;
    d.iModel = iModel;
    d.strSerial = strSerial;
    d.strRefFrom = strRef;
    d.strTrigFrom = strTrig;
    return d;
}

// Reads column 3 of the stack table in listing order. It holds each device's stack position, or
// --- when the device is unchecked.
QStringList orderTexts(cMultiDevDlg &dlg)
{
    auto *table = dlg.findChild<QTableWidget *>("m_DevListview_Stack");
    QStringList sl;
    for (int r = 0; r < table->rowCount(); ++r)
        sl << table->item(r, 3)->text();
    return sl;
}

// Clicks the centre of the row's first cell; the tests rely on this toggling that row's check box.
void clickCheck(QTableWidget *table, int iRow)
{
    const QRect rect = table->visualRect(table->model()->index(iRow, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
}

// Runs fn once the modal dialog's event loop is up; fn must end the dialog.
template <typename Fn> int execWith(cMultiDevDlg &dlg, Fn fn)
{
    // The zero-timeout shot has the dialog as context and runs inside exec's event loop. If fn
    // neither accepts nor rejects, exec never returns.
    QTimer::singleShot(0, &dlg, fn);
    return dlg.exec();
}
} // namespace

class TestMultiDev : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir home;
    QString strAppDir;
    // The simulator list must be set before VexHwCtrl is built so enumeration sees it. Callers
    // declare the returned pointer before the dialog, so the controller outlives the dialog
    // holding its raw pointer.
    std::unique_ptr<VexHwCtrl> open(const QList<SIM_DEVICE> &lst, QVector<DEV_INFO> &devices)
    {
        VexHwSim::setDevices(lst);
        auto hw = std::make_unique<VexHwCtrl>(strAppDir);
        devices = hw->enumDevices().toVector();
        return hw;
    }

private slots:
    void initTestCase()
    {
        qputenv("HOME", home.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QDir::setCurrent(home.path());
        // Passed to VexHwCtrl as its directory, with a trailing slash.
        strAppDir = home.path() + "/";
    }
    void init()
    {
        // Runs before every test: it clears the simulator and blanks the saved stack order, which
        // ctrlAutoDetectAcceptsAtOnce writes, so no order leaks into the next test.
        VexHwSim::reset();
        writeUserEnvSetting("Lumo9_Device_Stack_Order", QString());
    }

    void cabledCorrectlyReachesConnectionOk()
    {
        QVector<DEV_INFO> devices;
        // A100 heads the stack and feeds both REF-IN and TRIG-IN of B200, a model 550.
        auto hw = open({ device("A100"), device("B200", 550, "A100", "A100") }, devices);
        cMultiDevDlg dlg(hw.get(), devices.size(), devices.constData(), true);
        dlg.startDetection();
        dlg.show();
        auto *ok = dlg.findChild<QPushButton *>("okButton");
        // OK stays disabled until detection confirms the cabling; the 10 s timeout covers the
        // asynchronous checks.
        QVERIFY(!ok->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isStackOk(), 10000);
        QTRY_VERIFY(ok->isEnabled());
        QVERIFY(!dlg.findChild<QLabel *>("lbStackWarning")->isVisible());
        // Indices into the enumerated list, in stack order.
        QCOMPARE(dlg.selectedDevices(), QList<int>({ 0, 1 }));
    }

    void cablingFaultsAreNamed_data()
    {
        // In every row A100 heads the stack and B200 is fed from it. Only A100's REF-IN and C300's
        // inputs vary, and each row expects one exact warning text.
        QTest::addColumn<QString>("refOfA");
        QTest::addColumn<QString>("refOfC");
        QTest::addColumn<QString>("trigOfC");
        QTest::addColumn<QString>("warning");
        QTest::newRow("REF missing") << QString() << QString() << "B200"
                                     << "REF-IN not connected!";
        QTest::newRow("TRIG from another device") << QString() << "B200"
                                                  << "A100"
                                                  << "TRIG-IN connection incorrect!";
        QTest::newRow("both missing")
            << QString() << QString() << QString() << "REF-IN not connected, TRIG-IN not connected!";
        // Every link right, but the last device feeds the head's REF-IN: a loop.
        QTest::newRow("loop back to the head") << "C300"
                                               << "B200"
                                               << "B200"
                                               << "REF-IN of the first device must be free!";
    }
    void cablingFaultsAreNamed()
    {
        QFETCH(QString, refOfA);
        QFETCH(QString, refOfC);
        QFETCH(QString, trigOfC);
        QFETCH(QString, warning);
        QVector<DEV_INFO> devices;
        auto hw = open({ device("A100", 554, refOfA), device("B200", 554, "A100", "A100"),
                           device("C300", 504, refOfC, trigOfC) },
            devices);
        cMultiDevDlg dlg(hw.get(), devices.size(), devices.constData(), true);
        dlg.startDetection();
        dlg.show();
        auto *label = dlg.findChild<QLabel *>("lbStackWarning");
        // The text must match exactly, including the comma that joins two faults.
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), warning, 10000);
        QVERIFY(label->isVisible());
        QVERIFY(!dlg.findChild<QPushButton *>("okButton")->isEnabled());
        QVERIFY(!dlg.isStackOk());
    }

    void autoDetectReportsCrossedCables()
    {
        QVector<DEV_INFO> devices;
        // C300 takes REF from B200 but TRIG from A100.
        auto hw = open(
            { device("A100"), device("B200", 554, "A100", "A100"), device("C300", 554, "B200", "A100") },
            devices);
        cMultiDevDlg dlg(hw.get(), devices.size(), devices.constData(), true);
        dlg.startDetection();
        dlg.show();
        auto *warning = dlg.findChild<QLabel *>("lbStackWarning");
        // Auto-detect is pressed only after the cable check has produced a warning.
        QTRY_VERIFY_WITH_TIMEOUT(!warning->text().isEmpty(), 10000);
        QString strShown;
        bool fStaleWarning = true;
        // Queued before the click because the error box opened by bnAuto runs its own event loop,
        // which is where this lambda fires. If no box with lbMsg appears, strShown stays empty and
        // fStaleWarning stays true, so both checks fail.
        QTimer::singleShot(0, this, [&] {
            // The program's own message box, with the cable check's warning gone.
            QWidget *box = QApplication::activeModalWidget();
            auto *msg = box ? box->findChild<QLabel *>("lbMsg") : nullptr;
            if (msg) {
                strShown = box->windowTitle() + "|" + msg->text();
                fStaleWarning = warning->isVisible();
                box->findChild<QPushButton *>("btnAccept")->click();
            }
        });
        dlg.findChild<QPushButton *>("bnAuto")->click();
        QCOMPARE(strShown, QString("Error|REF and TRIG are connected to different devices"));
        QVERIFY(!fStaleWarning);
    }

    void autoDetectOrdersFromCabling()
    {
        // Cabled C -> A -> B, listed A, B, C.
        QVector<DEV_INFO> devices;
        auto hw = open(
            { device("A100", 554, "C300", "C300"), device("B200", 554, "A100", "A100"), device("C300") },
            devices);
        cMultiDevDlg dlg(hw.get(), devices.size(), devices.constData(), true);
        dlg.startDetection();
        dlg.show();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.findChild<QLabel *>("lbStackWarning")->text().isEmpty(), 10000);
        dlg.findChild<QPushButton *>("bnAuto")->click();
        // stackOrder lists serials in stack order. The table keeps listing order A, B, C and shows
        // each row's position, and selectedDevices maps the order back to list indices 2, 0, 1.
        QCOMPARE(dlg.stackOrder(), QStringList({ "C300", "A100", "B200" }));
        QCOMPARE(orderTexts(dlg), QStringList({ "2", "3", "1" }));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.isStackOk(), 10000);
        QCOMPARE(dlg.selectedDevices(), QList<int>({ 2, 0, 1 }));
    }

    void uncheckingRenumbers()
    {
        QVector<DEV_INFO> devices;
        auto hw = open({ device("A100"), device("B200"), device("C300") }, devices);
        cMultiDevDlg dlg(hw.get(), devices.size(), devices.constData(), true);
        dlg.show();
        auto *table = dlg.findChild<QTableWidget *>("m_DevListview_Stack");
        QCOMPARE(orderTexts(dlg), QStringList({ "1", "2", "3" }));
        clickCheck(table, 0);
        // Unchecking a device removes its number and closes the gap; checking it again appends it
        // at the end.
        QCOMPARE(orderTexts(dlg), QStringList({ "---", "1", "2" }));
        QCOMPARE(table->item(0, 0)->checkState(), Qt::Unchecked);
        clickCheck(table, 0);
        QCOMPARE(orderTexts(dlg), QStringList({ "3", "1", "2" }));
        QCOMPARE(dlg.stackOrder(), QStringList({ "B200", "C300", "A100" }));
    }

    void savedOrderAppliedOnlyForSameSerials_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QStringList>("order");
        // The saved order is used only when it names exactly the enumerated serials; a foreign or
        // missing serial falls back to listing order.
        QTest::newRow("same serials") << "C300,A100,B200" << QStringList({ "C300", "A100", "B200" });
        QTest::newRow("other serials") << "C300,A100,X999" << QStringList({ "A100", "B200", "C300" });
        QTest::newRow("fewer serials") << "C300,A100" << QStringList({ "A100", "B200", "C300" });
    }
    void savedOrderAppliedOnlyForSameSerials()
    {
        QFETCH(QString, saved);
        QFETCH(QStringList, order);
        QVERIFY(writeUserEnvSetting("Lumo9_Device_Stack_Order", saved));
        QVector<DEV_INFO> devices;
        auto hw = open({ device("A100"), device("B200"), device("C300") }, devices);
        cMultiDevDlg dlg(hw.get(), devices.size(), devices.constData(), true);
        // The order is already set after construction, without show or detection.
        QCOMPARE(dlg.stackOrder(), order);
    }

    void fewerThanTwoStackableGiveSingleMode()
    {
        QVector<DEV_INFO> devices;
        // A 554 beside a 551 leaves stack mode disabled, with single mode chosen and its first row
        // checked.
        auto hw = open({ device("A100", 554), device("N500", 551) }, devices);
        cMultiDevDlg dlg(hw.get(), devices.size(), devices.constData(), true);
        dlg.show();
        QVERIFY(dlg.findChild<QRadioButton *>("raSingle")->isChecked());
        QVERIFY(!dlg.findChild<QRadioButton *>("raStack")->isEnabled());
        auto *ok = dlg.findChild<QPushButton *>("okButton");
        auto *table = dlg.findChild<QTableWidget *>("m_DevListview");
        QVERIFY(ok->isEnabled());
        clickCheck(table, 0); // unchecks the only checked row
        QVERIFY(!ok->isEnabled());
        clickCheck(table, 1);
        QVERIFY(ok->isEnabled());
        QCOMPARE(dlg.selectedDevices(), QList<int>({ 1 }));
    }

    void switchingModesKeepsEachModesChoice()
    {
        QVector<DEV_INFO> devices;
        auto hw = open({ device("A100"), device("B200") }, devices);
        cMultiDevDlg dlg(hw.get(), devices.size(), devices.constData(), true);
        dlg.show();
        auto *ok = dlg.findChild<QPushButton *>("okButton");
        auto *single = dlg.findChild<QRadioButton *>("raSingle");
        auto *stack = dlg.findChild<QRadioButton *>("raStack");
        auto *singleTable = dlg.findChild<QTableWidget *>("m_DevListview");
        auto *stackTable = dlg.findChild<QTableWidget *>("m_DevListview_Stack");
        // Each mode keeps its own selection. Clearing the single choice, then unchecking and
        // rechecking in the stack table, leaves single mode still empty.
        single->click();
        QVERIFY(ok->isEnabled());
        clickCheck(singleTable, 0); // no single device chosen
        QVERIFY(!ok->isEnabled());
        stack->click();
        clickCheck(stackTable, 0);
        clickCheck(stackTable, 0); // two devices in the stack again
        QCOMPARE(dlg.stackOrder().size(), 2);
        single->click();
        QVERIFY(!ok->isEnabled());
        QVERIFY(dlg.selectedDevices().isEmpty());
        clickCheck(singleTable, 1);
        QVERIFY(ok->isEnabled());
    }

    void ctrlAutoDetectAcceptsAtOnce()
    {
        QVector<DEV_INFO> devices;
        auto hw = open({ device("A100"), device("B200") }, devices);
        cMultiDevDlg dlg(hw.get(), devices.size(), devices.constData(), true);
        // A Ctrl-click on bnAuto accepts the dialog at once and stores the order as
        // comma-separated serials.
        const int iResult = execWith(dlg, [&] {
            QTest::mouseClick(dlg.findChild<QPushButton *>("bnAuto"), Qt::LeftButton, Qt::ControlModifier);
        });
        QCOMPARE(iResult, int(QDialog::Accepted));
        QString strSaved;
        readUserEnvSetting("Lumo9_Device_Stack_Order", strSaved, QString());
        QCOMPARE(strSaved, QString("A100,B200"));
    }

    void detectingBlinksInAFixedSizeDialog()
    {
        QVector<DEV_INFO> devices;
        auto hw = open({ device("A100"), device("B200", 554, "A100", "A100") }, devices);
        cMultiDevDlg dlg(hw.get(), devices.size(), devices.constData(), true);
        dlg.show();
        // Fixed on every platform, not only where the frame hint is honoured.
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        QVERIFY(dlg.minimumSize().width() > 0);

        // Without the worker the devices stay undetected: "Detecting...", and
        // the not-connected marks blink from one check to the next.
        auto *picture = dlg.findChild<QLabel *>("lbImageStack");
        QVERIFY(!dlg.isStackOk());
        // on_ChkTimer is called directly, without startDetection. The picture alternates on each
        // call, so the third image equals the first and differs from the second.
        dlg.on_ChkTimer();
        const QImage first = picture->pixmap()->toImage();
        dlg.on_ChkTimer();
        const QImage second = picture->pixmap()->toImage();
        dlg.on_ChkTimer();
        QVERIFY(first != second);
        QCOMPARE(picture->pixmap()->toImage(), first);
    }

    void escapeEndsAfterFinalRound()
    {
        QVector<DEV_INFO> devices;
        auto hw = open({ device("A100"), device("B200", 554, "A100", "A100") }, devices);
        cMultiDevDlg dlg(hw.get(), devices.size(), devices.constData(), true);
        bool fDetected = false;
        const int iResult = execWith(dlg, [&] {
            // Wait until the devices took their stack numbers, then press Escape.
            QTRY_VERIFY_WITH_TIMEOUT(dlg.isStackOk(), 10000);
            fDetected = true;
            QTest::keyClick(&dlg, Qt::Key_Escape);
        });
        if (!fDetected)
            dlg.reject();
        QVERIFY(fDetected);
        QCOMPARE(iResult, int(QDialog::Rejected));
        // The final round took both devices out of the stack.
        for (int i = 0; i < 2; ++i) {
            STACK_STATUS status;
            // A false return from getDeviceRecord fails the test before the status is read.
            QVERIFY(hw->getDeviceRecord(i, HW_CODE_STACK_STATUS, &status));
            QCOMPARE(quint32(status.uDetected), 0u);
        }
    }
};

// QTEST_MAIN builds the QApplication the widgets need; the moc include compiles the Q_OBJECT class
// declared in this file.
QTEST_MAIN(TestMultiDev)
#include "tst_gui_multidev.moc"
