#include "core/pipeline/RunEvents.h"

#include "core/platform/DiskIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace {
const char *const kSuffix = ".events.csv";
} // namespace

void RunEvents::reset()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_events.clear();
    m_iWritten = 0;
    m_strPath.clear();
    m_fFailed = false;
}

void RunEvents::add(const RUN_EVENT &event)
{
    std::lock_guard<std::mutex> lock(m_mtx);
    m_events.append(event);
}

QList<RUN_EVENT> RunEvents::events() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_events;
}

int RunEvents::count() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_events.size();
}

QString RunEvents::filePath() const
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_strPath;
}

QString RunEvents::pathFor(const QString &strLog)
{
    const QFileInfo fi(strLog);
    return QDir::toNativeSeparators(fi.dir().filePath(fi.completeBaseName() + QLatin1String(kSuffix)));
}

QStringList RunEvents::companions(const QStringList &slLogs)
{
    QStringList sl;
    for (const QString &strLog : slLogs) {
        const QString strPath = pathFor(strLog);
        if (!sl.contains(strPath) && QFileInfo(strPath).isFile())
            sl << strPath;
    }
    return sl;
}

QString RunEvents::header()
{
    return QStringLiteral("time_s,channel,kind,volts,sample");
}

QString RunEvents::line(const RUN_EVENT &e)
{
    return QStringLiteral("%1,%2,%3,%4,%5")
        .arg(e.dbSeconds, 0, 'f', 9)
        .arg(e.iChannel + 1)
        .arg(e.strKind)
        .arg(e.dbVolts, 0, 'g', 9)
        .arg(e.llSample);
}

bool RunEvents::flush(const QString &strSegment)
{
    QList<RUN_EVENT> lstNew;
    QString strPath;
    bool fNew = false;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        if (m_fFailed || strSegment.isEmpty() || m_iWritten >= m_events.size())
            return !m_fFailed;
        lstNew = m_events.mid(m_iWritten);
        if (m_strPath.isEmpty())
            m_strPath = pathFor(strSegment);
        strPath = m_strPath;
        // Only this run's file is ever appended to: the first write creates it.
        fNew = m_iWritten == 0;
    }
    QFile f(strPath);
    const QIODevice::OpenMode mode
        = fNew ? QIODevice::WriteOnly | QIODevice::NewOnly : QIODevice::WriteOnly | QIODevice::Append;
    QByteArray text;
    if (fNew)
        text += header().toUtf8() + '\n';
    for (const RUN_EVENT &e : qAsConst(lstNew))
        text += line(e).toUtf8() + '\n';
    const bool fOk
        = f.open(mode) && f.write(text) == text.size() && f.flush() && DiskIo::syncFileData(int(f.handle()));
    f.close();
    if (fOk && fNew)
        DiskIo::syncDirectory(QFileInfo(strPath).absolutePath());
    std::lock_guard<std::mutex> lock(m_mtx);
    if (fOk)
        m_iWritten += lstNew.size();
    else
        m_fFailed = true;
    return fOk;
}

bool RunEvents::read(const QString &strPath, QList<RUN_EVENT> *plstEvents)
{
    plstEvents->clear();
    QFile f(strPath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Hostile input: a line at most this long, fields checked before use.
    constexpr qint64 kMaxLine = 512;
    const QByteArray first = f.readLine(kMaxLine).trimmed();
    if (QString::fromUtf8(first) != header())
        return false;
    while (!f.atEnd()) {
        const QStringList sl = QString::fromUtf8(f.readLine(kMaxLine).trimmed()).split(QLatin1Char(','));
        if (sl.size() != 5)
            continue;
        RUN_EVENT e;
        bool fT = false, fC = false, fV = false, fS = false;
        e.dbSeconds = sl[0].toDouble(&fT);
        e.iChannel = sl[1].toInt(&fC) - 1;
        e.strKind = sl[2];
        e.dbVolts = sl[3].toDouble(&fV);
        e.llSample = sl[4].toLongLong(&fS);
        if (fT && fC && fV && fS && e.iChannel >= 0)
            plstEvents->append(e);
    }
    return true;
}
