#include "core/logfile/LogRun.h"

#include "core/logfile/VexFileHandler.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// How far a segment's time stamp may lie from where the samples before it
// put it: the stamps' whole seconds, plus the writer's lag behind the
// instrument, which its ring bounds to a fraction of a full segment.
constexpr double STAMP_SLACK_SECONDS = 2.0;
constexpr double LAG_SHARE_OF_SEGMENT = 0.25;
// The segment size of a run, for a missing one when no full segment is at hand.
constexpr qint64 SEGMENT_LIMIT_BYTES = 4294967296LL;

struct Entry
{
    LogRun::Name name;
    QString strPath;
    qint64 llSecs = 0; // the time stamp as seconds since 1970
    int iStampTry = 0; // n of a "-n" after the stamp
    // What the descriptor says, read when needed.
    mutable bool fProbed = false;
    mutable bool fReadable = false;
    mutable qint64 llRate = 0;
    mutable QList<qint32> types;
    mutable qint64 llSamples = 0;
    mutable qint64 llSamplesOfLimit = 0;

    bool probe() const
    {
        if (fProbed)
            return fReadable;
        fProbed = true;
        HEADER_LOG h;
        CONFIG_LOG c;
        WAVE_DATA w;
        LOG_SALVAGE salvage;
        fReadable
            = VexFileHandler().probeLogFile(strPath, h, c, w, &salvage) == LOG_LOAD_OK && w.iSampleRate > 0;
        llRate = w.iSampleRate;
        types = w.listChannelType;
        llSamples = VexFileHandler::sampleFrames(w, w.listDataLen.value(0));
        llSamplesOfLimit = VexFileHandler::sampleFrames(w, SEGMENT_LIMIT_BYTES) & ~qint64(1);
        return fReadable;
    }
    double seconds() const { return probe() ? double(llSamples) / double(llRate) : 0.0; }
};

bool isFinished(const LogRun::Name &name)
{
    return name.strSuffix.compare(QLatin1String("LOG"), Qt::CaseInsensitive) == 0;
}

Entry makeEntry(const LogRun::Name &name, const QString &strPath)
{
    Entry e;
    e.name = name;
    e.strPath = strPath;
    const QStringList parts = name.strTime.split(QLatin1Char('-'));
    // "yyyy-MM-ddTHHmmss" has two dashes; a third one adds the try.
    QDateTime t
        = QDateTime::fromString(parts.mid(0, 3).join(QLatin1Char('-')), QStringLiteral("yyyy-MM-ddTHHmmss"));
    t.setTimeSpec(Qt::LocalTime);
    e.llSecs = t.isValid() ? t.toSecsSinceEpoch() : 0;
    e.iStampTry = parts.size() > 3 ? parts.at(3).toInt() : 0;
    return e;
}

bool earlier(const Entry &a, const Entry &b)
{
    if (a.llSecs != b.llSecs)
        return a.llSecs < b.llSecs;
    if (a.iStampTry != b.iStampTry)
        return a.iStampTry < b.iStampTry;
    return a.name.iSegment < b.name.iSegment;
}

// Whether segment b can follow segment a of one run: the same settings, and
// b's stamp where a's samples (a full segment each, a and the missing ones
// between) end.
bool follows(const Entry &a, const Entry &b)
{
    const int n = b.name.iSegment - a.name.iSegment;
    if (n < 1 || !a.probe() || !b.probe() || a.llRate != b.llRate || a.types != b.types)
        return false;
    const double dbExpected = n * a.seconds();
    const double dbActual = double(b.llSecs - a.llSecs);
    return std::abs(dbActual - dbExpected) <= STAMP_SLACK_SECONDS + LAG_SHARE_OF_SEGMENT * a.seconds();
}

} // namespace

