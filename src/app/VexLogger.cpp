/*
 * Main window of the logger. The constructor builds the designer form, records itself as the
 * window instance() returns and runs the start-up steps, keeping their result in fStarted.
 * Start-up reports to an optional splash screen, turns three Settings frames into collapsible
 * panels driven by animation groups, puts rotated icons and tool tips on the side tabs, sets the
 * title and fills About. Resizing restyles the disabled spacer tab. The device and host methods
 * shown here return empty or false results.
 */
#include "VexLogger.h"
#include "ui_VexLogger.h"

#include "platform/VexHwCtrl.h"

#include <QCloseEvent>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QSplashScreen>
#include <QTransform>

// Set by the constructor and cleared by the destructor, so instance() returns null before the
// window exists and after it is gone; a second window would overwrite it.
static VexLogger *s_pMainWindow = nullptr;

VexLogger::VexLogger(QSplashScreen *pSplash, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::VexLogger)
{
    ui->setupUi(this);
    s_pMainWindow = this;
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/App/res/AP/Logger.png")));
    // Callers read fStarted before showing the window; runStartup as shown returns true.
    fStarted = runStartup(pSplash);
}

VexLogger::~VexLogger()
{
    // clear() deletes the property animations each group owns, before the form widgets they
    // animate are deleted with ui.
    agFileOptions.clear();
    agDisplay.clear();
    agPowerOptions.clear();
    // The four menus are deleted directly; delete on a null pointer does nothing.
    delete pSampleRateMenu;
    delete pAdcBitsMenu;
    delete pSaveAsMenu;
    delete pExportMenu;
    delete ui;
    s_pMainWindow = nullptr;
}

VexLogger *VexLogger::instance()
{
    return s_pMainWindow;
}

bool VexLogger::runStartup(QSplashScreen *pSplash)
{
    // The splash gets one step message; the tab and panel setup that follows runs before the
    // window is shown.
    showSplashMessage(pSplash, tr("Loading environment settings"));
    initTabs();
    ui->tabWidget->setCurrentIndex(TAB_CAPTURE);
    setupTabDecorations();
    // %1 takes VEX_VERSION and %2 an empty string, so nothing follows the version inside the
    // brackets.
    setWindowTitle(tr("Norvane VEX Logger (ver %1%2)").arg(QStringLiteral(VEX_VERSION), QString()));
    fillAboutTab();
    hideUnusedControls();
    return true;
}

void VexLogger::showSplashMessage(QSplashScreen *pSplash, const QString &strStep)
{
    // Without a splash screen start-up runs silently.
    if (!pSplash)
        return;
    pSplash->showMessage(strStep + QStringLiteral("..."), Qt::AlignLeft | Qt::AlignBottom, Qt::black);
}

void VexLogger::initTabs()
{
    setupCollapsiblePanels();
}

void VexLogger::setupTabDecorations()
{
    // Index-aligned with the tab order: the null entry at index 3 is the spacer tab, which gets no
    // icon or tool tip. Both arrays are read by tab index, so the form may hold at most five tabs.
    static const char *const apszIcons[] = { ":/Icon/res/btnWave.png", ":/Icon/res/btnFile.png",
        ":/Icon/res/btnEnvSetting.png", nullptr, ":/Icon/res/btnIcon.png" };
    const QString aTips[] = { tr("Capture"), tr("Files"), tr("Settings"), QString(), tr("About") };
    // The side tab bar draws its contents turned counter-clockwise.
    QTransform rotation;
    // A 90° clockwise turn undoes the bar's rotation and leaves each icon upright.
    rotation.rotate(90);
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        if (!apszIcons[i])
            continue;
        const QPixmap pm(QString::fromLatin1(apszIcons[i]));
        ui->tabWidget->setTabIcon(i, QIcon(pm.transformed(rotation, Qt::SmoothTransformation)));
        ui->tabWidget->setTabToolTip(i, aTips[i]);
    }
    // The spacer cannot be selected; resizeEvent styles disabled tabs to fill the bar.
    ui->tabWidget->setTabEnabled(TAB_SPACER, false);
}

void VexLogger::hideUnusedControls()
{
    ui->btnShowWave->hide();
    ui->btnTest->hide();
    ui->btnDevice->hide();
    ui->btnOpen->hide();
    ui->fmDisplay->hide();
}

