/*
 * Builds the program's message dialog from its form: title, wrapped text, a picture from the
 * style's standard icons, up to two buttons and an optional check box whose state goes straight to
 * the caller's flag. After the form is filled, the dialog grows in height until the wrapped text
 * fits. showMessageBox instead uses the toolkit's own message box with a single OK button.
 */
#include "gui/dialogs/ZtMessageBox.h"
#include "ui_ZtMessageBox.h"

#include "core/settings/EnvSettings.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

namespace {

// The message box keeps the default font whatever the screen areas are set to.
constexpr int FONT_AREA_DEFAULT = -1;

QIcon standardIcon(int iIcon)
{
    // Codes outside 1 to 4, ZT_ICON_NONE among them, give a null icon.
    switch (iIcon) {
    case ZT_ICON_INFORMATION:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    case ZT_ICON_WARNING:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    case ZT_ICON_CRITICAL:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
    case ZT_ICON_QUESTION:
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    default:
        return QIcon();
    }
}

// Standard icons may come smaller than the label's 48 x 48.
QPixmap iconPixmap(int iIcon)
{
    const QIcon icon = standardIcon(iIcon);
    // A null icon gives a null pixmap, so the label shows nothing.
    if (icon.isNull())
        return QPixmap();
    const QSize size(48, 48);
    QPixmap pixmap = icon.pixmap(size);
    if (pixmap.size() != size)
        pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

} // namespace

ZtMessageBox::ZtMessageBox(const QString &strTitle, const QString &strText, int iIcon,
    const QString &strAccept, const QString &strReject, QWidget *parent, bool *pDontShow)
    : QDialog(parent)
    , ui(new Ui::ZtMessageBox)
    , pDontShow(pDontShow)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    setWindowTitle(strTitle);
    ui->lbMsg->setText(strText);
    ui->btnAccept->setText(strAccept);
    ui->btnReject->setText(strReject);

    ui->btnAccept->setVisible(!strAccept.isEmpty());
    ui->btnReject->setVisible(!strReject.isEmpty());
    // Clicks on the check box write through pDontShow, so the caller's flag must live at least as
    // long as the dialog.
    ui->ckDontShow->setVisible(pDontShow != nullptr);

    ui->lbMsg->setWordWrap(true);
    const QFont font = appFont(FONT_AREA_DEFAULT);
    ui->lbMsg->setFont(font);
    ui->btnAccept->setFont(font);
    ui->btnReject->setFont(font);

    // An empty picture still keeps the label's place beside the text.
    ui->lbIcon->setPixmap(iconPixmap(iIcon));

    // The width is fixed, so the wrapped text decides the height; size hints are
    // only right once the style sheet is applied.
    ensurePolished();
    adjustSize();
    // heightForWidth asks the layout how tall it must be at this width; when the wrapped text
    // needs more than adjustSize gave, only the height grows.
    const int iHeight = heightForWidth(width());
    if (iHeight > height())
        resize(width(), iHeight);
}

ZtMessageBox::~ZtMessageBox()
{
    delete ui;
}

void ZtMessageBox::setRejectDefault()
{
    // Clearing autoDefault as well keeps the accept button from taking the default role back when
    // it gets focus.
    ui->btnAccept->setAutoDefault(false);
    ui->btnAccept->setDefault(false);
    ui->btnReject->setAutoDefault(true);
    ui->btnReject->setDefault(true);
    // With focus on the reject button, Space presses it too.
    ui->btnReject->setFocus();
}

void ZtMessageBox::on_ckDontShow_clicked()
{
    if (pDontShow)
        *pDontShow = ui->ckDontShow->isChecked();
}

void ZtMessageBox::on_btnAccept_clicked()
{
    accept();
}

void ZtMessageBox::on_btnReject_clicked()
{
    reject();
}

void showMessageBox(const QString &strTitle, const QString &strText, int iIcon, QWidget *parent)
{
    const QFont font(QStringLiteral("Arial"), 10);
    QMessageBox box(parent);
    box.setFont(font);
    box.setWindowTitle(strTitle);
    // Padding keeps short messages from giving a narrow box.
    box.setText(QStringLiteral("%1").arg(strText, -50, QLatin1Char(' ')));
    // Codes 1 to 4 equal QMessageBox's Information, Warning, Critical and Question values, so the
    // cast keeps their meaning; any other code shows no icon.
    box.setIcon(iIcon >= ZT_ICON_INFORMATION && iIcon <= ZT_ICON_QUESTION
            ? static_cast<QMessageBox::Icon>(iIcon)
            : QMessageBox::NoIcon);
    // AcceptRole makes this button end exec; the result is not read.
    QPushButton *pOk
        = box.addButton(QCoreApplication::translate("ZtMessageBox", "OK"), QMessageBox::AcceptRole);
    pOk->setIcon(QIcon(QStringLiteral(":/Pic/res/BtnOK.png")));
    pOk->setFont(font);
    pOk->setMinimumWidth(80);
    box.exec();
}
