#pragma once

#include "core/export/TableExport.h"

#include <QDialog>
#include <QMap>

#include <QParallelAnimationGroup>
#include <functional>

struct CONFIG_LOG;
struct EXPORT_FORMAT;
class QComboBox;
class QFrame;
class QGridLayout;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QToolButton;

// What an export takes beyond the export fields: which files of the run and
// which samples. iSegments and iInstruments describe the run of the log.
struct FILE_EXPORT_CHOICE
{
    enum Scope : int
    {
        SCOPE_FILE = 0, // the selected log alone
        SCOPE_RECORDING = 1, // every segment of its instrument
        SCOPE_STACK = 2, // every instrument's file of this segment
        SCOPE_STACK_RECORDING = 3, // every file of the run
    };
    int iSegments = 1;
    int iInstruments = 1;
    int iScope = SCOPE_FILE;
    EXPORT_SELECTION selection;
    int iHdf5Deflate = 1; // HDF5: deflate level, 0 uncompressed
    // The output proposed for each scope (named after what it holds); while
    // the user has not changed the proposal, a new scope takes its own.
    QMap<int, QString> mapScopeOutput;
    // Why channels lstChannels (numbers from 1) cannot be exported from the
    // files of iScope; empty when they can. None: not checked in the dialog.
    std::function<QString(int iScope, const QList<int> &lstChannels)> fnCheckChannels;
};

namespace Ui {
class FileSaveAsDlg;
}

// Modal dialog shown before a conversion: names the log file and the target
// format, lets the user change the output file and, for text exports, the
// options. It edits the caller's output path and export fields in place.
class FileSaveAsDlg : public QDialog
{
    Q_OBJECT

public:
    // pChoice (may be null) offers the run's scopes and, for tables, the samples
    // to take; the dialog edits it in place.
    FileSaveAsDlg(const QString &strInputPath, QString *pOutputPath, CONFIG_LOG *pConfig,
        QWidget *parent = nullptr, FILE_EXPORT_CHOICE *pChoice = nullptr);
    ~FileSaveAsDlg() override;

public slots:
    void on_UpdateUIValue(int iFrameIndex);
    void on_UpdateUIValue();

private slots:
    void on_cbOutputFilename_currentTextChanged(QString strFilename);
    void on_btnOutputFilename_clicked();
    void on_ckIncludeTimestamp_clicked();
    void on_ckIncludeHeader_clicked();
    void on_ckIncludeUnit_clicked();
    void on_cbTime_currentIndexChanged(int iIndex);
    void on_cbVoltage_currentIndexChanged(int iIndex);
    void on_btnSave_clicked();
    void on_btnCancel_clicked();

protected:
    bool eventFilter(QObject *pObject, QEvent *pEvent) override;

private:
    bool isTable() const;
    // The registry entry of the record's file type; nullptr for none.
    const EXPORT_FORMAT *format() const;
    void addChoiceRows();
    void addCompressionRow(QGridLayout *glOutput);
    // The scope's own output name, unless the user changed the one proposed.
    void proposeScopeOutput();
    // Marks the channel field at once when a channel in it cannot be exported.
    void checkChannels();
    // The fields into *pChoice; false after telling the user what is wrong.
    bool readChoice();
    void elideFileName();
    void fitHeight();
    void fillValues();
    void setupSection(QParallelAnimationGroup &group, QFrame *frame, QToolButton *button, QScrollArea *area);
    void updateEnabling();

    Ui::FileSaveAsDlg *ui;
    QString strInputPath;
    QParallelAnimationGroup agFileInfo;
    QParallelAnimationGroup agFileOutput;
    QParallelAnimationGroup agFileOption;
    QString *pOutputPath;
    CONFIG_LOG *pConfig;
    FILE_EXPORT_CHOICE *pChoice = nullptr;
    QComboBox *pcbScope = nullptr;
    QComboBox *pcbCompression = nullptr;
    int iProposedScope = FILE_EXPORT_CHOICE::SCOPE_FILE;
    QString strChannelError; // why the channel field cannot be used; empty when it can
    QLineEdit *pleFrom = nullptr;
    QLineEdit *pleTo = nullptr;
    QLineEdit *pleChannels = nullptr;
    QComboBox *pcbReduce = nullptr;
    QSpinBox *psbReduce = nullptr;
};
