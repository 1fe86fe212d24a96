#pragma once

#include <QDialog>

namespace Ui {
class ZtMessageBox;
}

// Picture codes of ZtMessageBox and showMessageBox.
enum ZtMessageIcon
{
    ZT_ICON_NONE = 0,
    ZT_ICON_INFORMATION = 1,
    ZT_ICON_WARNING = 2,
    ZT_ICON_CRITICAL = 3,
    ZT_ICON_QUESTION = 4
};

// The program's modal message box. An empty button text hides that button;
// a null pDontShow hides the "Don't remind me next time." check box, otherwise
// every click on it is written to *pDontShow at once.
// exec() returns Accepted after btnAccept, Rejected after btnReject, Escape or close.
class ZtMessageBox : public QDialog
{
    Q_OBJECT

public:
    ZtMessageBox(const QString &strTitle, const QString &strText, int iIcon, const QString &strAccept,
        const QString &strReject, QWidget *parent = nullptr, bool *pDontShow = nullptr);
    ~ZtMessageBox() override;

    // The reject button becomes the one Enter presses: for questions whose
    // Yes destroys something.
    void setRejectDefault();

private slots:
    void on_ckDontShow_clicked();
    void on_btnAccept_clicked();
    void on_btnReject_clicked();

private:
    Ui::ZtMessageBox *ui;
    bool *pDontShow;
};

// The toolkit's standard message box with a single OK button; the text is padded
// to at least 50 characters so that short messages still give a wide box.
void showMessageBox(const QString &strTitle, const QString &strText, int iIcon, QWidget *parent);
