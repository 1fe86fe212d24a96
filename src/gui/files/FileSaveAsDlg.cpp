/*
 * Runs the Save As and Export dialog, which writes straight into objects the caller owns: the
 * output path, the CONFIG_LOG options and, when given, the FILE_EXPORT_CHOICE. The constructor
 * fills the fixed fields, adds the rows the choice and format call for, then sets up the three
 * collapsible cards and fits the height, in that order because the cards measure their rows. Path
 * and config options change at each edit; scope, compression and sample selection are written only
 * when Save passes readChoice, which otherwise keeps the dialog open. The format is looked up from
 * pConfig->iFileType on each use and may be null.
 */
#include "gui/files/FileSaveAsDlg.h"
#include "ui_FileSaveAsDlg.h"

#include "core/export/ExportFormat.h"
#include "core/export/Hdf5Export.h"
#include "core/logfile/LogFormat.h"
#include "core/params/ValueFormat.h"

#include "gui/dialogs/ZtMessageBox.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QRegularExpressionValidator>
#include <QSpinBox>

#include <cmath>

namespace {
// Duration of each card's open or close slide, in milliseconds.
const int ANIMATION_MS = 200;
}

FileSaveAsDlg::FileSaveAsDlg(const QString &strInputPath, QString *pOutputPath, CONFIG_LOG *pConfig,
    QWidget *parent, FILE_EXPORT_CHOICE *pChoice)
    : QDialog(parent)
    , ui(new Ui::FileSaveAsDlg)
    , strInputPath(strInputPath)
    , pOutputPath(pOutputPath)
    , pConfig(pConfig)
    , pChoice(pChoice)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    fillValues();
    addChoiceRows();
    // The time format row is shown for text exports, the only ones with a time column.
    const bool fText = format() && format()->takes(EXPORT_FORMAT::OPT_TEXT);
    ui->lbTime->setVisible(fText);
    ui->cbTime->setVisible(fText);
    // Runs after addChoiceRows, so the heights measured here include the added rows.
    setupSection(agFileInfo, ui->fmFileSaveAsInfo, ui->btnFileInfoCollapse, ui->saFileInfo);
    setupSection(agFileOutput, ui->fmFileSaveAsOutput, ui->btnFileOutputCollapse, ui->saFileOutput);
    setupSection(agFileOption, ui->fmFileSaveAsOption, ui->btnFileOptionCollapse, ui->saFileOption);
    // Last, once every card has its final height.
    fitHeight();
}

const EXPORT_FORMAT *FileSaveAsDlg::format() const
{
    // May be null for a file type the registry lacks; every caller checks before use.
    return ExportRegistry::byFileType(pConfig->iFileType);
}

bool FileSaveAsDlg::isTable() const
{
    return format() && format()->takes(EXPORT_FORMAT::OPT_SELECTION);
}