void VexLogger::setupCollapsiblePanels()
{
    // Minimum width is the first Settings item's preferred width plus the vertical scroll bar's
    // width, so that item fits beside a shown scroll bar.
    QLayoutItem *pFirst = ui->saSettings->layout()->itemAt(0);
    ui->scrollArea->setMinimumWidth(
        pFirst->sizeHint().width() + ui->scrollArea->verticalScrollBar()->sizeHint().width());
    setupCollapsiblePanel(
        ui->fmFileOptions, ui->btnFileOptions, ui->saFileOptions, ui->saFileOptionsContent, &agFileOptions);
    setupCollapsiblePanel(ui->fmDisplay, ui->btnDisplay, ui->saDisplay, ui->saDisplayContent, &agDisplay);
    setupCollapsiblePanel(ui->fmPowerOptions, ui->btnPowerOptions, ui->saPowerOptions,
        ui->saPowerOptionsContent, &agPowerOptions);
}

void VexLogger::setupCollapsiblePanel(
    QWidget *pFrame, QToolButton *pButton, QWidget *pArea, QWidget *pContent, QParallelAnimationGroup *pGroup)
{
    // Each panel starts closed: the content area is pinned to 0 height, the arrow points right and
    // the frame is fixed at its collapsed height.
    pArea->setMaximumHeight(0);
    pArea->setMinimumHeight(0);
    pButton->setArrowType(Qt::RightArrow);
    pFrame->setFixedHeight(pFrame->minimumSizeHint().height());

    // Frame minimum and maximum heights move together so the frame grows exactly with the area;
    // the group takes ownership of all three animations.
    auto *pFrameMin = new QPropertyAnimation(pFrame, "minimumHeight");
    auto *pFrameMax = new QPropertyAnimation(pFrame, "maximumHeight");
    auto *pAreaMax = new QPropertyAnimation(pArea, "maximumHeight");
    pGroup->addAnimation(pFrameMin);
    pGroup->addAnimation(pFrameMax);
    pGroup->addAnimation(pAreaMax);

    // Measured after the area is pinned to 0. For example, a 30 px header with 120 px of content
    // animates the frame from 30 to 150 and the area from 0 to 120 over 200 ms. Both values are
    // fixed here, so a later change in the content's size does not reach the animations.
    const int iContent = pContent->layout()->sizeHint().height();
    const int iClosed = pFrame->sizeHint().height() - pArea->maximumHeight();
    for (QPropertyAnimation *pAnim : { pFrameMin, pFrameMax }) {
        pAnim->setDuration(200);
        pAnim->setStartValue(iClosed);
        pAnim->setEndValue(iClosed + iContent);
    }
    pAreaMax->setDuration(200);
    pAreaMax->setStartValue(0);
    pAreaMax->setEndValue(iContent);

    // Changing the direction of a running group reverses it where it stands.
    connect(pButton, &QToolButton::clicked, this, [pButton, pGroup](bool fChecked) {
        pButton->setArrowType(fChecked ? Qt::DownArrow : Qt::RightArrow);
        pGroup->setDirection(fChecked ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        pGroup->start();
    });
}

void VexLogger::resizeEvent(QResizeEvent *event)
{
    // The disabled spacer tab fills the bar below the four tabs, so About sits at the bottom.
    ui->tabWidget->setStyleSheet(
        QStringLiteral("QTabBar::tab:disabled { height: %1px; color: transparent; background: transparent;}")
            .arg(qMax(0, height() - 256)));
    QMainWindow::resizeEvent(event);
}

void VexLogger::on_tabWidget_currentChanged(int)
{
    // Any tab change asks for the command buttons' and working directory's enabled state; updateUI
    // has an empty body in the capture code.
    updateUI(UI_AREA_COMMAND_BUTTONS | UI_AREA_WORKING_DIR, UI_PART_ENABLE);
}

bool VexLogger::eventFilter(QObject *watched, QEvent *event)
{
    // Nothing is filtered here; every event goes to the base class.
    return QMainWindow::eventFilter(watched, event);
}

void VexLogger::closeEvent(QCloseEvent *event)
{
    // Closing is always accepted, with no check on logging.
    event->accept();
}

QList<DEV_INFO> VexLogger::detectDevices(bool)
{
    // No devices are found and connecting reports failure; hostQuery gives an invalid QVariant and
    // isLogging reports false.
    return {};
}

bool VexLogger::connectDevices(const QStringList &, bool)
{
    return false;
}

QVariant VexLogger::hostQuery(int)
{
    return QVariant();
}

bool VexLogger::isLogging() const
{
    return false;
}
