/*
 * Reads big- or little-endian integers at a byte offset in a QByteArray, and overwrites them in
 * place. Readers check no bounds, so the offset plus the width must lie inside the array. A patch
 * replaces exactly that many bytes.
 */
#pragma once

// Reading and patching fixed-width fields of serialised test data.

#include <QByteArray>
#include <QtEndian>

inline quint32 be32(const QByteArray &ba, qint64 iPos)
{
    return qFromBigEndian<quint32>(ba.constData() + iPos);
}

inline qint64 be64(const QByteArray &ba, qint64 iPos)
{
    return qFromBigEndian<qint64>(ba.constData() + iPos);
}

inline qint64 le64(const QByteArray &ba, qint64 iPos)
{
    return qFromLittleEndian<qint64>(ba.constData() + iPos);
}

inline void patchBE32(QByteArray &ba, qint64 iPos, quint32 u)
{
    char b[4];
    qToBigEndian(u, b);
    ba.replace(int(iPos), 4, b, 4);
}

inline void patchLE64(QByteArray &ba, qint64 iPos, qint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    ba.replace(int(iPos), 8, b, 8);
}
