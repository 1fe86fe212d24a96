/*
 * Checks ZtMessageBox, ZtInputDialog and the free showMessageBox through data-driven Qt Test
 * slots. Each interactive test queues a callback with onModal and then makes the blocking exec or
 * getDouble call. The callback finds the active modal widget and reads its children by object name
 * into locals captured by reference. It then closes the dialog, so the assertions run only after
 * the blocking call returns. closeDialog turns a CloseBy value taken from a data row into a button
 * click, an Escape key press or a window close, and the helpers textToDouble and clampToDesktop
 * are checked directly against tables of inputs and expected results.
 */
#include "gui/dialogs/ZtInputDialog.h"
#include "gui/dialogs/ZtMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <functional>

namespace {

// Runs fn on the modal dialog as soon as its event loop is up.
void onModal(const std::function<void(QWidget *)> &fn)
{
    // A zero-delay single shot runs the lambda once the event loop started by exec or getDouble
    // processes events; fn is captured by value because onModal has already returned by then.
    QTimer::singleShot(0, qApp, [fn]() {
        QWidget *pModal = QApplication::activeModalWidget();
        // When no modal widget is active yet on this turn of the loop, the callback queues itself
        // again, so it keeps polling until one appears.
        if (!pModal) {
            onModal(fn);
            return;
        }
        fn(pModal);
    });
}

// findChild searches all descendants and returns null when no object has the name, so every name
// passed here must match the one the dialog sets.
template <typename T> T *child(QWidget *pParent, const char *pName)
{
    return pParent->findChild<T *>(QLatin1String(pName));
}

// The data rows store these values as int because the test columns are declared as int;
// closeDialog switches on that int.
enum CloseBy
{
    ByAccept,
    ByReject,
    ByEscape,
    ByCloseButton
};

// The default names are the ZtMessageBox buttons; the input-dialog tests pass "bnOK" and
// "bnCancel" instead.
void closeDialog(
    QWidget *pDlg, int iCloseBy, const char *pAccept = "btnAccept", const char *pReject = "btnReject")
{
    switch (iCloseBy) {
    case ByAccept:
        child<QPushButton>(pDlg, pAccept)->click();
        break;
    case ByReject:
        child<QPushButton>(pDlg, pReject)->click();
        break;
    case ByEscape:
        // Escape is sent to the dialog itself, so QDialog's own key handling decides whether the
        // dialog ends, and with which result.
        QTest::keyClick(pDlg, Qt::Key_Escape);
        break;
    // Any other value, ByCloseButton included, closes the window the way the title-bar button
    // would.
    default:
        pDlg->close();
        break;
    }
}

} // namespace

class TestZtDialogs : public QObject
{
    Q_OBJECT

private slots:
    void messageBoxButtons_data();
    void messageBoxButtons();
    void messageBoxDontShow_data();
    void messageBoxDontShow();
    void messageBoxIcon_data();
    void messageBoxIcon();
    void messageBoxWrapsLongText();
    void showMessageBoxPadsText();

    void inputValidation_data();
    void inputValidation();
    void inputResult_data();
    void inputResult();
    void inputReturnKey();
    void inputInitialText();
    void textToDouble_data();
    void textToDouble();
    void clampToDesktop_data();
    void clampToDesktop();
    void inputPlacement_data();
    void inputPlacement();
};