// Rows for the run's scopes (Save Format card) and, for tables, the samples to
// take (Save Options card).
void FileSaveAsDlg::addChoiceRows()
{
    // Without a choice object only the fixed fields appear.
    if (!pChoice)
        return;
    auto *glOutput = qobject_cast<QGridLayout *>(ui->saFileOutputContent->layout());
    const int n = pChoice->iSegments, k = pChoice->iInstruments;
    // Example: 3 segments and 2 instruments give four items, the last labelled 6 files; 1 segment
    // and 1 instrument give no scope row.
    if (glOutput && (n > 1 || k > 1)) {
        pcbScope = new QComboBox(ui->saFileOutputContent);
        pcbScope->setObjectName(QStringLiteral("cbScope"));
        pcbScope->addItem(tr("This file"), FILE_EXPORT_CHOICE::SCOPE_FILE);
        if (n > 1)
            pcbScope->addItem(tr("Whole recording (%1 files)").arg(n), FILE_EXPORT_CHOICE::SCOPE_RECORDING);
        if (k > 1)
            pcbScope->addItem(tr("Whole stack (%1 instruments)").arg(k), FILE_EXPORT_CHOICE::SCOPE_STACK);
        if (n > 1 && k > 1)
            pcbScope->addItem(tr("Whole stack, whole recording (%1 files)").arg(n * k),
                FILE_EXPORT_CHOICE::SCOPE_STACK_RECORDING);
        // A stored scope not among the items falls back to the first, This file.
        pcbScope->setCurrentIndex(qMax(0, pcbScope->findData(pChoice->iScope)));
        pcbScope->setToolTip(isTable() ? tr("Joined files make one table: the time continues over the "
                                            "segments, the channels of a stack follow each other.")
                                       : tr("Each file of the choice becomes a waveform file of its own, "
                                            "named after it, in the folder of the output filename."));
        connect(pcbScope, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { proposeScopeOutput(); });
        // Remembered so that proposeScopeOutput can tell whether the path is still the previous
        // scope's proposal.
        iProposedScope = pcbScope->currentData().toInt();
        // rowCount comes after the form's own rows, so the new row goes below them.
        const int iRow = glOutput->rowCount();
        auto *lbScope = new QLabel(tr("Recording"), ui->saFileOutputContent);
        lbScope->setMinimumWidth(160);
        glOutput->addWidget(lbScope, iRow, 0);
        glOutput->addWidget(pcbScope, iRow, 1);
    }

    // The compression row appears only for the format registered as hdf5.
    if (glOutput && format() && format()->name() == QLatin1String("hdf5"))
        addCompressionRow(glOutput);

    auto *glOption = qobject_cast<QGridLayout *>(ui->saFileOptionContent->layout());
    // The Samples rows appear only for formats that take a selection.
    if (!glOption || !isTable())
        return;
    const EXPORT_SELECTION &sel = pChoice->selection;
    int iRow = glOption->rowCount();
    QWidget *pArea = ui->saFileOptionContent;
    auto *lbSamples = new QLabel(tr("Samples"), pArea);
    lbSamples->setFont(ui->lbUnitFormatTitle->font());
    glOption->addWidget(lbSamples, iRow++, 0);

    // Captures iRow by reference and advances it, so rows follow each other in call order.
    auto addRow = [&](const QString &strTitle, QWidget *pField) {
        auto *lb = new QLabel(strTitle, pArea);
        lb->setMinimumWidth(160);
        glOption->addWidget(lb, iRow, 0);
        glOption->addWidget(pField, iRow++, 1);
    };
    auto *pRange = new QWidget(pArea);
    auto *hlRange = new QHBoxLayout(pRange);
    hlRange->setContentsMargins(0, 0, 0, 0);
    pleFrom = new QLineEdit(pRange);
    pleTo = new QLineEdit(pRange);
    for (QLineEdit *p : { pleFrom, pleTo }) {
        // Negative before the trigger of a triggered run.
        p->setValidator(new QDoubleValidator(-1e12, 1e12, 9, p));
        p->setFixedWidth(120);
    }
    pleFrom->setObjectName(QStringLiteral("leFrom"));
    pleTo->setObjectName(QStringLiteral("leTo"));
    pleFrom->setPlaceholderText(tr("start"));
    pleTo->setPlaceholderText(tr("end"));
    // A non-finite bound leaves the field empty, and readChoice then keeps the selection's default
    // for it.
    if (std::isfinite(sel.dbFrom))
        pleFrom->setText(QString::number(sel.dbFrom));
    if (std::isfinite(sel.dbTo))
        pleTo->setText(QString::number(sel.dbTo));
    hlRange->addWidget(new QLabel(tr("from"), pRange));
    hlRange->addWidget(pleFrom);
    hlRange->addWidget(new QLabel(tr("to"), pRange));
    hlRange->addWidget(pleTo);
    hlRange->addWidget(new QLabel(tr("seconds since the start"), pRange));
    hlRange->addStretch();
    addRow(tr("Time range"), pRange);

    pleChannels = new QLineEdit(pArea);
    pleChannels->setObjectName(QStringLiteral("leChannels"));
    pleChannels->setPlaceholderText(tr("all recorded channels, or numbers such as 1,3"));
    // Only digits, commas and spaces can be typed; numbers below 1 are caught by readChoice.
    pleChannels->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9, ]*")), pleChannels));
    QStringList slChannels;
    for (int c : sel.listChannels)
        slChannels << QString::number(c);
    pleChannels->setText(slChannels.join(QLatin1Char(',')));
    addRow(tr("Channels"), pleChannels);
    // The check depends on both the channels and the scope, so either change reruns it; this scope
    // connection is made after proposeScopeOutput's and runs second.
    connect(pleChannels, &QLineEdit::textChanged, this, [this] { checkChannels(); });
    if (pcbScope)
        connect(
            pcbScope, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { checkChannels(); });
    // Checks the stored channels once, so a list that does not suit the scope is red from the
    // start.
    checkChannels();

    auto *pReduce = new QWidget(pArea);
    auto *hlReduce = new QHBoxLayout(pReduce);
    hlReduce->setContentsMargins(0, 0, 0, 0);
    pcbReduce = new QComboBox(pReduce);
    pcbReduce->setObjectName(QStringLiteral("cbReduce"));
    pcbReduce->addItem(tr("Every sample"));
    pcbReduce->addItem(tr("Every N-th sample"));
    pcbReduce->addItem(tr("Mean of each N samples"));
    pcbReduce->setMinimumWidth(200);
    psbReduce = new QSpinBox(pReduce);
    psbReduce->setObjectName(QStringLiteral("sbReduce"));
    // N starts at 2, since a factor of 1 would keep every sample.
    psbReduce->setRange(2, 1000000000);
    psbReduce->setPrefix(tr("N = "));
    psbReduce->setMinimumWidth(120);
    // Indexes 0, 1 and 2 mean no reduction, iEvery and iAverage; when both exceed 1 the mean wins.
    // Example: iEvery 5 with iAverage 1 picks index 1 and N = 5.
    pcbReduce->setCurrentIndex(sel.iAverage > 1 ? 2 : sel.iEvery > 1 ? 1 : 0);
    // qMax keeps the value within the spin box's range when both factors are 1.
    psbReduce->setValue(qMax(2, qMax(sel.iEvery, sel.iAverage)));
    psbReduce->setEnabled(pcbReduce->currentIndex() > 0);
    connect(pcbReduce, QOverload<int>::of(&QComboBox::currentIndexChanged), psbReduce,
        [this](int i) { psbReduce->setEnabled(i > 0); });
    hlReduce->addWidget(pcbReduce);
    hlReduce->addWidget(psbReduce);
    hlReduce->addStretch();
    addRow(tr("Keep"), pReduce);
}

