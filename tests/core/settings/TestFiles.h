/*
 * Reads and writes whole files for the settings tests; contents returns "<missing>" for a file it
 * cannot open, so that never equals empty content, and putContents creates parent folders first.
 */
#pragma once

// Whole-file helpers shared by the settings tests.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

inline QByteArray contents(const QString &strFile)
{
    QFile file(strFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void putContents(const QString &strFile, const QByteArray &baData)
{
    QDir().mkpath(QFileInfo(strFile).absolutePath());
    QFile file(strFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(baData), qint64(baData.size()));
}