// An empty button text means that button is expected to be hidden. The last two rows show that a
// box with no buttons can still be ended, by Escape or by closing it, and the result is Rejected.
void TestZtDialogs::messageBoxButtons_data()
{
    QTest::addColumn<QString>("accept");
    QTest::addColumn<QString>("reject");
    QTest::addColumn<int>("closeBy");
    QTest::addColumn<int>("result");

    QTest::newRow("notice OK") << "OK"
                               << "" << int(ByAccept) << int(QDialog::Accepted);
    QTest::newRow("notice Escape") << "OK"
                                   << "" << int(ByEscape) << int(QDialog::Rejected);
    QTest::newRow("question Yes") << "Yes"
                                  << "No" << int(ByAccept) << int(QDialog::Accepted);
    QTest::newRow("question No") << "Yes"
                                 << "No" << int(ByReject) << int(QDialog::Rejected);
    QTest::newRow("question close button") << "OK"
                                           << "Cancel" << int(ByCloseButton) << int(QDialog::Rejected);
    QTest::newRow("no button Escape") << ""
                                      << "" << int(ByEscape) << int(QDialog::Rejected);
    QTest::newRow("no button close button") << ""
                                            << "" << int(ByCloseButton) << int(QDialog::Rejected);
}

void TestZtDialogs::messageBoxButtons()
{
    QFETCH(QString, accept);
    QFETCH(QString, reject);
    QFETCH(int, closeBy);
    QFETCH(int, result);

    // The last argument is a null flag pointer, and with it the don't-show checkbox is expected to
    // stay hidden.
    ZtMessageBox box("Title", "Message", ZT_ICON_QUESTION, accept, reject, nullptr, nullptr);
    QCOMPARE(box.objectName(), QString("ZtMessageBox"));
    QCOMPARE(box.windowTitle(), QString("Title"));
    QCOMPARE(child<QLabel>(&box, "lbMsg")->text(), QString("Message"));
    // The context-help hint must be cleared from the window flags.
    QVERIFY(!(box.windowFlags() & Qt::WindowContextHelpButtonHint));

    // fCheckShown starts as true, so the later !fCheckShown check also fails if the callback never
    // ran.
    bool fAcceptShown = false, fRejectShown = false, fCheckShown = true;
    QString strAcceptText, strRejectText;
    // Visibility is meaningful only while exec shows the box, which is why it is read inside the
    // callback rather than after exec returns.
    onModal([&](QWidget *pDlg) {
        fAcceptShown = child<QPushButton>(pDlg, "btnAccept")->isVisible();
        fRejectShown = child<QPushButton>(pDlg, "btnReject")->isVisible();
        fCheckShown = child<QCheckBox>(pDlg, "ckDontShow")->isVisible();
        strAcceptText = child<QPushButton>(pDlg, "btnAccept")->text();
        strRejectText = child<QPushButton>(pDlg, "btnReject")->text();
        closeDialog(pDlg, closeBy);
    });
    // exec blocks until the callback closes the box and returns the Accepted or Rejected code
    // being compared.
    QCOMPARE(box.exec(), result);
    QCOMPARE(fAcceptShown, !accept.isEmpty());
    QCOMPARE(fRejectShown, !reject.isEmpty());
    QVERIFY(!fCheckShown);
    QCOMPARE(strAcceptText, accept);
    QCOMPARE(strRejectText, reject);
}

// An odd number of clicks leaves the checkbox ticked and the flag true; an even number leaves it
// false. The reject and Escape rows show that cancelling does not roll the flag back.
void TestZtDialogs::messageBoxDontShow_data()
{
    QTest::addColumn<bool>("initial");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("closeBy");
    QTest::addColumn<bool>("flag");

    QTest::newRow("tick then accept") << false << 1 << int(ByAccept) << true;
    QTest::newRow("tick untick then accept") << false << 2 << int(ByAccept) << false;
    QTest::newRow("tick then reject keeps last click") << false << 1 << int(ByReject) << true;
    QTest::newRow("tick then Escape keeps last click") << false << 1 << int(ByEscape) << true;
    // The box starts unchecked whatever the flag holds; without a click the flag stays.
    QTest::newRow("set flag, no click") << true << 0 << int(ByAccept) << true;
    // The flag is already true, but the checkbox starts unchecked, so the first click ticks it and
    // writes true again.
    QTest::newRow("set flag, first click writes true") << true << 1 << int(ByReject) << true;
}

