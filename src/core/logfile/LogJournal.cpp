/*
 * Keeps the sync journal of a segment being written. create opens and truncates the journal file
 * and writes the first record. noteWritten and noteSynced update the entry in memory, and put
 * writes it to the slot picked by the sequence number's parity, syncing only for noteSynced. read
 * decodes both slots and keeps the valid one with the highest sequence. create must come before
 * the note calls, which fail while the file is closed.
 */
#include "core/logfile/LogJournal.h"

#include "core/platform/DiskIo.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>

namespace {

constexpr char MAGIC[4] = { 'V', 'X', 'L', 'J' };
constexpr quint32 VERSION = 1;
constexpr int BOOT_ID_BYTES = 16; // a digest of the system's boot id

// magic 4, version 4, sequence 8, synced 8, written 8, boot 16, zeros 12,
// checksum 4 of the 60 bytes before it.
constexpr int OFF_VERSION = 4;
constexpr int OFF_SEQUENCE = 8;
constexpr int OFF_SYNCED = 16;
constexpr int OFF_WRITTEN = 24;
constexpr int OFF_BOOT = 32;
constexpr int OFF_CHECKSUM = 60;
static_assert(OFF_BOOT + BOOT_ID_BYTES <= OFF_CHECKSUM, "the boot digest fits the slot");

// A torn or stale slot fails it; this is no defence against a forger.
quint32 checksum(const char *p)
{
    // qChecksum over the 60 bytes before the checksum field, XORed with a fixed constant.
    return quint32(qChecksum(p, OFF_CHECKSUM)) ^ 0x564A0000u;
}

QByteArray encode(const LogJournal::ENTRY &e)
{
    // Zero-initialised, so the twelve spare bytes and any part of the boot field a short id leaves
    // stay zero.
    char p[LogJournal::SLOT_BYTES] = {};
    std::memcpy(p, MAGIC, 4);
    qToLittleEndian<quint32>(VERSION, p + OFF_VERSION);
    qToLittleEndian<quint64>(e.uSequence, p + OFF_SEQUENCE);
    qToLittleEndian<qint64>(e.llSynced, p + OFF_SYNCED);
    qToLittleEndian<qint64>(e.llWritten, p + OFF_WRITTEN);
    // At most 16 bytes are copied: a longer id is cut and a shorter one is zero-padded.
    std::memcpy(p + OFF_BOOT, e.baBootId.constData(), size_t(qMin(e.baBootId.size(), BOOT_ID_BYTES)));
    qToLittleEndian<quint32>(checksum(p), p + OFF_CHECKSUM);
    return QByteArray(p, LogJournal::SLOT_BYTES);
}

bool decode(const char *p, LogJournal::ENTRY *pEntry)
{
    // A slot is rejected when its magic, version or checksum does not match, which is what a torn
    // or never-written slot gives.
    if (std::memcmp(p, MAGIC, 4) != 0 || qFromLittleEndian<quint32>(p + OFF_VERSION) != VERSION
        || qFromLittleEndian<quint32>(p + OFF_CHECKSUM) != checksum(p))
        return false;
    pEntry->uSequence = qFromLittleEndian<quint64>(p + OFF_SEQUENCE);
    pEntry->llSynced = qFromLittleEndian<qint64>(p + OFF_SYNCED);
    pEntry->llWritten = qFromLittleEndian<qint64>(p + OFF_WRITTEN);
    const QByteArray boot(p + OFF_BOOT, BOOT_ID_BYTES);
    // Sixteen zero bytes, which encode writes for an empty id, decode back to an empty id, that
    // is, an unknown boot.
    pEntry->baBootId = boot == QByteArray(BOOT_ID_BYTES, '\0') ? QByteArray() : boot;
    // Also rejects an entry whose synced count is negative or whose written count is below it.
    return pEntry->llSynced >= 0 && pEntry->llWritten >= pEntry->llSynced;
}

} // namespace

QByteArray LogJournal::currentBoot()
{
    const QByteArray id = DiskIo::bootId();
    // An MD5 digest is 16 bytes, exactly BOOT_ID_BYTES, so the whole of it fits the boot field.
    return id.isEmpty() ? QByteArray() : QCryptographicHash::hash(id, QCryptographicHash::Md5);
}

LogJournal::~LogJournal()
{
    m_file.close();
}

QString LogJournal::pathFor(const QString &strSegment)
{
    return strSegment + QStringLiteral(".sync");
}

bool LogJournal::create(const QString &strSegment)
{
    m_file.close();
    m_file.setFileName(pathFor(strSegment));
    m_entry = ENTRY();
    m_entry.baBootId = currentBoot();
    m_fDirSynced = false;
    // Truncate discards a stale journal's slots; the first put uses sequence 1, so it writes the
    // slot at offset 64.
    return m_file.open(QIODevice::ReadWrite | QIODevice::Truncate) && put(false);
}

bool LogJournal::noteWritten(qint64 llWritten)
{
    if (!m_file.isOpen())
        return false;
    // The written count is never stored below the synced count, which keeps the record acceptable
    // to decode.
    m_entry.llWritten = qMax(llWritten, m_entry.llSynced);
    return put(false);
}

bool LogJournal::noteSynced(qint64 llSynced)
{
    if (!m_file.isOpen())
        return false;
    m_entry.llSynced = llSynced;
    m_entry.llWritten = qMax(m_entry.llWritten, llSynced);
    if (!put(true))
        return false;
    // The journal's name must survive a power cut too, once per segment.
    if (!m_fDirSynced)
        m_fDirSynced = DiskIo::syncDirectory(QFileInfo(m_file.fileName()).absolutePath());
    return true;
}

void LogJournal::remove()
{
    // Does nothing when no journal was created or it was already removed.
    if (m_file.fileName().isEmpty())
        return;
    m_file.close();
    QFile::remove(m_file.fileName());
    m_file.setFileName(QString());
}

bool LogJournal::put(bool fSync)
{
    ++m_entry.uSequence;
    const QByteArray slot = encode(m_entry);
    // Sequence 1 goes to offset 64, 2 to 0 and 3 to 64 again, so a write never overwrites the
    // newest record already in the file.
    const qint64 llPos = qint64(m_entry.uSequence % 2) * SLOT_BYTES;
    // flush only hands the bytes to the system; only with fSync does syncFileData wait for the
    // disk.
    bool fOk = m_file.seek(llPos) && m_file.write(slot) == slot.size() && m_file.flush();
    if (fSync)
        fOk = fOk && DiskIo::syncFileData(m_file.handle());
    return fOk;
}

bool LogJournal::read(const QString &strSegment, ENTRY *pEntry)
{
    QFile f(pathFor(strSegment));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Reads up to both slots; a shorter file yields only the slots it holds whole.
    const QByteArray data = f.read(2 * SLOT_BYTES);
    bool fFound = false;
    for (int i = 0; i + SLOT_BYTES <= data.size(); i += SLOT_BYTES) {
        ENTRY e;
        // With intact slots of sequence 6 and 7, 7 wins; if the slot of 7 is torn, 6 is returned.
        if (decode(data.constData() + i, &e) && (!fFound || e.uSequence > pEntry->uSequence)) {
            *pEntry = e;
            fFound = true;
        }
    }
    return fFound;
}

bool LogJournal::write(const QString &strSegment, const ENTRY &entry)
{
    QFile f(pathFor(strSegment));
    const QByteArray slot = encode(entry);
    // Truncate leaves only this entry's slot in the file; the slot's offset comes from its
    // sequence, as in put.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && f.seek(qint64(entry.uSequence % 2) * SLOT_BYTES) && f.write(slot) == slot.size() && f.flush();
}