void FileSaveAsDlg::proposeScopeOutput()
{
    // Reached only through pcbScope's signal, so pcbScope is non-null here.
    const int iScope = pcbScope->currentData().toInt();
    const QString strOld = pChoice->mapScopeOutput.value(iProposedScope);
    const QString strNew = pChoice->mapScopeOutput.value(iScope);
    // Updated before the early return, so the next change compares with the proposal of the scope
    // now shown.
    iProposedScope = iScope;
    // A name the user typed or chose stays.
    if (strNew.isEmpty() || *pOutputPath != strOld)
        return;
    *pOutputPath = strNew;
    // Example: with the path still equal to the This file proposal, switching to Whole recording
    // puts the recording's proposal in place; mask 2 shows it in the combo with the combo's
    // signals blocked.
    on_UpdateUIValue(2);
}

void FileSaveAsDlg::checkChannels()
{
    // Without the channels field (no table format) or a checker, nothing is marked.
    if (!pleChannels || !pChoice->fnCheckChannels)
        return;
    QList<int> lstChannels;
    for (const QString &strPart : pleChannels->text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // Parts that are not positive numbers, such as 0 or "1 3", are left out here; readChoice
        // refuses them on Save.
        if (strPart.trimmed().toInt() > 0)
            lstChannels << strPart.trimmed().toInt();
    }
    const int iScope = pcbScope ? pcbScope->currentData().toInt() : pChoice->iScope;
    // An empty list means all channels and is never checked; fnCheckChannels returns the error
    // text, empty when the channels suit the scope.
    strChannelError = lstChannels.isEmpty() ? QString() : pChoice->fnCheckChannels(iScope, lstChannels);
    pleChannels->setStyleSheet(
        strChannelError.isEmpty() ? QString() : QStringLiteral("color: rgb(255, 0, 0);"));
    pleChannels->setToolTip(strChannelError.isEmpty() ? QString() : tr("Channels: %1").arg(strChannelError));
}

