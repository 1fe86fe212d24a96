#pragma once

#include "core/logfile/LogSummary.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QSet>
#include <QTimer>
#include <QVector>

// The log files of one directory for the Files tab's list: name, size, date
// and what each log holds (duration, sample rate, channels, bits, instrument),
// read from the headers only. A run of several files (segments, the
// instruments of a stack) is one row with the run's totals, followed by its
// files in segment and stack order, which the view shows while the run is
// expanded. The list follows the directory as files come, go and grow.
class FileTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column : int
    {
        COL_NAME,
        COL_SIZE,
        COL_TYPE, // hidden in the view
        COL_MODIFIED,
        COL_DURATION,
        COL_RATE,
        COL_CHANNELS,
        COL_BITS,
        COL_INSTRUMENT,
        COL_COUNT
    };
    enum Role : int
    {
        ROLE_FILE_PATH = Qt::UserRole + 1, // QString, any column
        ROLE_SORT_KEY, // what the column sorts by
        ROLE_ROW_KIND, // RowKind
        ROLE_READABLE, // bool: the header was read
        ROLE_RUN_EXPANDED, // bool, a run's row: its files are shown
    };
    enum RowKind : int
    {
        ROW_SINGLE, // a file of no run of several files
        ROW_RUN, // a run of several files
        ROW_RUN_FILE, // one file of a run
    };

    explicit FileTableModel(QObject *parent = nullptr);

    // Lists and watches strDir; an empty path lists nothing.
    void setRootPath(const QString &strDir);
    QString rootPath() const { return strRoot; }
    void setNameSuffix(const QString &strSuffix); // ".LOG" unless told
    // Looks for growth every iMs while on (sizes and durations of files being written).
    void setPolling(bool fOn, int iMs = 1000);

    QString filePath(const QModelIndex &index) const;
    QString fileName(const QModelIndex &index) const;
    // The row of the file strPath (never a run's row).
    QModelIndex indexOfPath(const QString &strPath) const;
    // What the row's actions take: a run's files in segment and stack order
    // for a run's row, else the file alone.
    QStringList runFiles(const QModelIndex &index) const;
    // A run's row: the run's segments and instruments; 0 for other rows.
    int runSegments(const QModelIndex &index) const;
    int runInstruments(const QModelIndex &index) const;

    // Whether the files of the run on row iRow's are shown.
    void setRunExpanded(int iRow, bool fExpanded);
    // A file of a run that is not expanded.
    bool isRowHidden(int iRow) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // "CH 1-4, 6" for channels counted from 0.
    static QString channelText(const QList<int> &lstChannels);
    // "12.500 s" below a minute, else "hh:mm:ss" (hours may pass 24).
    static QString durationText(double dbSeconds);

signals:
    // Rows were shown or hidden by a run's expansion.
    void sig_RunExpansionChanged();

public slots:
    // Reads the directory again: new, removed and changed files.
    void refresh();

private:
    struct FILE_ROW
    {
        QString strPath;
        QString strName;
        qint64 llSize = 0;
        QDateTime dtModified;
        LOG_SUMMARY summary;
        QString strGroup; // stacked run segment, empty for a lone file
        int iMember = 0; // k of dev<k>
        int iSegment = 0; // n of a run's file name
        int iKind = ROW_SINGLE;
        int iChannelBase = 0; // channels of the instruments before it in the stack
        bool fRunRow = false; // the row of a run, not of a file
        QString strRun; // the first file of its run of several files; else empty
        // A run's row: its totals.
        int iSegments = 0;
        int iInstruments = 0;
        double dbSeconds = 0.0;
        QString strChannels;
        QString strInstruments;
    };

    QVariant displayText(const FILE_ROW &row, int iColumn) const;
    QVariant sortKey(const FILE_ROW &row, int iColumn) const;
    QString toolTip(int iRow, int iColumn) const;
    void regroup();
    void groupRuns();
    void updateRunRows();
    QString runRowName(const FILE_ROW &row) const;
    void applySort();
    bool lessThan(int a, int b) const;

    QVector<FILE_ROW> lstRows;
    QVector<int> lstHead; // row of the head of each row's group (a run's row)
    QSet<QString> setGrouped; // the files the runs were found among
    QSet<QString> setExpanded; // runs (their first files) shown with their files
    QString strRoot;
    QString strSuffix;
    int iSortColumn = COL_NAME;
    Qt::SortOrder sortOrder = Qt::DescendingOrder;
    QFileSystemWatcher watcher;
    QTimer timerChange; // gathers the watcher's bursts into one refresh
    QTimer timerPoll;
};
