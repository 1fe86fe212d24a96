#pragma once

#include <QFile>
#include <QString>

// An output written under a temporary name in its folder and renamed over
// the target only when complete, so that a failure, a cancel or a signal
// never leaves a partial file under the target's name and never touches a
// file that was there before. A symbolic link at the target is replaced by
// the rename, not written through; a hard link's other names keep the old
// contents. Not copyable; the destructor discards what was not committed.
class AtomicFile
{
public:
    explicit AtomicFile(const QString &strTarget);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Whether strTarget may be replaced: missing, a regular file or a symbolic
    // link. A device, a FIFO, a socket or a folder is refused with a reason.
    static bool checkTarget(const QString &strTarget, QString *pError);

    // Checks the target, then creates the temporary file exclusively (with the
    // target's permissions when it exists). False with a reason otherwise.
    bool open(QString *pError);
    // The open temporary file, for writers that stream into it.
    QFile &file() { return m_file; }
    // Its path, for writers that open the file by name themselves.
    QString tempPath() const { return m_strTemp; }
    QString target() const { return m_strTarget; }

    // Flushes, syncs the data to the disk, closes and renames the temporary
    // file over the target, then syncs the folder. On failure the temporary
    // file is removed, the target untouched, and *pError says why.
    bool commit(QString *pError);
    // Removes the temporary file; the target stays as it was.
    void discard();

    // On SIGINT, SIGTERM and SIGHUP, removes every temporary file still open
    // and ends the process as the signal would have. For command-line tools.
    static void removeOnSignals();

    // Writes all n bytes to file, going on after a short write so that a
    // failure carries the system's reason (a short write sets none).
    static bool writeAll(QFile &file, const char *pData, qint64 n);

    // "No space left on device" and the like, for an errno value.
    static QString errorText(int iErrno);

private:
    QString m_strTarget;
    QString m_strTemp;
    QFile m_file;
    int m_iSlot = -1; // entry in the list the signal handler clears
    bool m_fOpen = false;
};
