/*
 * Shows a modal prompt for one number and reads the typed text back as a double. getDouble builds
 * the dialog, stores the range, fills the field (which runs the text-changed check) and calls
 * exec, which first keeps the dialog on the virtual desktop through clampToDesktop. Each edit goes
 * through textToDouble and the range, so OK is enabled only while the number read from the text
 * lies in range.
 */
#include "gui/dialogs/ZtInputDialog.h"
#include "ui_ZtInputDialog.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of the leading digit run from i.
int digitRun(const QByteArray &baText, int i)
{
    int n = 0;
    // Stops at the first non-digit or at the end; started past the end it returns 0.
    while (i + n < baText.size() && isDigit(baText.at(i + n)))
        ++n;
    return n;
}

} // namespace

ZtInputDialog::ZtInputDialog(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::ZtInputDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    const QFont font(QStringLiteral("Arial"), 10);
    ui->bnCancel->setFont(font);
    ui->bnOK->setFont(font);
    ui->edInput->setFont(font);
    ui->lbText->setFont(font);
    ui->lbImage->setFont(font);
}

ZtInputDialog::~ZtInputDialog()
{
    delete ui;
}

double ZtInputDialog::getDouble(QWidget *parent, const QString &strTitle, const QString &strLabel,
    const QPixmap &pixmap, double dbValue, double dbMin, double dbMax, int iDecimals, bool *ok)
{
    // Guarded: the parent may be destroyed while the dialog runs and take the dialog with it.
    QPointer<ZtInputDialog> pDlg = new ZtInputDialog(parent);
    pDlg->ui->lbText->setText(strLabel);
    pDlg->setWindowTitle(strTitle);
    if (pixmap.isNull())
        pDlg->ui->lbImage->hide();
    else
        pDlg->ui->lbImage->setPixmap(pixmap);

    // The range first, so that setting the text validates against it.
    pDlg->dbMin = dbMin;
    pDlg->dbMax = dbMax;
    // A negative iDecimals counts as 0 digits after the point; 2.5 with 2 decimals shows "2.50".
    // setText fires on_edInput_textChanged, which checks against the range just stored.
    pDlg->ui->edInput->setText(QString::number(dbValue, 'f', qMax(iDecimals, 0)));
    pDlg->ui->edInput->selectAll();

    const int iResult = pDlg->exec();
    double dbResult = 0.0;
    // pDlg is null here when the parent was destroyed during exec; then the result stays 0.0 and
    // *ok is left untouched.
    if (pDlg && iResult == QDialog::Accepted) {
        if (ok)
            *ok = true;
        dbResult = textToDouble(pDlg->ui->edInput->text());
    }
    delete pDlg;
    return dbResult;
}

double ZtInputDialog::textToDouble(const QString &strText)
{
    const QByteArray baText = strText.toLatin1();
    int i = 0;
    // Skips spaces and the characters from '\t' to '\r': tab, line feed, vertical tab, form feed
    // and carriage return.
    while (i < baText.size() && (baText.at(i) == ' ' || (baText.at(i) >= '\t' && baText.at(i) <= '\r')))
        ++i;
    const int iStart = i;
    if (i < baText.size() && (baText.at(i) == '+' || baText.at(i) == '-'))
        ++i;
    int iDigits = digitRun(baText, i);
    i += iDigits;
    if (i < baText.size() && baText.at(i) == '.') {
        const int iFraction = digitRun(baText, i + 1);
        // A lone point without digits on either side is no number.
        if (iDigits + iFraction > 0) {
            i += 1 + iFraction;
            iDigits += iFraction;
        }
    }
    // Example: ".e5" has no digits before or after the point, so it reads as 0.0.
    if (iDigits == 0)
        return 0.0;
    // An exponent counts only with at least one digit: "5e" and "5e+" read as 5, while "-12.5e3x"
    // stops before the x and gives -12500.
    if (i < baText.size() && (baText.at(i) == 'e' || baText.at(i) == 'E')) {
        int j = i + 1;
        if (j < baText.size() && (baText.at(j) == '+' || baText.at(j) == '-'))
            ++j;
        const int iExponent = digitRun(baText, j);
        if (iExponent > 0)
            i = j + iExponent;
    }
    // The C locale's point, whatever locale the process runs in.
    return baText.mid(iStart, i - iStart).toDouble();
}

QRect ZtInputDialog::clampToDesktop(const QRect &rect, const QRect &rcDesktop)
{
    // Edges as left + width and top + height on both rectangles.
    QPoint ptTopLeft = rect.topLeft();
    // Example: a rect 300 wide at x 1900 on a desktop from 0 to 1920 ends at 2200, so x becomes
    // 1620. A rect wider than the desktop ends with its right edge on the desktop's and its left
    // edge past the desktop's left.
    if (ptTopLeft.x() < rcDesktop.x())
        ptTopLeft.setX(rcDesktop.x());
    if (ptTopLeft.y() < rcDesktop.y())
        ptTopLeft.setY(rcDesktop.y());
    if (ptTopLeft.x() + rect.width() > rcDesktop.x() + rcDesktop.width())
        ptTopLeft.setX(rcDesktop.x() + rcDesktop.width() - rect.width());
    if (ptTopLeft.y() + rect.height() > rcDesktop.y() + rcDesktop.height())
        ptTopLeft.setY(rcDesktop.y() + rcDesktop.height() - rect.height());
    return QRect(ptTopLeft, rect.size());
}

int ZtInputDialog::exec()
{
    QWidget *pParent = parentWidget();
    // virtualGeometry spans every screen of the primary screen's virtual desktop, so a parent on
    // another of its screens still counts as on the desktop.
    const QScreen *pScreen = QGuiApplication::primaryScreen();
    if (pParent && pScreen) {
        // The place the dialog would take with its top-left on the parent's top-left, in global
        // coordinates.
        const QRect rect(pParent->mapToGlobal(QPoint(0, 0)), size());
        const QRect rcClamped = clampToDesktop(rect, pScreen->virtualGeometry());
        // Otherwise the toolkit centres the dialog over its parent.
        if (rcClamped != rect)
            move(rcClamped.topLeft());
    }
    return QDialog::exec();
}

void ZtInputDialog::on_bnOK_clicked()
{
    accept();
}

void ZtInputDialog::on_bnCancel_clicked()
{
    reject();
}

void ZtInputDialog::on_edInput_textChanged(const QString &arg1)
{
    const double dbValue = textToDouble(arg1);
    // The negated comparisons keep both limits inclusive; empty text is refused, while text with
    // no leading number reads as 0.0 and passes whenever 0 lies in the range.
    const bool fValid = !arg1.isEmpty() && !(dbValue > dbMax) && !(dbValue < dbMin);
    ui->bnOK->setEnabled(fValid);
    ui->edInput->setStyleSheet(fValid ? QString() : QStringLiteral("color: rgb(255, 0, 0);"));
}