void TestZtDialogs::messageBoxDontShow()
{
    QFETCH(bool, initial);
    QFETCH(int, clicks);
    QFETCH(int, closeBy);
    QFETCH(bool, flag);

    bool fDontShow = initial;
    // The address of fDontShow is the flag the checkbox writes to.
    ZtMessageBox box("Disk", "Low disk space", ZT_ICON_WARNING, "OK", "Cancel", nullptr, &fDontShow);
    bool fShown = false, fStartChecked = true;
    QList<bool> lstAfterClick;
    onModal([&](QWidget *pDlg) {
        QCheckBox *pCheck = child<QCheckBox>(pDlg, "ckDontShow");
        fShown = pCheck->isVisible();
        fStartChecked = pCheck->isChecked();
        // The flag is recorded after each click to show that it changes at once rather than when
        // the box closes.
        for (int i = 0; i < clicks; ++i) {
            pCheck->click();
            lstAfterClick << fDontShow;
        }
        closeDialog(pDlg, closeBy);
    });
    box.exec();
    QVERIFY(fShown);
    // The box starts unchecked even when the flag passed in is true.
    QVERIFY(!fStartChecked);
    // Written at once on every click, before the dialog closes.
    for (int i = 0; i < lstAfterClick.size(); ++i)
        QCOMPARE(lstAfterClick.at(i), i % 2 == 0);
    // For example, "tick untick then accept" records {true, false} and ends with false.
    QCOMPARE(fDontShow, flag);
}

// Codes 1 to 4 are expected to give a picture; 0 and 5, outside that range, give an empty label
// instead of an error.
void TestZtDialogs::messageBoxIcon_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("picture");

    QTest::newRow("0 none") << 0 << false;
    QTest::newRow("1 information") << 1 << true;
    QTest::newRow("2 warning") << 2 << true;
    QTest::newRow("3 critical") << 3 << true;
    QTest::newRow("4 question") << 4 << true;
    QTest::newRow("5 none") << 5 << false;
}

void TestZtDialogs::messageBoxIcon()
{
    QFETCH(int, icon);
    QFETCH(bool, picture);

    ZtMessageBox box("T", "M", icon, "OK", "", nullptr, nullptr);
    const QLabel *pIcon = child<QLabel>(&box, "lbIcon");
    // The ReturnByValue overload returns a QPixmap copy, which is null when the label holds no
    // picture.
    const QPixmap pixmap = pIcon->pixmap(Qt::ReturnByValue);
    QCOMPARE(!pixmap.isNull(), picture);
    QVERIFY(pIcon->text().isEmpty());
    if (picture)
        QCOMPARE(pixmap.size(), QSize(48, 48));
    // isVisible can be true only after show(), even for a label that is merely reserving its
    // space.
    box.show();
    // The label keeps its place even without a picture.
    QVERIFY(pIcon->isVisible());
}

// Both boxes are shown so that their layouts compute real sizes. The width is expected to stay at
// 400 while the long text adds height, by more than the 40-pixel margin.
void TestZtDialogs::messageBoxWrapsLongText()
{
    ZtMessageBox shortBox("T", "Short.", ZT_ICON_INFORMATION, "OK", "", nullptr, nullptr);
    // The 40-character sentence repeated 12 times gives 480 characters, far too wide to fit on one
    // line at 400 pixels.
    ZtMessageBox longBox("T", QString("A rather long message that has to wrap. ").repeated(12),
        ZT_ICON_INFORMATION, "OK", "", nullptr, nullptr);
    shortBox.show();
    longBox.show();
    QCOMPARE(shortBox.width(), 400);
    QCOMPARE(longBox.width(), 400);
    QVERIFY(longBox.height() > shortBox.height() + 40);
    // All the text fits inside the dialog.
    const QLabel *pMsg = child<QLabel>(&longBox, "lbMsg");
    // heightForWidth is the height the word-wrapped label needs at its current width; a shorter
    // label would cut off lines.
    QVERIFY(pMsg->height() >= pMsg->heightForWidth(pMsg->width()));
}

