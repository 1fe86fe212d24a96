#pragma once

#include "core/logfile/LogSummary.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QVector>

// The log files of one directory for the Files tab's list: name, size, date
// and what each log holds (duration, sample rate, channels, bits, instrument),
// read from the headers only. The files of one segment of a stacked run
// (<prefix>_<time>_dev<k>_<n>.LOG) stay together in every order: the head
// instrument's file first, the others after it in stack order.
// The list follows the directory as files come, go and grow.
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
    };
    enum RowKind : int
    {
        ROW_SINGLE,
        ROW_STACK_HEAD,
        ROW_STACK_MEMBER,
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
    QModelIndex indexOfPath(const QString &strPath) const;
    // What one Delete of the row removes: every instrument's file of a stacked
    // run's segment, the head instrument's first; else the file alone.
    QStringList runFiles(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // "CH 1-4, 6" for channels counted from 0.
    static QString channelText(const QList<int> &lstChannels);
    // "12.500 s" below a minute, else "hh:mm:ss" (hours may pass 24).
    static QString durationText(double dbSeconds);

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
        int iKind = ROW_SINGLE;
        int iChannelBase = 0; // channels of the instruments before it in the stack
    };

    QVariant displayText(const FILE_ROW &row, int iColumn) const;
    QVariant sortKey(const FILE_ROW &row, int iColumn) const;
    QString toolTip(const FILE_ROW &row, int iColumn) const;
    void regroup();
    void applySort();
    bool lessThan(int a, int b) const;

    QVector<FILE_ROW> lstRows;
    QVector<int> lstHead; // row of the head of each row's group
    QString strRoot;
    QString strSuffix;
    int iSortColumn = COL_NAME;
    Qt::SortOrder sortOrder = Qt::DescendingOrder;
    QFileSystemWatcher watcher;
    QTimer timerChange; // gathers the watcher's bursts into one refresh
    QTimer timerPoll;
};
