/*
 * Lists the files of one directory whose names end in a suffix as rows of a flat table, each with
 * the header summary from readLogSummary, and puts a synthetic run row before the files that
 * LogRun groups into one run. Every change goes through refresh: setRootPath, setNameSuffix, a
 * debounced directory watcher and an optional poll timer all call it. Refresh compares the
 * directory with lstRows and rereads changed headers. groupRuns then adds or drops run rows,
 * regroup works out kinds, head rows and channel offsets, updateRunRows totals each run, and
 * applySort reorders. lstHead maps each row to its run row's index, or to itself, and goes stale
 * whenever rows move. The files of a collapsed run stay in the model and are only reported hidden.
 */
#include "gui/files/FileTableModel.h"

#include "core/logfile/LogRun.h"
#include "core/params/ValueFormat.h"

#include <QCollator>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

// Three-way comparison of two sort keys, returning -1, 0 or 1; the type of a alone picks the rule,
// so both keys must come from the same column.
int compareKeys(const QVariant &a, const QVariant &b)
{
    if (a.type() == QVariant::String) {
        // Built once and reused; numeric mode puts "A_9" before "A_10", and case is ignored.
        static const QCollator collator = [] {
            QCollator c;
            c.setNumericMode(true);
            c.setCaseSensitivity(Qt::CaseInsensitive);
            return c;
        }();
        return collator.compare(a.toString(), b.toString());
    }
    if (a.type() == QVariant::DateTime)
        return a.toDateTime() < b.toDateTime() ? -1 : b.toDateTime() < a.toDateTime() ? 1 : 0;
    // Sizes, rates, bits and counts are compared as doubles; a value that does not convert counts
    // as 0.
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : y < x ? 1 : 0;
}

// The phrase toolTip appends to "cannot be read:" for a summary's load code; any code not listed
// is reported as a damaged header.
QString loadCodeText(int iCode)
{
    switch (iCode) {
    case LOG_LOAD_NOT_LOG:
        return FileTableModel::tr("not a log file");
    case LOG_LOAD_NEWER_FORMAT:
        return FileTableModel::tr("written in a newer format");
    case LOG_LOAD_BAD_PARAMS:
        return FileTableModel::tr("its instrument settings cannot be read");
    case LOG_LOAD_OPEN_FAILED:
        return FileTableModel::tr("it cannot be opened");
    case LOG_LOAD_TRUNCATED:
        return FileTableModel::tr("it ends inside its header");
    default:
        return FileTableModel::tr("its header is damaged");
    }
}

} // namespace

FileTableModel::FileTableModel(QObject *parent)
    : QAbstractTableModel(parent)
    , strSuffix(QStringLiteral(".LOG"))
{
    // Each directory change restarts this 100 ms single-shot timer, so a burst of changes, such as
    // a file still being written, gives one refresh once it stops.
    timerChange.setSingleShot(true);
    timerChange.setInterval(100);
    connect(&timerChange, &QTimer::timeout, this, &FileTableModel::refresh);
    // The poll timer calls refresh directly on every tick and runs only after setPolling starts
    // it.
    connect(&timerPoll, &QTimer::timeout, this, &FileTableModel::refresh);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [this] { timerChange.start(); });
}

// Setting the same root again keeps the rows and only rescans; a new root resets the model and
// stops watching the old directory.
void FileTableModel::setRootPath(const QString &strDir)
{
    // Cleaning the path makes "dir/" and "dir" equal, so they do not reset the model.
    const QString strClean = strDir.isEmpty() ? QString() : QDir::cleanPath(strDir);
    if (strClean != strRoot) {
        if (!watcher.directories().isEmpty())
            watcher.removePaths(watcher.directories());
        beginResetModel();
        lstRows.clear();
        lstHead.clear();
        strRoot = strClean;
        endResetModel();
    }
    // Only a directory that exists is watched; refresh adds the watch later if the directory
    // appears.
    if (!strRoot.isEmpty() && watcher.directories().isEmpty() && QFileInfo(strRoot).isDir())
        watcher.addPath(strRoot);
    refresh();
}

// A new suffix rescans, and refresh removes every row whose file no longer matches the pattern.
void FileTableModel::setNameSuffix(const QString &strNewSuffix)
{
    if (strNewSuffix == strSuffix)
        return;
    strSuffix = strNewSuffix;
    refresh();
}