// HDF5: deflated (the default, which every reader opens) or stored as the codes are.
void FileSaveAsDlg::addCompressionRow(QGridLayout *glOutput)
{
    pcbCompression = new QComboBox(ui->saFileOutputContent);
    pcbCompression->setObjectName(QStringLiteral("cbCompression"));
    pcbCompression->addItem(
        tr("Deflate, level 1 (smaller; every HDF5 reader opens it)"), HDF5_DEFLATE_DEFAULT);
    pcbCompression->addItem(tr("None (fastest; about the size of the samples)"), 0);
    // A stored level not among the two items falls back to deflate.
    pcbCompression->setCurrentIndex(qMax(0, pcbCompression->findData(pChoice->iHdf5Deflate)));
    const int iRow = glOutput->rowCount();
    auto *lbCompression = new QLabel(tr("Compression"), ui->saFileOutputContent);
    lbCompression->setMinimumWidth(160);
    glOutput->addWidget(lbCompression, iRow, 0);
    glOutput->addWidget(pcbCompression, iRow, 1);
}

bool FileSaveAsDlg::readChoice()
{
    // Without a choice only the config matters, and the slots have already written it.
    if (!pChoice)
        return true;
    // Written before any check, so they stay set even when a later check keeps the dialog open.
    if (pcbScope)
        pChoice->iScope = pcbScope->currentData().toInt();
    if (pcbCompression)
        pChoice->iHdf5Deflate = pcbCompression->currentData().toInt();
    // pleFrom exists only with the Samples rows, which also create pleTo, pleChannels and
    // pcbReduce.
    if (!pleFrom)
        return true;
    EXPORT_SELECTION sel;
    if (!pleFrom->text().trimmed().isEmpty())
        sel.dbFrom = QLocale().toDouble(pleFrom->text());
    if (!pleTo->text().trimmed().isEmpty())
        sel.dbTo = QLocale().toDouble(pleTo->text());
    const QStringList slParts = pleChannels->text().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &strPart : slParts) {
        // SkipEmptyParts drops empty parts as in "1,,3"; a part such as "0" or "1 3" reads below 1
        // and stops the save.
        const int i = strPart.trimmed().toInt();
        if (i < 1) {
            ZtMessageBox box(tr("Export"),
                tr("Channels: enter channel numbers separated by commas, such as 1,3."), ZT_ICON_WARNING,
                tr("OK"), QString(), this);
            box.exec();
            return false;
        }
        sel.listChannels << i;
    }
    // Said here, with every field still as entered, not after the dialog has closed.
    if (!strChannelError.isEmpty()) {
        ZtMessageBox box(tr("Export"), tr("Channels: %1.").arg(strChannelError), ZT_ICON_WARNING, tr("OK"),
            QString(), this);
        box.exec();
        return false;
    }
    // Example: from 5 to 2 is refused, and so are equal start and end.
    if (sel.dbTo <= sel.dbFrom) {
        ZtMessageBox box(tr("Export"), tr("Time range: the end must come after the start."), ZT_ICON_WARNING,
            tr("OK"), QString(), this);
        box.exec();
        return false;
    }
    // Index 0, every sample, leaves both factors at the selection's default.
    if (pcbReduce->currentIndex() == 1)
        sel.iEvery = psbReduce->value();
    else if (pcbReduce->currentIndex() == 2)
        sel.iAverage = psbReduce->value();
    // The selection is replaced only after every check has passed.
    pChoice->selection = sel;
    return true;
}

// A long path is shortened in its middle; the tool tip holds it whole.
void FileSaveAsDlg::elideFileName()
{
    const QString strPath = PathNormalize(strInputPath);
    // At least 40 pixels, so a label that is not yet laid out still gets some text.
    const int iWidth = qMax(40, ui->lbFileName->width());
    ui->lbFileName->setText(ui->lbFileName->fontMetrics().elidedText(strPath, Qt::ElideMiddle, iWidth));
    ui->lbFileName->setToolTip(strPath);
}

bool FileSaveAsDlg::eventFilter(QObject *pObject, QEvent *pEvent)
{
    // Each resize of the label elides the path again to the new width.
    if (pObject == ui->lbFileName && pEvent->type() == QEvent::Resize)
        elideFileName();
    return QDialog::eventFilter(pObject, pEvent);
}

// As high as the shown cards need: a Save As without options has no empty space.
void FileSaveAsDlg::fitHeight()
{
    ui->saFileSaveAsContent->adjustSize();
    // The layout's hint counts rows added after the form was built.
    const int iContent = ui->saFileSaveAsContent->layout()->sizeHint().height();
    // Height of everything in the dialog except the outer scroll area.
    const int iFrame = layout()->sizeHint().height() - ui->saFileSaveAs->sizeHint().height();
    // Example: 500 of content and 80 of frame give 582; the height never exceeds 900, and beyond
    // that the area scrolls.
    resize(width(), qMin(iContent + iFrame + 2, 900));
}

