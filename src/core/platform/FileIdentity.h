#pragma once

#include <QString>
#include <QtGlobal>

// What tells one state of a file from another: the file system's device and
// inode, the size and the time of the last change to the contents (in
// nanoseconds). Any write, truncation or replacement changes one of them.
struct FILE_IDENTITY
{
    quint64 uDevice = 0;
    quint64 uInode = 0;
    qint64 iSize = -1;
    qint64 iModifiedNs = 0;

    bool isValid() const { return iSize >= 0; }
    bool operator==(const FILE_IDENTITY &o) const
    {
        return uDevice == o.uDevice && uInode == o.uInode && iSize == o.iSize && iModifiedNs == o.iModifiedNs;
    }
    bool operator!=(const FILE_IDENTITY &o) const { return !(*this == o); }

    // The identity of a regular file; invalid when there is none.
    static FILE_IDENTITY of(const QString &strPath);
};