// iMs is the poll interval in milliseconds; polling rescans on each tick whatever the watcher
// reports.
void FileTableModel::setPolling(bool fOn, int iMs)
{
    if (fOn)
        timerPoll.start(iMs);
    else
        timerPoll.stop();
}

void FileTableModel::refresh()
{
    QFileInfoList lstFound;
    if (!strRoot.isEmpty()) {
        // Matches "*" plus the suffix among regular files only; symbolic links are left out.
        lstFound = QDir(strRoot).entryInfoList(
            { QLatin1Char('*') + strSuffix }, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        // A directory made after it was chosen is watched from now on.
        if (watcher.directories().isEmpty() && QFileInfo(strRoot).isDir())
            watcher.addPath(strRoot);
    }
    // Keyed by absolute path, the form strPath holds, so rows and found files can be matched.
    QHash<QString, QFileInfo> found;
    for (const QFileInfo &fi : lstFound)
        found.insert(fi.absoluteFilePath(), fi);

    // Walks backwards so removing a row does not shift rows not yet checked; run rows are left for
    // groupRuns.
    for (int r = lstRows.size() - 1; r >= 0; --r) {
        if (lstRows[r].fRunRow || found.contains(lstRows[r].strPath))
            continue;
        beginRemoveRows(QModelIndex(), r, r);
        lstRows.remove(r);
        // Clearing lstHead makes its size differ from the row count, which forces regroup below.
        lstHead.clear();
        endRemoveRows();
    }

    bool fChanged = false;
    for (FILE_ROW &row : lstRows) {
        if (row.fRunRow)
            continue;
        // take removes each listed file from found, so only new files remain after this loop; a
        // header is reread only when size or modification time changed.
        const QFileInfo fi = found.take(row.strPath);
        if (fi.size() == row.llSize && fi.lastModified() == row.dtModified)
            continue;
        row.llSize = fi.size();
        row.dtModified = fi.lastModified();
        row.summary = readLogSummary(row.strPath);
        fChanged = true;
    }

    // New files are appended at the end; applySort moves them to their sorted place.
    if (!found.isEmpty()) {
        QVector<FILE_ROW> lstNew;
        for (const QFileInfo &fi : qAsConst(found)) {
            FILE_ROW row;
            row.strPath = fi.absoluteFilePath();
            row.strName = fi.fileName();
            row.llSize = fi.size();
            row.dtModified = fi.lastModified();
            row.summary = readLogSummary(row.strPath);
            lstNew << row;
        }
        beginInsertRows(QModelIndex(), lstRows.size(), lstRows.size() + lstNew.size() - 1);
        lstRows << lstNew;
        endInsertRows();
        fChanged = true;
    }

    groupRuns();
    // Kinds, channel offsets and run totals can change on any row, so the whole table is reported
    // changed.
    if (lstHead.size() != lstRows.size() || fChanged) {
        regroup();
        updateRunRows();
        if (!lstRows.isEmpty())
            emit dataChanged(index(0, 0), index(lstRows.size() - 1, COL_COUNT - 1));
    }
    applySort();
}

// The runs of several files among the listed ones, found again when files
// came or went: a run's row for each, before its files.
void FileTableModel::groupRuns()
{
    // The set of file paths is compared with the one last grouped; if they are equal, the run rows
    // and expansion state stay as they are.
    QSet<QString> setFiles;
    QStringList slFiles;
    for (const FILE_ROW &row : qAsConst(lstRows)) {
        if (!row.fRunRow) {
            setFiles.insert(row.strPath);
            slFiles << row.strPath;
        }
    }
    if (setFiles == setGrouped)
        return;
    setGrouped = setFiles;
    QHash<QString, QString> runOf;
    QSet<QString> setRuns;
    // A group of one file is not a run; a run is keyed by the path of its first file.
    for (const QStringList &slRun : LogRun::group(slFiles)) {
        if (slRun.size() < 2)
            continue;
        setRuns.insert(slRun.first());
        for (const QString &strFile : slRun)
            runOf.insert(strFile, slRun.first());
    }
    // Forgets the expansion of runs that no longer exist, so a later run with the same key starts
    // collapsed.
    setExpanded.intersect(setRuns);
    // Backwards, so removing a run row does not shift the rows still to check.
    for (int r = lstRows.size() - 1; r >= 0; --r) {
        if (!lstRows[r].fRunRow || setRuns.contains(lstRows[r].strRun))
            continue;
        beginRemoveRows(QModelIndex(), r, r);
        lstRows.remove(r);
        endRemoveRows();
    }
    // Taking existing run keys out of setRuns leaves only runs that need a new row; each file row
    // gets its run key, or an empty one.
    for (FILE_ROW &row : lstRows) {
        if (row.fRunRow)
            setRuns.remove(row.strRun);
        else
            row.strRun = runOf.value(row.strPath);
    }
    if (!setRuns.isEmpty()) {
        QVector<FILE_ROW> lstNew;
        for (const QString &strRun : qAsConst(setRuns)) {
            FILE_ROW row;
            row.fRunRow = true;
            row.strRun = strRun;
            // A run row's path is its first file's path; indexOfPath skips run rows for that
            // reason.
            row.strPath = strRun;
            row.iKind = ROW_RUN;
            lstNew << row;
        }
        beginInsertRows(QModelIndex(), lstRows.size(), lstRows.size() + lstNew.size() - 1);
        lstRows << lstNew;
        endInsertRows();
    }
    // Forces regroup, since the rows may have moved or changed.
    lstHead.clear();
}

// Kinds, heads (a run's row for its files) and channel numbers across each
// stacked segment.
void FileTableModel::regroup()
{
    // Files of one stacked segment share a key of prefix, time and segment; for prefix "A", time
    // "T1" and segment 3 the key is "A_T1_3".
    QHash<QString, QVector<int>> stacks;
    QHash<QString, int> runRows;
    for (int r = 0; r < lstRows.size(); ++r) {
        FILE_ROW &row = lstRows[r];
        if (row.fRunRow) {
            runRows.insert(row.strRun, r);
            continue;
        }
        row.strGroup.clear();
        row.iMember = 0;
        row.iSegment = 0;
        LogRun::Name name;
        // A name LogRun cannot parse stays outside every stack, with segment 0.
        if (!LogRun::parseName(row.strName, name))
            continue;
        row.iSegment = name.iSegment;
        // Only device numbers above 0 mark a member of a stack.
        if (name.iDevice > 0) {
            row.strGroup = QStringLiteral("%1_%2_%3").arg(name.strPrefix, name.strTime).arg(name.iSegment);
            row.iMember = name.iDevice;
            stacks[row.strGroup] << r;
        }
    }
    // Each row's head is itself unless it is a file of a run that has a run row; then it is that
    // run row's index.
    lstHead.resize(lstRows.size());
    for (int r = 0; r < lstRows.size(); ++r) {
        FILE_ROW &row = lstRows[r];
        lstHead[r] = r;
        row.iChannelBase = 0;
        if (row.fRunRow) {
            row.iKind = ROW_RUN;
        } else if (runRows.contains(row.strRun)) {
            row.iKind = ROW_RUN_FILE;
            lstHead[r] = runRows.value(row.strRun);
        } else {
            // Includes files whose run key is empty or has no run row.
            row.iKind = ROW_SINGLE;
        }
    }
    // Members in device order; each one's channel offset is the sum of the slots of those before
    // it, so slots 8, 4, 4 give offsets 0, 8, 12.
    for (QVector<int> &members : stacks) {
        std::sort(members.begin(), members.end(),
            [this](int a, int b) { return lstRows[a].iMember < lstRows[b].iMember; });
        int iBase = 0;
        for (int r : qAsConst(members)) {
            lstRows[r].iChannelBase = iBase;
            // An unreadable member is taken as a four-channel instrument.
            iBase += lstRows[r].summary.iChannelSlots > 0 ? lstRows[r].summary.iChannelSlots : 4;
        }
    }
}

// "A_2026-01-01T100000 (3 segments)": the run's name without segment and instrument.
QString FileTableModel::runRowName(const FILE_ROW &row) const
{
    LogRun::Name name;
    const QString strRun = LogRun::parseName(QFileInfo(row.strRun).fileName(), name)
        ? QStringLiteral("%1_%2").arg(name.strPrefix, name.strTime)
        : QFileInfo(row.strRun).completeBaseName();
    QStringList slParts;
    if (row.iSegments > 1)
        slParts << tr("%1 segments").arg(row.iSegments);
    if (row.iInstruments > 1)
        slParts << tr("%1 instruments").arg(row.iInstruments);
    return tr("%1 (%2)").arg(strRun, slParts.join(QStringLiteral(", ")));
}

// A run's row: the totals of its files (the duration of its first
// instrument's segments, the channels and instruments of its first segment).
void FileTableModel::updateRunRows()
{
    // Collects each run's files by head index; a row that is its own head belongs to no run.
    QHash<int, QVector<int>> files;
    for (int r = 0; r < lstRows.size(); ++r) {
        if (!lstRows[r].fRunRow && lstHead.value(r, r) != r)
            files[lstHead[r]] << r;
    }
    for (int r = 0; r < lstRows.size(); ++r) {
        FILE_ROW &run = lstRows[r];
        if (!run.fRunRow)
            continue;
        // Sorted by segment, then instrument, so the first row is the lowest instrument of the
        // earliest segment.
        QVector<int> rows = files.value(r);
        std::sort(rows.begin(), rows.end(), [this](int a, int b) {
            return std::make_pair(lstRows[a].iSegment, lstRows[a].iMember)
                < std::make_pair(lstRows[b].iSegment, lstRows[b].iMember);
        });
        run.llSize = 0;
        run.dtModified = QDateTime();
        run.dbSeconds = 0.0;
        run.iInstruments = 1;
        // The run takes its first file's summary, so its readability, rate and bits are those of
        // that file; a run without files gets an empty summary.
        run.summary = rows.isEmpty() ? LOG_SUMMARY() : lstRows[rows.first()].summary;
        QSet<int> setSegments;
        QList<int> lstChannels;
        QStringList slSerials;
        const int iFirstSegment = rows.isEmpty() ? 0 : lstRows[rows.first()].iSegment;
        const int iFirstMember = rows.isEmpty() ? 0 : lstRows[rows.first()].iMember;
        for (int f : qAsConst(rows)) {
            const FILE_ROW &file = lstRows[f];
            run.llSize += file.llSize;
            run.dtModified = qMax(run.dtModified, file.dtModified);
            setSegments.insert(file.iSegment);
            // The instrument count is the highest member number, at least 1; unstacked files have
            // member 0 and leave it at 1.
            run.iInstruments = qMax(run.iInstruments, file.iMember);
            // Duration adds up the readable segments of the first instrument only: three segments
            // of 60 s give 180 s.
            if (file.iMember == iFirstMember && file.summary.isReadable())
                run.dbSeconds += file.summary.durationSeconds();
            // Channels and serials come from the first segment only, shifted by each file's offset
            // so stacked instruments continue the numbering.
            if (file.iSegment != iFirstSegment)
                continue;
            for (int c : file.summary.lstChannels)
                lstChannels << c + file.iChannelBase;
            for (const QString &strSerial : file.summary.slSerials)
                slSerials << (strSerial == QLatin1String("0") ? tr("unknown") : strSerial);
        }
        run.iSegments = setSegments.size();
        run.strChannels = channelText(lstChannels);
        run.strInstruments = slSerials.join(QStringLiteral(", "));
        // Named last, since the name uses the segment and instrument counts just set.
        run.strName = runRowName(run);
    }
}

// Rows are compared through their heads, so a run's files sort with their run row and stay right
// after it.
bool FileTableModel::lessThan(int a, int b) const
{
    const int ha = lstHead.value(a, a), hb = lstHead.value(b, b);
    if (ha == hb) {
        // A run's row first, then its files by segment and instrument.
        auto rank = [this](int r) {
            const FILE_ROW &row = lstRows[r];
            return row.fRunRow ? std::make_pair(-1, 0) : std::make_pair(row.iSegment, row.iMember);
        };
        // Inside a run the order is fixed: run row first, then segment and instrument, whatever
        // the sort order.
        return rank(a) < rank(b);
    }
    // Ties on the column fall back to the name; descending order flips only this comparison
    // between heads.
    int c = compareKeys(sortKey(lstRows[ha], iSortColumn), sortKey(lstRows[hb], iSortColumn));
    if (c == 0)
        c = compareKeys(lstRows[ha].strName, lstRows[hb].strName);
    return sortOrder == Qt::AscendingOrder ? c < 0 : c > 0;
}

void FileTableModel::applySort()
{
    // lessThan reads lstHead, so a stale one is rebuilt first.
    if (lstHead.size() != lstRows.size())
        regroup();
    QVector<int> order(lstRows.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so rows with equal keys keep their current order.
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) { return lessThan(a, b); });
    bool fSame = true;
    // Already in order: no layout signals are sent.
    for (int i = 0; i < order.size() && fSame; ++i)
        fSame = order[i] == i;
    if (fSame)
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The inverse of order: for order [2, 0, 1], old row 2 goes to 0, row 0 to 1 and row 1 to 2.
    QVector<int> newRow(order.size());
    for (int i = 0; i < order.size(); ++i)
        newRow[order[i]] = i;
    // Persistent indexes, such as the selection and current cell, move with their rows.
    const QModelIndexList lstOld = persistentIndexList();
    QModelIndexList lstNew;
    for (const QModelIndex &idx : lstOld)
        lstNew << index(newRow.value(idx.row()), idx.column());
    QVector<FILE_ROW> lstSorted;
    lstSorted.reserve(order.size());
    for (int r : qAsConst(order))
        lstSorted << lstRows[r];
    lstRows = lstSorted;
    // lstHead holds row indexes, which the reordering made stale; it must be rebuilt before views
    // hear of the new layout.
    regroup();
    changePersistentIndexList(lstOld, lstNew);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FileTableModel::sort(int column, Qt::SortOrder order)
{
    // An out-of-range column is clamped to the first or last column.
    iSortColumn = qBound(0, column, int(COL_COUNT) - 1);
    sortOrder = order;
    applySort();
}

QString FileTableModel::filePath(const QModelIndex &idx) const
{
    // For a run row this is its first file's path.
    return idx.isValid() && idx.row() < lstRows.size() ? lstRows[idx.row()].strPath : QString();
}

QString FileTableModel::fileName(const QModelIndex &idx) const
{
    return idx.isValid() && idx.row() < lstRows.size() ? lstRows[idx.row()].strName : QString();
}

QModelIndex FileTableModel::indexOfPath(const QString &strPath) const
{
    const QString strAbs = QFileInfo(strPath).absoluteFilePath();
    for (int r = 0; r < lstRows.size(); ++r) {
        // Run rows are skipped because they share their first file's path.
        if (!lstRows[r].fRunRow && lstRows[r].strPath == strAbs)
            return index(r, 0);
    }
    return QModelIndex();
}

// A file row yields its own path; a run row yields its files ordered by segment, then instrument.
QStringList FileTableModel::runFiles(const QModelIndex &idx) const
{
    if (!idx.isValid() || idx.row() >= lstRows.size())
        return {};
    if (!lstRows[idx.row()].fRunRow)
        return { lstRows[idx.row()].strPath };
    QVector<int> rows;
    for (int r = 0; r < lstRows.size(); ++r) {
        if (r != idx.row() && lstHead.value(r, r) == idx.row())
            rows << r;
    }
    std::sort(rows.begin(), rows.end(), [this](int a, int b) {
        return std::make_pair(lstRows[a].iSegment, lstRows[a].iMember)
            < std::make_pair(lstRows[b].iSegment, lstRows[b].iMember);
    });
    QStringList sl;
    for (int r : qAsConst(rows))
        sl << lstRows[r].strPath;
    return sl;
}

int FileTableModel::runSegments(const QModelIndex &idx) const
{
    // 0 for any row that is not a run row.
    return idx.isValid() && idx.row() < lstRows.size() && lstRows[idx.row()].fRunRow
        ? lstRows[idx.row()].iSegments
        : 0;
}

int FileTableModel::runInstruments(const QModelIndex &idx) const
{
    return idx.isValid() && idx.row() < lstRows.size() && lstRows[idx.row()].fRunRow
        ? lstRows[idx.row()].iInstruments
        : 0;
}

void FileTableModel::setRunExpanded(int iRow, bool fExpanded)
{
    // Does nothing for a file row or when the state is unchanged; the state is kept by run key, so
    // it survives sorting and regrouping.
    if (iRow < 0 || iRow >= lstRows.size() || !lstRows[iRow].fRunRow
        || setExpanded.contains(lstRows[iRow].strRun) == fExpanded)
        return;
    if (fExpanded)
        setExpanded.insert(lstRows[iRow].strRun);
    else
        setExpanded.remove(lstRows[iRow].strRun);
    // Views are told through the name cell's role and the signal, so they can query isRowHidden
    // again.
    emit dataChanged(index(iRow, COL_NAME), index(iRow, COL_NAME), { ROLE_RUN_EXPANDED });
    emit sig_RunExpansionChanged();
}

bool FileTableModel::isRowHidden(int iRow) const
{
    // Only a run file of a collapsed run is hidden; the row stays in the model.
    if (iRow < 0 || iRow >= lstRows.size())
        return false;
    const FILE_ROW &row = lstRows[iRow];
    return row.iKind == ROW_RUN_FILE && !setExpanded.contains(row.strRun);
}

int FileTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : lstRows.size();
}

int FileTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COL_COUNT;
}

// Turns zero-based channels into one-based text; three or more in a row become a range and a pair
// stays two entries, so [0, 1, 2, 4, 5, 7] gives "CH 1-3, 5, 6, 8".
QString FileTableModel::channelText(const QList<int> &lstChannels)
{
    QStringList sl;
    for (int i = 0; i < lstChannels.size();) {
        int j = i;
        while (j + 1 < lstChannels.size() && lstChannels[j + 1] == lstChannels[j] + 1)
            ++j;
        sl << (j > i + 1 ? QStringLiteral("%1-%2").arg(lstChannels[i] + 1).arg(lstChannels[j] + 1)
                         : QString::number(lstChannels[i] + 1));
        if (j == i + 1)
            sl << QString::number(lstChannels[j] + 1);
        i = j + 1;
    }
    // No channels give an empty string, not "CH ".
    return sl.isEmpty() ? QString() : tr("CH %1").arg(sl.join(QStringLiteral(", ")));
}

// Under a minute: seconds with three decimals in the C locale; otherwise hh:mm:ss with the
// fraction dropped, so 3725.9 gives "01:02:05"; hours go past 24 unchanged.
QString FileTableModel::durationText(double dbSeconds)
{
    if (dbSeconds < 60.0)
        return tr("%1 s").arg(QLocale::c().toString(dbSeconds, 'f', 3));
    const qint64 llSeconds = qint64(dbSeconds);
    const QChar zero(QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(llSeconds / 3600, 2, 10, zero)
        .arg(llSeconds % 3600 / 60, 2, 10, zero)
        .arg(llSeconds % 60, 2, 10, zero);
}

// Name, size, type and date show even for unreadable files; other columns need a readable summary,
// which for a run row is its first file's.
QVariant FileTableModel::displayText(const FILE_ROW &row, int iColumn) const
{
    const LOG_SUMMARY &s = row.summary;
    switch (iColumn) {
    case COL_NAME:
        return row.strName;
    case COL_SIZE:
        return FormatByteSize(double(row.llSize), 2);
    case COL_TYPE:
        return row.fRunRow ? tr("Run") : row.iMember > 0 ? tr("Stacked Log File") : tr("Log File");
    case COL_MODIFIED:
        return QLocale().toString(row.dtModified, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        break;
    }
    if (!s.isReadable())
        return iColumn == COL_DURATION ? tr("unreadable") : QString();
    // Run rows show their totals instead of the first file's values.
    if (row.fRunRow && iColumn == COL_DURATION)
        return durationText(row.dbSeconds);
    if (row.fRunRow && iColumn == COL_CHANNELS)
        return row.strChannels;
    if (row.fRunRow && iColumn == COL_INSTRUMENT)
        return row.strInstruments;
    switch (iColumn) {
    case COL_DURATION:
        return durationText(s.durationSeconds());
    case COL_RATE:
        return s.llSampleRate > 0 ? FormatSampleRate(double(s.llSampleRate), 3, 4, -1, 1.0) : QString();
    case COL_CHANNELS: {
        QList<int> lst;
        for (int c : s.lstChannels)
            lst << c + row.iChannelBase;
        return channelText(lst);
    }
    case COL_BITS:
        return s.iAdcBits > 0 ? tr("%1 bit").arg(s.iAdcBits) : QString();
    case COL_INSTRUMENT: {
        // A serial the header cannot hold (the demo instrument's) is stored as 0.
        QStringList sl;
        for (const QString &strSerial : s.slSerials)
            sl << (strSerial == QLatin1String("0") ? tr("unknown") : strSerial);
        return sl.join(QStringLiteral(", "));
    }
    default:
        return QVariant();
    }
}

// Numeric columns sort by number, not text; an unreadable duration sorts as -1, before every real
// one.
QVariant FileTableModel::sortKey(const FILE_ROW &row, int iColumn) const
{
    const LOG_SUMMARY &s = row.summary;
    switch (iColumn) {
    case COL_NAME:
        return row.strName;
    case COL_SIZE:
        return row.llSize;
    case COL_MODIFIED:
        return row.dtModified;
    case COL_DURATION:
        return !s.isReadable() ? -1.0 : row.fRunRow ? row.dbSeconds : s.durationSeconds();
    case COL_RATE:
        return s.llSampleRate;
    case COL_CHANNELS:
        // Sorts by how many channels there are; for a run row that is the count of its first
        // file's channels.
        return s.lstChannels.size();
    case COL_BITS:
        return s.iAdcBits;
    default:
        // Type, instrument and other columns sort by their displayed text.
        return displayText(row, iColumn).toString();
    }
}

QString FileTableModel::toolTip(int iRow, int iColumn) const
{
    const FILE_ROW &row = lstRows[iRow];
    if (row.fRunRow) {
        // The first file is shown with its full path, the last by name only.
        const QStringList slFiles = runFiles(index(iRow, 0));
        return tr("A run of %1 files, from %2 to %3")
            .arg(slFiles.size())
            .arg(QDir::toNativeSeparators(slFiles.value(0)),
                QFileInfo(slFiles.value(slFiles.size() - 1)).fileName());
    }
    if (!row.summary.isReadable())
        return tr("%1 cannot be read: %2.")
            .arg(QDir::toNativeSeparators(row.strPath), loadCodeText(row.summary.iCode));
    if (iColumn == COL_SIZE)
        return tr("%1 bytes").arg(QLocale().toString(row.llSize));
    // Only a stacked file inside a run names its instrument and the run's instrument count.
    if (row.iMember > 0 && row.iKind == ROW_RUN_FILE) {
        const QString strRun = tr("Stacked run, instrument %1 of %2")
                                   .arg(row.iMember)
                                   .arg(lstRows.value(lstHead.value(iRow, iRow)).iInstruments);
        // The name may be elided in its column: the tip holds it whole.
        return iColumn == COL_NAME ? QDir::toNativeSeparators(row.strPath) + QLatin1Char('\n') + strRun
                                   : strRun;
    }
    return iColumn == COL_NAME ? QDir::toNativeSeparators(row.strPath) : QString();
}

QVariant FileTableModel::data(const QModelIndex &idx, int role) const
{
    if (!idx.isValid() || idx.row() >= lstRows.size() || idx.column() >= COL_COUNT)
        return QVariant();
    const FILE_ROW &row = lstRows[idx.row()];
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row, idx.column());
    case Qt::ToolTipRole:
        return toolTip(idx.row(), idx.column());
    case Qt::DecorationRole: {
        if (idx.column() != COL_NAME)
            return QVariant();
        // One generic file icon, made once, for the name cell of every row, run rows included.
        static const QIcon icon = QFileIconProvider().icon(QFileIconProvider::File);
        return icon;
    }
    case Qt::TextAlignmentRole:
        return idx.column() == COL_NAME || idx.column() == COL_INSTRUMENT || idx.column() == COL_CHANNELS
            ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
            : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case ROLE_FILE_PATH:
        return row.strPath;
    case ROLE_SORT_KEY:
        return sortKey(row, idx.column());
    case ROLE_ROW_KIND:
        return row.iKind;
    case ROLE_READABLE:
        return row.summary.isReadable();
    case ROLE_RUN_EXPANDED:
        return row.fRunRow && setExpanded.contains(row.strRun);
    default:
        return QVariant();
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case COL_NAME:
        return tr("Name");
    case COL_SIZE:
        return tr("Size");
    case COL_TYPE:
        return tr("Type");
    case COL_MODIFIED:
        return tr("Date Modified");
    case COL_DURATION:
        return tr("Duration");
    case COL_RATE:
        return tr("Sample Rate");
    case COL_CHANNELS:
        return tr("Channels");
    case COL_BITS:
        return tr("Bits");
    case COL_INSTRUMENT:
        return tr("Instrument");
    default:
        return QVariant();
    }
}