// showMessageBox shows a QMessageBox that blocks until closed, so its properties are captured
// inside the callback.
void TestZtDialogs::showMessageBoxPadsText()
{
    QString strLabel, strOkText, strTitle;
    int iButtons = 0, iIcon = -1, iWidth = 0;
    onModal([&](QWidget *pDlg) {
        QMessageBox *pBox = qobject_cast<QMessageBox *>(pDlg);
        QVERIFY(pBox);
        strTitle = pBox->windowTitle();
        strLabel = pBox->text();
        iIcon = pBox->icon();
        iButtons = pBox->buttons().size();
        strOkText = pBox->buttons().value(0)->text();
        iWidth = pBox->width();
        // Clicking the single button ends the blocking call below.
        pBox->buttons().value(0)->click();
    });
    showMessageBox("Directory not found", "Hello", ZT_ICON_WARNING, nullptr);
    QCOMPARE(strTitle, QString("Directory not found"));
    // "Hello" is expected padded with 45 trailing spaces to 50 characters.
    QCOMPARE(strLabel, QString("Hello").leftJustified(50, QLatin1Char(' ')));
    QCOMPARE(iIcon, int(QMessageBox::Warning));
    QCOMPARE(iButtons, 1);
    QCOMPARE(strOkText, QString("OK"));
    // Wider than the same box holding the bare text.
    QMessageBox bare;
    bare.setFont(QFont("Arial", 10));
    bare.setIcon(QMessageBox::Warning);
    bare.setText("Hello");
    bare.addButton("OK", QMessageBox::AcceptRole);
    // The reference box is shown so that its layout sets its width; QVERIFY2 prints both widths
    // when the check fails.
    bare.show();
    QVERIFY2(iWidth > bare.width(), qPrintable(QString("%1 <= %2").arg(iWidth).arg(bare.width())));
}

namespace {

// Holds OK's enabled state and the line edit's style sheet, captured right after one text is set.
struct InputObservation
{
    bool fOkEnabled = false;
    QString strStyle;
};

// Types each text into the running input dialog and notes OK's state after it.
QList<InputObservation> observeInput(double dbMin, double dbMax, const QStringList &lstTexts)
{
    QList<InputObservation> lstSeen;
    // The parent lives on the stack for the whole blocking getDouble call; the input tests size it
    // 500 by 300.
    QWidget parent;
    parent.resize(500, 300);
    onModal([&](QWidget *pDlg) {
        QLineEdit *pEdit = child<QLineEdit>(pDlg, "edInput");
        for (const QString &strText : lstTexts) {
            // OK's state is read straight after setText, so the test depends on validation running
            // synchronously from the text change.
            pEdit->setText(strText);
            lstSeen << InputObservation { child<QPushButton>(pDlg, "bnOK")->isEnabled(),
                pEdit->styleSheet() };
        }
        // Cancelling ends getDouble; its result and ok flag are ignored here.
        child<QPushButton>(pDlg, "bnCancel")->click();
    });
    bool ok = false;
    // The initial value is dbMin, which is always in range, and 3 is the number of decimals.
    ZtInputDialog::getDouble(&parent, "Offset", "Value", QPixmap(), dbMin, dbMin, dbMax, 3, &ok);
    return lstSeen;
}

} // namespace

