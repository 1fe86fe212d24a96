/*
 * Keeps a run's events in a mutex-guarded list and appends those not yet written to the run's
 * events file. m_iWritten counts the events already on disk, and m_strPath is fixed by the first
 * flush that has a segment. m_fFailed, once set by a failed write, stops every later flush until
 * reset().
 */
#include "core/pipeline/RunEvents.h"

#include "core/platform/DiskIo.h"

#include <QFile>
#include <QFileInfo>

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

bool RunEvents::flush(const QString &strSegment)
{
    QList<RUN_EVENT> lstNew;
    QString strPath;
    bool fNew = false;
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        // Nothing to write counts as success, but once a write has failed every call returns
        // false.
        if (m_fFailed || strSegment.isEmpty() || m_iWritten >= m_events.size())
            return !m_fFailed;
        lstNew = m_events.mid(m_iWritten);
        if (m_strPath.isEmpty())
            m_strPath = LogEvents::pathFor(strSegment);
        strPath = m_strPath;
        // Only this run's file is ever appended to: the first write creates it.
        fNew = m_iWritten == 0;
    }
    // The file is written outside the lock so add() is never held up by the disk; events added
    // meanwhile wait for the next flush, since only lstNew's count is added to m_iWritten.
    QFile f(strPath);
    const QIODevice::OpenMode mode
        = fNew ? QIODevice::WriteOnly | QIODevice::NewOnly : QIODevice::WriteOnly | QIODevice::Append;
    QByteArray text;
    if (fNew)
        text += LogEvents::header().toUtf8() + '\n';
    for (const RUN_EVENT &e : qAsConst(lstNew))
        text += LogEvents::line(e).toUtf8() + '\n';
    const bool fOk
        = f.open(mode) && f.write(text) == text.size() && f.flush() && DiskIo::syncFileData(int(f.handle()));
    f.close();
    // Only a newly created file needs its directory synced, so that its entry survives along with
    // its data.
    if (fOk && fNew)
        DiskIo::syncDirectory(QFileInfo(strPath).absolutePath());
    std::lock_guard<std::mutex> lock(m_mtx);
    if (fOk)
        m_iWritten += lstNew.size();
    else
        m_fFailed = true;
    return fOk;
}
