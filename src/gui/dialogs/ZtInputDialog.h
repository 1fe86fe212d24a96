#pragma once

#include <QDialog>
#include <QPixmap>
#include <QRect>

namespace Ui {
class ZtInputDialog;
}

// Modal number input with range validation (red text and OK disabled when out of range).
class ZtInputDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ZtInputDialog(QWidget *parent = nullptr);
    ~ZtInputDialog() override;

    // Sets *ok to true on acceptance and never to false; returns 0.0 when not accepted.
    static double getDouble(QWidget *parent, const QString &strTitle, const QString &strLabel,
        const QPixmap &pixmap, double dbValue, double dbMin, double dbMax, int iDecimals, bool *ok);

    // Text to number as the C library's atof reads it (leading number prefix, else 0.0).
    static double textToDouble(const QString &strText);

    // The rectangle moved inside the desktop, left/top edges first, then right/bottom.
    static QRect clampToDesktop(const QRect &rect, const QRect &rcDesktop);

    // Places the dialog at the parent's corner when that keeps it on the desktop.
    int exec() override;

private slots:
    void on_bnOK_clicked();
    void on_bnCancel_clicked();
    void on_edInput_textChanged(const QString &arg1);

private:
    Ui::ZtInputDialog *ui;
    double dbMax = 0.0;
    double dbMin = 0.0;
};