// Parsing takes a leading number and ignores trailing text. Text with no number parses as zero and
// is valid only when zero is in range. Empty text is invalid, while a single blank is not treated
// as empty.
void TestZtDialogs::inputValidation_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("below range") << 1.0 << 1000.0 << "0.5" << false;
    QTest::newRow("inside range") << 1.0 << 1000.0 << "5" << true;
    QTest::newRow("trailing garbage ignored") << 1.0 << 1000.0 << "12abc" << true;
    QTest::newRow("empty") << 1.0 << 1000.0 << "" << false;
    QTest::newRow("above range") << 1.0 << 1000.0 << "1000.5" << false;
    // 1e3 equals the maximum, 1000, which shows that the upper bound is inclusive.
    QTest::newRow("bounds inclusive") << 1.0 << 1000.0 << "1e3" << true;
    QTest::newRow("no number, zero in range") << -150.0 << 150.0 << "abc" << true;
    QTest::newRow("no number, zero out of range") << 0.1 << 1e9 << "abc" << false;
    QTest::newRow("blank is not empty") << -150.0 << 150.0 << " " << true;
}

void TestZtDialogs::inputValidation()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(QString, text);
    QFETCH(bool, valid);

    // A valid value first, so that every row shows the change both ways.
    const QList<InputObservation> lstSeen
        = observeInput(min, max, { QString::number(min), text, QString::number(max) });
    QCOMPARE(lstSeen.size(), 3);
    QVERIFY(lstSeen.at(0).fOkEnabled);
    QCOMPARE(lstSeen.at(1).fOkEnabled, valid);
    // Invalid text gets the red style sheet; valid text leaves the style sheet empty.
    QCOMPARE(lstSeen.at(1).strStyle, valid ? QString() : QString("color: rgb(255, 0, 0);"));
    QVERIFY(lstSeen.at(2).fOkEnabled);
    QVERIFY(lstSeen.at(2).strStyle.isEmpty());
}

// Accepting returns the atof-style value with ok true. Every other way of closing returns 0 with
// ok false, whatever the text is.
void TestZtDialogs::inputResult_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("closeBy");
    QTest::addColumn<double>("result");
    QTest::addColumn<bool>("ok");

    QTest::newRow("OK converts like atof") << "12abc" << int(ByAccept) << 12.0 << true;
    // The leading blank is skipped and the exponent applies: 2.5 × 10 gives 25.
    QTest::newRow("OK with exponent") << " 2.5e1" << int(ByAccept) << 25.0 << true;
    QTest::newRow("Cancel") << "12" << int(ByReject) << 0.0 << false;
    QTest::newRow("Escape") << "12" << int(ByEscape) << 0.0 << false;
    QTest::newRow("close button") << "12" << int(ByCloseButton) << 0.0 << false;
}

void TestZtDialogs::inputResult()
{
    QFETCH(QString, text);
    QFETCH(int, closeBy);
    QFETCH(double, result);
    QFETCH(bool, ok);

    QWidget parent;
    parent.resize(500, 300);
    onModal([&](QWidget *pDlg) {
        child<QLineEdit>(pDlg, "edInput")->setText(text);
        // The input dialog names its buttons differently from ZtMessageBox, so the names are
        // passed explicitly.
        closeDialog(pDlg, closeBy, "bnOK", "bnCancel");
    });
    bool fOk = false;
    const double dbValue
        = ZtInputDialog::getDouble(&parent, "Probe", "Factor", QPixmap(), 1.0, 1.0, 1000.0, 1, &fOk);
    QCOMPARE(dbValue, result);
    QCOMPARE(fOk, ok);
}

void TestZtDialogs::inputReturnKey()
{
    QWidget parent;
    parent.resize(500, 300);
    bool fStillOpenAfterInvalidReturn = false;
    onModal([&](QWidget *pDlg) {
        QLineEdit *pEdit = child<QLineEdit>(pDlg, "edInput");
        pEdit->setText("0.5");
        // 0.5 is below the minimum of 1.0, so Return must leave the dialog open.
        QTest::keyClick(pEdit, Qt::Key_Return);
        fStillOpenAfterInvalidReturn = pDlg->isVisible();
        pEdit->setText("7");
        QTest::keyClick(pEdit, Qt::Key_Return);
        // Should the dialog ignore Return, end it here so the test cannot hang.
        if (pDlg->isVisible())
            child<QPushButton>(pDlg, "bnCancel")->click();
    });
    bool fOk = false;
    // This starts at 3.0 with 0 decimals, in the range 1 to 1000.
    const double dbValue = ZtInputDialog::getDouble(&parent, "T", "L", QPixmap(), 3.0, 1.0, 1000.0, 0, &fOk);
    QVERIFY(fStillOpenAfterInvalidReturn);
    QVERIFY(fOk);
    // A result of 7 shows that the second Return accepted the second text.
    QCOMPARE(dbValue, 7.0);
}