FileSaveAsDlg::~FileSaveAsDlg()
{
    delete ui;
}

void FileSaveAsDlg::fillValues()
{
    // The label may be narrower than a long path: elided to its width, never widening the dialog.
    ui->lbFileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui->lbFileName->setMinimumWidth(40);
    // The filter elides the path again on each resize of the label; see eventFilter.
    ui->lbFileName->installEventFilter(this);
    if (auto *gl = qobject_cast<QGridLayout *>(ui->saFileInfoContent->layout()))
        gl->setColumnStretch(1, 1);
    elideFileName();

    // The format's file filter also serves as the filter of the Select Output Filename dialog.
    const QString strFormat = format() ? format()->filter() : QString();
    ui->lbFileFormat->setText(strFormat);

    // Filled before the slots by name can fire on it, so the path is kept.
    const QSignalBlocker blockCombo(ui->cbOutputFilename);
    ui->cbOutputFilename->setCurrentText(*pOutputPath);

    // A format that is not an export is a plain Save As, without the options card.
    if (format() && !format()->fExport) {
        ui->fmFileSaveAsOption->hide();
        setWindowTitle(tr("Save As"));
    } else {
        setWindowTitle(tr("Export"));
    }
    // A format without text options (HDF5 keeps raw codes with their scale).
    if (format() && format()->fExport && !format()->takes(EXPORT_FORMAT::OPT_TEXT)) {
        for (QWidget *p : { static_cast<QWidget *>(ui->lbInclude),
                 static_cast<QWidget *>(ui->ckIncludeTimestamp), static_cast<QWidget *>(ui->ckIncludeHeader),
                 static_cast<QWidget *>(ui->ckIncludeUnit), static_cast<QWidget *>(ui->lbUnitFormatTitle),
                 static_cast<QWidget *>(ui->lbVoltage), static_cast<QWidget *>(ui->cbVoltage) })
            p->hide();
    }

    // Without these blockers, the first addItem would fire the by-name index slots and write the
    // first item's data into pConfig before findData reads the stored value.
    const QSignalBlocker blockTime(ui->cbTime);
    const QSignalBlocker blockVoltage(ui->cbVoltage);
    ui->cbTime->addItem(tr("Milliseconds since the start"), EXPORT_TIME_MS);
    ui->cbTime->addItem(tr("Seconds since the start"), EXPORT_TIME_S);
    ui->cbTime->addItem(tr("UTC date and time (ISO 8601)"), EXPORT_TIME_ISO);
    // Data 0, 1 and 2 go into pConfig->iVoltageUnit in item order.
    ui->cbVoltage->addItem(QStringLiteral("%1V").arg(QChar(0x03BC)), 0);
    ui->cbVoltage->addItem(QStringLiteral("mV"), 1);
    ui->cbVoltage->addItem(QStringLiteral("V"), 2);
    // The caller's choices (those of the last export of this format), else the first.
    ui->cbTime->setCurrentIndex(qMax(0, ui->cbTime->findData(pConfig->iTimeFormat)));
    ui->cbVoltage->setCurrentIndex(qMax(0, ui->cbVoltage->findData(pConfig->iVoltageUnit)));
    // Written back so that a stored value not among the items becomes the first item's.
    pConfig->iTimeFormat = ui->cbTime->currentData().toInt();
    pConfig->iVoltageUnit = ui->cbVoltage->currentData().toInt();
    ui->ckIncludeTimestamp->setChecked(pConfig->fIncludeTimestamp);
    ui->ckIncludeHeader->setChecked(pConfig->fIncludeHeader);
    ui->ckIncludeUnit->setChecked(pConfig->fIncludeUnit);
    updateEnabling();
}