bool LogRun::parseName(const QString &strFileName, Name &name)
{
    static const QRegularExpression re(
        QStringLiteral("^(.*)_(\\d{4}-\\d{2}-\\d{2}T\\d{6}(?:-\\d+)?)(?:_dev(\\d+))?_(\\d+)\\.(LOG|tmp)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(strFileName);
    if (!m.hasMatch())
        return false;
    bool fDevOk = true, fSegOk = false;
    name.strPrefix = m.captured(1);
    name.strTime = m.captured(2);
    name.iDevice = m.capturedLength(3) > 0 ? m.captured(3).toInt(&fDevOk) : 0;
    name.iSegment = m.captured(4).toInt(&fSegOk);
    name.strSuffix = m.captured(5);
    return fDevOk && fSegOk && (m.capturedLength(3) == 0 || name.iDevice > 0);
}

QString LogRun::fileName(const Name &name)
{
    const QString strDevice = name.iDevice > 0 ? QStringLiteral("_dev%1").arg(name.iDevice) : QString();
    return QStringLiteral("%1_%2%3_%4.%5")
        .arg(name.strPrefix, name.strTime, strDevice)
        .arg(name.iSegment)
        .arg(name.strSuffix);
}

LogRun LogRun::find(const QString &strPath)
{
    return find(strPath, QFileInfo(strPath).dir().entryList(QDir::Files | QDir::Hidden));
}

QList<QStringList> LogRun::group(const QStringList &slPaths)
{
    const QSet<QString> setGiven(slPaths.begin(), slPaths.end());
    QSet<QString> setTaken;
    QHash<QString, QStringList> listings; // each folder is listed once
    QList<QStringList> runs;
    for (const QString &strPath : slPaths) {
        if (setTaken.contains(strPath))
            continue;
        const QFileInfo fi(strPath);
        auto it = listings.find(fi.absolutePath());
        if (it == listings.end())
            it = listings.insert(fi.absolutePath(), fi.dir().entryList(QDir::Files | QDir::Hidden));
        QStringList slRun;
        for (const QString &strFile : find(strPath, *it).allFiles()) {
            if (setGiven.contains(strFile) && !setTaken.contains(strFile)) {
                slRun << strFile;
                setTaken.insert(strFile);
            }
        }
        // The own file is always in its run, whatever its name's spelling.
        if (!setTaken.contains(strPath)) {
            slRun.prepend(strPath);
            setTaken.insert(strPath);
        }
        runs << slRun;
    }
    return runs;
}

LogRun LogRun::find(const QString &strPath, const QStringList &names)
{
    LogRun run;
    const QFileInfo fi(strPath);
    Name own;
    if (!parseName(fi.fileName(), own)) {
        run.m_files << QStringList(strPath);
        return run;
    }

    // Files of the same prefix and kind (single or stacked) in the folder.
    const QDir dir = fi.dir();
    std::vector<Entry> entries;
    // The own file is there even when it no longer is (deleted since).
    entries.push_back(makeEntry(own, strPath));
    for (const QString &strName : names) {
        Name n;
        if (strName == fi.fileName())
            continue;
        if (parseName(strName, n) && isFinished(n) && n.strPrefix == own.strPrefix
            && (n.iDevice > 0) == (own.iDevice > 0))
            entries.push_back(makeEntry(n, dir.filePath(strName)));
    }

    // The own stream in time order; the run is the chain of its neighbours
    // that follow one another around the own file.
    std::vector<const Entry *> stream;
    const Entry *pSelf = nullptr;
    for (const Entry &e : entries) {
        if (e.name.iDevice == own.iDevice)
            stream.push_back(&e);
        if (e.strPath == strPath)
            pSelf = &e;
    }
    std::sort(stream.begin(), stream.end(), [](const Entry *a, const Entry *b) { return earlier(*a, *b); });
    const int iSelf = int(std::find(stream.begin(), stream.end(), pSelf) - stream.begin());
    std::vector<const Entry *> chain { pSelf };
    for (int j = iSelf - 1; j >= 0 && chain.front()->name.iSegment > 0; --j) {
        if (!follows(*stream[size_t(j)], *chain.front()))
            break;
        chain.insert(chain.begin(), stream[size_t(j)]);
    }
    for (int j = iSelf + 1; j < int(stream.size()); ++j) {
        if (!follows(*chain.back(), *stream[size_t(j)]))
            break;
        chain.push_back(stream[size_t(j)]);
    }

    run.m_fStacked = own.iDevice > 0;
    run.m_iDevice = run.m_fStacked ? own.iDevice : 1;
    run.m_iDeviceCount = run.m_iDevice;
    run.m_iSegmentIndex = own.iSegment;
    // One row per segment number; a missing segment's row stays empty.
    run.m_files.resize(chain.back()->name.iSegment + 1);
    for (const Entry *pSeg : chain) {
        QStringList &files = run.m_files[pSeg->name.iSegment];
        if (!run.m_fStacked) {
            files << pSeg->strPath;
        } else {
            // The other instruments' files of this segment share its time and number.
            for (const Entry &e : entries) {
                if (e.name.strTime != pSeg->name.strTime || e.name.iSegment != pSeg->name.iSegment)
                    continue;
                while (files.size() < e.name.iDevice)
                    files << QString();
                files[e.name.iDevice - 1] = e.strPath;
            }
        }
        run.m_iDeviceCount = std::max(run.m_iDeviceCount, int(files.size()));
    }
    for (QStringList &files : run.m_files) {
        while (files.size() < run.m_iDeviceCount)
            files << QString();
    }
    // Every segment but the last is full; with the last alone at hand, a
    // full one is as long as the segment limit allows.
    if (chain.size() > 1)
        run.m_llFullSamples = chain.front()->llSamples;
    else if (own.iSegment > 0 && pSelf->probe())
        run.m_llFullSamples = pSelf->llSamplesOfLimit;
    return run;
}

QList<int> LogRun::missingSegments() const
{
    QList<int> list;
    for (int i = 0; i < m_files.size(); ++i) {
        if (m_files[i].count(QString()) == m_files[i].size())
            list << i;
    }
    return list;
}

QString LogRun::missingText() const
{
    QStringList parts;
    const QStringList own = stream(m_iDevice);
    for (int iMissing : missingSegments()) {
        int iBefore = iMissing - 1, iAfter = iMissing + 1;
        while (iBefore >= 0 && own.value(iBefore).isEmpty())
            --iBefore;
        while (iAfter < own.size() && own.value(iAfter).isEmpty())
            ++iAfter;
        Name name;
        parseName(QFileInfo(own.value(iAfter)).fileName(), name);
        name.strTime = QStringLiteral("*");
        name.iSegment = iMissing;
        name.strSuffix = QStringLiteral("LOG");
        const QString strAfter = QFileInfo(own.value(iAfter)).fileName();
        parts << (iBefore < 0 ? tr("segment %1 of the run (%2, before %3) is missing")
                                    .arg(iMissing)
                                    .arg(fileName(name), strAfter)
                              : tr("segment %1 of the run (%2, between %3 and %4) is missing")
                                    .arg(iMissing)
                                    .arg(fileName(name), QFileInfo(own.value(iBefore)).fileName(), strAfter));
    }
    return parts.join(QStringLiteral("; "));
}

LogRun LogRun::withoutMissing() const
{
    LogRun run = *this;
    run.m_files.clear();
    for (int i = 0; i < m_files.size(); ++i) {
        if (m_files[i].count(QString()) == m_files[i].size())
            continue;
        if (i == m_iSegmentIndex)
            run.m_iSegmentIndex = run.m_files.size();
        run.m_files << m_files[i];
    }
    return run;
}

QList<qint64> LogRun::missingSamplesBefore() const
{
    QList<qint64> list;
    qint64 llMissing = 0;
    for (const QStringList &files : m_files) {
        if (files.count(QString()) == files.size()) {
            llMissing += m_llFullSamples;
            continue;
        }
        list << llMissing;
        llMissing = 0;
    }
    return list;
}

bool LogRun::isComplete() const
{
    for (const QStringList &files : m_files) {
        if (files.contains(QString()))
            return false;
    }
    return true;
}

QStringList LogRun::stream(int iDevice) const
{
    QStringList list;
    for (const QStringList &files : m_files)
        list << files.value(iDevice - 1);
    return list;
}

QStringList LogRun::allFiles() const
{
    QStringList list;
    for (const QStringList &files : m_files) {
        for (const QString &strPath : files) {
            if (!strPath.isEmpty())
                list << strPath;
        }
    }
    return list;
}
