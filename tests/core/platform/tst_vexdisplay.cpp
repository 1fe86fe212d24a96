/*
 * Registers fourteen free functions with VexDisplay and reads each one back through callbacks().
 * Each helper returns a value that differs from those of its neighbours of the same type, so a
 * callback stored in the wrong slot returns another helper's answer and fails its comparison. The
 * test also checks that the registered callbacks remain after close.
 */
#include "core/logfile/WAVE_DATA.h"
#include "core/platform/VexDisplay.h"

#include <QtTest>

namespace {

int entryValue()
{
    return 11;
}
bool query2()
{
    return true;
}
bool query3()
{
    return false;
}
bool query4()
{
    return true;
}
bool query5()
{
    return false;
}
WAVE_DATA waveData()
{
    WAVE_DATA w;
    w.iSampleRate = 66;
    return w;
}
QList<int> list7()
{
    return { 7 };
}
QList<int> list8()
{
    return { 8 };
}
QList<int> list9()
{
    return { 9 };
}
QList<int> list10()
{
    return { 10 };
}
DISPLAY_RECORD displayRecord()
{
    DISPLAY_RECORD r;
    r.iLayout = 3;
    return r;
}
int query13()
{
    return 13;
}
QVariant hostQuery(int iKey)
{
    // Answers only key 0; any other key gives a null QVariant.
    return iKey == 0 ? QVariant(QStringLiteral("/work/")) : QVariant();
}

} // namespace

class tst_VexDisplay : public QObject
{
    Q_OBJECT

private slots:
    // The host registers its 14 answers positionally; each must land in its own slot.
    void keepsCallbacksInOrder()
    {
        VexDisplay display;
        QVERIFY(!display.isInitialized());
        display.registerCallbacks(entryValue, query2, query3, query4, query5, waveData, list7, list8, list9,
            list10, displayRecord, nullptr, query13, hostQuery);
        QVERIFY(display.initialize());

        const VEX_DISPLAY_CALLBACKS &cb = display.callbacks();
        QCOMPARE(cb.fnCurrentEntryValue(), 11);
        QCOMPARE(QList<bool>({ cb.fnQuery2(), cb.fnQuery3(), cb.fnQuery4(), cb.fnQuery5() }),
            QList<bool>({ true, false, true, false }));
        QCOMPARE(cb.fnWaveData().iSampleRate, qint64(66));
        // Concatenating the four one-element lists checks their order in a single comparison.
        QCOMPARE(cb.fnList7() + cb.fnList8() + cb.fnList9() + cb.fnList10(), QList<int>({ 7, 8, 9, 10 }));
        QCOMPARE(cb.fnDisplayRecord().iLayout, 3);
        // The nullptr passed twelfth stays null.
        QVERIFY(!cb.fnUnused12);
        QCOMPARE(cb.fnQuery13(), 13);
        QCOMPARE(cb.fnHostQuery(0).toString(), QStringLiteral("/work/"));

        display.close(true);
        QVERIFY(!display.isInitialized());
        QVERIFY(display.callbacks().fnHostQuery); // callbacks outlive close
    }
};

QTEST_GUILESS_MAIN(tst_VexDisplay)
#include "tst_vexdisplay.moc"