void FileSaveAsDlg::setupSection(
    QParallelAnimationGroup &group, QFrame *frame, QToolButton *button, QScrollArea *area)
{
    // Each card starts open, matching the forward end of its animation.
    button->setChecked(true);
    button->setArrowType(Qt::DownArrow);

    // The scroll area keeps the size hint of its first layout and caps it; rows
    // added since must count, so the card is measured without it.
    area->setWidgetResizable(true);
    const int iContent = area->widget()->layout()->sizeHint().height();
    const int iClosed = frame->sizeHint().height() - area->sizeHint().height();
    // Equal minimum and maximum pin the card to its open height. Example: a 30 pixel header and
    // 120 pixels of rows give 150.
    frame->setMinimumHeight(iClosed + iContent);
    frame->setMaximumHeight(iClosed + iContent);

    auto addAnimation = [&](QObject *target, const char *property, int from, int to) {
        auto *anim = new QPropertyAnimation(target, property, &group);
        anim->setDuration(ANIMATION_MS);
        anim->setStartValue(from);
        anim->setEndValue(to);
        group.addAnimation(anim);
    };
    addAnimation(frame, "minimumHeight", iClosed, iClosed + iContent);
    addAnimation(frame, "maximumHeight", iClosed, iClosed + iContent);
    // All three run together; run backward, the card shrinks to its header and the area to 0.
    addAnimation(area, "maximumHeight", 0, iContent);

    // group is captured by reference, so it must outlive the button; checked means open and runs
    // Forward, unchecked means closed and runs Backward.
    connect(button, &QToolButton::clicked, this, [button, &group](bool fChecked) {
        button->setArrowType(fChecked ? Qt::DownArrow : Qt::RightArrow);
        // Reversing a running group slides back from where it is.
        group.setDirection(fChecked ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
        if (group.state() != QAbstractAnimation::Running)
            group.start();
    });
}

void FileSaveAsDlg::updateEnabling()
{
    // The time format matters only when a timestamp column is written.
    ui->cbTime->setEnabled(pConfig->fIncludeTimestamp);
    // The unit scales every value, with or without a unit after it.
    ui->cbVoltage->setEnabled(true);
}

void FileSaveAsDlg::on_UpdateUIValue(int iFrameIndex)
{
    // Bit 2 refreshes the filename combo without firing its slot, bit 4 the enabling; other bits
    // do nothing.
    if (iFrameIndex & 2) {
        const QSignalBlocker block(ui->cbOutputFilename);
        ui->cbOutputFilename->setCurrentText(*pOutputPath);
    }
    if (iFrameIndex & 4)
        updateEnabling();
}

void FileSaveAsDlg::on_UpdateUIValue()
{
    // Both parts at once.
    on_UpdateUIValue(2 | 4);
}

// Each edit or pick in the combo becomes the output path at once, so proposeScopeOutput also sees
// names the user typed.
void FileSaveAsDlg::on_cbOutputFilename_currentTextChanged(QString strFilename)
{
    *pOutputPath = strFilename;
}

void FileSaveAsDlg::on_btnOutputFilename_clicked()
{
    const QString strAnswer = PathNormalize(QFileDialog::getSaveFileName(
        this, tr("Select Output Filename"), *pOutputPath, ui->lbFileFormat->text()));
    // An empty answer means the file dialog was cancelled, and the path stays as it was.
    if (strAnswer.isEmpty())
        return;
    *pOutputPath = strAnswer;
    on_UpdateUIValue(2);
}

void FileSaveAsDlg::on_ckIncludeTimestamp_clicked()
{
    // The caller's config changes at once, and Cancel does not restore it.
    pConfig->fIncludeTimestamp = ui->ckIncludeTimestamp->isChecked();
    updateEnabling();
}

void FileSaveAsDlg::on_ckIncludeHeader_clicked()
{
    pConfig->fIncludeHeader = ui->ckIncludeHeader->isChecked();
}

void FileSaveAsDlg::on_ckIncludeUnit_clicked()
{
    pConfig->fIncludeUnit = ui->ckIncludeUnit->isChecked();
    updateEnabling();
}

void FileSaveAsDlg::on_cbTime_currentIndexChanged(int iIndex)
{
    // Stores the item's data, not its index.
    pConfig->iTimeFormat = ui->cbTime->itemData(iIndex).toInt();
}

void FileSaveAsDlg::on_cbVoltage_currentIndexChanged(int iIndex)
{
    pConfig->iVoltageUnit = ui->cbVoltage->itemData(iIndex).toInt();
}

void FileSaveAsDlg::on_btnSave_clicked()
{
    // A failed check has already shown its message; the dialog stays open with the fields as
    // entered.
    if (readChoice())
        accept();
}

void FileSaveAsDlg::on_btnCancel_clicked()
{
    reject();
}
