// Status bar of the main window (the connected instrument, where the last
// log or conversion went) and the window state kept between starts.
#include "gui/mainwindow/VexLogger.h"
#include "ui_VexLogger.h"

#include "core/instrument/VexHwCtrl.h"
#include "core/settings/EnvSettings.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>

namespace {
// User setting keys for the saved window geometry and the comma-joined names of open panels.
const char *const KEY_GEOMETRY = "Window_Geometry";
const char *const KEY_OPEN_PANELS = "Window_Open_Panels";
} // namespace

QString VexLogger::instrumentText(const QList<DEV_INFO> &lstDevices, const QStringList &slSerials, bool fDemo)
{
    if (fDemo)
        return tr("Demo (simulated instrument)");
    QStringList slNames;
    for (const QString &strSerial : slSerials) {
        QString strModel;
        for (const DEV_INFO &dev : lstDevices) {
            // There is no break, so when several devices share a serial the last one's name wins;
            // a serial with no match is shown alone.
            if (dev.strSerial == strSerial)
                strModel = VexHwCtrl::deviceName(dev);
        }
        slNames << (strModel.isEmpty() ? strSerial : strModel + QLatin1Char(' ') + strSerial);
    }
    // No serials give an empty text, one gives its name alone, and several give for example "Stack
    // of 2: A, B".
    if (slNames.size() <= 1)
        return slNames.value(0);
    return tr("Stack of %1: %2").arg(slNames.size()).arg(slNames.join(QStringLiteral(", ")));
}

void VexLogger::setupStatusBar(const QString &strInstrument)
{
    QStatusBar *pBar = statusBar();
    pBar->setSizeGripEnabled(false);

    pFileNotice = new QLabel(pBar);
    pFileNotice->setObjectName(QStringLiteral("lbFileNotice"));
    pFileNotice->setTextFormat(Qt::RichText);
    pFileNotice->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    pFileNotice->setToolTip(tr("Click the path to show its folder"));
    connect(pFileNotice, &QLabel::linkActivated, this,
        [](const QString &strLink) { QDesktopServices::openUrl(QUrl(strLink)); });
    pBar->addWidget(pFileNotice, 1);

    auto *pInstrument = new QLabel(strInstrument, pBar);
    pInstrument->setObjectName(QStringLiteral("lbInstrument"));
    pInstrument->setToolTip(tr("Connected instrument"));
    pBar->addPermanentWidget(pInstrument);
}

void VexLogger::announceFile(const QString &strWhat, const QString &strPath)
{
    // An empty path leaves the previous notice as it was.
    if (!pFileNotice || strPath.isEmpty())
        return;
    const QString strNative = QDir::toNativeSeparators(strPath);
    // The link opens the containing folder, not the file; the shown path and text are HTML-escaped
    // so names holding < or & cannot break the rich text.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(strPath).absolutePath());
    pFileNotice->setText(
        QStringLiteral("%1 <a href=\"%2\">%3</a>")
            .arg(strWhat.toHtmlEscaped(), folder.toString(QUrl::FullyEncoded), strNative.toHtmlEscaped()));
}

void VexLogger::clearFileNotice()
{
    if (pFileNotice)
        pFileNotice->clear();
}

QString VexLogger::fileNoticeText() const
{
    return pFileNotice ? pFileNotice->text() : QString();
}

void VexLogger::restoreWindowState()
{
    QString strGeometry;
    // Without saved geometry the window is sized once to fit the Capture tab.
    if (readUserEnvSetting(QLatin1String(KEY_GEOMETRY), strGeometry, QString()) && !strGeometry.isEmpty())
        restoreGeometry(QByteArray::fromBase64(strGeometry.toLatin1()));
    else
        fitCaptureTab();
    QString strPanels;
    readUserEnvSetting(QLatin1String(KEY_OPEN_PANELS), strPanels, QString());
    for (QToolButton *pButton : panelButtons()) {
        // A click runs the panel's own slide, so it opens as the user opened it.
        if (strPanels.split(QLatin1Char(',')).contains(pButton->objectName()) && !pButton->isChecked())
            pButton->click();
    }
}

void VexLogger::fitCaptureTab()
{
    // At first start the window is as tall as the Capture tab's frames, where the screen allows.
    auto *pArea = findChild<QScrollArea *>(QStringLiteral("saCapture"));
    const QScreen *pScreen = screen();
    if (!pArea || !pArea->widget() || !pScreen)
        return;
    ensurePolished();
    layout()->activate();
    // Example: content hint 900, viewport 700 gives 200 missing; the window grows by that up to
    // iMax but never shrinks below its current height.
    const int iMissing = pArea->widget()->sizeHint().height() - pArea->viewport()->height();
    const int iMax = pScreen->availableGeometry().height() - 40; // title bar
    if (iMissing > 0)
        resize(width(), qMin(height() + iMissing, qMax(height(), iMax)));
}

void VexLogger::saveWindowState()
{
    // Stored as base64 text, which restoreWindowState decodes back.
    writeUserEnvSetting(QLatin1String(KEY_GEOMETRY), QString::fromLatin1(saveGeometry().toBase64()));
    QStringList slOpen;
    for (QToolButton *pButton : panelButtons()) {
        if (pButton->isChecked())
            slOpen << pButton->objectName();
    }
    writeUserEnvSetting(QLatin1String(KEY_OPEN_PANELS), slOpen.join(QLatin1Char(',')));
}

QList<QToolButton *> VexLogger::panelButtons() const
{
    // Saving and restoring both use this list with objectName as the key, so renaming a button
    // loses its stored open state.
    return { ui->btnFileOptions, ui->btnDisplay, ui->btnPowerOptions, ui->btnInstruments };
}
