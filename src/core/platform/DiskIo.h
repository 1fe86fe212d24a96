#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The few disk calls that durability needs and Qt does not offer: flushing a
// file or a directory to the device, free space, an advisory lock that tells
// a running writer's file apart from an abandoned one, and file identity.
// Everything takes a plain descriptor (QFile::handle()) or a path, so that a
// port to another system only replaces DiskIo.cpp.
namespace DiskIo {

// Waits until the file's data (and the metadata needed to read it back) is on
// the device. false when the system refuses (errno kept).
bool syncFileData(int fd);

// Starts writing back the given byte range without waiting for it; a hint
// that bounds what a power cut can take without stalling the caller.
// Does nothing where the system has no such call.
void startWriteBack(int fd, qint64 iOffset, qint64 iLength);

// Makes a rename or a new file inside the folder durable.
bool syncDirectory(const QString &strDir);

// Bytes an unprivileged process can still write below the path (a file or a
// folder); -1 when it cannot be told (the path does not exist).
qint64 freeBytes(const QString &strPath);

// Size of the volume holding the path, -1 when it cannot be told.
qint64 totalBytes(const QString &strPath);

// Reads up to iLen bytes at iOffset without moving the file position; the
// bytes read, 0 at the end of the file, -1 on failure.
qint64 readAt(int fd, qint64 iOffset, char *pData, qint64 iLen);

// Renames without ever replacing: RenameExists when the target is taken.
enum RenameResult
{
    RenameOk,
    RenameExists,
    RenameFailed,
};
RenameResult renameNoReplace(const QString &strFrom, const QString &strTo);

// Takes an exclusive advisory lock on an open file without waiting; false
// when another open file (in this or another process) holds one. The lock
// goes with the descriptor's close.
bool lockExclusive(int fd);
void unlock(int fd);

// Whether someone holds a lock on the file at the path (a writer is still
// writing it). false when the file cannot be opened.
bool isLockedByOther(const QString &strPath);

// A file's identity on this machine: two names (hard or symbolic links) of
// one file have the same identity.
struct FileId
{
    quint64 iDevice = 0;
    quint64 iInode = 0;
    bool fValid = false;

    bool operator==(const FileId &o) const
    {
        return fValid && o.fValid && iDevice == o.iDevice && iInode == o.iInode;
    }
    bool operator!=(const FileId &o) const { return !(*this == o); }
};

FileId fileId(const QString &strPath); // follows symbolic links; invalid when missing
FileId fileId(int fd);

// Identifies the running boot of the system: a file written in this boot is
// read back from the page cache whole, whatever reached the device. Empty
// where it cannot be told.
QByteArray bootId();

// Whether two paths name one existing file.
bool isSameFile(const QString &strA, const QString &strB);

// Writes that bypass the page cache: memory, file offsets and lengths must be
// multiples of DIRECT_ALIGN (the largest logical block size of common disks).
constexpr qint64 DIRECT_ALIGN = 4096;

// Memory starting on DIRECT_ALIGN; nullptr when none is left. Freed with freeAligned.
void *allocAligned(qint64 iBytes);
void freeAligned(void *p);

// Opens an existing file for writing past the page cache; -1 where the file
// system (tmpfs, some network file systems) or the system refuses (errno kept).
int openDirect(const QString &strPath);
void closeFd(int fd);

// Writes all iLen bytes at iOffset; false on a failed or short write (errno kept).
bool writeAt(int fd, qint64 iOffset, const char *pData, qint64 iLen);

} // namespace DiskIo