void TestZtDialogs::inputInitialText()
{
    QWidget parent;
    parent.resize(500, 300);
    // Any non-null picture, here 24 by 16, is expected to make the image label visible.
    QPixmap pixmap(24, 16);
    pixmap.fill(Qt::red);
    QString strText, strSelected, strLabel, strTitle;
    bool fImageShown = false;
    onModal([&](QWidget *pDlg) {
        QLineEdit *pEdit = child<QLineEdit>(pDlg, "edInput");
        strText = pEdit->text();
        strSelected = pEdit->selectedText();
        strLabel = child<QLabel>(pDlg, "lbText")->text();
        strTitle = pDlg->windowTitle();
        fImageShown = child<QLabel>(pDlg, "lbImage")->isVisible();
        child<QPushButton>(pDlg, "bnOK")->click();
    });
    bool fOk = false;
    const double dbValue
        = ZtInputDialog::getDouble(&parent, "Probe", "Factor", pixmap, 1.0, 0.0, 10.0, 1, &fOk);
    // The initial value is written with the requested single decimal, "1.0", and is fully selected
    // so that typing replaces it.
    QCOMPARE(strText, QString("1.0"));
    QCOMPARE(strSelected, QString("1.0"));
    QCOMPARE(strLabel, QString("Factor"));
    QCOMPARE(strTitle, QString("Probe"));
    QVERIFY(fImageShown);
    QVERIFY(fOk);
    QCOMPARE(dbValue, 1.0);

    // A null picture hides the image label.
    onModal([&](QWidget *pDlg) {
        fImageShown = child<QLabel>(pDlg, "lbImage")->isVisible();
        child<QPushButton>(pDlg, "bnCancel")->click();
    });
    // The same fOk is reused; only the image label's visibility is checked for this cancelled
    // call.
    ZtInputDialog::getDouble(&parent, "Probe", "Factor", QPixmap(), 1.0, 0.0, 10.0, 1, &fOk);
    QVERIFY(!fImageShown);
}

// Only a leading number is read: a comma ends it, an exponent with no digits is dropped, a hex
// prefix stops at the x, and a first character outside Latin-1 gives zero even though a digit
// follows.
void TestZtDialogs::textToDouble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("plain") << "42" << 42.0;
    QTest::newRow("leading white space") << " \t\n42" << 42.0;
    QTest::newRow("signs") << "-7.25" << -7.25;
    QTest::newRow("plus") << "+3" << 3.0;
    QTest::newRow("point first") << "-.5" << -0.5;
    QTest::newRow("point last") << "12." << 12.0;
    QTest::newRow("exponent") << "3.5e2xyz" << 350.0;
    QTest::newRow("negative exponent") << "25E-1" << 2.5;
    QTest::newRow("exponent without digits") << "1e+" << 1.0;
    QTest::newRow("trailing text") << "12abc" << 12.0;
    QTest::newRow("comma ends the number") << "1,5" << 1.0;
    QTest::newRow("hex prefix stops at x") << "0x10" << 0.0;
    QTest::newRow("no number") << "abc" << 0.0;
    QTest::newRow("lone point") << "." << 0.0;
    QTest::newRow("lone sign") << "-" << 0.0;
    QTest::newRow("exponent only") << "e5" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("not Latin-1") << QString::fromUtf8("\u4e945") << 0.0;
}

