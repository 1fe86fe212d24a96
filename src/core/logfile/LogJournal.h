#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

// The sync journal of a segment being written: a small file next to the
// ".tmp" ("<segment>.tmp.sync") that says how many bytes of the segment were
// on the disk after the writer's last sync, and how many it had handed to the
// system. Recovery keeps what was durable and checks what came after it; the
// log format itself is untouched. The journal goes when the segment is
// finalised.
//
// The file holds two 64-byte slots written in turn, each with a sequence
// number and a checksum, so that a record torn by a power cut leaves the
// other one readable.
class LogJournal
{
public:
    struct ENTRY
    {
        quint64 uSequence = 0;
        qint64 llSynced = 0; // bytes of the segment on the disk after the last sync
        qint64 llWritten = 0; // bytes handed to the system (the page cache)
        QByteArray baBootId; // currentBoot() of the system that wrote the record; empty: unknown
    };

    LogJournal() = default;
    ~LogJournal();
    LogJournal(const LogJournal &) = delete;
    LogJournal &operator=(const LogJournal &) = delete;

    static QString pathFor(const QString &strSegment);
    // 16 bytes that tell this boot of the system from every other; empty where unknown.
    static QByteArray currentBoot();

    // Creates the journal of a new segment (replacing a stale one of that name).
    bool create(const QString &strSegment);
    // Records the bytes written so far, without waiting for the disk.
    bool noteWritten(qint64 llWritten);
    // Records that llSynced bytes of the segment are on the disk, and makes
    // the record itself durable.
    bool noteSynced(qint64 llSynced);
    // Closes and deletes the journal (the segment is finalised).
    void remove();
    bool isOpen() const { return m_file.isOpen(); }

    // The newest intact record of the journal of strSegment; false when there is none.
    static bool read(const QString &strSegment, ENTRY *pEntry);
    // Writes one record as the writer does (for tests and tools).
    static bool write(const QString &strSegment, const ENTRY &entry);

    static constexpr int SLOT_BYTES = 64;

private:
    bool put(bool fSync);

    QFile m_file;
    ENTRY m_entry;
    bool m_fDirSynced = false;
};
