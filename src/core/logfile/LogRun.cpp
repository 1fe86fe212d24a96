#include "core/logfile/LogRun.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

struct Entry
{
    LogRun::Name name;
    QString strPath;
};

bool isFinished(const LogRun::Name &name)
{
    return name.strSuffix.compare(QLatin1String("LOG"), Qt::CaseInsensitive) == 0;
}

// The entry of segment n whose time is nearest to strTime on the given side:
// the latest not after it (fBefore) or the earliest not before it.
const Entry *nearestSegment(const QVector<Entry> &entries, int iSegment, const QString &strTime, bool fBefore)
{
    const Entry *pBest = nullptr;
    for (const Entry &e : entries) {
        if (e.name.iSegment != iSegment)
            continue;
        if (fBefore ? e.name.strTime > strTime : e.name.strTime < strTime)
            continue;
        if (!pBest || (fBefore ? e.name.strTime > pBest->name.strTime : e.name.strTime < pBest->name.strTime))
            pBest = &e;
    }
    return pBest;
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
    LogRun run;
    const QFileInfo fi(strPath);
    Name own;
    if (!parseName(fi.fileName(), own)) {
        run.m_files << QStringList(strPath);
        return run;
    }

    // Files of the same prefix and kind (single or stacked) in the folder.
    const QDir dir = fi.dir();
    QVector<Entry> entries;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString &strName : names) {
        Entry e;
        if (strName == fi.fileName())
            entries << Entry { own, strPath };
        else if (parseName(strName, e.name) && isFinished(e.name) && e.name.strPrefix == own.strPrefix
            && (e.name.iDevice > 0) == (own.iDevice > 0))
            entries << Entry { e.name, dir.filePath(strName) };
    }

    // The own stream: segment numbers chained in time order around the own file.
    QVector<Entry> stream;
    for (const Entry &e : entries) {
        if (e.name.iDevice == own.iDevice)
            stream << e;
    }
    const Entry self { own, strPath };
    QVector<const Entry *> chain { &self };
    for (const Entry *p = &self; p->name.iSegment > 0;) {
        p = nearestSegment(stream, p->name.iSegment - 1, p->name.strTime, true);
        if (!p)
            break;
        chain.prepend(p);
    }
    run.m_iSegmentIndex = chain.size() - 1;
    for (const Entry *p = &self;;) {
        p = nearestSegment(stream, p->name.iSegment + 1, p->name.strTime, false);
        if (!p)
            break;
        chain.append(p);
    }

    run.m_fStacked = own.iDevice > 0;
    run.m_iDevice = run.m_fStacked ? own.iDevice : 1;
    run.m_iDeviceCount = run.m_iDevice;
    for (const Entry *pSeg : chain) {
        QStringList files;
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
        run.m_files << files;
    }
    for (QStringList &files : run.m_files) {
        while (files.size() < run.m_iDeviceCount)
            files << QString();
    }
    return run;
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