void TestZtDialogs::textToDouble()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QCOMPARE(ZtInputDialog::textToDouble(text), value);
}

// The rectangle is shifted into the desktop without being resized. For the right edge, 1700 + 400
// = 2100 exceeds 1920, so x becomes 1920 - 400 = 1520; for the bottom, 1000 + 116 = 1116 exceeds
// 1080, so y becomes 964.
void TestZtDialogs::clampToDesktop_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QRect>("result");

    const QRect desk(0, 0, 1920, 1080);
    QTest::newRow("inside stays") << QRect(100, 100, 400, 116) << desk << QRect(100, 100, 400, 116);
    QTest::newRow("right edge") << QRect(1700, 100, 400, 116) << desk << QRect(1520, 100, 400, 116);
    QTest::newRow("bottom edge") << QRect(100, 1000, 400, 116) << desk << QRect(100, 964, 400, 116);
    QTest::newRow("flush fits") << QRect(1520, 964, 400, 116) << desk << QRect(1520, 964, 400, 116);
    QTest::newRow("left and top") << QRect(-50, -20, 400, 116) << desk << QRect(0, 0, 400, 116);
    // A desktop that starts at x = -1920 pulls the left edge from -2000 up to -1920.
    QTest::newRow("second screen left of first")
        << QRect(-2000, 50, 400, 116) << QRect(-1920, 0, 3840, 1080) << QRect(-1920, 50, 400, 116);
}

void TestZtDialogs::clampToDesktop()
{
    QFETCH(QRect, rect);
    QFETCH(QRect, desktop);
    QFETCH(QRect, result);
    QCOMPARE(ZtInputDialog::clampToDesktop(rect, desktop), result);
}

void TestZtDialogs::inputPlacement_data()
{
    QTest::addColumn<bool>("nearEdge");
    QTest::newRow("parent at bottom right corner") << true;
    QTest::newRow("parent well inside") << false;
}

void TestZtDialogs::inputPlacement()
{
    QFETCH(bool, nearEdge);

    // virtualGeometry spans every screen, so the expected edges belong to the whole desktop.
    const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
    QWidget parent;
    parent.resize(200, 120);
    // Near the edge the parent starts 150 pixels from the right and 60 from the bottom, too close
    // for a 400-pixel-wide dialog placed at or near it; otherwise the parent is centred on the
    // desktop.
    parent.move(nearEdge ? QPoint(desk.right() - 150, desk.bottom() - 60) : desk.center() - QPoint(100, 60));
    parent.show();
    // Waiting for exposure makes sure the parent's geometry is settled before the dialog reads it.
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    QRect rcDialog;
    QPoint ptDialog;
    onModal([&](QWidget *pDlg) {
        rcDialog = pDlg->geometry();
        ptDialog = pDlg->pos();
        child<QPushButton>(pDlg, "bnCancel")->click();
    });
    bool fOk = false;
    ZtInputDialog::getDouble(&parent, "T", "L", QPixmap(), 1.0, 0.0, 10.0, 1, &fOk);
    QVERIFY(rcDialog.isValid());
    if (nearEdge) {
        // Moved so that its 400-pixel width ends at the desktop's right edge.
        QCOMPARE(ptDialog.x() + 400, desk.x() + desk.width());
        QVERIFY(desk.contains(ptDialog));
        // The dialog has been lifted above the parent's top edge to stay on screen.
        QVERIFY(ptDialog.y() < parent.pos().y());
    } else {
        // Left to the toolkit: centred over the parent, not at its corner.
        QVERIFY(qAbs(rcDialog.center().x() - parent.geometry().center().x()) <= 2);
        // This rules out the dialog simply taking the parent's top-left corner.
        QVERIFY(rcDialog.topLeft() != parent.geometry().topLeft());
    }
}

QTEST_MAIN(TestZtDialogs)
#include "tst_gui_ztdialogs.moc"
